/*
 * Tests a tempo-synced tremolo, a history of audio records and a search for low resonances on
 * synthetic signals. Feeding the tremolo ones makes its output samples the gains themselves, and
 * the tests pass it the song position with each block. One test runs a double-precision reference
 * beside it on the same blocks. The resonance test alternates between writing noisy sines into a
 * history and letting the analyser pull from it, until a new result is reported. Tremolo gain and
 * depth carry over between blocks, so each test starts from fresh objects.
 */
#include <gtest/gtest.h>

#include "key/beat_history.h"
#include "key/beat_tremolo.h"
#include "syscall_counter.h"

#include <cmath>
#include <random>

namespace
{
constexpr double kFs = 48000.0;

// Runs a constant-depth tremolo on ones long enough to settle; returns the gains of one cycle.
std::vector<float> tremoloCycle (const trobe::BeatTremolo::Control& c, bool right)
{
    trobe::BeatTremolo t;
    t.prepare (kFs);
    const double tempo = 120.0;
    const int block = 480;
    double ppq = 0.0;
    std::vector<float> l (block), r (block), lastCycle;
    // Must apply the same limits as the tremolo, or the window would not hold one whole cycle. At
    // 120 BPM half a beat is 12000 samples; a period of 8 is cut to 4 beats, 96000 samples, which
    // still fits twice into the 192000 samples played.
    const int cycleSamples = (int) std::lround (std::clamp (c.periodBeats, 0.0625f, 4.0f) * 60.0 / tempo * kFs);
    for (int b = 0; b < 400; ++b)
    {
        std::fill (l.begin(), l.end(), 1.0f);
        std::fill (r.begin(), r.end(), 1.0f);
        t.process (l.data(), r.data(), block, c, tempo, ppq);
        ppq += tempo / 60.0 * block / kFs;
        const auto& out = right ? r : l;
        lastCycle.insert (lastCycle.end(), out.begin(), out.end());
        // Only the newest cycle is kept, so the start-up glide of the depth has left the window by
        // the end.
        if ((int) lastCycle.size() > cycleSamples)
            lastCycle.erase (lastCycle.begin(), lastCycle.end() - cycleSamples);
    }
    return lastCycle;
}

float dB (float g) { return 20.0f * std::log10 (g); }
} // namespace

TEST (BeatTremolo, SwingsBetweenUnityAndTheClampedDepth)
{
    struct Case { float depth, period, shape; float expectedFloorDb; };
    const Case cases[] = {
        { 6.0f, 0.5f, 0.85f, -6.0f },
        { 50.0f, 1.0f, 1.0f, -36.0f }, // depth limited to 36 dB
        { 12.0f, 8.0f, 0.85f, -12.0f }, // period limited to 4 beats
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        const auto cycle = tremoloCycle ({ c.depth, c.period, c.shape, 0.0f }, false);
        const auto [lo, hi] = std::minmax_element (cycle.begin(), cycle.end());
        EXPECT_NEAR (dB (*hi), 0.0f, 0.05f);
        // Wider than the tolerance at the top because the smoothed gain lags the curve and may
        // turn back just before it reaches the floor.
        EXPECT_NEAR (dB (*lo), c.expectedFloorDb, 0.5f);
    }
}

TEST (BeatTremolo, ShapeMovesFromSineToSquare)
{
    // Fraction of the cycle spent near the bottom grows with the shape.
    auto nearBottom = [] (float shape)
    {
        // At 12 dB of depth, a gain below -11 dB means v < 1/12 in the designed curve. For a
        // near-sine that is about 19% of the cycle, for the squarest shape about 44%, hence the
        // limits of 0.2 and 0.4 below.
        const auto cycle = tremoloCycle ({ 12.0f, 1.0f, shape, 0.0f }, false);
        return std::count_if (cycle.begin(), cycle.end(), [] (float g) { return dB (g) < -11.0f; }) / (double) cycle.size();
    };
    EXPECT_LT (nearBottom (0.0f), 0.2);
    EXPECT_GT (nearBottom (1.0f), 0.4);
}

