/*
 * Checks Biquad sections and the cascades that EqPointFilter builds from them against the analog
 * curves they are derived from. Coefficients come from design(), and the response is then taken in
 * two independent ways: from magnitude(), which needs no signal, and by running a sine through
 * process() and measuring its steady level. The sections hold two state values, s1 and s2, that
 * outlive a redesign, so a section used for several measurements is reset between them. Further
 * tests cover clamped or unusable settings, block against single-sample processing, and finite
 * output.
 */
#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/filters/eq_point_filter.h"

#include "tests/vocal/dsp/dsp_measure.h"
#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <complex>
#include <numbers>

namespace trobe
{
namespace
{
// Analog prototype of each cookbook shape at normalised frequency W (W = 1 at the corner). The
// cookbook sections are the bilinear transform of these, pre-warped at the corner, so the digital
// response at f equals the prototype at W = tan(pi f / fs) / tan(pi f0 / fs).
double prototypeDb (int type, double f, double f0, double fs, double q, double gainDb)
{
    // At f = f0 the ratio is 1. There the low-pass reduces to 1 / (j / q), whose magnitude is q,
    // so a Q of 0.7071 reads -3.01 dB.
    const double W = std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * f0 / fs);
    const std::complex<double> s (0.0, W);
    // A is the square root of the linear gain, because the peak and shelf shapes reach A * A at
    // full effect. For +12 dB A is 1.995, and the peak at its centre gives 1.995^2 = 3.98, which
    // is 12 dB again.
    const double A = std::pow (10.0, gainDb / 40.0), rA = std::sqrt (A);
    std::complex<double> h;
    switch (type)
    {
    case BiquadType::lowPass:
        h = 1.0 / (s * s + s / q + 1.0);
        break;
    case BiquadType::highPass:
        h = s * s / (s * s + s / q + 1.0);
        break;
    case BiquadType::bandPass:
        h = (s / q) / (s * s + s / q + 1.0);
        break;
    case BiquadType::lowShelf:
        // At s = 0 this gives A * A, the whole shelf gain, and far above the corner A / A = 1. The
        // high shelf below is its mirror image.
        h = A * (s * s + rA / q * s + A) / (A * s * s + rA / q * s + 1.0);
        break;
    case BiquadType::highShelf:
        h = A * (A * s * s + rA / q * s + 1.0) / (s * s + rA / q * s + A);
        break;
    case BiquadType::peak:
        h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
        break;
    case BiquadType::notch:
        h = (s * s + 1.0) / (s * s + s / q + 1.0);
        break;
    default:
        h = 1.0;
    }
    return test::toDb (std::abs (h));
}

struct ShapeCase
{
    const char* name;
    int type;
    double f0, q, gainDb;
};

// One entry per shape, so a new type needs a row here as well as a case in prototypeDb(); without
// the case the default would expect a flat response.
const ShapeCase kShapes[] = {
    {"low-pass", BiquadType::lowPass, 1000.0, 0.7071, 0.0},
    {"high-pass", BiquadType::highPass, 1000.0, 0.7071, 0.0},
    {"band-pass", BiquadType::bandPass, 2000.0, 2.0, 0.0},
    {"low shelf +9", BiquadType::lowShelf, 300.0, 0.7, 9.0},
    {"high shelf -6", BiquadType::highShelf, 6000.0, 0.7, -6.0},
    {"peak +12", BiquadType::peak, 1500.0, 1.4, 12.0},
    {"notch", BiquadType::notch, 3000.0, 4.0, 0.0},
};
} // namespace

