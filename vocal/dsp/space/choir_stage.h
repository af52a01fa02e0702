#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/dynamics/compressor.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/linear_ramp.h"
#include "vocal/dsp/space/spatializer_3d.h"

#include <atomic>

namespace trobe
{
// Places up to four recorded choir sections on a virtual stage: balances their levels,
// gives each its own 3D placer (side by count and index, height by register, depth by
// order), sums, colours and compresses the sum and delays it by the core chain's latency
// so that it lines up with the lead. prepare(): preparing thread. render(): audio thread.
// Meters, balances and the ran flag are atomics read by the interface at any time.
struct ChoirStage
{
    static constexpr int maxSections = 4;

    // What one block needs; the buffers are the caller's, sized at preparation.
    struct Input
    {
        int sections = 0;                                                            // lanes present, 0..4
        const float* lanes[maxSections]{};                                           // mono section lanes
        float pitch[maxSections]{};                                                  // note numbers (58 = level height)
        float levelDb[maxSections]{};                                                // section levels
        float width = 0.0f, depth = 0.0f, height = 0.0f, balance = 0.0f, mix = 1.0f; // cs_*, s3_mix: 0..1
        double ppq = 0.0, beatsPerSample = 0.0, beatsPerBar = 4.0;
        int coreLatency = 0;          // samples
        float* scratchLeft = nullptr; // one section's stereo pair
        float* scratchRight = nullptr;
    };

    // Optional stem lanes of an offline render: gain lane, per-section placed pairs, and the
    // four stage stems (left/right) that sum to the stage output.
    struct Stems
    {
        float* busGain = nullptr;               // compressor gain per sample
        float* sectionLanes[2 * maxSections]{}; // placed pairs, before the bus
        float* out[maxSections][2]{};           // stage stems
    };

    void prepare (double sampleRate, int coreLatency);
    // Once per block: the section placers follow the host's timeline (Spatializer3D).
    void syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept
    {
        for (auto& p : placers)
            p.syncToTimeline (hostPosition, blockSize, playing);
    }

    // left/right receive the stage output (overwritten).
    void render (const Input& in, int count, float* left, float* right, Stems* stems = nullptr) noexcept;

    static float makeupGain() noexcept;

    Spatializer3D placers[maxSections];
    LinearRamp balanceRamps[maxSections];
    std::atomic<float> meters[maxSections]{};   // linear peak
    std::atomic<float> balances[maxSections]{}; // dB
    std::atomic<bool> ran{false};

    Biquad busHighPass[2], busPeak[2];
    Compressor compressor;
    DelayLine outDelay[2];

    // The stem path's own copies of the bus colour and delay.
    Biquad stemHighPass[maxSections][2], stemPeak[maxSections][2];
    DelayLine stemDelay[maxSections][2];
};

// Constant-power pan of a stereo block moving from one pan to another (-1..1).
struct PanRamp
{
    int count = 0;
    float from = 0.0f, to = 0.0f;

    void process (float* left, float* right) const noexcept;
};

// True while a layer's level or send still sounds or is on its way.
bool layerTailActive (const LinearRamp& gain, const LinearRamp& send) noexcept;

// A layer's level in dB: a cut is pulled toward 0 dB as the front amount (0..1) rises.
float layerLevelDb (float levelDb, float front) noexcept;
} // namespace trobe