TEST (BeatTremolo, StereoOffsetDelaysTheRightChannel)
{
    const trobe::BeatTremolo::Control c { 12.0f, 1.0f, 0.5f, 0.5f };
    const auto l = tremoloCycle (c, false);
    const auto r = tremoloCycle (c, true);
    const auto argminL = std::min_element (l.begin(), l.end()) - l.begin();
    const auto argminR = std::min_element (r.begin(), r.end()) - r.begin();
    const auto half = (long) l.size() / 2;
    // One beat is 24000 samples here, so the minima should lie 12000 apart, give or take 480. Half
    // a cycle is the same distance either way round, so it doesn't matter which channel's minimum
    // comes first in the window.
    EXPECT_NEAR (std::abs (argminL - argminR), half, l.size() * 0.02);
}

// The curve as designed, in double precision with the library's functions, sample by sample:
// the gain moves toward 10^(-depth (1 - v) / 20), v = 1/2 + tanh (k sin (2 pi q)) / (2 tanh k).
struct ExactTremolo
{
    // These start values must match a freshly prepared tremolo, since the comparison counts from
    // the very first sample.
    double depth = 0.0, gl = 1.0, gr = 1.0;

    void process (float* l, float* r, int n, const trobe::BeatTremolo::Control& c, double tempo, double ppq)
    {
        // One-pole coefficients: the depth glides with a time constant of 20 ms (960 samples), the
        // gains with 1.2 ms (57.6 samples, about 1.7% of the remaining distance per sample).
        const double depthCoeff = std::exp (-1.0 / (0.02 * kFs)), gainCoeff = 1.0 - std::exp (-1.0 / (0.0012 * kFs));
        const double period = std::clamp ((double) c.periodBeats, 0.0625, 4.0);
        // The 0.05 keeps tanh (k) above zero, so that shape 0 gives almost a sine instead of
        // dividing zero by zero.
        const double k = 6.0 * c.shape * c.shape + 0.05;
        for (int i = 0; i < n; ++i)
        {
            depth = c.depthDb + (depth - c.depthDb) * depthCoeff;
            // Worked out afresh from the block's position, so no rounding error builds up from
            // sample to sample.
            const double q = (ppq + tempo / 60.0 * i / kFs) / period;
            const double vl = 0.5 + 0.5 * std::tanh (k * std::sin (2.0 * M_PI * q)) / std::tanh (k);
            // The offset is a fraction of a cycle; subtracting it makes the right channel reach
            // each point of the curve later.
            const double vr = 0.5 + 0.5 * std::tanh (k * std::sin (2.0 * M_PI * (q - c.stereoOffset))) / std::tanh (k);
            gl += gainCoeff * (std::pow (10.0, -depth * (1.0 - vl) / 20.0) - gl);
            gr += gainCoeff * (std::pow (10.0, -depth * (1.0 - vr) / 20.0) - gr);
            l[i] *= (float) gl;
            r[i] *= (float) gr;
        }
    }
};

