/*
 * Scales are twelve-bit masks of pitch classes, built from a root and a step table and then
 * queried by note. The nearest-note search takes the tuning offset off first and puts it back on
 * the result, while the membership test ignores it.
 */
#include "vocal/dsp/pitch/scale_mask.h"

#include <cmath>

namespace trobe
{
namespace
{
int pitchClass (long long n) noexcept
{
    // The % operator keeps the sign of its left side: -1 gives -1, then 11 after adding 12 and
    // reducing again.
    return (int) (((n % 12) + 12) % 12);
}
} // namespace

bool ScaleMask::contains (int midiNote) const noexcept
{
    return ((mask >> pitchClass (midiNote)) & 1) != 0;
}

double ScaleMask::nearestNote (double midiNote) const noexcept
{
    const double shift = (double) tuningCents * 0.01; // semitones
    const double y = midiNote - shift;
    if (! std::isfinite (y))
        return midiNote;

    double result = std::round (y); // halves away from zero
    double distance = 1e9;
    const auto base = (long long) std::floor (y);
    // A lone pitch class can lie six semitones away on either side, and y may sit almost a
    // semitone above base, hence the extra step upward.
    for (long long n = base - 6; n <= base + 7; ++n)
    {
        if (((mask >> pitchClass (n)) & 1) == 0)
            continue;
        const double d = std::abs ((double) n - y);
        // Notes are tried from low to high, so the strict comparison keeps the lower of two
        // equals: 61 in C major gives 60, not 62.
        if (d < distance)
        {
            result = (double) n;
            distance = d;
        }
    }
    return result + shift;
}

ScaleMask scaleMaskFor (int root, int mode, float tuningCents) noexcept
{
    static constexpr int kMajor[7] = { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int kMinor[7] = { 0, 2, 3, 5, 7, 8, 10 };

    ScaleMask m;
    m.root = ((root % 12) + 12) % 12;
    m.tuningCents = tuningCents;
    if (mode == 2)
    {
        m.mask = ScaleMask::kChromatic;
        return m;
    }
    const auto* steps = mode == 1 ? kMinor : kMajor;
    m.mask = 0;
    // The sum can pass the octave: root 2 with step 11 is 13, which sets bit 1.
    for (int i = 0; i < 7; ++i)
        m.mask |= 1 << ((m.root + steps[i]) % 12);
    return m;
}
} // namespace trobe
