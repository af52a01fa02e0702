/*
 * Checks the building blocks of the cleaning stage on signals whose right answer is known by
 * arithmetic, by a slower direct sum, or from JUCE's own transform. Level measures come first,
 * then the zero-phase filter, the short-time transform round trip, linear prediction and the frame
 * transform. The tests build their own input and can run in any order. The one thing that outlives
 * a call is the abort slot, so the test that sets it has to clear it again.
 */
#include <gtest/gtest.h>

#include "test_signals.h"
#include "vocal/engine/clean_toolkit.h"
#include "vocal/engine/take_cancel.h"

#include <atomic>
#include <cmath>

namespace clean = trobe::clean;

TEST (CleanToolkit, QuantileAndMedianPickTheirOrderStatistics)
{
    // Unsorted on purpose: reading index 1 without ordering would give 1, not 2.
    const std::vector<float> four{4.0f, 1.0f, 3.0f, 2.0f};
    EXPECT_EQ (clean::quantileOf (four, 0.5), 2.0); // index floor (3 * 0.5) = 1
    EXPECT_EQ (clean::medianDb (four), 3.0f);       // upper median, index 2
    EXPECT_EQ (clean::quantileOf (four, 0.0), 1.0);
    EXPECT_EQ (clean::quantileOf (four, 1.0), 4.0);
    // An empty list yields a fixed low level instead of an element that does not exist.
    EXPECT_EQ (clean::medianDb ({}), -120.0f);
}

TEST (CleanToolkit, BlockRmsDropsThePartialBlockAndNeverReadsZero)
{
    const double fs = 48000.0; // blocks of 240
    // 820 samples hold three whole blocks of 240; the 100 left over must not produce a fourth
    // value.
    std::vector<float> x (240 * 3 + 100, 0.0f);
    std::fill (x.begin() + 240, x.begin() + 480, 0.5f);
    const auto r = clean::blockRms (x.data(), (int)x.size(), fs);
    ASSERT_EQ (r.size(), 3u);
    EXPECT_NEAR (r[1], 0.5f, 1e-6f);
    // The first block is all zeros, yet its level must stay above zero so that a logarithm of it
    // is finite.
    EXPECT_GT (r[0], 0.0f);
    EXPECT_TRUE (clean::blockRms (x.data(), 100, fs).empty());
}

TEST (CleanToolkit, FrameLevelsOfAConstantSignal)
{
    const std::vector<float> x (1000, 0.1f);
    // Frames are centred on multiples of the hop and cut at the ends, so the first averages 61
    // samples (0 to 60), not 121. Dividing by the samples really present keeps it at 20 * log10
    // (0.1) = -20 dB.
    const auto l = clean::frameLevelsDb (x, 120, 120);
    ASSERT_EQ (l.size(), 1000u / 120u + 1u);
    for (float v : l)
        EXPECT_NEAR (v, -20.0f, 1e-3f);
    // Even empty input has one frame, 0 / 10 + 1, so front() is valid.
    EXPECT_EQ (clean::frameLevelsDb ({}, 10, 10).front(), -240.0f);
}

