#pragma once

#include "vocal/mixauto/mix_state.h"

#include <cstdint>

namespace trobe
{
// Where a voice lands in the mix once a MIX AUTO run has set it: its mean level (dB) at the
// instance's output over its sung 10 ms steps (the dry judged by `SungGate`, the take's hiss left
// out, its notes counted to their soft ends). The chain's adaptive stages settle first: 2 s of
// playback, and the voice's own first 3 s of singing, through which its Passages ride still
// learns (a sparse voice's first phrases play louder or softer than its later ones). Published
// in `MixState::landedDb` once 3 s of sung steps are heard after that, then kept up to date for
// a minute of singing. A report names it where a limit held the voice away from its plan.
// prepare(): preparing thread. begin()/addDry()/endBlock(): audio thread.
struct LandingMeter
{
    static constexpr double settleSeconds = 2.0, settleSungSeconds = 3.0, publishSeconds = 3.0, mostSeconds = 60.0;

    void prepare (double sampleRate) noexcept;
    // Block start: takes a reset request; true when the meter runs this block (never in an
    // offline copy). floor: the dry power a step must pass to be sung, 0 when unknown.
    bool begin (MixState& mix, bool playing, bool offline, double floor) noexcept;
    // The block's dry input (the chain's, before its stages), with where the take holds a note
    // (`notes`, one byte per sample for its first `noteCount`; a step in a note is sung over the
    // take's hiss or not), then its finished output.
    void addDry (const float* left, const float* right, const std::uint8_t* notes, int noteCount, int n) noexcept;
    void endBlock (const float* left, const float* right, int n, MixState& mix) noexcept;

private:
    void clear() noexcept;

    mixmap::SungGate gate;
    double sumOut = 0.0, sumDry = 0.0, total = 0.0; // sums of squares
    int step = 441, counter = 0;
    // Samples: played, sung while settling, sung and measured; and their thresholds.
    std::int64_t played = 0, settling = 0, sung = 0;
    std::int64_t settle = 0, settleSung = 0, publish = 0, most = 0;
    bool running = false, inNote = false;
};
} // namespace trobe
