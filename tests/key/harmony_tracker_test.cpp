#include <gtest/gtest.h>

#include "key/harmony_tracker.h"
#include "beat_signals.h"
#include "test_signals.h"

#include <cmath>
#include <thread>

namespace
{
double midiHz (double note, double cents = 0.0) { return 440.0 * std::pow (2.0, (note - 69.0 + cents / 100.0) / 12.0); }

// Chords as MIDI notes, each a triad with the root doubled an octave below.
std::vector<int> triad (int root, bool minor)
{
    return { root - 12, root, root + (minor ? 3 : 4), root + 7 };
}

// Feeds a progression of chords (one bar each) `cycles` times, analysing synchronously after
// every hop so the result does not depend on thread timing.
void play (trobe::HarmonyTracker& t, double fs, const std::vector<std::vector<int>>& chords, int cycles, double cents)
{
    const int barSamples = (int) (fs * 2.0);
    double phase[8] {};
    int counter = 0;
    for (int c = 0; c < cycles; ++c)
        for (const auto& chord : chords)
            for (int i = 0; i < barSamples; ++i)
            {
                float x = 0.0f;
                for (size_t n = 0; n < chord.size(); ++n)
                {
                    const double f = midiHz (chord[n], cents);
                    phase[n] += juce::MathConstants<double>::twoPi * f / fs;
                    x += 0.15f * (float) (std::sin (phase[n]) + 0.3 * std::sin (2.0 * phase[n]));
                }
                t.feed (x);
                if (++counter == trobe::HarmonyTracker::hop)
                {
                    counter = 0;
                    t.analyse();
                }
            }
}

int keyCode (const trobe::HarmonyTracker::Result& r) { return r.tonic + (r.minor ? 12 : 0); }
} // namespace

TEST (HarmonyTracker, FindsTheKeyOfAProgressionAfterTwoCycles)
{
    struct Case { const char* name; int tonic; bool minor; };
    const Case cases[] = {
        { "C major", 0, false }, { "G major", 7, false }, { "Eb major", 3, false }, { "B major", 11, false },
        { "A minor", 9, true }, { "E minor", 4, true }, { "F minor", 5, true }, { "C# minor", 1, true },
    };
    for (double fs : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            if (fs != 44100.0 && c.tonic % 3 != 0)
                continue; // the other rate only for a few keys: the analysis scales with the rate
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (fs));
            const int r = 60 + c.tonic;
            std::vector<std::vector<int>> chords;
            if (c.minor) // i - iv - V (leading-tone major dominant) - i
                chords = { triad (r, true), triad (r + 5, true), triad (r + 7, false), triad (r, true) };
            else         // I - vi - IV - V
                chords = { triad (r, false), triad (r + 9, true), triad (r + 5, false), triad (r + 7, false) };

            trobe::HarmonyTracker t;
            t.prepare (fs, false);
            play (t, fs, chords, 2, 0.0);
            EXPECT_EQ (keyCode (t.result()), c.tonic + (c.minor ? 12 : 0));
            EXPECT_GT (t.result().confidence, 0.3f);
        }
}

TEST (HarmonyTracker, MeasuresTheTuningOffset)
{
    for (double cents : { -20.0, 0.0, 12.0, 20.0 })
    {
        SCOPED_TRACE (cents);
        trobe::HarmonyTracker t;
        t.prepare (48000.0, false);
        play (t, 48000.0, { triad (57, false), triad (62, false) }, 3, cents);
        EXPECT_NEAR (t.result().tuningCents, cents, 3.0);
    }
}

TEST (HarmonyTracker, PublishesOneFrameBehindTheAnalysis)
{
    trobe::HarmonyTracker t;
    t.prepare (44100.0, false);
    for (int i = 0; i < 9 * trobe::HarmonyTracker::hop; ++i)
    {
        t.feed (0.0f);
        if ((i + 1) % trobe::HarmonyTracker::hop == 0)
            t.analyse();
    }
    EXPECT_EQ (t.result().frames, 8);
    EXPECT_EQ (t.result().confidence, 0.0f); // silence adds nothing
    EXPECT_FALSE (t.analyse());               // nothing handed over since the last step
}

