#include <gtest/gtest.h>

#include "key/harmony_tracker.h"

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
