#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/fdn_reverb.h"
#include "vocal/dsp/voice_block.h"

#include <cstdint>

namespace trobe
{
// Per-block settings of the vox bass, filled from the vb_* parameters in this order.
struct VoxBassSettings
{
    int form = 0; // 0 following bass, 1 dropped voice, 2 both
    int reg = 1;  // 0 deep, 1 normal, 2 high, 3 sub, 4 heavy
    float follow = 0.0f, grain = 0.5f, sub = 0.6f, talk = 0.0f, width = 1.0f, soft = 0.0f, room = 0.0f;
    float wave = 0.0f, detune = 0.5f, punch = 0.0f;
    int sat = 0; // 0 tube, 1 tape, 2 fuzz, 3 fold
    float drive = 0.5f, gritLevel = 0.5f, breath = 0.5f, breathTone = 0.5f, breathPulse = 0.35f;
    float subHz = 160.0f, subBody = 0.5f, fat = 0.0f;
    float tone = 0.0f;                        // -1..1
    float lowCut = 20.0f, highCut = 16000.0f; // Hz
    float gap = 0.0f, gapSpeed = 0.4f;
    float thresh = -18.0f; // dB; above -0.5 the gate follows the bass note instead
    float release = 0.0f;  // ms; below 1 automatic
    float gapAir = 0.5f;
    bool leadAudible = false;
    bool lowLayerSounding = false;
};

// One waveshaper stage: (shape (x * preGain + bias) - offset) * norm.
struct VoxBassShaper
{
    float preGain = 1.0f, norm = 1.0f, offset = 0.0f, bias = 0.0f;
    int type = 0;
};

// The filter sections of one voice channel (see VoxBass::updateVoice for their designs).
struct VoxBassStrip
{
    Biquad s[31];
    float talkGain[10]{};
};

// The sound of the air the gap filler breathes into the pauses of the voice.
struct VoxBassExhale
{
    int bands = 2;
    float ratio[3]{1.0f, 2.5f, 0.0f}, q[3]{6.0f, 5.0f, 5.0f}, gain[3]{1.0f, 0.7f, 0.0f};
    float pitchLow = 200.0f, pitchHigh = 420.0f, bandLowPass = 1500.0f;
    float wobbleRate = 0.35f, wobbleDepth = 0.2f, motionDepth = 0.3f, level = 1.0f;
    bool exhaleMode = false;
    float noiseMix = 1.0f, voicedMix = 0.0f, attack = 0.25f, sweepFrom = 250.0f, sweepTo = 900.0f, highPass = 70.0f;
    float noiseTone = 1.0f, fadeRatio = 1.0f, duration = 1.0f, loudnessExponent = 1.0f, width = 1.0f;
    bool colourOn = false;
    float decayRatio = 0.0f;
    bool hold = false;
    float onsetDelay = 0.0f, colourHighPass = 110.0f, shelfHz = 550.0f, shelfDb = 4.0f, extraLowPass = 0.0f;
    float peakHz = 315.0f, peakDb = -3.0f;
};

// The bass voice made from the lead's analysis: wavetable voices, a sub and breath noise on the
// sung note in a register, and/or the lead dropped by octaves; a gap filler, a room, a tone stage
// and a ducking EQ around them. prepare(): message thread (reads its KAVRO_VB_* overrides).
// Everything else: audio thread, never allocates.
struct VoxBass
{
    static constexpr int numStems = 12;
    static constexpr int tableSize = 2048;

    VoxBass();
    void prepare (double sampleRate);
    bool isRinging() const noexcept;
    // left/right are overwritten; stems (12 lane pointers: sub, grit, breath, dropped voice,
    // tail, room, left lanes then right lanes) may be null.
    void process (const VoiceBlock& block, int n, const VoxBassSettings& settings, float* left, float* right,
                  float* const* stems) noexcept;
    // process() without stems on a silent block (no level, confidence or note, silent dropped
    // lanes) once the bass has fallen silent: left/right are silence and what moves on silence
    // moves (the envelopes' fall, the gate's hold, the ducking glide, the settings); false, with
    // nothing moved but the tone's design for these settings, while the bass still sounds or its
    // gap filler or room runs.
    bool rest (int n, const VoxBassSettings& settings, float* left, float* right) noexcept;
    int restedRun() const noexcept { return restRun; } // samples of silence rest() gave since process()