TEST (HarmonyTracker, ABusyAnalysisSkipsHopsInsteadOfQueueing)
{
    trobe::HarmonyTracker t;
    t.prepare (44100.0, false);
    for (int i = 0; i < 5 * trobe::HarmonyTracker::hop; ++i)
        t.feed (0.1f);
    EXPECT_TRUE (t.analyse());
    EXPECT_FALSE (t.analyse());
}

TEST (HarmonyTracker, TrackersShareOneAnalysisThreadWhileAnyLives)
{
    auto a = std::make_unique<trobe::HarmonyTracker>();
    auto b = std::make_unique<trobe::HarmonyTracker>();
    EXPECT_EQ (a->pool(), b->pool());
    a->prepare (48000.0);
    b->prepare (48000.0);
    auto pool = a->pool();
    EXPECT_TRUE (pool->thread.isThreadRunning());
    a.reset();
    EXPECT_TRUE (pool->thread.isThreadRunning());
    std::weak_ptr<trobe::HarmonyTracker::Pool> weak = pool;
    pool.reset();
    b.reset();
    EXPECT_TRUE (weak.expired());
}

TEST (HarmonyTracker, RealTimeThreadAnalysisReachesAResult)
{
    trobe::HarmonyTracker t;
    t.prepare (44100.0);
    // Host-sized blocks until the shared thread has finished enough frames: frames it had no
    // time for are skipped, so only its results are waited for, never a guessed pace.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    for (int block = 0; t.result().frames <= 8 && juce::Time::getMillisecondCounter() < deadline; ++block)
    {
        for (int i = 0; i < 512; ++i)
            t.feed (0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * ((block * 512 + i) % 44100) / 44100.0));
        std::this_thread::yield();
    }
    EXPECT_GT (t.result().frames, 8);
}

namespace
{
namespace ts = trobe::testsig;

// What the processor publishes every half second, as (seconds, code) with code -1 while the
// tracker has no key (fewer than 9 frames or a confidence of 0.05 or less).
struct Published
{
    double sec = 0.0;
    int code = -1;
};

std::vector<Published> track (trobe::HarmonyTracker& t, const std::vector<float>& audio, double fs)
{
    std::vector<Published> out;
    const int period = (int) (0.5 * fs);
    for (size_t i = 0; i < audio.size(); ++i)
    {
        t.feed (audio[i]);
        if ((i + 1) % trobe::HarmonyTracker::hop == 0)
            t.analyse();
        if ((i + 1) % (size_t) period == 0)
        {
            const auto& r = t.result();
            const bool valid = r.frames >= 9 && r.confidence > 0.05f;
            out.push_back ({ (double) (i + 1) / fs, valid ? keyCode (r) : -1 });
        }
    }
    return out;
}

int codeAt (const std::vector<Published>& p, double sec)
{
    int code = -1;
    for (const auto& e : p)
        if (e.sec <= sec + 1e-9)
            code = e.code;
    return code;
}

int changesAfter (const std::vector<Published>& p, double sec)
{
    int changes = 0;
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i].sec > sec && p[i].code != p[i - 1].code)
            ++changes;
    return changes;
}

// Progressions by degree from the tonic: (semitones, minor, beats).
struct Degree
{
    int step;
    bool minor;
    double beats;
};

std::vector<ts::ChordSpan> progression (int tonicMidi, const std::vector<Degree>& degrees)
{
    std::vector<ts::ChordSpan> out;
    for (const auto& d : degrees)
    {
        int root = tonicMidi + d.step;
        while (root > 66)
            root -= 12; // keep the voicing around middle C
        out.push_back (ts::triad (root, d.minor, d.beats));
    }
    return out;
}

const std::vector<Degree> majorCadence { { 0, false, 4 }, { 5, false, 4 }, { 7, false, 4 }, { 0, false, 4 } };
const std::vector<Degree> minorLoop { { 0, true, 4 }, { 5, true, 4 }, { 7, true, 4 }, { 0, true, 4 } };
} // namespace

