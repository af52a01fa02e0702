/*
 * Checks a formant shift applied to unvoiced sound by measuring noise band levels before and after
 * it. Each test builds a filtered noise, a per-sample mask and a shift context, runs the warp and
 * compares output with input: sample by sample where nothing may change, by band level where the
 * spectrum must move. The last test also goes through the process-wide abort slot, which it has to
 * clear again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "test_signals.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/engine/psola.h"

namespace formant_warp_test
{
namespace
{
namespace ts = trobe::testsig;
namespace psola = trobe::psola;
constexpr double kFs = 48000.0;

// A breath-like noise with a formant at 1 kHz.
std::vector<float> breath (double seconds)
{
    auto x = ts::whiteNoise (kFs, seconds, -20.0f, 7);
    trobe::Biquad bp;
    bp.design (trobe::BiquadType::bandPass, kFs, 1000.0, 4.0, 0.0);
    for (auto& v : x)
        v = bp.process (v);
    return x;
}

// The filter starts at sample 0 even though only from..to is summed, so its start-up ring has died
// away before counting begins. The range must not be empty, since its length is the divisor, and
// to must not exceed x.size().
double bandRms (const std::vector<float>& x, double hz, size_t from, size_t to)
{
    trobe::Biquad bp;
    bp.design (trobe::BiquadType::bandPass, kFs, hz, 6.0, 0.0);
    double s = 0.0;
    for (size_t i = 0; i < to; ++i)
    {
        const float y = bp.process (x[i]);
        if (i >= from) s += (double)y * y;
    }
    return std::sqrt (s / (double)(to - from));
}

// A non-null curve also sets the leading flag. One curve step is 0.01 x 48000 = 480 samples. The
// curve goes in by address, so it has to outlive the warp call.
psola::UnvoicedContext shift (double semitones, const std::vector<float>* curve = nullptr)
{
    return {curve != nullptr, semitones, 0.01 * kFs, curve};
}

psola::Analysis analysis()
{
    psola::Analysis a;
    a.sampleRate = kFs;
    return a;
}

TEST (FormantWarp, NegligibleShiftOrEmptyMaskLeavesTheInput)
{
    const auto x = breath (0.5);
    const std::vector<std::uint8_t> all (x.size(), 1), none (x.size(), 0);
    EXPECT_EQ (psola::warpUnvoicedFormants (analysis(), x, none, shift (12.0)), x);
    const auto y = psola::warpUnvoicedFormants (analysis(), x, all, shift (0.005));
    ASSERT_EQ (y.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (y[i], x[i], 1e-5f) << i;
}

TEST (FormantWarp, AnOctaveUpMovesABreathsFormantUp)
{
    const auto x = breath (1.0);
    const std::vector<std::uint8_t> all (x.size(), 1);
    const auto y = psola::warpUnvoicedFormants (analysis(), x, all, shift (12.0));
    ASSERT_TRUE (ts::allFinite (y));
    const size_t a = 4800, b = x.size() - 4800;
    // Dividing the 2 kHz band by the 1 kHz band cancels a plain gain change, so only a moved
    // formant can raise the figure.
    const double before = bandRms (x, 2000.0, a, b) / bandRms (x, 1000.0, a, b);
    const double after = bandRms (y, 2000.0, a, b) / bandRms (y, 1000.0, a, b);
    EXPECT_GT (after, 4.0 * before);
    // Each bin moves by at most e^2.77 (about 24 dB).
    EXPECT_LT (ts::rmsDb (y), ts::rmsDb (x) + 24.5f);
}

TEST (FormantWarp, TheCurveShiftsOnlyWhereItIsSetAndOnlyMaskedFrames)
{
    const auto x = breath (1.0);
    // No shift for the first half second, an octave after.
    std::vector<float> curve (100, 0.0f);
    // Entry 50 x 480 samples = sample 24000, half a second in. The checks below stay 6000 samples
    // away on either side, clear of analysis frames that straddle the step.
    std::fill (curve.begin() + 50, curve.end(), 12.0f);
    std::vector<std::uint8_t> mask (x.size(), 1);
    const auto y = psola::warpUnvoicedFormants (analysis(), x, mask, shift (0.0, &curve));
    for (size_t i = 0; i < 18000; ++i)
        ASSERT_NEAR (y[i], x[i], 1e-5f) << i;
    EXPECT_GT (bandRms (y, 2000.0, 30000, 46000), 2.0 * bandRms (x, 2000.0, 30000, 46000));
    // Masked only in the first half: the second half, a frame away from the mask, is untouched.
    std::fill (mask.begin() + 24000, mask.end(), 0);
    const auto z = psola::warpUnvoicedFormants (analysis(), x, mask, shift (12.0));
    for (size_t i = 24000 + 1024; i < x.size(); ++i)
        ASSERT_NEAR (z[i], x[i], 1e-5f) << i;
}

TEST (FormantWarp, AbortFlagEndsTheWarp)
{
    const auto x = breath (2.0);
    const std::vector<std::uint8_t> all (x.size(), 1);
    std::atomic<bool> abort{true};
    trobe::tune::setAbortSlot (&abort);
    EXPECT_THROW (psola::warpUnvoicedFormants (analysis(), x, all, shift (3.0)), trobe::tune::Cancelled);
    // The slot holds the address of a local, so it must be cleared before this scope ends.
    // EXPECT_THROW does not leave the test on failure, so this line still runs then.
    trobe::tune::setAbortSlot (nullptr);
}
} // namespace
} // namespace formant_warp_test