    float tuning[16];

    // Also used by the tests: the shaper curve of a saturation type.
    static float waveShape (int type, float x) noexcept;
    static void setDrive (VoxBassShaper& shaper, float driveDb, float bias, int type) noexcept;
    void applyExhale (int preset) noexcept;

private:
    struct ToneSet
    {
        Biquad lowShelf[2], highShelf[2], highPass[2], lowPass[2];
    };
    struct DuckSet
    {
        Biquad low[2], high[2], mid[2];
    };

    void buildWavetable() noexcept;
    void updateVoice (const VoxBassSettings& s) noexcept;
    void updateTone (const VoxBassSettings& s) noexcept;
    void updateFilters (int blockSize) noexcept;
    bool glideDucking (const VoxBassSettings& s, int n) noexcept;
    float table (const float* t, double phase) const noexcept;
    float noteToHz (float note) const noexcept;

    float saw[tableSize + 1]{}, sine[tableSize + 1]{}, odd[tableSize + 1]{}, oddSquare[tableSize + 1]{};
    double sampleRate = 44100.0;
    VoxBassSettings last;
    float gritBase = 0.0f, breathBase = 0.0f, breathLowPassHz = 8000.0f;
    float gapFlag = 0.0f;
    float synthHz = 0.0f;

    FdnReverb gapReverb;
    float gapDecay = -1.0f;
    Biquad gapHighPass[2], gapPeakLow[2], gapPeakHigh[2];
    float peakHold = 0.0f, gapAmount = 0.0f, airGate = 0.0f, gapFloor = 0.15f, gapLevel = 0.0f;
    int gapTail = 0;

    VoxBassExhale exhale;
    float exhaleGate = 0.0f, sustainLevel = 0.0f, releaseLevel = 0.0f, exhaleLevel = 0.0f, exhaleAmp = 0.0f;
    float exhaleTime = 0.0f;
    bool exhaleActive = false;
    float exhaleActiveSmooth = 0.0f, loudness = 1.0f;
    float exhaleNoiseLp[2][2]{};
    double oscPhase[2]{};
    float oscValue[2]{};
    float wobble[2]{};
    Biquad exhaleVoiced[2][2], exhaleNoiseHigh[2][2], exhaleNoiseLow[2][2];
    Biquad colourHigh[2][2], colourPeak[2], colourShelf[2], colourLow[2][2];
    Biquad formantBands[2][3], formantLowPass[2];
    float formantPitch = 0.0f;
    std::uint32_t exhaleSeed[2]{};

    bool gateOpen = false;
    float storedThreshold = 0.126f, lastBassNote = 0.0f;
    int holdCounter = 0;
    float smoothGate = 0.0f;

    VoxBassShaper voiceShaper[2], dropShaper[2];
    Biquad subLowPass[2], dropSideHigh, dropSideLow, roomHighPass;

    ToneSet tone[7]; // six stems, then the main output
    float lastTone = -9.0f, lastLowCut = -1.0f, lastHighCut = -1.0f;
    bool toneActive = false;
    float outputGain = 1.0f, fatGain = 1.0f;

    DuckSet duck[7]; // the main output, then six stems
    float leadSmooth = 0.0f, layerSmooth = 0.0f, leadDesigned = -1.0f, layerDesigned = -1.0f;

    float outGate[2]{};
    float punchEnv = 0.0f, punchDecay = 0.999f;
    VoxBassStrip strip[2];
    FdnReverb room;

    float note = 0.0f, mainEnv = 0.0f, dropEnv = 0.0f;
    int roomTail = 0;
    double phaseA = 0.0, phaseB = 0.0, phaseSub = 0.0, phaseDrop1 = 0.0, phaseDrop2 = 0.0;
    std::uint32_t breathSeed[2]{};
    int restRun = 0;
};
} // namespace trobe
