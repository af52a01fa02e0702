#pragma once

// A four-part synthetic choir (soprano, alto, tenor, bass) from the sung-voice generator, for the
// choir-scene tests and benchmark: each part is its own singer with its own timbre, vibrato and
// seed, singing a chord progression of four-note chords (no part doubles another's octave).
//
//   auto c = trobe::testsig::sungChoir (48000.0, 5.0);
//   c.audio             the mix
//   c.parts[0].truth    the soprano's pitch truth (parts: soprano, alto, tenor, bass)

#include <array>
#include <cstdint>

#include "test_signals.h"

namespace trobe::testsig
{
struct Choir
{
    double sampleRate = 48000.0;
    std::vector<float> audio;        // the mix, as long as the longest part
    std::array<Signal, 4> parts;     // soprano, alto, tenor, bass, each as long as the mix
    std::array<float, 4> meanMidi{}; // mean written pitch of each part
};

// `seconds` of chords (0.9 s each, sung legato and repeated), then a short tail.
Choir sungChoir (double sampleRate, double seconds, std::uint64_t seed = 7);
} // namespace trobe::testsig