// Drums, noise and silence carry no key: nothing is published however long they last.
TEST (HarmonyTracker, UntunedSoundsPublishNoKey)
{
    struct Case
    {
        const char* name;
        std::vector<float> audio;
    };
    for (double fs : { 44100.0, 48000.0 })
    {
        std::vector<Case> cases;
        for (uint64_t seed : { 1u, 2u })
            cases.push_back ({ "drums", ts::drumLoop (fs, seed == 1 ? 120.0 : 92.0, 30.0, 0.6f, seed) });
        auto bursts = ts::whiteNoise (fs, 30.0, -12.0f, 7);
        for (size_t i = 0; i < bursts.size(); ++i)
            if ((i / (size_t) (0.25 * fs)) % 3 != 0)
                bursts[i] = 0.0f; // a quarter second of noise every three quarters
        cases.push_back ({ "noise bursts", std::move (bursts) });
        cases.push_back ({ "pink noise", ts::pinkNoise (fs, 30.0, -18.0f, 3) });
        cases.push_back ({ "silence", ts::silence (fs, 10.0) });
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (fs));
            trobe::HarmonyTracker t;
            t.prepare (fs, false);
            for (const auto& p : track (t, c.audio, fs))
                ASSERT_EQ (p.code, -1) << "at " << p.sec << " s";
        }
    }
}

// Drum tracks end on a fill and a crash that rings on for seconds: the last partials of a cymbal
// and the pitched thuds of toms are no key either, at any tempo, tuning of the toms or rate.
TEST (HarmonyTracker, TheEndsOfDrumTracksPublishNoKey)
{
    struct Case
    {
        double fs, bpm;
        int bars;
        double toms; // Hz of the highest tom
    };
    const Case cases[] = { { 44100.0, 120.0, 8, 196.0 }, { 44100.0, 92.0, 6, 165.0 }, { 48000.0, 140.0, 12, 220.0 },
                           { 48000.0, 75.0, 4, 147.0 },  { 44100.0, 105.0, 8, 185.0 }, { 48000.0, 128.0, 8, 233.0 },
                           { 44100.0, 84.0, 6, 130.0 },  { 48000.0, 160.0, 16, 208.0 } };
    uint64_t seed = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.fs));
        trobe::HarmonyTracker t;
        t.prepare (c.fs, false);
        for (const auto& p : track (t, ts::drumTrackEndingOnACrash (c.fs, c.bpm, c.bars, c.toms, seed++), c.fs))
            ASSERT_EQ (p.code, -1) << "at " << p.sec << " s";
    }
}

