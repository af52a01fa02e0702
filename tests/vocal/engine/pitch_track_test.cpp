#include <gtest/gtest.h>

#include <algorithm>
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
// of the pitch figures: no frame-based tracker can give one pitch there; so are the samples
// `skip` marks.
Accuracy score (const std::vector<float>& est, const ts::Truth& truth, double fs, std::int64_t offset = 0,
                const std::vector<ts::Span>& skip = {})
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
        if (std::any_of (skip.begin(), skip.end(), [c] (const ts::Span& x) { return c >= x.start && c < x.end; }))
            continue;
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

TEST (TakePitchTracker, CancelEndsTheCallAtItsFirstCheck)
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
    // Without cancelling, the check runs in the whole-take filtering before the first frame and
    // at least every 16th frame of the analysis (101 frames here).
    calls = 0;
    trackPitch (x, 44100, kTakePitchSettings, [&] { ++calls; });
    EXPECT_GE (calls, 2 + 101 / 16);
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
        // The 60-ms legato glides that also change vowel are left out (the truth's formant
        // sweeps: the audio's own harmonics stray there); the same glides on one vowel must be
        // followed in every frame, so a tracker that smears glides fails that case.
        {"clean", false, false, 0.995, 0.99, 0.04},
        {"breath and -40 dB floor", true, false, 0.995, 0.99, 0.04},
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
        const auto a = score (f0, s.truth, fs, 0, s.truth.formantSweeps);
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

namespace
{
// Longest run of truly voiced frames read about an octave (or two) off, in frames.
int longestOctaveRun (const std::vector<float>& est, const ts::Truth& truth, double fs)
{
    const auto hop = (std::int64_t)std::llround (0.01 * fs);
    int run = 0, longest = 0;
    for (size_t i = 0; i < est.size(); ++i)
    {
        const auto c = (std::int64_t)i * hop;
        bool off = false;
        if (truth.voiced (c) && est[i] > 0)
        {
            const double cents = std::abs (1200.0 * std::log2 (est[i] / truth.f0Hz[(size_t)c]));
            off = cents > 900.0;
        }
        run = off ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}
} // namespace

// Generated takes that provoke octave errors: weak fundamentals and strong second harmonics,
// breathy onsets, low voices and vowels that change inside a note.
TEST (TakePitchTracker, GeneratedTakesStayOnTheSungOctave)
{
    static constexpr int major[] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int minor[] = {0, 2, 3, 5, 7, 8, 10};
    struct Case
    {
        const char* name;
        float tonic;
        bool isMinor;
        float fundamentalDb, secondDb;
        double onsetBreathSec;
        float breathinessDb;
        bool vowelChanges;
        float vibratoCents;
        double rpa20;
    };
    const Case cases[] = {
        {"low, strong second harmonic", 45, false, -6, 8, 0, -32, false, 30, 0.99},
        {"low, weak fundamental", 47, true, -14, 4, 0, -32, false, 40, 0.99},
        {"low, breathy onsets", 48, false, -4, 4, 0.12, -24, false, 30, 0.99},
        {"low, vowel changes", 46, true, -4, 6, 0, -32, true, 30, 0.99},
        {"low, everything at once", 45, true, -10, 6, 0.1, -24, true, 50, 0.99},
        {"high, vibrato", 67, false, 0, 0, 0, -32, false, 50, 0.99},
        {"high, breathy, vowel changes", 64, true, 0, 3, 0.1, -24, true, 40, 0.99},
    };
    const double fs = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ts::VoiceOptions o;
        o.sampleRate = fs;
        o.seed = 11;
        o.notes = ts::scaleMelody (c.tonic, c.isMinor ? std::span<const int> (minor) : std::span<const int> (major), 24,
                                   (std::uint64_t) (c.tonic * 7.0f));
        if (c.vowelChanges)
            for (size_t k = 0; k < o.notes.size(); k += 2)
            {
                o.notes[k].vowelChange = true;
                o.notes[k].changeTo = k % 4 == 0 ? ts::Vowel::i : ts::Vowel::o;
            }
        o.fundamentalDb = c.fundamentalDb;
        o.secondHarmonicDb = c.secondDb;
        o.onsetBreathSec = c.onsetBreathSec;
        o.breathinessDb = c.breathinessDb;
        o.vibratoCents = c.vibratoCents;
        o.glideSec = 0.1;
        const auto s = ts::sungVoice (o);
        const auto f0 = trackPitch (s.audio, fs, kTakePitchSettings, {});
        // Left out of the pitch figures (they still count for octaves): where the formants
        // glide, within a note or between legato notes of different vowels, the generated audio
        // itself holds harmonics shifted by 20-90 cents.
        auto sweeps = s.truth.formantSweeps;
        // A breathy onset's first 40 % holds the voice 9 dB and more under the breath.
        for (size_t k = 0; k < o.notes.size() && c.onsetBreathSec > 0.0; ++k)
            if (k == 0 || s.truth.notes[k].onset > s.truth.notes[k - 1].end + (std::int64_t) (0.01 * fs))
                sweeps.push_back (
                    {s.truth.notes[k].onset, s.truth.notes[k].onset + (std::int64_t) (0.4 * c.onsetBreathSec * fs)});
        const auto a = score (f0, s.truth, fs, 0, sweeps);
        const int octaveRun = longestOctaveRun (f0, s.truth, fs);
        RecordProperty ("rpa20_" + std::to_string (&c - cases), std::to_string (a.rpa20));
        EXPECT_LE (octaveRun, 5) << "no voiced stretch over 50 ms an octave off";
        EXPECT_GE (a.rpa20, c.rpa20);
        EXPECT_GE (a.rpa50, 0.96);
        EXPECT_GE (a.recall, 0.95);
        EXPECT_LE (a.falseAlarm, 0.05);
    }
}

// A sung octave leap is music, not an error: with a strong second harmonic on both notes, each
// note keeps its own octave, whichever way the leap goes.
TEST (TakePitchTracker, SungOctaveLeapsAreKept)
{
    const double fs = 44100;
    for (const auto& leap : {std::pair{45.0f, 57.0f}, std::pair{57.0f, 45.0f}})
    {
        SCOPED_TRACE (leap.first);
        ts::VoiceOptions o;
        o.sampleRate = fs;
        o.notes = {{0.2, 0.6, leap.first, ts::Vowel::o, -15.0f}, {0.8, 0.6, leap.second, ts::Vowel::a, -15.0f}};
        o.secondHarmonicDb = 8.0f;
        o.fundamentalDb = -6.0f;
        const auto s = ts::sungVoice (o);
        const auto f0 = trackPitch (s.audio, fs, kTakePitchSettings, {});
        EXPECT_LE (longestOctaveRun (f0, s.truth, fs), 0);
        EXPECT_GE (score (f0, s.truth, fs).rpa50, 0.95);
    }
}
