#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/space/rotor.h"
#include "vocal/dsp/timeline_jump.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace trobe
{
// Eight-line feedback-delay-network stereo reverb: input filters, pre-delay, four Schroeder
// all-passes, eight modulated lines with damping and an in-loop low cut, Householder feedback.
// prepare(): message thread (allocates). setParams(): any block, keeps the state.
// process(): audio thread, per sample; the caller flushes denormals.
// The eight lines run side by side as lanes (one eight-float register where the processor has
// it, else two four-float ones: see lane_width.h): their rings share one write
// slot, and each ring repeats its first kGuard slots past its end, so a cubic read is one load.
struct FdnReverb
{
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 4;
    static constexpr int kGuard = 3;

    FdnReverb() = default;
    ~FdnReverb() = default;

    void prepare (double sampleRate);

    // decay in s (at least 0.1), size scales the line lengths, hfHz damps the tail,
    // preDelayMs, lowCutHz on the input and in the loop, modDepth 0..1 (+-0.6 ms at 1).
    void setParams (float decaySeconds, float size, float hfHz, float preDelayMs, float lowCutHz,
                    float modDepth) noexcept;

    void process (float x, float& left, float& right) noexcept
    {
        if (asleep)
        {
            if (std::abs (x) <= kQuiet)
            {
                ++restedSamples;
                left = right = 0.0f;
                return;
            }
            wake();
        }
        processAwake (x, left, right);
    }

    // Silent tail, settings and line wobble kept; no allocation. Audio thread.
    void clear() noexcept;

    // Once per block before process(): where the host position jumps (a play starts, a loop
    // comes round), the line wobble takes the phase it has at that position, so a passage plays
    // the same tail every time it is played. Free-running while stopped. Audio thread.
    void syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept;

    // With restOnSilence (set by the owner; off by default), a reverb whose input, diffusion and
    // lines all stayed under kQuiet (-100 dB) for longer than its rings reach clears itself and
    // rests: a sample costs a comparison until the input comes back. On waking, its rings and
    // line wobble move on by the samples it rested, so the tail that follows is the one it would
    // have had.
    static constexpr float kQuiet = 1.0e-5f;
    bool restOnSilence = false;
    bool resting() const noexcept { return asleep; }
    // In place of process() while the owner rests on silence: what is left of the tail is
    // dropped and the wobble catches up on waking, as after a rest of its own.
    void rest (int n) noexcept
    {
        if (! asleep)
            clear();
        if (asleep)
            restedSamples += n;
    }

    // Line k's ring starts at k * lineStride: lineSize slots (a power of two) and the guard.
    std::vector<float> lineStore = std::vector<float> ((size_t) (kLines * (1 + kGuard + 1)), 0.0f);
    int lineSize = 1;
    int lineMask = 0;
    int lineStride = 1 + kGuard + 1;
    int lineWrite = 0; // slot the next sample goes to, the same in every line
    alignas (16) std::array<int, kLines> lineOffset { 0, 5, 10, 15, 20, 25, 30, 35 }; // k * lineStride

    alignas (16) std::array<float, kLines> baseDelayMs {};
    alignas (16) std::array<float, kLines> lineGain {};
    alignas (16) std::array<float, kLines> dampState {};
    alignas (16) std::array<float, kLines> lowState {};
    alignas (16) std::array<float, kLines> delaySamples {};
    // Line wobble: one rotating unit vector per lane (cos, sin and the per-sample step),
    // renormalised together every 4096 samples.
    alignas (16) std::array<float, kLines> oscCos {};
    alignas (16) std::array<float, kLines> oscSin {};
    alignas (16) std::array<float, kLines> oscStepCos {};
    alignas (16) std::array<float, kLines> oscStepSin {};
    int oscCounter = 0;
    float lowCutCoeff = 0.95f;
    float lowCutAmount = 0.3f;
    Biquad highPass2;
    std::array<DelayLine, kDiffusers> diffusers;
    std::array<float, kDiffusers> diffuserMs {};
    std::array<int, kDiffusers> diffuserSamples {};
    int preDelaySamples = 1;
    DelayLine preDelay;
    Biquad highPass1, lowPass;
    bool soft = false; // set by the owner: gentler input filtering and cross-mixed outputs
    Biquad shelf;
    double sampleRate = 44100.0;
    float decaySeconds = 1.8f;
    float preDelayMs = 0.0f;
    float size = 1.0f;
    float dampCoeff = 0.3f;
    float modDepth = 0.0f;

private:
    bool asleep = false;
    int quietRun = 0;                // samples in a row under kQuiet, while awake
    std::int64_t restedSamples = 0;  // samples the wobble has to catch up with on waking
    int restAfter = 1 << 30;         // samples: the pre-delay, the diffusers and the longest line
    TimelineJump timeline;

    void processAwake (float x, float& left, float& right) noexcept;
    void wake() noexcept;
};
} // namespace trobe