// Trap loops get their key within four bars of their first chord, and none over the drums alone
// before it: a sparse one (a loud 808 under a soft pad, the first of them all on the tonic chord)
// and a dense one (a distorted 808 with its overtones under a bright pad, the tonic chord then
// seventh chords: eight pitch classes and more in most frames, all under loud kicks, snares and
// hats in sixteenths with rolls).
TEST (HarmonyTracker, TrapLoopsGetTheirKeyWithinFourBars)
{
    struct Case
    {
        const char* name;
        int tonic; // of the minor key
        double fs;
        bool dense;
    };
    const Case cases[] = { { "sparse", 1, 44100.0, false }, { "sparse", 6, 44100.0, false }, { "sparse", 9, 44100.0, false },
                           { "dense", 1, 44100.0, true },   { "dense", 6, 48000.0, true },   { "dense", 9, 44100.0, true },
                           { "dense", 4, 48000.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + ", tonic " + juce::String (c.tonic) + " at " + juce::String (c.fs));
        ts::BeatOptions o;
        o.sampleRate = c.fs;
        o.bpm = 140.0;
        o.introSec = (c.dense ? 2.0 : 4.0) * 240.0 / o.bpm;
        o.repeats = 3;
        const int root = 57 + (c.tonic + 3) % 12; // the tonic between A3 and G#4
        if (c.dense)
        {
            // i - VImaj7 - iv7 - V7 (its leading tone outside the natural minor), one bar each,
            // voiced around middle C.
            const auto chord = [&] (int step, std::vector<int> tones)
            {
                ts::ChordSpan span;
                for (int tone : tones)
                    span.notes.push_back ((float) (root + step + tone - (step > 4 ? 12 : 0)));
                span.bass = (float) (33 + ((root + step - 33) % 12 + 12) % 12);
                span.beats = 4.0;
                return span;
            };
            o.chords = { chord (0, { 0, 3, 7, 12 }), chord (8, { 0, 4, 7, 11 }), chord (5, { 0, 3, 7, 10 }),
                         chord (7, { 0, 4, 7, 10 }) };
            o.bass = ts::BassTone::eightOhEight;
            o.chordTone = ts::ChordTone::pad;
            o.drumPattern = ts::DrumPattern::trap;
            o.chordLevel = 0.05f;
            o.bassLevel = 0.5f;
            o.drumLevel = 0.9f;
            o.seed = (uint64_t) c.tonic + 20;
        }
        else
        {
            o.chords = progression (root, { { 0, true, 8 }, { 8, false, 4 }, { 7, false, 4 } });
            o.chordLevel = 0.04f;
            o.bassLevel = 0.4f;
        }
        trobe::HarmonyTracker t;
        t.prepare (c.fs, false);
        const auto p = track (t, ts::beat (o), c.fs);
        EXPECT_EQ (codeAt (p, o.introSec - 0.5), -1); // the drums alone
        EXPECT_EQ (codeAt (p, o.introSec + 4.0 * 240.0 / o.bpm), c.tonic + 12);
        EXPECT_EQ (p.back().code, c.tonic + 12);
    }
}

// A key that changes for good is followed, whether the new key brings notes of its own, far or
// near, or none (a relative major): once the new key is published it stays to the end, and
// before the change the first key held from 10 s on.
TEST (HarmonyTracker, FollowsASteadyKeyChange)
{
    struct Case
    {
        const char* name;
        int from, to; // tonic (0 = C), + 12 when minor
        double bpm;
    };
    const Case cases[] = {
        { "A major to C major", 9, 0, 120.0 },
        { "D major to Bb major", 2, 10, 120.0 },
        { "C major to E major", 0, 4, 120.0 },
        { "A major to C major at 75 BPM", 9, 0, 75.0 },
        { "F# minor to A minor at 140 BPM", 18, 21, 140.0 },
        { "G major to D major at 90 BPM", 7, 2, 90.0 },
        { "C minor to Eb major", 12, 3, 120.0 },
        { "E minor to G minor", 16, 19, 120.0 },
    };
    const double fs = 44100.0;
    juce::String times;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ts::BeatOptions o;
        o.bpm = c.bpm;
        for (int code : { c.from, c.to })
        {
            const bool minor = code >= 12;
            for (int cycle = 0; cycle < 4; ++cycle)
                for (auto& span : progression (57 + (code % 12 + 3) % 12, minor ? minorLoop : majorCadence))
                    o.chords.push_back (span);
        }
        o.introSec = 2.0;
        const double change = o.introSec + ts::chordStartSec (o, 16);
        trobe::HarmonyTracker t;
        t.prepare (fs, false);
        const auto p = track (t, ts::beat (o), fs);
        EXPECT_EQ (codeAt (p, change), c.from);
        double followed = -1.0; // the first publication of the new key
        for (const auto& e : p)
        {
            if (e.sec >= 10.0 && e.sec < change)
                EXPECT_EQ (e.code, c.from) << "at " << e.sec << " s";
            if (e.sec > change && followed < 0.0 && e.code == c.to)
                followed = e.sec;
            if (followed >= 0.0)
                EXPECT_EQ (e.code, c.to) << "at " << e.sec << " s";
        }
        ASSERT_GE (followed, 0.0);
        times << c.name << ": " << juce::String (followed - change, 1) << " s; ";
    }
    RecordProperty ("followed_after", times.toStdString());
}