// Each frame against its own mean square summed afresh, over loud noise, digital silence, a very
// quiet stretch and silence again: the sliding sum keeps no rounding from the loud part.
TEST (CleanToolkit, FrameLevelsMatchEachFramesOwnMeanSquare)
{
    std::vector<float> x (400000, 0.0f);
    juce::Random rng (7);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < 150000 ? rng.nextFloat() * 1.8f - 0.9f
               : i >= 200000 && i < 300000 ? 1e-5f * (rng.nextFloat() - 0.5f)
                                           : 0.0f;
    struct Case
    {
        const char* name;
        int window, hop;
    };
    // The window is halved as an integer and the centre added: 240 and 241 both span 121 + 120 =
    // 241 samples, and 0 spans one. A window of 60 with a hop of 120 leaves 59 samples between
    // frames that no frame may count.
    const Case cases[] = {
        { "level frames", 240, 120 }, { "long window", 960, 120 }, { "gaps between frames", 60, 120 },
        { "one sample", 0, 7 },       { "every sample", 241, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto l = clean::frameLevelsDb (x, c.window, c.hop);
        const auto n = (std::int64_t)x.size();
        ASSERT_EQ ((std::int64_t)l.size(), n / c.hop + 1);
        for (std::int64_t i = 0; i < (std::int64_t)l.size(); ++i)
        {
            // The span is half open, [a, b), and clipped to the take. With window 0 and a centre
            // at n both ends equal n, so the frame is empty and takes the floor level.
            const auto a = std::max<std::int64_t> (i * c.hop - c.window / 2, 0);
            const auto b = std::min<std::int64_t> (i * c.hop + c.window / 2 + 1, n);
            if (b <= a)
            {
                ASSERT_EQ (l[(size_t)i], -240.0f) << i;
                continue;
            }
            double sum = 0.0;
            for (auto k = a; k < b; ++k)
                sum += (double)x[(size_t)k] * (double)x[(size_t)k];
            // The 1e-24 term puts digital silence at exactly -240 dB. It is so small that even
            // tiny rounding left in a sliding sum would lift a silent frame well past the
            // tolerance.
            const double want = 10.0 * std::log10 (sum / (double)(b - a) + 1e-24);
            ASSERT_NEAR (l[(size_t)i], want, 0.01) << i;
        }
    }
}

TEST (CleanToolkit, ZeroPhaseButterworthIsSixDbDownAtItsCornerAndKeepsThePhase)
{
    const double fs = 48000.0;
    struct Case
    {
        const char* name;
        bool highPass;
        double corner, probe, expectDb;
    };
    // Filtering forwards and backwards doubles the attenuation in dB: 3.01 becomes 6.02 at the
    // corner. An octave above, fourth order gives 10 * log10 (1 + 2^8) = 24.1 dB, doubled to 48.2.
    const Case cases[] = {
        {"low-pass at corner", false, 1000.0, 1000.0, -6.02},
        {"low-pass pass band", false, 1000.0, 100.0, 0.0},
        {"low-pass an octave above", false, 1000.0, 2000.0, -48.2},
        {"high-pass at corner", true, 300.0, 300.0, -6.02},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clean::SectionList cascade;
        clean::addButterworth4 (cascade, c.highPass, c.corner, fs);
        const auto x = trobe::testsig::sine (fs, c.probe, 1.0, 0.5f);
        const auto y = clean::filterZeroPhase (x, cascade);
        double sx = 0, sy = 0, sxy = 0;
        // Only the middle half second is measured, away from the filter's transients at both ends.
        // It holds whole periods of every probe, for example 50 at 100 Hz.
        for (size_t i = 12000; i < 36000; ++i)
        {
            sx += (double)x[i] * x[i];
            sy += (double)y[i] * y[i];
            sxy += (double)x[i] * y[i];
        }
        EXPECT_NEAR (10.0 * std::log10 (sy / sx), c.expectDb, 0.3);
        // Normalised correlation ignores gain, so 1 means the same phase. A single fourth-order
        // pass turns the corner frequency by 180 degrees and would give -1. The strongly
        // attenuated case is left out.
        if (c.expectDb > -20.0)
            EXPECT_NEAR (sxy / std::sqrt (sx * sy), 1.0, 1e-3) << "a zero-phase output stays in phase";
    }
}

TEST (CleanToolkit, ZeroPhaseFilterStopsWhenTheWorkerAborts)
{
    std::atomic<bool> abort{true};
    // The slot points at a local variable, so it must be cleared before this test returns;
    // otherwise later work would read a dead flag.
    trobe::tune::setAbortSlot (&abort);
    clean::SectionList cascade;
    clean::addButterworth4 (cascade, false, 100.0, 48000.0);
    const std::vector<float> x (4800, 0.1f);
    // A non-fatal check, so the slot is still cleared below if it fails.
    EXPECT_THROW (clean::filterZeroPhase (x, cascade), trobe::tune::Cancelled);
    trobe::tune::setAbortSlot (nullptr);
    // The flag is still true here; detaching the slot alone lets the same call finish.
    EXPECT_NO_THROW (clean::filterZeroPhase (x, cascade));
}

TEST (CleanToolkit, StftResynthesisIsTransparentEdgesIncluded)
{
    const auto x = trobe::testsig::pinkNoise (48000.0, 0.2, -20.0f, 5);
    // A negative first starts the analysis before the take, where samples count as zero. This
    // gives the opening samples overlapping frames too.
    for (const auto& [order, hop, first] :
         {std::tuple{8, 64, -256}, std::tuple{10, 256, -512}, std::tuple{11, 128, -128}})
    {
        SCOPED_TRACE (order);
        const clean::Stft stft (order, hop);
        const int len = (int)x.size() - first;
        // The frames reach a whole frame size beyond the requested length, so the last samples are
        // also rebuilt from full overlap.
        const int frames = (len + stft.size) / hop + 1;
        const auto y = stft.synthesise (stft.analyse (x, first, frames), len);
        for (int i = 0; i < len; ++i)
        {
            // Output index 0 stands for input sample first: with first = -256, sample 0 of the
            // take comes back at index 256.
            const int k = i + first;
            const float ref = k >= 0 && k < (int)x.size() ? x[(size_t)k] : 0.0f;
            ASSERT_NEAR (y[(size_t)i], ref, 2e-5f) << "sample " << k;
        }
    }
}

TEST (CleanToolkit, LinearPredictionWhitensAResonanceAndStaysFiniteOnSilence)
{
    // Room for order 32: a[0] is the fixed leading 1 and the other 32 weigh past samples.
    std::array<double, 33> a{};
    // Silence has zero energy, so a solver dividing by it unguarded would return NaN.
    const std::vector<float> zeros (2048, 0.0f);
    clean::lpcCoefficients (zeros.data(), (int)zeros.size(), a);
    EXPECT_EQ (a[0], 1.0);
    for (double v : a)
        EXPECT_TRUE (std::isfinite (v));

    // A decaying two-pole resonance is predicted almost perfectly.
    const auto x = trobe::testsig::sine (48000.0, 700.0, 0.05, 0.5f);
    clean::lpcCoefficients (x.data(), (int)x.size(), a);
    double err = 0.0, sig = 0.0;
    // Starting at 64 keeps x[m - 32] in range and, like the early stop, leaves the edges out of
    // the score.
    for (size_t m = 64; m < x.size() - 64; ++m)
    {
        double r = 0.0;
        // With a[0] = 1 this sum is the sample minus its prediction, so the other coefficients
        // carry the opposite sign to predictor weights.
        for (int k = 0; k <= 32; ++k)
            r += a[(size_t)k] * x[m - (size_t)k];
        err += r * r;
        sig += (double)x[m] * x[m];
    }
    // Less than a ten-thousandth of the signal's energy may remain unpredicted.
    EXPECT_LT (10.0 * std::log10 (err / sig), -40.0);
}

TEST (CleanToolkit, FrameTransformMatchesJucesRealTransform)
{
    for (int order : {8, 9, 10, 11})
    {
        SCOPED_TRACE (order);
        const int n = 1 << order;
        // The extra millisecond, 48 samples, ensures that rounding the duration cannot leave fewer
        // than n samples.
        const auto x = trobe::testsig::whiteNoise (48000.0, (double)n / 48000.0 + 0.001, -10.0f, (std::uint64_t)order);
        juce::dsp::FFT reference (order);
        // JUCE transforms in place and needs room for 2n floats, although only the first n are
        // input.
        std::vector<float> buf ((size_t)n * 2, 0.0f);
        std::copy (x.begin(), x.begin() + n, buf.begin());
        reference.performRealOnlyForwardTransform (buf.data(), true);

        const clean::FrameFft fft (order);
        std::vector<std::complex<float>> bins ((size_t)n / 2 + 1);
        fft.forward (x.data(), bins.data());
        // Real input needs only bins 0 to n / 2 inclusive, 129 of them for n = 256. JUCE stores
        // each as a real and imaginary pair, hence 2k and 2k + 1.
        for (int k = 0; k <= n / 2; ++k)
        {
            ASSERT_NEAR (bins[(size_t)k].real(), buf[(size_t)(2 * k)], 2e-3f) << k;
            ASSERT_NEAR (bins[(size_t)k].imag(), buf[(size_t)(2 * k + 1)], 2e-3f) << k;
        }
        std::vector<float> back ((size_t)n);
        fft.inverse (bins.data(), back.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (back[(size_t)i], x[(size_t)i], 1e-5f) << "inverse scaled by 1 / size";
    }
}
