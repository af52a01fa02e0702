#include <gtest/gtest.h>

#include <cmath>

#include "test_signals.h"
#include "vocal/engine/pitch_track.h"

namespace
{
namespace ts = trobe::testsig;
using trobe::tune::kTakePitchSettings;
using trobe::tune::trackPitch;

struct Accuracy
{
    double rpa20 = 0, rpa50 = 0;       // truly voiced frames read within 20 / 50 cents
    double recall = 0, falseAlarm = 0; // voicing
};

// Frames are centred on sample i * hop; `offset` samples are added before reading the truth.
// Frames whose analysis span (window plus the longest lag) meets a voicing change are left out
// of the pitch figures: no frame-based tracker can give one pitch there.
Accuracy score (const std::vector<float>& est, const ts::Truth& truth, double fs, std::int64_t offset = 0)
{
    const auto hop = (std::int64_t)std::llround (0.01 * fs);
    const auto guard = (std::int64_t)std::llround (0.011 * fs);
    int voiced = 0, unvoiced = 0, hit20 = 0, hit50 = 0, said = 0, alarms = 0, pitchFrames = 0;
    for (size_t i = 0; i < est.size(); ++i)
    {
        const auto c = (std::int64_t)i * hop + offset;
        if (c < 0 || c >= (std::int64_t)truth.f0Hz.size()) break;
        const bool v = truth.voiced (c);
        (v ? voiced : unvoiced)++;
        if (v && est[i] > 0) ++said;
        if (!v && est[i] > 0) ++alarms;
        if (!v || truth.voiced (c - guard) != v || truth.voiced (c + guard) != v) continue;
        ++pitchFrames;
        if (est[i] <= 0) continue;
        const double cents = std::abs (1200.0 * std::log2 (est[i] / truth.f0Hz[(size_t)c]));
        hit20 += cents <= 20.0;
        hit50 += cents <= 50.0;
    }
    Accuracy a;
    a.rpa20 = pitchFrames > 0 ? (double)hit20 / pitchFrames : 0;
    a.rpa50 = pitchFrames > 0 ? (double)hit50 / pitchFrames : 0;
    a.recall = voiced > 0 ? (double)said / voiced : 0;
    a.falseAlarm = unvoiced > 0 ? (double)alarms / unvoiced : 0;
    return a;
}

// Mean absolute cents over steady voiced frames, as a function of the truth offset.
double meanCents (const std::vector<float>& est, const ts::Truth& truth, double fs, std::int64_t offset)
{
    const auto hop = (std::int64_t)std::llround (0.01 * fs);
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < est.size(); ++i)
    {
        const auto c = (std::int64_t)i * hop + offset;
        if (c < 0 || c >= (std::int64_t)truth.f0Hz.size() || !truth.voiced (c) || est[i] <= 0) continue;
        const double cents = std::abs (1200.0 * std::log2 (est[i] / truth.f0Hz[(size_t)c]));
        if (cents > 50) continue;
        sum += cents;
        ++n;
    }
    return n > 0 ? sum / n : 1e9;
}

TEST (TakePitchTracker, EdgeCasesReadUnvoiced)
{
    struct Case
    {
        const char* name;
        std::vector<float> x;
        double fs;
    };
    const Case cases[] = {
        {"63 samples", ts::sine (44100, 220, 63.0 / 44100.0), 44100},
        {"rate below 8 kHz", ts::sine (7999, 220, 0.5), 7999},
        {"40 Hz is below the longest lag", ts::sine (44100, 40, 0.5), 44100},
        {"silence", ts::silence (48000, 0.5), 48000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f0 = trackPitch (c.x, c.fs, kTakePitchSettings, {});
        EXPECT_EQ (f0.size(), (size_t)((double)c.x.size() / (0.01 * c.fs)) + 1);
        for (auto v : f0)
            ASSERT_EQ (v, 0.0f);
    }
}

TEST (TakePitchTracker, SineReadsItsPitchAwayFromTheEdges)
{
    for (double fs : {44100.0, 48000.0, 22050.0, 96000.0})
    {
        SCOPED_TRACE (fs);
        const auto f0 = trackPitch (ts::sine (fs, 220, 1.0), fs, kTakePitchSettings, {});
        ASSERT_EQ (f0.size(), 101u);
        EXPECT_EQ (f0.front(), 0.0f) << "the first window starts before sample 0";
        EXPECT_EQ (f0.back(), 0.0f) << "the last lag range runs past the end";
        for (size_t i = 5; i < 95; ++i)
            ASSERT_NEAR (f0[i], 220.0f, 0.5f) << i;
    }
}

TEST (TakePitchTracker, QuietTailIsGated)
{
    const double fs = 44100;
    auto x = ts::sine (fs, 196, 0.6, 0.5f);
    const auto tail = ts::sine (fs, 196, 0.6, 0.5f * ts::dbToGain (-50.0f));
    x.insert (x.end(), tail.begin(), tail.end());
    const auto f0 = trackPitch (x, fs, kTakePitchSettings, {});
    EXPECT_NEAR (f0[30], 196.0f, 1.0f);
    for (size_t i = 65; i < 115; ++i)
        ASSERT_EQ (f0[i], 0.0f) << i;
}

TEST (TakePitchTracker, OctaveTestPrefersTheEvenHarmonicsFundamental)
{
    // Harmonics 2, 4, 6 of 110 Hz strong, the odd ones 30 dB lower: the signal's period reads
    // as 110 Hz to a plain difference function, but it sounds (and is tracked) at 220 Hz.
    const double fs = 44100;
    std::vector<float> x ((size_t)fs);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double)i / fs;
        double v = 0;
        for (int h = 1; h <= 8; ++h)
            v += ((h & 1) ? 0.0158 : 0.5) / h * std::sin (2 * M_PI * 110 * h * t + 0.3 * h);
        x[i] = (float)v;
    }
    const auto f0 = trackPitch (x, fs, kTakePitchSettings, {});
    int high = 0;
    for (size_t i = 10; i < 90; ++i)
        high += std::abs (f0[i] - 220.0f) < 3.0f;
    EXPECT_GT (high, 75);
}