// The fast forms (a rotor for the sine, the Pade tanh, the polynomial power of two) stay on the
// designed curve, also far into a song, and leave the maths library to once a block.
TEST (BeatTremolo, FollowsTheDesignedCurveWithNoLibraryCallPerSample)
{
    struct Case
    {
        const char* name;
        trobe::BeatTremolo::Control control;
        double tempo, startPpq;
    };
    const Case cases[] = {
        { "quarter-beat sine-like at the start", { 12.0f, 0.25f, 0.1f, 0.0f }, 120.0, 0.0 },
        { "one-beat square-like with half a cycle of stereo", { 24.0f, 1.0f, 1.0f, 0.5f }, 97.0, 3.3 },
        { "two beats, a third of a cycle behind, an hour in", { 36.0f, 2.0f, 0.85f, 0.33f }, 140.0, 8400.25 },
    };
    constexpr int block = 512;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::BeatTremolo fast;
        fast.prepare (kFs);
        ExactTremolo exact;
        std::vector<float> l (block), r (block), el (block), er (block);
        double ppq = c.startPpq, worstDb = 0.0;
        long mathCalls = 0;
        for (int b = 0; b < 200; ++b)
        {
            std::fill (l.begin(), l.end(), 1.0f);
            std::fill (r.begin(), r.end(), 1.0f);
            std::fill (el.begin(), el.end(), 1.0f);
            std::fill (er.begin(), er.end(), 1.0f);
            {
                // The counter is read before the reference runs, so the reference's own sin, tanh
                // and pow calls stay out of the count. The busiest block is what is judged: a
                // single call per sample would already make 512.
                trobe::test::SyscallCounter calls;
                fast.process (l.data(), r.data(), block, c.control, c.tempo, ppq);
                mathCalls = std::max (mathCalls, calls.mathCalls());
            }
            exact.process (el.data(), er.data(), block, c.control, c.tempo, ppq);
            ppq += c.tempo / 60.0 * block / kFs;
            // The ratio of the two outputs is the gain error. The limit of 0.05 dB allows about
            // 0.6%, with the initial glide included.
            for (int i = 0; i < block; ++i)
                worstDb = std::max ({ worstDb, std::abs ((double) dB (l[(size_t) i] / el[(size_t) i])),
                                      std::abs ((double) dB (r[(size_t) i] / er[(size_t) i])) });
        }
        EXPECT_LT (worstDb, 0.05);
        EXPECT_LT (mathCalls, 16) << "per-block set-up only, never per sample";
    }
}

TEST (BeatTremolo, FadesToUnityAndThenLeavesAudioUntouched)
{
    trobe::BeatTremolo t;
    t.prepare (kFs);
    std::vector<float> x (512, 1.0f);
    for (int b = 0; b < 50; ++b)
        t.process (x.data(), nullptr, 512, { 12.0f, 0.5f, 0.85f, 0.0f }, 120.0, b * 0.0267);
    // Depth 0 has to be reached by gliding, not at once: these 400 blocks last about 4.3 s, far
    // longer than a 20 ms glide needs.
    for (int b = 0; b < 400; ++b)
    {
        std::fill (x.begin(), x.end(), 1.0f);
        t.process (x.data(), nullptr, 512, { 0.0f, 0.5f, 0.85f, 0.0f }, 120.0, 0.0);
    }
    EXPECT_TRUE (t.isIdle());
    std::fill (x.begin(), x.end(), 0.5f);
    t.process (x.data(), nullptr, 512, { 0.0f, 0.5f, 0.85f, 0.0f }, 120.0, 0.0);
    // Exact equality is intended: once idle, even a gain a rounding step away from 1 would fail.
    EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float v) { return v == 0.5f; }));
}

TEST (BeatTremolo, NonFiniteControlIsNoControl)
{
    trobe::BeatTremolo t;
    t.prepare (kFs);
    std::vector<float> x (512, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    t.process (x.data(), nullptr, 512, { nan, nan, nan, nan }, nan, nan);
    // A NaN sample compares unequal to 1 and fails too. Bad values must be kept out of the
    // smoothed state, because a one-pole filter that has taken in a NaN never gets rid of it.
    EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float v) { return v == 1.0f; }));
}