TEST (Biquad, SineResponseMatchesAnalogPrototypeAtDcCornerAndStopBand)
{
    const double fs = 48000.0;
    for (const auto& c : kShapes)
    {
        SCOPED_TRACE (c.name);
        Biquad b;
        b.design (c.type, fs, c.f0, c.q, c.gainDb);
        // DC, a decade and a half below, the corner, and a stop band above
        for (double f : {0.0, c.f0 / 16.0, c.f0, std::min (c.f0 * 8.0, 20000.0)})
        {
            SCOPED_TRACE (f);
            // The same section serves all four probes, so the ringing of the previous sine must be
            // cleared first.
            b.reset();
            // The high-pass and band-pass are exactly zero at DC, which has no logarithm. A
            // millionth of a hertz stands in for it and gives a finite, very low figure instead.
            const double expected = f == 0.0 ? prototypeDb (c.type, 1e-6, c.f0, fs, c.q, c.gainDb)
                                             : prototypeDb (c.type, f, c.f0, fs, c.q, c.gainDb);
            const double measured = test::steadyGainDb ([&] (float x) { return b.process (x); }, f, fs);
            // In a null the exact depth is not compared, only that the output is very low. Between
            // -80 and -40 dB, as for the high-pass four octaves down at -48 dB, 0.5 dB is allowed,
            // and above that 0.03 dB.
            if (expected < -80.0)
                EXPECT_LT (measured, -60.0);
            else
                EXPECT_NEAR (measured, expected, expected < -40.0 ? 0.5 : 0.03);
            if (f == 0.0) continue;
            if (expected < -80.0)
                EXPECT_LT (test::toDb (b.magnitude (f, fs)), -80.0);
            else
                EXPECT_NEAR (test::toDb (b.magnitude (f, fs)), expected, expected < -40.0 ? 0.5 : 0.01);
        }
    }
}

TEST (Biquad, DesignValuesAtTheCorner)
{
    const double fs = 44100.0;
    Biquad b;
    b.design (BiquadType::lowPass, fs, 2000.0, 0.7071, 0.0);
    EXPECT_NEAR (test::toDb (b.magnitude (2000.0, fs)), -3.01, 0.01);
    b.design (BiquadType::peak, fs, 2000.0, 1.0, 6.0);
    EXPECT_NEAR (test::toDb (b.magnitude (2000.0, fs)), 6.0, 1e-3);
    b.design (BiquadType::lowShelf, fs, 2000.0, 0.7071, 6.0);
    EXPECT_NEAR (test::toDb (b.magnitude (2000.0, fs)), 3.0, 0.01); // half the shelf gain at the corner
    b.design (BiquadType::bandPass, fs, 2000.0, 3.0, 0.0);
    // The band-pass is normalised to unity at its centre, so its Q of 3 does not show in the
    // level.
    EXPECT_NEAR (test::toDb (b.magnitude (2000.0, fs)), 0.0, 1e-3);
}

TEST (Biquad, ClampsFrequencyAndFallsBackToPassThrough)
{
    const double fs = 48000.0;
    Biquad lo, at10, hi, atTop;
    lo.design (BiquadType::highPass, fs, 5.0, 0.7071, 0.0);
    at10.design (BiquadType::highPass, fs, 10.0, 0.7071, 0.0);
    // Equal coefficients show that 5 Hz is treated as 10 Hz, and below that 40 kHz is treated as
    // 0.49 fs, here 23520 Hz.
    EXPECT_EQ (lo.b0, at10.b0);
    EXPECT_EQ (lo.a1, at10.a1);
    EXPECT_EQ (lo.a2, at10.a2);
    hi.design (BiquadType::lowPass, fs, 40000.0, 0.7071, 0.0);
    atTop.design (BiquadType::lowPass, fs, 0.49 * fs, 0.7071, 0.0);
    EXPECT_EQ (hi.b0, atTop.b0);
    EXPECT_EQ (hi.a1, atTop.a1);

    struct Bad
    {
        const char* name;
        int type;
        double fs, f, q;
    };
    const Bad bad[] = {{"type 7", 7, fs, 1000.0, 0.7},
                       {"type -1", -1, fs, 1000.0, 0.7},
                       {"no sample rate", BiquadType::peak, 0.0, 1000.0, 0.7},
                       {"NaN frequency", BiquadType::peak, fs, std::nan (""), 0.7}};
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.name);
        Biquad b;
        // Dirty the coefficients first: the pass-through values must come from design() itself and
        // not from a newly built section.
        b.b0 = 0.3f;
        b.a1 = 0.2f;
        b.design (c.type, c.fs, c.f, c.q, 6.0);
        EXPECT_EQ (b.b0, 1.0f);
        EXPECT_EQ (b.b1, 0.0f);
        EXPECT_EQ (b.b2, 0.0f);
        EXPECT_EQ (b.a1, 0.0f);
        EXPECT_EQ (b.a2, 0.0f);
    }

    // a zero Q would divide by zero; the section stays finite
    Biquad z;
    z.design (BiquadType::peak, fs, 1000.0, 0.0, 6.0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (z.process (i % 7 == 0 ? 1.0f : -0.5f)));
}

