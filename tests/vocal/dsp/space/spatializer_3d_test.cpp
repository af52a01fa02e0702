#include "tests/support/band_compare.h"
#include "tests/vocal/voices/voice_measure.h"
#include "vocal/dsp/space/spatializer_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace spatializer_3d_test
{
using trobe::Spatializer3D;
using trobe::SpatialSettings;

namespace
{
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

Run place (double fs, const SpatialSettings& s, int n, int block, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, 0.2f);
    Run run;
    run.in.resize ((size_t)n);
    for (auto& v : run.in)
        v = g (rng);
    run.l = run.in;
    run.r = run.in;
    Spatializer3D p;
    p.prepare (fs);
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
        for (size_t i = (size_t)(from + maxLag); i + (size_t)maxLag < a.size(); ++i)
            c += (double)a[i] * b[(size_t)((int)i + lag)];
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
    const double itd = (M_PI / 2 + 1.0) * 0.0875 / 343.0 * fs; // far ear at the side
    const Case cases[] = {
        {"right side", 90.0f, (int)std::lround (itd), true},
        {"left side", -90.0f, -(int)std::lround (itd), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = place (fs, dryRoom (c.az), n, 64);
        const double el = energy (run.l, n / 4), er = energy (run.r, n / 4);
        const double ildDb = 10.0 * std::log10 (er / el);
        EXPECT_GT (c.rightLouder ? ildDb : -ildDb, 3.0);
        const int lag = c.rightLouder ? lagOf (run.r, run.l, n / 4, 48) : -lagOf (run.l, run.r, n / 4, 48);
        EXPECT_NEAR (lag, c.expectLag, 2);
    }

    // In front: two mirrored images of equal weight, so both ears get the same level.
    const auto centre = place (fs, dryRoom (0.0f), n, 64);
    EXPECT_NEAR (10.0 * std::log10 (energy (centre.r, n / 4) / energy (centre.l, n / 4)), 0.0, 0.5);
}

TEST (Spatializer3D, DistanceLowersLevel)
{
    const double fs = 44100.0;
    const auto nearRun = place (fs, dryRoom (30.0f, 0.05f), 22050, 512);
    const auto farRun = place (fs, dryRoom (30.0f, 1.0f), 22050, 512);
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

    for (int b = 0; b < 20; ++b)
        p.process (l.data(), r.data(), 256, s, true, 0.0, 0.0, 4.0);
    EXPECT_FALSE (p.isIdle());

    // Inactive: 60 ms ramp to dry, then the block passes unchanged and the placer idles.
    for (int b = 0; b < 12; ++b)
    {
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

// A passage played from the host's timeline is placed the same whatever was played before: the
// image wobbles and the room take their phases from the position the play starts at.
TEST (Spatializer3D, APassageIsPlacedTheSameWhateverWasPlayedBefore)
{
    const double fs = 48000.0;
    const int block = 256;
    const double qps = 2.0 / fs; // 120 BPM
    SpatialSettings s;
    s.azimuth = 20.0f;
    s.width = 0.5f;
    s.room = 0.6f;
    s.size = 0.5f;
    std::mt19937 rng (9);
    std::normal_distribution<float> g (0.0f, 0.2f);
    std::vector<float> passage ((size_t) (2.0 * fs), 0.0f);
    for (size_t i = 0; i < (size_t) fs; ++i)
        passage[i] = g (rng);

    // `before` seconds of noise elsewhere, 4 s of silence (every tail gone), then the passage.
    auto play = [&] (double before, bool synced)
    {
        Spatializer3D p;
        p.prepare (fs);
        std::int64_t at = 30 * 48000;
        std::vector<float> l ((size_t) block), r ((size_t) block);
        auto run = [&] (std::int64_t position, const float* in, bool playing)
        {
            p.syncToTimeline (position, block, playing);
            for (int k = 0; k < block; ++k)
                l[(size_t) k] = r[(size_t) k] = in != nullptr ? in[k] : 0.0f;
            p.process (l.data(), r.data(), block, s, true, (double) position * qps, qps, 4.0);
        };
        std::vector<float> noise ((size_t) block);
        for (int i = 0; i < (int) (before * fs); i += block, at += block)
        {
            for (auto& v : noise)
                v = g (rng);
            run (at, noise.data(), synced);
        }
        for (int i = 0; i < (int) (4.0 * fs); i += block, at += block)
            run (at, nullptr, synced);
        std::vector<float> out;
        const std::int64_t passageAt = 3 * 48000;
        for (size_t i = 0; i + block <= passage.size(); i += block)
        {
            run (passageAt + (std::int64_t) i, passage.data() + i, synced);
            out.insert (out.end(), l.begin(), l.end());
            out.insert (out.end(), r.begin(), r.end());
        }
        return out;
    };
    using trobe::testsig::nullDepthDb;
    const auto first = play (0.0, true);
    for (const double before : { 0.7, 6.1 })
    {
        SCOPED_TRACE (before);
        EXPECT_LT (nullDepthDb (first, play (before, true)), -80.0);
        EXPECT_GT (nullDepthDb (play (0.0, false), play (before, false)), -40.0); // left to run, they part
    }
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
        {"no motion", 0, 0.0f, 30.0f, 0.25, 30.0f},     {"swing quarter cycle", 0, 0.5f, 0.0f, 0.25, 90.0f},
        {"swing wraps", 0, 1.0f, 170.0f, 0.25, -10.0f}, {"orbit full motion half cycle", 1, 1.0f, 0.0f, 0.5, 180.0f},
        {"third phrase", 3, 1.0f, 0.0f, 2.3, 45.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The phrase count stands in for the cycle for the phrase shape.
        const auto p = trobe::motionPosition (c.shape, c.motion, c.az, 0.5f, c.phase, c.shape == 3 ? 2 : 0);
        const float az = p.azimuth, d = p.distance;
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

namespace
{
// Interaural time (ms, + when the right ear leads) and level (dB, + when the right ear is
// louder) differences of the placed noise.
struct Cues
{
    double itdMs, ildDb;
};

Cues cuesAt (double fs, float az)
{
    const int n = (int)fs;
    const auto run = place (fs, dryRoom (az), n, 128, 5);
    const int from = n / 4;
    const int lag = lagOf (run.r, run.l, from, 48); // left trails the right by this much
    return {1000.0 * lag / fs, 10.0 * std::log10 (energy (run.r, from) / energy (run.l, from))};
}
} // namespace

// The cues of a spherical head: the interaural delay of a source at lateral angle t is
// a / c (t + sin t), with the front clamped to 40 degrees; the far ear is shadowed (most
// near 150 degrees from it, so the level difference peaks before the side).
TEST (Spatializer3D, InterauralCuesGrowWithTheAzimuth)
{
    const double fs = 48000.0;
    const double ac = 0.0875 / 343.0 * 1000.0; // ms
    auto woodworth = [ac] (double deg)
    {
        const double t = deg * M_PI / 180.0;
        return ac * (t + std::sin (t));
    };
    struct Case
    {
        float az;
        double itdMs, minIldDb;
    };
    const Case cases[] = {
        {30.0f, woodworth (40.0), 1.0}, {60.0f, woodworth (60.0), 2.0}, {90.0f, woodworth (90.0), 4.0}};
    for (const auto& c : cases)
    {
        for (float sign : {1.0f, -1.0f})
        {
            SCOPED_TRACE (testing::Message() << "azimuth " << sign * c.az);
            const auto cues = cuesAt (fs, sign * c.az);
            RecordProperty ("itd_ms_" + std::to_string ((int)(sign * c.az)), std::to_string (cues.itdMs));
            RecordProperty ("ild_db_" + std::to_string ((int)(sign * c.az)), std::to_string (cues.ildDb));
            EXPECT_NEAR (sign * cues.itdMs, c.itdMs, 0.045);
            EXPECT_GT (sign * cues.ildDb, c.minIldDb);
        }
    }
    const auto front = cuesAt (fs, 0.0f);
    RecordProperty ("ild_db_0", std::to_string (front.ildDb));
    EXPECT_NEAR (front.ildDb, 0.0, 0.5);
}

// The binaural beat moves the band above 400 Hz by half the beat up on one side and down on
// the other; below 400 Hz the tone is left as it was.
TEST (Spatializer3D, BinauralBeatShiftsTheHighBandApart)
{
    const double fs = 48000.0;
    struct Case
    {
        double hz, shift;
    };
    const Case cases[] = {{1000.0, 2.0}, {200.0, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        auto s = dryRoom (90.0f);
        s.beatRate = 4.0f;
        Spatializer3D p;
        p.prepare (fs);
        const int n = (int)(2.5 * fs);
        std::vector<float> l (n), r (n);
        for (int i = 0; i < n; ++i)
            l[(size_t)i] = r[(size_t)i] = 0.3f * (float)std::sin (2.0 * M_PI * c.hz * i / fs);
        for (int i = 0; i < n; i += 128)
            p.process (l.data() + i, r.data() + i, std::min (128, n - i), s, true, 0.0, 0.0, 4.0);
        const int from = (int)(0.5 * fs);
        const double fl = trobe::test::meanFrequency (l, c.hz, fs, from, n);
        const double fr = trobe::test::meanFrequency (r, c.hz, fs, from, n);
        EXPECT_NEAR (std::abs (fl - c.hz), c.shift, 0.1);
        EXPECT_NEAR (std::abs (fr - c.hz), c.shift, 0.1);
        EXPECT_NEAR (std::abs (fl - fr), 2.0 * c.shift, 0.1);
    }
}

// "Phrases" motion: each pause of more than 160 ms after singing moves the source to the next
// of its eight places.
TEST (Spatializer3D, EachPhraseMovesTheSourceToItsNextPlace)
{
    const double fs = 48000.0;
    auto s = dryRoom (0.0f);
    s.shape = 3;
    s.motion = 0.5f;
    Spatializer3D p;
    p.prepare (fs);
    const float places[] = {0.5f, -0.5f, 0.25f, -0.75f, 0.75f};
    std::mt19937 rng (3);
    std::normal_distribution<float> g (0.0f, 0.1f);
    std::vector<float> l (128), r (128);
    auto feed = [&] (double seconds, bool sound)
    {
        for (int b = 0; b < (int)(seconds * fs / 128); ++b)
        {
            for (int i = 0; i < 128; ++i)
                l[(size_t)i] = r[(size_t)i] = sound ? g (rng) : 0.0f;
            p.process (l.data(), r.data(), 128, s, true, 0.0, 0.0, 4.0);
        }
    };
    feed (0.3, true);
    EXPECT_NEAR (p.currentAzimuth(), 0.5f * 180.0f * places[0], 1.0f);
    for (int k = 1; k < 5; ++k)
    {
        SCOPED_TRACE (k);
        feed (0.1, false); // too short a pause
        EXPECT_EQ (p.phraseCount(), k - 1);
        feed (0.4, false);
        EXPECT_EQ (p.phraseCount(), k);
        feed (0.3, true); // the source glides there over about 45 ms
        EXPECT_NEAR (p.currentAzimuth(), 0.5f * 180.0f * places[k], 1.0f);
    }
}
} // namespace spatializer_3d_test
