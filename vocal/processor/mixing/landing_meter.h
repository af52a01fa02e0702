#pragma once

#include "vocal/mixauto/mix_state.h"

#include <cstdint>

namespace trobe
{
// Where a voice lands in the mix once a MIX AUTO run has set it: its mean level (dB) at the
// instance's output over the sung 10 ms steps of playback (the dry judged by `SungGate`, the
// take's hiss left out), from 2 s into playback on, so the chain's adaptive stages have settled.
// Published in `MixState::landedDb` once 3 s of sung steps are heard, then kept up to date for
// a minute of them. A report names it where a limit held the voice away from its plan.
// prepare(): preparing thread. begin()/addDry()/endBlock(): audio thread.
struct LandingMeter
{
    static constexpr double settleSeconds = 2.0, publishSeconds = 3.0, mostSeconds = 60.0;

    void prepare (double sampleRate) noexcept;
    // Block start: takes a reset request; true when the meter runs this block (never in an
    // offline copy). floor: the dry power a step must pass to be sung, 0 when unknown.
    bool begin (MixState& mix, bool playing, bool offline, double floor) noexcept;
    // The block's dry input (the chain's, before its stages), then its finished output.
    void addDry (const float* left, const float* right, int n) noexcept;
    void endBlock (const float* left, const float* right, int n, MixState& mix) noexcept;

private:
    mixmap::SungGate gate;
    double sumOut = 0.0, sumDry = 0.0, total = 0.0; // sums of squares
    int step = 441, counter = 0;
    std::int64_t played = 0, sung = 0, settle = 0, publish = 0, most = 0; // samples
    bool running = false;
};
} // namespace trobe
