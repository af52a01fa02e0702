#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/fdn_reverb.h"
#include "vocal/dsp/voice_block.h"
#include "vocal/voices/vox_bass_gap.h"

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
    // Once per block: the room and the gap filler's reverb follow the host's timeline (FdnReverb).
    void syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept
    {
        room.syncToTimeline (hostPosition, blockSize, playing);
        gap.syncToTimeline (hostPosition, blockSize, playing);
    }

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
    struct BlockPlan;
    struct Lanes;
    struct LeadSample;
    struct Frame;

    void buildWavetable() noexcept;
    void updateVoice (const VoxBassSettings& s) noexcept;
    void updateTone (const VoxBassSettings& s) noexcept;
    bool glideDucking (const VoxBassSettings& s, int n) noexcept;
    float table (const float* t, double phase) const noexcept;
    float noteToHz (float note) const noexcept;

    // process()'s steps: once a block, then once a sample.
    void processBlock (const VoiceBlock& block, int n, const VoxBassSettings& s, float* left, float* right,
                       float* const* stems) noexcept;
    void planBlock (BlockPlan& b, const VoiceBlock& block, int n, const VoxBassSettings& s, bool withStems) noexcept;
    void planSynthesis (BlockPlan& b, const VoiceBlock& block, const VoxBassSettings& s) noexcept;
    void processSample (const BlockPlan& b, Lanes& lanes, const LeadSample& x, Frame& f) noexcept;
    float passGate (const BlockPlan& b, const LeadSample& x) noexcept;
    float followNote (const BlockPlan& b, const LeadSample& x, float v) noexcept;
    void synthesise (const BlockPlan& b, Lanes& lanes, float punch, Frame& f) noexcept;
    float subSample (const BlockPlan& b, float env, float punch) noexcept;
    void shapeVoice (const BlockPlan& b, int side, float env, float punch, float& shaped, float& pulse) noexcept;
    void dropVoice (const BlockPlan& b, const LeadSample& x, Frame& f) noexcept;
    void toneAndDuck (const BlockPlan& b, Lanes& lanes, Frame& f) noexcept;
    void writeStems (const BlockPlan& b, Frame& f, float* const* stems, int i) noexcept;

    float saw[tableSize + 1]{}, sine[tableSize + 1]{}, odd[tableSize + 1]{}, oddSquare[tableSize + 1]{};
    double sampleRate = 44100.0;
    VoxBassSettings last;
    float gritBase = 0.0f, breathBase = 0.0f, breathLowPassHz = 8000.0f;
    float gapFlag = 0.0f;
    float synthHz = 0.0f;

    VoxBassGapFiller gap;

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
