/*
 * Runs a stereo placer over synthetic signals and checks what reaches each ear: level and arrival
 * time by direction, loss of level with distance, fading in and out, the motion path, and finite
 * output on extreme input. The direction and distance tests share one route: settings come from
 * dryRoom, place feeds seeded noise through a fresh placer block by block, and energy and lagOf
 * measure the two outputs. The fade and finiteness tests keep one instance across many calls,
 * because state carried between blocks is what they examine.
 */
#include "vocal/voices/spatializer_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using trobe::Spatializer3D;
using trobe::SpatialSettings;

namespace
{
// Room and width are zero so that differences between the ears come from direction and distance;
// fields not set here keep their defaults.
SpatialSettings dryRoom (float az, float dist = 0.25f)
{
    SpatialSettings s;
    s.azimuth = az;
    s.distance = dist;
    s.room = 0.0f;
    s.width = 0.0f;
    return s;
}

struct Run
{
    std::vector<float> l, r, in;
};

// The fixed default seed gives calls of equal length identical noise, so their energies can be
// compared directly.
Run place (double fs, const SpatialSettings& s, int n, int block, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, 0.2f);
    Run run;
    run.in.resize ((size_t)n);
    for (auto& v : run.in)
        v = g (rng);
    // Both channels start as the same signal and are processed in place, so any difference between
    // them afterwards was made by the placer.
    run.l = run.in;
    run.r = run.in;
    Spatializer3D p;
    p.prepare (fs);
    // The last block may be short: 22050 samples in blocks of 512 end with one of 34.
    for (int i = 0; i < n; i += block)
        p.process (run.l.data() + i, run.r.data() + i, std::min (block, n - i), s, true, 0.0, 0.0, 4.0);
    return run;
}

double energy (const std::vector<float>& x, int from)
{
    double e = 0.0;
    for (size_t i = (size_t)from; i < x.size(); ++i)
        e += (double)x[i] * x[i];
    return e;
}

// Lag (samples) by which b trails a, by cross-correlation over +-maxLag.
int lagOf (const std::vector<float>& a, const std::vector<float>& b, int from, int maxLag)
{
    int best = 0;
    double bestC = -1e30;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double c = 0.0;
        // Starting at from + maxLag and stopping maxLag before the end keeps i + lag inside b for
        // negative and positive lags alike.
        for (size_t i = (size_t)(from + maxLag); i + (size_t)maxLag < a.size(); ++i)
            c += (double)a[i] * b[(size_t)((int)i + lag)];
        // The strict comparison keeps the most negative lag on a tie, so silent input returns
        // -maxLag.
        if (c > bestC)
        {
            bestC = c;
            best = lag;
        }
    }
    return best;
}
} // namespace

