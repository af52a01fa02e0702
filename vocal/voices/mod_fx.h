#pragma once

#include "vocal/dsp/colour/fuzz_shaper.h"

#include <vector>

namespace trobe
{
// Settings of the modulation effect, filled by the chain every block.
struct ModFxSettings
{
    int type = 0;       // 0 chorus, 1 ensemble, 2 flanger, 3 phaser, 4 rotary, 5 auto-wah, 6 ring
    int taps = 4;       // chorus/ensemble voices, phaser stages
    float rate = 0.5f;  // Hz
    float depth = 0.5f; // 0..1
    float feedback = 0.0f;
    float width = 1.0f;
    float mix = 0.5f;
    float fuzz = 0.0f;
    int fuzzType = 1;         // 0 warm, 1 fuzz, 2 broken, 3 lo-fi
    float fuzzTone = 6000.0f; // Hz
    bool phaseLocked = false; // phase follows the host
    double phase = 0.0;       // host position in modulation cycles
};

// The "Fuzz/Mod" module: an optional fuzz on the high band, then one of seven modulation
// effects that turn the mono lead into a stereo pair. Modulation targets are worked out once
// per 8 samples and glide per sample. prepare(): message thread (allocates).
// reset()/process(): audio thread, never allocate.
struct ModFx
{
    static constexpr int maxVoices = 32;

    void prepare (double sampleRate);
    void reset() noexcept;
    // input is left alone; left/right are overwritten with the effect's stereo output.
    void process (const float* input, float* left, float* right, int n, const ModFxSettings& settings) noexcept;
    // In place of process() on silence: the modulation's clocks move on by n samples as
    // process() moves them; the signal state stays as it is.
    void advance (int n, const ModFxSettings& settings) noexcept;

private:
    struct BlockPlan;
    struct RunPlan;
    struct ChorusGains;

    // process()'s steps: the block's set-up, each run's targets, then per sample the effect's own.
    void startType (int type) noexcept;
    void planBlock (BlockPlan& b, int type, int n, const ModFxSettings& s) noexcept;
    void planVoices (BlockPlan& b) noexcept;
    void planRun (RunPlan& r, const BlockPlan& b, double pEnd, int start, int len) noexcept;
    void glideTo (int k, float target, int len) noexcept;
    void chorusSample (const BlockPlan& b, ChorusGains& gains, float x, float mc, float& outL, float& outR) noexcept;
    void flangerSample (const BlockPlan& b, float x, float mc, float& outL, float& outR) noexcept;
    void phaserSample (const BlockPlan& b, float x, float mc, float& outL, float& outR) noexcept;
    void rotarySample (const BlockPlan& b, int j, int n, float x, float mc, float& outL, float& outR) noexcept;
    void wahSample (const BlockPlan& b, const RunPlan& r, float x, float mc, float& outL, float& outR) noexcept;
    void ringSample (const BlockPlan& b, const RunPlan& r, float x, float mc, float& outL, float& outR) noexcept;

    float fuzzSample (float x, float h, int fuzzType) noexcept;
    float hermite (const std::vector<float>& ring, float delay) const noexcept;

    double sampleRate = 44100.0;
    std::vector<float> ring1, ring2;
    int mask = 0, write = 0;
    double phase = 0.0, slowPhase = 0.0;
    float delays[maxVoices]{};
    float delaySteps[maxVoices]{};
    float lastL = 0.0f, lastR = 0.0f;
    float apL[maxVoices]{}, apR[maxVoices]{};
    float phaserOutL = 0.0f, phaserOutR = 0.0f;
    double hornPhase = 0.0, drumPhase = 0.0;
    float hornSpeed = -1.0f, drumSpeed = -1.0f;
    float crossover = 0.0f, hornSmoothL = 0.0f, hornSmoothR = 0.0f;
    float wahEnv = 0.0f, wahAverage = 0.001f;
    float wahL[2]{}, wahR[2]{};
    float ensL[2]{}, ensR[2]{};
    float ensA1 = 0.0f, ensA2 = 0.0f, ensA3 = 0.0f;
    double ringPhaseL = 0.0, ringPhaseR = 0.0;

    // fuzz
    float split = 0.0f;
    FuzzState shaper;
    float tone[2]{};
    float toneA1 = 0.0f, toneA2 = 0.0f, toneA3 = 0.0f;
    float inPower = 0.0f, outPower = 0.0f, makeup = 1.0f, gate = 0.0f, gatePower = 0.0f, highPower = 0.01f;
    int holdCounter = 0, holdLength = 1;
    float held = 0.0f, levels = 1.0f;

    // one-pole coefficients, worked out at preparation
    float c150 = 0.0f, c1s = 0.0f, c300ms = 0.0f, c50ms = 0.0f, c12ms = 0.0f, c800 = 0.0f, c6500 = 0.0f,
          cAttack3 = 0.0f, cWahAverage = 0.0f, delaySmooth = 0.0f;

    float currentMix = -1.0f, currentFuzz = -1.0f;
    int previousType = -1;
    bool firstBlock = true;
};
} // namespace trobe