// Each write of 2048 samples spans four records of 512, so the history can fill up in the middle
// of a write. What is kept is the oldest part: size - 1 records from position 0 on, the last
// starting at (size - 2) * 512. With a size of 1024 that would be 1023 records, the last at
// 523264.
TEST (BeatHistory, DropsTheRestOfABlockWhenFull)
{
    auto h = std::make_unique<trobe::BeatHistory>();
    std::vector<float> block (512 * 4, 0.25f);
    for (int b = 0; b < 300; ++b)
        h->write (block.data(), nullptr, (int) block.size(), (std::int64_t) b * 2048);
    int count = 0;
    std::int64_t lastPos = -1;
    while (h->read (256, [&] (const trobe::BeatHistory::Record& r) { ++count; lastPos = r.position; }) > 0) {}
    EXPECT_EQ (count, trobe::BeatHistory::size - 1);
    EXPECT_EQ (lastPos, (std::int64_t) (trobe::BeatHistory::size - 2) * 512);
}

TEST (ResonanceAnalyser, FindsLowResonancesAndMergesNeighbours)
{
    struct Case { const char* name; std::vector<double> tones; std::vector<double> expectHz; };
    // 200 and 215 Hz are about 0.10 octave apart, under the sixth (0.17), so one result is
    // expected, at the first tone, which is played louder. The tones at 90 and 800 Hz are just as
    // strong but must give none.
    const Case cases[] = {
        { "two apart", { 180.0, 320.0 }, { 180.0, 320.0 } },
        { "within a sixth of an octave", { 200.0, 215.0 }, { 200.0 } },
        { "outside the band", { 90.0, 800.0 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto history = std::make_unique<trobe::BeatHistory>();
        trobe::ResonanceAnalyser analyser;
        std::mt19937 rng (7);
        std::normal_distribution<float> noise (0.0f, 0.05f);
        std::vector<float> block (512);
        std::int64_t pos = 0;
        bool renewed = false;
        // Each tick adds 200 blocks, about 2.1 s of sound, before the analyser pulls; the limit of
        // 40 ticks ends the test after some 85 s of signal if no result ever comes.
        for (int tick = 0; tick < 40 && ! renewed; ++tick)
        {
            for (int b = 0; b < 200; ++b, pos += 512)
            {
                for (int i = 0; i < 512; ++i)
                {
                    float x = noise (rng);
                    // The phase comes from the absolute position, so the sines run on without a
                    // break at block borders.
                    for (size_t k = 0; k < c.tones.size(); ++k)
                        x += (k == 0 ? 0.3f : 0.2f) * (float) std::sin (juce::MathConstants<double>::twoPi * c.tones[k] * (double) (pos + i) / kFs);
                    block[(size_t) i] = x;
                }
                history->write (block.data(), nullptr, 512, pos);
            }
            renewed = analyser.pull (*history, kFs);
        }
        ASSERT_TRUE (renewed);
        const auto& r = analyser.result();
        // Has to stop the test on a mismatch, as the loop below indexes the expected tones by this
        // count.
        ASSERT_EQ (r.count, (int) c.expectHz.size());
        std::vector<float> found (r.hz, r.hz + r.count);
        std::sort (found.begin(), found.end()); // the analyser orders by contrast
        for (int i = 0; i < r.count; ++i)
        {
            // 1/48 octave is a quarter of a semitone, about 2.6 Hz at 180 Hz.
            EXPECT_NEAR (std::log2 (found[(size_t) i] / c.expectHz[(size_t) i]), 0.0, 1.0 / 48.0);
            // The depths are still in the analyser's order, unlike the sorted frequencies; that is
            // fine because the same range holds for every entry.
            EXPECT_GT (r.depthDb[i], 2.0f);
            EXPECT_LE (r.depthDb[i], 6.0f);
        }
    }
}

// Covers both an all-zero spectrum, where there is no level to compare a peak with, and an empty
// one that has no bins to read.
TEST (ResonanceAnalyser, SilenceFindsNothing)
{
    std::vector<double> power (trobe::ResonanceAnalyser::bins, 0.0);
    EXPECT_EQ (trobe::ResonanceAnalyser::search (power, 44100.0).count, 0);
    EXPECT_EQ (trobe::ResonanceAnalyser::search ({}, 44100.0).count, 0);
}