// A loop up to 40 cents off A = 440 Hz reads its key, and its tuning to 2 cents, a bright bass's
// overtones (up to 31 cents off the tempered pitches) notwithstanding. Under the minor loops the
// bass is a sine: a bright bass's fifth partial is a major third over its root, and every
// partial counts as a note.
TEST (HarmonyTracker, ADetunedLoopReadsItsKeyAndTuning)
{
    struct Case
    {
        float cents;
        int tonic;
        bool minor;
        ts::BassTone bass;
    };
    const Case cases[] = { { 40.0f, 9, false, ts::BassTone::saw }, { -40.0f, 9, false, ts::BassTone::saw },
                           { 40.0f, 4, true, ts::BassTone::sine }, { -40.0f, 0, true, ts::BassTone::sine },
                           { -25.0f, 7, false, ts::BassTone::saw }, { 0.0f, 5, false, ts::BassTone::saw } };
    for (double fs : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.cents) + " cents, tonic " + juce::String (c.tonic) + " at " + juce::String (fs));
            ts::BeatOptions o;
            o.sampleRate = fs;
            o.chords = progression (57 + (c.tonic + 3) % 12, c.minor ? minorLoop : majorCadence);
            o.repeats = 4;
            o.detuneCents = c.cents;
            o.bass = c.bass;
            trobe::HarmonyTracker t;
            t.prepare (fs, false);
            const auto p = track (t, ts::beat (o), fs);
            EXPECT_EQ (p.back().code, c.tonic + (c.minor ? 12 : 0));
            EXPECT_EQ (changesAfter (p, 10.0), 0);
            EXPECT_NEAR (t.result().tuningCents, c.cents, 2.0f);
        }
}