TEST (Biquad, FlatPeakPassesAndNotchNulls)
{
    const double fs = 48000.0;
    Biquad p;
    p.design (BiquadType::peak, fs, 1000.0, 1.0, 0.0);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
    {
        const float x = uni (rng);
        // At 0 dB A is 1, which makes numerator and denominator equal, so the input returns up to
        // float rounding.
        ASSERT_NEAR (p.process (x), x, 1e-5f);
    }
    Biquad n;
    n.design (BiquadType::notch, fs, 1000.0, 2.0, 0.0);
    EXPECT_LT (test::steadyGainDb ([&] (float x) { return n.process (x); }, 1000.0, fs), -60.0);
}

TEST (Biquad, BlockMatchesSampleBySample)
{
    // The block loop keeps its state in locals: the same floats and end state as one call per
    // sample, across blocks of several lengths.
    Biquad block, single;
    // Both sections need identical coefficients and start from the same cleared state, or the
    // exact comparisons below would mean nothing.
    for (auto* b : {&block, &single})
        b->design (BiquadType::peak, 48000.0, 1800.0, 2.0, 7.5);
    std::mt19937 rng (6);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    int mismatches = 0;
    for (int n : {1, 64, 7, 300})
    {
        std::vector<float> x (static_cast<size_t> (n));
        for (auto& v : x)
            v = uni (rng);
        auto y = x;
        // The block version works on the copy in place, so x still holds the input for the
        // single-sample run.
        block.processBlock (y.data(), n);
        for (int i = 0; i < n; ++i)
            mismatches += single.process (x[static_cast<size_t> (i)]) != y[static_cast<size_t> (i)] ? 1 : 0;
        EXPECT_EQ (block.s1, single.s1);
        EXPECT_EQ (block.s2, single.s2);
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (Biquad, DesignLeavesStateAndResetClearsIt)
{
    Biquad b;
    b.design (BiquadType::lowPass, 48000.0, 500.0, 0.7, 0.0);
    b.process (1.0f);
    const float s1 = b.s1, s2 = b.s2;
    // A zero state here would let the later equality checks pass even if design() cleared it.
    ASSERT_NE (s1, 0.0f);
    // Even a change of type must keep the running state, so a filter can be retuned in mid-signal;
    // clearing it is left to reset().
    b.design (BiquadType::highPass, 48000.0, 800.0, 0.7, 0.0);
    EXPECT_EQ (b.s1, s1);
    EXPECT_EQ (b.s2, s2);
    b.reset();
    EXPECT_EQ (b.s1, 0.0f);
    EXPECT_EQ (b.s2, 0.0f);
}

TEST (EqPointFilter, CutCascadesAreButterworthWithTheirSlope)
{
    const double fs = 48000.0, f0 = 1000.0;
    for (int slope = 0; slope <= 5; ++slope)
    {
        SCOPED_TRACE (slope);
        Biquad s[EqPointFilter::maxSections];
        // The returned count is the number of sections in use. The loops over s below stop at n,
        // since the array has room for the steepest slope.
        const int n = EqPointFilter::design (s, EqPointType::lowCut, slope, fs, f0, 0.7071, 0.0);
        ASSERT_EQ (n, EqPointFilter::sectionsOfSlope[slope]);
        EXPECT_NEAR (test::toDb (cascadeMagnitude (s, n, f0, fs)), -3.01, 0.02);
        // Butterworth of order 2n at the warped frequency W: |H|^2 = W^4n / (1 + W^4n), so far
        // below the corner each octave costs 12 dB per section
        for (double f : {0.7 * f0, 0.5 * f0, 0.25 * f0, 2.0 * f0})
        {
            SCOPED_TRACE (f);
            const double W = std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * f0 / fs);
            // With two sections at half the corner frequency W is about 0.5, so W^8 is 1/256 and
            // the expected gain is -24.1 dB.
            const double w4n = std::pow (W, 4.0 * n);
            EXPECT_NEAR (test::toDb (cascadeMagnitude (s, n, f, fs)), 10.0 * std::log10 (w4n / (1.0 + w4n)), 0.02);
        }
        EXPECT_NEAR (test::toDb (cascadeMagnitude (s, n, 8000.0, fs)), 0.0, 0.01);

        // the same through the sections sample by sample
        for (auto& b : s)
            b.reset();
        // Runs each sample through the sections in order, which tests the states as well as the
        // coefficients that cascadeMagnitude() reads.
        const double measured = test::steadyGainDb (
            [&] (float x)
            {
                for (int k = 0; k < n; ++k)
                    x = s[k].process (x);
                return x;
            },
            f0, fs);
        EXPECT_NEAR (measured, -3.01, 0.05);
    }
}

TEST (EqPointFilter, SectionCountsAndQs)
{
    Biquad s[EqPointFilter::maxSections];
    EXPECT_EQ (EqPointFilter::design (s, EqPointType::highCut, 5, 48000.0, 5000.0, 0.7071, 0.0), 8);
    // the first section of an order-16 Butterworth: Q = 1 / (2 cos (pi / 32)) ~ 0.5024
    Biquad ref;
    // Eight second-order sections make order 16, and the Q of each follows from its pole angle;
    // the first one's is pi / 32.
    ref.design (BiquadType::lowPass, 48000.0, 5000.0, 1.0 / (2.0 * std::cos (std::numbers::pi / 32.0)), 0.0);
    EXPECT_FLOAT_EQ (s[0].a1, ref.a1);
    EXPECT_FLOAT_EQ (s[0].a2, ref.a2);

    // slope 0 uses the point's own Q
    EXPECT_EQ (EqPointFilter::design (s, EqPointType::highCut, 0, 48000.0, 5000.0, 2.5, 0.0), 1);
    ref.design (BiquadType::lowPass, 48000.0, 5000.0, 2.5, 0.0);
    EXPECT_FLOAT_EQ (s[0].a2, ref.a2);

    // a bell ignores the slope; out-of-range types clamp
    EXPECT_EQ (EqPointFilter::design (s, EqPointType::bell, 5, 48000.0, 1000.0, 1.0, 6.0), 1);
    EXPECT_NEAR (test::toDb (s[0].magnitude (1000.0, 48000.0)), 6.0, 1e-3);
    EXPECT_EQ (EqPointFilter::design (s, 9, 5, 48000.0, 1000.0, 1.0, 0.0), 1); // notch
    EXPECT_LT (s[0].magnitude (1000.0, 48000.0), 1e-4);
    EXPECT_EQ (EqPointFilter::design (s, -3, 2, 48000.0, 1000.0, 1.0, -4.0), 1); // bell
    EXPECT_NEAR (test::toDb (s[0].magnitude (1000.0, 48000.0)), -4.0, 1e-3);
    // An excessive slope is held to the steepest one, 5, which has eight sections.
    EXPECT_EQ (EqPointFilter::design (s, EqPointType::lowCut, 42, 48000.0, 1000.0, 0.7071, 0.0), 8);

    // the point's Q shapes the corner through the last section only: 12 dB above Butterworth
    // needs Q x 4 on the resonant section, which lifts the corner
    EqPointFilter::design (s, EqPointType::lowCut, 1, 48000.0, 1000.0, 2.0 * 0.7071, 0.0);
    // A high-pass section's gain at its corner equals its Q, so raising one Q must lift the
    // cascade above the Butterworth -3.01 dB.
    EXPECT_GT (test::toDb (cascadeMagnitude (s, 2, 1000.0, 48000.0)), -3.01);
}

TEST (Biquad, StaysFiniteOnRobustnessSweep)
{
    test::expectFiniteOnSweep (
        [] (double sr, int)
        {
            // The returned function shares ownership of the sections, so their states carry over
            // from block to block and outlive this factory call.
            auto sections = std::make_shared<std::array<Biquad, EqPointFilter::maxSections>>();
            const int n = EqPointFilter::design (sections->data(), EqPointType::highCut, 5, sr, 15000.0, 4.0, 0.0);
            return test::BlockFn (
                [sections, n] (float* x, int len)
                {
                    // Each section handles the whole block before the next one starts. With no
                    // feedback between sections, that equals passing single samples down the
                    // chain.
                    for (int k = 0; k < n; ++k)
                        (*sections)[static_cast<size_t> (k)].processBlock (x, len);
                });
        });
}
} // namespace trobe
