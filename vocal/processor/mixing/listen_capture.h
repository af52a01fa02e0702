#pragma once

#include <array>
#include <cstdint>

#include "vocal/mixauto/mix_state.h"

namespace trobe
{
// What automatic mixing's listening pass asks the chain to measure on this instance's output
// during playback: the 99.5 % peak of the 10 ms peaks (0.25 dB histogram from -60 dB), the mean
// output and dry levels, and the output level of each voiced second. Only 10 ms steps with a
// sung dry (within 30 dB of its loudest step, `SungGate`) count; after 600 of them (6 s of voiced
// playback) the results are published and the request's state becomes 2.
// prepare(): preparing thread. begin()/process()/finish(): audio thread.
struct ListenCapture
{
    static constexpr int numBins = 336, stepsNeeded = 600, stepsPerSecond = 100;

    void prepare (double sampleRate) noexcept;
    void clear() noexcept; // keeps the request

    // Block start: takes a reset request; true when the capture runs this block. floor: the dry
    // power a step must pass to be sung (the take's hiss), 0 when unknown.
    bool begin (MixState& mix, bool playing, double floor = 0.0) noexcept;
    // One output sample pair after the safety compressor, with the dry input; inNote: the take
    // holds a note there, so its step is sung over the take's hiss or not.
    void process (float left, float right, float dryLeft, float dryRight, bool inNote, MixState& mix) noexcept;
    // After the block: progress, and the results once enough was heard.
    void finish (MixState& mix) noexcept;

    // 99.5 % point of the histogram (dB); `fallbackDb` when it is empty.
    float percentileDb (double fraction, float fallbackDb) const noexcept;

    float peak = 0.0f, stepPeak = 0.0f;
    double sumOut = 0.0, sumDry = 0.0, totalOut = 0.0, totalDry = 0.0, secondSum = 0.0;
    int counter = 0, steps = 0, secondSteps = 0;
    std::array<std::int32_t, numBins> histogram{};
    mixmap::SungGate gate;

private:
    void endStep (MixState& mix) noexcept;
    int step = 441;
    bool running = false, stepInNote = false;
};
} // namespace trobe