// Songs with a drums-only intro, chord changes and chords out of the key (passing, borrowed, a
// secondary dominant for a bar): nothing is published over the drums alone, the key is right by
// the middle of the song, and once right the passing chords don't move it.
TEST (HarmonyTracker, SongsSettleAndHoldTheirKey)
{
    struct Song
    {
        const char* name;
        int tonic;
        bool minor;
        double bpm;
        std::vector<Degree> degrees;
        ts::BassTone bass;
        float cents;
    };
    const std::vector<Song> songs = {
        // I - V - vi - IV with a secondary dominant (II) passing on two beats
        { "pop in G", 7, false, 120.0, { { 0, false, 4 }, { 7, false, 4 }, { 9, true, 4 }, { 5, false, 2 }, { 2, false, 2 } }, ts::BassTone::sine, 0.0f },
        // i - VI - iv - V
        { "trap in C# minor", 1, true, 140.0, { { 0, true, 4 }, { 8, false, 4 }, { 5, true, 4 }, { 7, false, 4 } }, ts::BassTone::saw, 0.0f },
        // i - iv - i - V with the Neapolitan (bII) passing
        { "minor in F", 5, true, 96.0, { { 0, true, 4 }, { 5, true, 4 }, { 1, false, 2 }, { 7, false, 2 }, { 0, true, 4 } }, ts::BassTone::sine, -20.0f },
        // i - iv - bVI - V - i, bVI and V on two beats each
        { "A minor with bVI", 9, true, 110.0, { { 0, true, 4 }, { 5, true, 4 }, { 8, false, 2 }, { 7, false, 2 }, { 0, true, 4 } }, ts::BassTone::saw, 0.0f },
        // I - IV - I - V, with a ii on two beats
        { "lo-fi in D", 2, false, 75.0, { { 0, false, 4 }, { 5, false, 4 }, { 2, true, 2 }, { 0, false, 2 }, { 7, false, 4 } }, ts::BassTone::sine, 0.0f },
        // I - IV - iv - I - V, the minor iv borrowed (its C natural outside the scale)
        { "E major with borrowed iv", 4, false, 118.0, { { 0, false, 4 }, { 5, false, 2 }, { 5, true, 2 }, { 0, false, 4 }, { 7, false, 4 } }, ts::BassTone::saw, 0.0f },
        // I - II - IV - I: a secondary dominant held for a whole bar (its F# outside the scale)
        { "C major with II", 0, false, 110.0, { { 0, false, 4 }, { 2, false, 4 }, { 5, false, 4 }, { 0, false, 4 } }, ts::BassTone::sine, 0.0f },
    };
    const double fs = 44100.0;
    int rightAt10 = 0, changes = 0;
    juce::String detail; // per song: key at 10 s / at the end / changes after 10 s
    for (const auto& s : songs)
    {
        SCOPED_TRACE (s.name);
        ts::BeatOptions o;
        o.bpm = s.bpm;
        o.introSec = 4.0;
        o.chords = progression (57 + (s.tonic + 3) % 12, s.degrees);
        o.repeats = (int) std::ceil (36.0 / (ts::chordStartSec (o, (int) s.degrees.size())));
        o.bass = s.bass;
        o.detuneCents = s.cents;
        o.seed = (uint64_t) (s.tonic + 1);
        trobe::HarmonyTracker t;
        t.prepare (fs, false);
        const auto p = track (t, ts::beat (o), fs);
        const int want = s.tonic + (s.minor ? 12 : 0);
        EXPECT_EQ (codeAt (p, 3.9), -1); // drums alone
        double right = -1.0;
        for (const auto& e : p)
        {
            if (right < 0.0 && e.code == want)
                right = e.sec;
            if (right >= 0.0)
                EXPECT_EQ (e.code, want) << "at " << e.sec << " s";
        }
        EXPECT_GE (right, 0.0);
        EXPECT_LT (right, 0.5 * p.back().sec);
        detail << s.name << ": " << codeAt (p, 10.0) << "/" << p.back().code << "/" << changesAfter (p, 10.0) << "; ";
        rightAt10 += codeAt (p, 10.0) == want ? 1 : 0;
        changes += changesAfter (p, 10.0);
    }
    RecordProperty ("right_at_10s", std::to_string (rightAt10) + "/" + std::to_string (songs.size()));
    RecordProperty ("changes_after_10s", std::to_string (changes));
    RecordProperty ("songs", detail.toStdString());

    // Two-chord modal vamps: each chord's notes stay outside the key the other chord suggests, so
    // a key that follows the chords switches every bar. Whichever key the vamp is read in, once
    // settled it holds (one change at most after 10 s).
    struct Vamp
    {
        const char* name;
        int tonic; // of the first chord
        Degree first, second;
        double bpm;
        ts::BassTone bass;
    };
    const Vamp vamps[] = {
        { "G - F (G mixolydian), sine bass", 7, { 0, false, 4 }, { 10, false, 4 }, 100.0, ts::BassTone::sine },
        { "C - D (G major's IV - V), sine bass", 0, { 0, false, 4 }, { 2, false, 4 }, 120.0, ts::BassTone::sine },
        { "D - C (D mixolydian), sine bass", 2, { 0, false, 4 }, { 10, false, 4 }, 110.0, ts::BassTone::sine },
        { "F - G (C major's IV - V), sine bass", 5, { 0, false, 4 }, { 2, false, 4 }, 95.0, ts::BassTone::sine },
    };
    juce::String vampDetail; // per vamp: keys published after 10 s
    for (const auto& v : vamps)
    {
        SCOPED_TRACE (v.name);
        ts::BeatOptions o;
        o.bpm = v.bpm;
        o.introSec = 4.0;
        o.chords = progression (57 + (v.tonic + 3) % 12, { v.first, v.second });
        o.repeats = (int) std::ceil (36.0 / ts::chordStartSec (o, 2));
        o.bass = v.bass;
        o.seed = (uint64_t) (v.tonic + 11);
        trobe::HarmonyTracker t;
        t.prepare (fs, false);
        const auto p = track (t, ts::beat (o), fs);
        EXPECT_GE (p.back().code, 0);
        EXPECT_LE (changesAfter (p, 10.0), 1);
        vampDetail << v.name << ": " << codeAt (p, 10.0);
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i].sec > 10.0 && p[i].code != p[i - 1].code)
                vampDetail << ">" << p[i].code;
        vampDetail << "; ";
    }
    RecordProperty ("vamps", vampDetail.toStdString());
}
