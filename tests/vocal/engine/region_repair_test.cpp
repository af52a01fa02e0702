/*
 * Tests two repairs on synthetic tones: patchRegion, which smooths a given range, and repairClick,
 * which looks in a range for a short loss of highs and rebuilds it. Each result is compared with
 * the untouched or intact signal, both for what must change and for what must stay the same.
 */
#include <gtest/gtest.h>

#include "test_signals.h"
#include "vocal/engine/region_repair.h"

#include <cmath>

namespace region_repair_test
{
namespace
{
constexpr double kFs = 48000.0;

// Harmonics of 200 Hz up to 8 kHz; inside [holeStart, holeEnd) only those below 1 kHz sound.
std::vector<float> harmonicTone (double seconds, std::int64_t holeStart = 0, std::int64_t holeEnd = 0)
{
    std::vector<float> x ((size_t)(seconds * kFs));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const bool hole = (std::int64_t)i >= holeStart && (std::int64_t)i < holeEnd;
        double v = 0.0;
        // Inside the hole only harmonics 1 to 4 pass. Phases depend on h and i alone, so holed and
        // intact tones are identical outside the hole.
        for (int h = 1; h * 200 <= 8000; ++h)
            if (!hole || h * 200 < 1000)
                v += 0.05 / std::sqrt ((double)h) * std::sin (2.0 * M_PI * 200.0 * h * (double)i / kFs + h);
        x[i] = (float)v;
    }
    return x;
}

// Reads two samples before a, so a must be at least 2. The double difference passes 8 kHz at unit
// gain and 200 Hz about 63 dB lower, so the highs decide the result.
double highDb (const std::vector<float>& x, std::int64_t a, std::int64_t b)
{
    // First difference twice: a crude high-pass that is plenty to compare before and after.
    double s = 0.0;
    for (auto i = a; i < b; ++i)
    {
        const double d = x[(size_t)i] - 2.0 * x[(size_t)i - 1] + x[(size_t)i - 2];
        s += d * d;
    }
    return 10.0 * std::log10 (s / (double)(b - a) + 1e-30);
}
} // namespace

TEST (RegionRepair, PatchLeavesASteadyToneAloneAndStaysInsideItsCrossFades)
{
    const auto sine = trobe::testsig::sine (kFs, 440.0, 1.0, 0.3f);
    auto x = sine;
    trobe::clean::patchRegion (x, kFs, 20000, 26000);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (x[i], sine[i], 2e-3f) << i;

    // At the take start the frames before sample 0 read silence; nothing past the fade changes.
    x = sine;
    trobe::clean::patchRegion (x, kFs, 0, 3000);
    EXPECT_TRUE (trobe::testsig::allFinite (x));
    for (size_t i = 3000 + 960; i < x.size(); ++i)
        ASSERT_EQ (x[i], sine[i]) << i;
}

TEST (RegionRepair, PatchFlattensATransient)
{
    auto x = trobe::testsig::sine (kFs, 440.0, 1.0, 0.1f);
    // One millisecond of alternating signs under a half sine: a burst near the Nyquist frequency,
    // far above the 440 Hz tone.
    for (int i = 0; i < 48; ++i)
        x[24000 + (size_t)i] += 0.5f * (float)std::sin (M_PI * i / 48.0) * ((i & 1) != 0 ? 1.0f : -1.0f);
    const auto before = x;
    trobe::clean::patchRegion (x, kFs, 23500, 24600);
    EXPECT_LT (trobe::testsig::peakDb ({x.data() + 23900, 300}),
               trobe::testsig::peakDb ({before.data() + 23900, 300}) - 6.0f);
}

TEST (RegionRepair, CollapsedHighsOfTenToEightyMillisecondsAreRebuilt)
{
    struct Case
    {
        double holeMs;
        int rebuilt;
    };
    // Only the middle length lies within ten to eighty milliseconds; the others must return 0 and
    // leave each sample as it was.
    for (const auto& c : {Case{5.0, 0}, Case{40.0, 1}, Case{100.0, 0}})
    {
        SCOPED_TRACE (c.holeMs);
        const std::int64_t a = 24000, b = a + (std::int64_t) (c.holeMs * 48.0);
        auto x = harmonicTone (1.0, a, b);
        const auto intact = harmonicTone (1.0);
        const auto holed = x;
        EXPECT_EQ (trobe::clean::repairClick (x, kFs, (int)a - 2400, (int)b + 2400, 8.0f), c.rebuilt);
        if (c.rebuilt == 0)
            EXPECT_EQ (x, holed);
        else
        {
            // Staying 240 samples, or 5 ms, inside both edges keeps the hole's transitions out of
            // the measure.
            EXPECT_GT (highDb (x, a + 240, b - 240), highDb (holed, a + 240, b - 240) + 10.0);
            EXPECT_NEAR (highDb (x, a + 240, b - 240), highDb (intact, a + 240, b - 240), 8.0);
        }
    }
}
} // namespace region_repair_test
