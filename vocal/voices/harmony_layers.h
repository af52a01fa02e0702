#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/voices/layer_tracker.h"

#include <cstdint>
#include <vector>

namespace trobe
{
// Pitch-shifted voices of the live lead by pitch-synchronous overlap-add: one mark per pitch
// period on a low-passed copy, and for each active slot Hann-windowed grains cut around the
// marks and laid at the slot's own period. Slot 0 is the high layer, 1 the low layer, 2 and 3
// the vox bass's dropped voices, 4..11 the real-time choir. The output is 14 ms late.
// prepare(): message thread (allocates). Everything else: audio thread, never allocates.
struct HarmonyLayers
{
    static constexpr int numVoices = 12;

    struct VoiceSlot
    {
        float ratio = 2.0f;        // output pitch over input pitch
        float formant = 1.0f;      // reading rate inside a grain
        bool fixedFormant = false; // read at rate 1, grains sized from the period alone
        float noiseGain = 0.3f;    // grains laid without a pitch mark
        float note = -1.0f;        // target MIDI note; NaN (set by prepare) follows the ratio
        double nextGrain = 0.0;    // sample index of the next grain's centre
        std::vector<float> output, weight;
        bool active = false;
        // The grain shape last worked out and what it was worked out from: most samples lay no
        // grain, and the shape only changes with the period, the voicing, the ratio or the formant.
        struct Shape
        {
            float period = -1.0f, ratio = 0.0f, formant = 0.0f;
            bool voiced = false;
            double P = 0.0, spacing = 0.0, rate = 1.0;
            int half = 0;
        } shape;
        // At rest the silent grains are only counted: the last few (the earlier ones reach only
        // samples read out during the rest) are laid when the voice wakes.
        struct RestGrain
        {
            std::int64_t centre = 0, source = 0;
            int from = 0, half = 1;
            float gain = 0.0f;
        } restGrains[8];
        int restGrainCount = 0, restGrainNext = 0; // the last min (count, 8), oldest first from next - count
        std::int64_t restFrom = -1; // read point where the rest began; -1 awake
    };

    void prepare (double sampleRate);
    void reset() noexcept;
    // Formant shifts of the high and low layers in semitones (clamped to +-12).
    void setFormants (float highSemitones, float lowSemitones) noexcept;
    // Pitch shift of one slot in semitones.
    void setVoiceShift (int slot, float semitones) noexcept;
    // One sample; bit i of mask makes slot i sound. out[i]: slot i, latency samples late.
    void process (float x, std::uint32_t mask, float* out) noexcept;
    // `count` samples of silence whose output nobody hears: the clocks, rings and grain lattice
    // move on as process() would move them, without the tracking. False, untouched, while the
    // follower holds a pitch (then process() must run).
    bool rest (int count, std::uint32_t mask) noexcept;
    // The follower's pitch in Hz while locked, else 0.
    float trackedPitch() const noexcept;
    int latency() const noexcept { return latencySamples; }

    LayerTracker tracker;
    VoiceSlot slots[numVoices];

private:
    void updatePitchMarks() noexcept;
    void renderGrains (VoiceSlot& slot) noexcept;
    void wake() noexcept;
    static void layRestGrain (VoiceSlot& slot, const VoiceSlot::RestGrain& g, const float* in, int mask) noexcept;

    double sampleRate = 44100.0;
    int latencySamples = 1058;
    int maxHalf = 1984; // longest voiced grain's half, samples
    int ringMask = 0;
    int noiseHalf = 256;
    int pitchOffset = 350;
    std::vector<float> input, filtered, pitch;
    Biquad lowPass;
    std::int64_t n = 0;
    std::int64_t marks[64]{};
    int markCount = 0;
    std::int64_t lastMark = -1;
    int unvoicedCounter = 0;
    bool resting = false, countGrainsOnly = false;
};
} // namespace trobe
