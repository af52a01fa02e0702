#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/space/spatializer_3d.h"

namespace trobe
{
// Stem lanes an offline render instance fills while its chain runs, so that each layer can be
// written to its own file and the stems sum to the block's output. Created and owned by the
// offline renderer; the processor holds a pointer (null for live instances). Used only by the
// thread that renders the instance; the renderer reads it between blocks.
struct StemCapture
{
    static constexpr int kLanes = 29;     // stereo stem lanes (names: VoixProcessor::layerName)
    static constexpr int kGainLanes = 22; // mono per-sample gain lanes
    static constexpr int kVoxBassFirst = 22, kVoxBassLanes = 6;

    // Stereo lanes written by the chain.
    enum Lane
    {
        lead = 0,
        creativeFilter = 1,
        high = 2,
        low = 3,
        creativeOctave = 4,
        choir3dFirst = 5,
        choir3dLast = 8,
        reverb = 9,
        reverbShort = 10,
        reverbPlate = 11,
        reverbHall = 12,
        reverbLush = 13,
        creativeRoom = 14,
        delay = 15,
        creativeEcho = 16,
        creativeLush = 17,
        creativeReverse = 18,
        space = 19,
        choir = 20,
        choirReverb = 21,
        silences = 28
    };

    // Mono gain lanes filled per sample by the output loop.
    enum GainLane
    {
        gCreativeWet = 0,
        gSpace = 1,
        gChoir = 2,
        gVoxBass = 3,
        gRemoved = 4,
        gMix = 5,
        gOutput = 6,
        gSafety = 7,
        gDuckAmount = 8,
        gDuckScale = 9,
        gTremLeft = 10,
        gTremRight = 11,
        gTremMix = 12
    };

    // Rendering thread: sets up the spatializers and vox-bass delays (allocates).
    void prepareDsp (double sampleRate, int maxVoxBassDelay);

    // Before the chain writes a block of n samples: grows the buffers when needed (only then
    // allocates), zeroes the first n samples of buffers that were written and caches the
    // vox-bass lane pointers.
    void prepare (int n);

    // Write pointers; each marks its buffer as written.
    float* stereoLane (int lane, int channel) noexcept;
    float* gainLane (int lane) noexcept;
    const float* readLane (int lane, int channel) const noexcept { return stereo.getReadPointer (2 * lane + channel); }
    const float* readGain (int lane) const noexcept { return gains.getReadPointer (lane); }
    int capacity() const noexcept { return stereo.getNumSamples(); }

    // Lane 0 = dry bus - lanes 1..8, after the pan and 3D placement of the dry bus.
    void formLeadLane (const float* dryLeft, const float* dryRight, int n) noexcept;

    // The tremolo crossover of the chain (two low-pass and two high-pass sections per side):
    // every lane takes the same coefficients; states stay the lanes' own.
    void copyCrossover (const Biquad* sections) noexcept;

    // Output processing of the stems, after the bypass crossfade. sumGain: the lead
    // calibration trim; tremolo and ducking as they ran this block; dry: the dry capture.
    void processOutput (int n, float sumGain, bool tremolo, bool ducking, const float* dryLeft,
                        const float* dryRight) noexcept;

    // Scales and corrects the lanes so they sum to the block's output exactly; for a mono
    // output pass the same pointer twice.
    void reconcile (const float* outLeft, const float* outRight, int n) noexcept;

    juce::AudioBuffer<float> stereo{2 * kLanes, 0};
    juce::AudioBuffer<float> gains{kGainLanes, 0};
    bool stereoClear = true, gainsClear = true;

    // The twelve vox-bass lane pointers for VoxBass::process; marks the buffer as written.
    float* const* voxBassWrite() noexcept
    {
        stereoClear = false;
        return voxBassLanes.data();
    }

    std::array<float*, 2 * kVoxBassLanes> voxBassLanes{};
    std::array<Spatializer3D, 4> placers;                   // lanes 1..4
    std::array<DelayLine, 2 * kVoxBassLanes> voxBassDelays; // by the core latency
    std::array<Biquad, 2 * kLanes> dip;                     // pass-through unless designed
    std::array<Biquad, 8 * kLanes> crossover;               // per lane: L lp lp hp hp, R lp lp hp hp
    std::array<std::int32_t, 16> choirRoleLanes{};          // section map copied for stem names

    float reverbShare = 1.0f;                        // share of the short layer reverb that belongs to lane 10
    double residualEnergy = 0.0, outputEnergy = 0.0; // read and reset by the renderer
};
} // namespace trobe
