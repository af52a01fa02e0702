/*
 * Checks the 2x oversampler by running it in place on test signals and measuring the result. The
 * early tests look at gain, delay and aliasing, each skipping the first samples so that the
 * filters' start-up does not count. The later ones demand bit-equal floats, first between two
 * instances fed in different block lengths, then against JUCE's own oversampler. Filter state
 * carries over from one call to the next, so blocks must be fed in order, and instances being
 * compared need the same history.
 */
#include "vocal/dsp/filters/oversampler.h"

#include "tests/vocal/dsp/dsp_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace trobe
{
TEST (Oversampler, LatencyIsZeroUntilPrepared)
{
    Oversampler os;
    EXPECT_EQ (os.latencySamples(), 0);
    os.prepare (48000.0, 256);
    EXPECT_GT (os.latencySamples(), 0);
    EXPECT_LT (os.latencySamples(), 16);
}

TEST (Oversampler, IdentityShaperDelaysALowSineByItsLatency)
{
    const double fs = 48000.0;
    Oversampler os;
    os.prepare (fs, 512);
    auto x = test::sine (500.0, fs, 8192);
    auto y = x;
    for (int s = 0; s < 8192; s += 512)
        os.process (y.data() + s, 512, [] (float v) { return v; });
    EXPECT_NEAR (test::toDb (test::toneAmplitude (y, 500.0, fs, 2048, 8192)), 0.0, 0.05);
    // the delay is the reported latency, give or take its fractional part
    const int lat = os.latencySamples();
    double err = 0.0;
    for (int i = 2048; i < 8192; ++i)
        err = std::max (err,
                        std::abs (static_cast<double> (y[static_cast<size_t> (i)]) - x[static_cast<size_t> (i - lat)]));
    // A fractional delay below one sample is allowed: a unit 500 Hz sine moves at most 2 pi 500 /
    // 48000 = 0.065 per sample, just under the bound.
    EXPECT_LT (err, 0.07);
}

TEST (Oversampler, ShapingAtTwiceTheRateDoesNotAlias)
{
    // squaring a 15 kHz sine makes 30 kHz: at 48 kHz without oversampling it would fold to 18 kHz
    const double fs = 48000.0;
    Oversampler os;
    os.prepare (fs, 256);
    auto y = test::sine (15000.0, fs, 16384, 0.5f);
    for (int s = 0; s < 16384; s += 256)
        os.process (y.data() + s, 256, [] (float v) { return v * v; });
    const double folded = test::toneAmplitude (y, 18000.0, fs, 4096, 16384);
    EXPECT_LT (test::toDb (folded / 0.125), -60.0); // 0.125: the 30 kHz term of (0.5 sin)^2
}

TEST (Oversampler, LongBlocksRunInPreparedChunks)
{
    const double fs = 44100.0;
    Oversampler a, b;
    a.prepare (fs, 64);
    b.prepare (fs, 64);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    std::vector<float> x (1000);
    for (auto& v : x)
        v = uni (rng);
    auto ya = x, yb = x;
    auto shape = [] (float v) { return std::tanh (2.0f * v); };
    // 1000 samples make fifteen chunks of 64 and a last one of 40, the same split the loop below
    // feeds by hand.
    a.process (ya.data(), 1000, shape); // longer than prepared
    for (int s = 0; s < 1000; s += 64)
        b.process (yb.data() + s, std::min (64, 1000 - s), shape);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (ya[i], yb[i]) << i;
}

TEST (Oversampler, SameSamplesAsJuceOversampling)
{
    // JUCE's oversampler with the same design, straight: the register form must give the same
    // floats, across chunk sizes, blocks longer than prepared, a reset and a tail decaying to the
    // snap-to-zero floor.
    const int prepared = 128;
    Oversampler os;
    os.prepare (48000.0, prepared);
    juce::dsp::Oversampling<float> straight (1);
    straight.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f,
                                   -75.0f);
    // Integer latency would add a fractional delay to JUCE's output and change its samples.
    straight.setUsingIntegerLatency (false);
    straight.initProcessing (prepared);
    EXPECT_EQ (os.latencySamples(), static_cast<int> (straight.getLatencyInSamples()));

    auto shape = [] (float v) { return std::tanh (3.0f * v) + 0.1f * v * v; };
    auto runStraight = [&] (float* x, int n)
    {
        for (int start = 0; start < n; start += prepared)
        {
            const int len = std::min (prepared, n - start);
            float* chans[1] = {x + start};
            juce::dsp::AudioBlock<float> block (chans, 1, static_cast<size_t> (len));
            // The upsampled block is JUCE's own buffer, shaped in place; processSamplesDown then
            // reads it and writes the result back over x.
            auto up = straight.processSamplesUp (block);
            float* u = up.getChannelPointer (0);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                u[i] = shape (u[i]);
            straight.processSamplesDown (block);
        }
    };

    std::mt19937 rng (23);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    const int sizes[] = {1, 7, 128, 64, 300, 33, 129};
    int mismatches = 0, checked = 0;
    for (int pass = 0; pass < 60; ++pass)
    {
        // Both are reset at the same pass, since leftover state in just one would make the outputs
        // differ.
        if (pass == 30)
        {
            os.reset();
            straight.reset();
        }
        const int n = sizes[pass % 7];
        std::vector<float> x (static_cast<size_t> (n));
        // Passes ending in 7, 8 or 9 are the quiet ones, and over the run each block size gets at
        // least one.
        for (auto& v : x)
            v = (pass % 10) < 7 ? uni (rng) : 1.0e-7f * uni (rng); // every tenth pass near silence
        auto a = x, b = x;
        os.process (a.data(), n, shape);
        runStraight (b.data(), n);
        for (int i = 0; i < n; ++i, ++checked)
            mismatches += a[(size_t) i] != b[(size_t) i] ? 1 : 0;
    }
    // Guards against an empty comparison: the 60 passes add up to 5496 samples.
    EXPECT_GT (checked, 5000);
    EXPECT_EQ (mismatches, 0);
}
} // namespace trobe