TEST (TakePitchTracker, CancelEndsTheCallAtTheFirstFrame)
{
    int calls = 0;
    const auto x = ts::sine (44100, 220, 1.0);
    EXPECT_THROW (trackPitch (x, 44100, kTakePitchSettings,
                              [&]
                              {
                                  ++calls;
                                  throw trobe::tune::Cancelled{};
                              }),
                  trobe::tune::Cancelled);
    EXPECT_EQ (calls, 1);
    // Without cancelling, the check runs every 64th frame of both passes.
    calls = 0;
    trackPitch (x, 44100, kTakePitchSettings, [&] { ++calls; });
    EXPECT_EQ (calls, 2 + 1); // frames 0 and 64 of the analysis, 64 of the search
}

TEST (TakePitchTracker, SungVoiceAccuracy)
{
    struct Case
    {
        const char* name;
        bool noisy, oneVowel;
        double rpa20, recall, falseAlarm;
    };
    const Case cases[] = {
        // The frames that miss 20 cents sit in the 60-ms legato glides that also change vowel:
        // the narrow formants sweep across harmonics there and shift the harmonics' own
        // frequencies in the audio by 30-55 cents for a few frames. The same glides on one vowel
        // must be followed in every frame, so a tracker that smears glides fails that case.
        {"clean", false, false, 0.975, 0.99, 0.04},
        {"breath and -40 dB floor", true, false, 0.975, 0.99, 0.04},
        {"clean, one vowel throughout", false, true, 0.995, 0.99, 0.04},
    };
    const double fs = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ts::VoiceOptions o;
        o.sampleRate = fs;
        o.notes = ts::defaultPhrase();
        if (c.oneVowel)
            for (auto& n : o.notes)
                n.vowel = ts::Vowel::a;
        if (!c.noisy)
        {
            o.breathinessDb = -200;
            o.breathDb = -200;
            o.sibilantDb = -200;
        }
        auto s = ts::sungVoice (o);
        if (c.noisy)
        {
            const auto floor = ts::whiteNoise (fs, (double)s.audio.size() / fs, -40.0f, 7);
            for (size_t i = 0; i < s.audio.size(); ++i)
                s.audio[i] += floor[i];
        }
        const auto f0 = trackPitch (s.audio, fs, kTakePitchSettings, {});
        const auto a = score (f0, s.truth, fs);
        std::int64_t bestOffset = 0;
        double best = 1e9;
        for (std::int64_t off = -240; off <= 240; off += 24)
            if (const double m = meanCents (f0, s.truth, fs, off); m < best)
            {
                best = m;
                bestOffset = off;
            }
        RecordProperty ("rpa20", std::to_string (a.rpa20));
        std::printf ("[ %s ] rpa20 %.4f rpa50 %.4f recall %.4f false alarms %.4f offset %.1f ms (%.2f cents)\n", c.name,
                     a.rpa20, a.rpa50, a.recall, a.falseAlarm, 1000.0 * bestOffset / fs, best);
        EXPECT_GE (a.rpa20, c.rpa20);
        EXPECT_GE (a.rpa50, c.rpa20);
        EXPECT_GE (a.recall, c.recall);
        EXPECT_LE (a.falseAlarm, c.falseAlarm);
        EXPECT_LE (std::abs (bestOffset), (std::int64_t) (0.005 * fs));
    }
}
} // namespace