TEST (Spatializer3D, SidesGetLevelAndTimeDifferencesOfAHead)
{
    const double fs = 48000.0;
    const int n = 24000;
    struct Case
    {
        const char* name;
        float az;
        int expectLag; // samples the far ear trails; + means right trails left
        bool rightLouder;
    };
    // At 48 kHz this is about 31.5 samples, rounded to 31, well inside the 48-lag search.
    const double itd = (M_PI / 2 + 1.0) * 0.0875 / 343.0 * fs; // far ear at the side
    const Case cases[] = {
        {"right side", 90.0f, (int)std::lround (itd), true},
        {"left side", -90.0f, -(int)std::lround (itd), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = place (fs, dryRoom (c.az), n, 64);
        // Skipping the first quarter, 6000 samples or 125 ms, leaves the start-up out of the
        // measurement.
        const double el = energy (run.l, n / 4), er = energy (run.r, n / 4);
        const double ildDb = 10.0 * std::log10 (er / el);
        EXPECT_GT (c.rightLouder ? ildDb : -ildDb, 3.0);
        // The nearer ear goes first, so lagOf returns the far ear's delay as a positive number;
        // negating it for the left side matches that case's expected -31.
        const int lag = c.rightLouder ? lagOf (run.r, run.l, n / 4, 48) : -lagOf (run.l, run.r, n / 4, 48);
        EXPECT_NEAR (lag, c.expectLag, 2);
    }

    const auto centre = place (fs, dryRoom (0.0f), n, 64);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (centre.l[(size_t)i], centre.r[(size_t)i]) << "a front source is centred";
}

TEST (Spatializer3D, DistanceLowersLevel)
{
    const double fs = 44100.0;
    const auto nearRun = place (fs, dryRoom (30.0f, 0.05f), 22050, 512);
    const auto farRun = place (fs, dryRoom (30.0f, 1.0f), 22050, 512);
    // A factor of two in summed energy is about 3 dB.
    EXPECT_GT (energy (nearRun.l, 5000) + energy (nearRun.r, 5000),
               2.0 * (energy (farRun.l, 5000) + energy (farRun.r, 5000)));
}

TEST (Spatializer3D, FadesWithTheActiveFlagAndThenPassesUnchanged)
{
    const double fs = 48000.0;
    Spatializer3D p;
    p.prepare (fs);
    const auto s = dryRoom (60.0f);
    std::vector<float> l (256, 0.3f), r (256, -0.1f);
    p.process (l.data(), r.data(), 256, s, false, 0.0, 0.0, 4.0);
    EXPECT_TRUE (p.isIdle());
    EXPECT_EQ (l[100], 0.3f) << "never active: untouched";

    // The buffers are not refilled here, so each block processes the previous output; only the
    // active state matters.
    for (int b = 0; b < 20; ++b)
        p.process (l.data(), r.data(), 256, s, true, 0.0, 0.0, 4.0);
    EXPECT_FALSE (p.isIdle());

    // Inactive: 60 ms ramp to dry, then the block passes unchanged and the placer idles.
    for (int b = 0; b < 12; ++b)
    {
        // Processing overwrites the buffers, so the input is restored before each block. Twelve
        // blocks are 3072 samples, 64 ms, just past the ramp's 2880.
        std::fill (l.begin(), l.end(), 0.3f);
        std::fill (r.begin(), r.end(), -0.1f);
        p.process (l.data(), r.data(), 256, s, false, 0.0, 0.0, 4.0);
    }
    std::fill (l.begin(), l.end(), 0.3f);
    std::fill (r.begin(), r.end(), -0.1f);
    p.process (l.data(), r.data(), 256, s, false, 0.0, 0.0, 4.0);
    EXPECT_TRUE (p.isIdle());
    EXPECT_EQ (l[0], 0.3f);
    EXPECT_EQ (r[255], -0.1f);
}

TEST (Spatializer3D, MotionShapes)
{
    struct Case
    {
        const char* name;
        int shape;
        float motion, az;
        double phase;
        float expectAz;
    };
    const Case cases[] = {
        {"no motion", 0, 0.0f, 30.0f, 0.25, 30.0f},       {"swing quarter cycle", 0, 0.5f, 0.0f, 0.25, 90.0f},
        {"swing wraps", 0, 1.0f, 170.0f, 0.25, -10.0f},   {"orbit full motion half cycle", 1, 1.0f, 0.0f, 0.5, 180.0f},
        {"steps third cycle", 3, 1.0f, 0.0f, 2.3, 45.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float az = 0.0f, d = 0.0f;
        Spatializer3D::motionPosition (c.shape, c.motion, c.az, 0.5f, c.phase, az, d);
        // -180 and 180 degrees are the same direction, so either sign passes for the half orbit.
        EXPECT_NEAR (std::abs (az) == 180.0f ? 180.0f : az, c.expectAz, 1e-3f);
        EXPECT_GE (d, 0.0f);
        EXPECT_LE (d, 1.0f);
    }
}

TEST (Spatializer3D, FiniteOnSilenceNoiseDcAndGarbage)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (int block : {1, 64, 2048})
        {
            SCOPED_TRACE (std::to_string ((int)fs) + "/" + std::to_string (block));
            Spatializer3D p;
            p.prepare (fs);
            SpatialSettings s;
            s.azimuth = 135.0f;
            s.elevation = 30.0f;
            s.motion = 0.7f;
            s.shape = 1;
            s.room = 1.0f;
            std::mt19937 rng (2);
            std::normal_distribution<float> g (0.0f, 1.0f);
            std::vector<float> l (4096), r (4096);
            // The value 1.0 is a marker for noise; the others fill the buffer as constants. The
            // closing zeros follow NaN through the same instance, so lasting damage to its state
            // would show.
            const float kinds[] = {0.0f, 1.0f, 0.9f, 1e6f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
            for (float k : kinds)
            {
                for (size_t i = 0; i < l.size(); ++i)
                    r[i] = l[i] = k == 1.0f ? g (rng) : k;
                for (int i = 0; i < 4096; i += block)
                    p.process (l.data() + i, r.data() + i, std::min (block, 4096 - i), s, true, i * 1e-4, 1e-4, 4.0);
                for (size_t i = 0; i < l.size(); ++i)
                    ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
            }
        }
}
