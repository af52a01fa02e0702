/*
 * Feeds known signals through a decimating low-pass queue and checks what comes out. Each test
 * prepares a ScanFeed for a sample rate, starts it, pushes samples, then reads numReady() or pops
 * the result. The order matters: prepare() sets the decimation factor, and push() queues nothing
 * until start() has run. The test sines have a peak of about 1, so the peak of the output reads
 * directly as the filter's gain.
 */
#include <gtest/gtest.h>

#include "foundation/scan_feed.h"

#include <cmath>
#include <numbers>

using trobe::ScanFeed;

namespace
{
std::vector<float> sine (double hz, double fs, int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) std::sin (2.0 * std::numbers::pi * hz * i / fs);
    return x;
}

float peakOf (const std::vector<float>& x, size_t from)
{
    float m = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}
} // namespace

TEST (ScanFeed, DecimationFollowsTheSampleRate)
{
    struct Case
    {
        double fs;
        int d;
    };
    // The factors agree with fs / 11025 rounded to nearest: 96000 gives 8.7, hence 9, where
    // truncation would give 8.
    const Case cases[] = { { 44100.0, 4 }, { 48000.0, 4 }, { 88200.0, 8 }, { 96000.0, 9 },
                           { 192000.0, 17 }, { 22050.0, 2 }, { 8000.0, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        auto feed = std::make_unique<ScanFeed>();
        feed->prepare (c.fs);
        EXPECT_EQ (feed->decimation(), c.d);
        feed->start();
        const auto in = sine (200.0, c.fs, 4000);
        feed->push (in.data(), (int) in.size());
        // One sample is queued per complete group of D inputs: with D = 9, 4000 inputs give 444
        // and the last 4 queue nothing.
        EXPECT_EQ (feed->numReady(), 4000 / c.d);
    }
}

TEST (ScanFeed, LowPassKeepsTheVoiceAndRemovesWhatWouldAlias)
{
    struct Case
    {
        double fs, hz;
        float minPeak, maxPeak;
    };
    // Corner 0.42 * fs / D: 4630 Hz at 44.1 kHz, 5040 Hz at 96 kHz.
    const Case cases[] = {
        { 44100.0, 200.0, 0.97f, 1.03f }, { 44100.0, 12000.0, 0.0f, 0.05f },
        { 96000.0, 300.0, 0.97f, 1.03f }, { 96000.0, 20000.0, 0.0f, 0.01f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.fs) + " Hz rate, " + std::to_string (c.hz) + " Hz tone");
        auto feed = std::make_unique<ScanFeed>();
        feed->prepare (c.fs);
        feed->start();
        // Without the filter, 12000 Hz at 44.1 kHz would fold to 975 Hz at the decimated rate of
        // 11025 Hz.
        const auto in = sine (c.hz, c.fs, 20000);
        feed->push (in.data(), (int) in.size());
        std::vector<float> out ((size_t) feed->numReady());
        ASSERT_EQ (feed->pop (out.data(), (int) out.size()), (int) out.size());
        // Skips the first half, where the filter is still settling from its start.
        const auto p = peakOf (out, out.size() / 2);
        EXPECT_GE (p, c.minPeak);
        EXPECT_LE (p, c.maxPeak);
    }
}

TEST (ScanFeed, DisabledIgnoresAndFullQueueDrops)
{
    auto feed = std::make_unique<ScanFeed>();
    feed->prepare (8000.0); // D = 1: one queued sample per input sample
    std::vector<float> in (50000, 0.25f);
    feed->push (in.data(), (int) in.size());
    EXPECT_EQ (feed->numReady(), 0);

    feed->start();
    for (int i = 0; i < 3; ++i)
        feed->push (in.data(), (int) in.size());
    // A full queue holds one sample less than capacity; the rest of the 150000 is dropped.
    EXPECT_EQ (feed->numReady(), ScanFeed::capacity - 1);

    std::vector<float> out (1000);
    EXPECT_EQ (feed->pop (out.data(), 1000), 1000);
    EXPECT_EQ (feed->numReady(), ScanFeed::capacity - 1001);
    feed->push (in.data(), 10);
    EXPECT_EQ (feed->numReady(), ScanFeed::capacity - 991);

    feed->scanSamples.push_back (1.0f);
    feed->stop();
    feed->push (in.data(), 10);
    // stop() shuts the input but leaves the queued samples in place.
    EXPECT_EQ (feed->numReady(), ScanFeed::capacity - 991);
    feed->start(); // a new scan starts empty
    EXPECT_EQ (feed->numReady(), 0);
    EXPECT_TRUE (feed->scanSamples.empty());
}
