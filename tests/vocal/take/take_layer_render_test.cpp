#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/engine/synthetic_take.h"
#include "tests/vocal/processor/voix_test_rig.h"
#include "vocal/engine/vbass_track.h"
#include "vocal/processor/voix_processor.h"
#include "tests/support/wait_until.h"

namespace take_layer_render_test
{
// Which layers a take render makes: a layer switched on once (or whose automation rises later)
// is rendered while switched off, so it is ready when it comes on; chords heard on the beat
// render the choir again once they cover the take; the render's timing log line.
namespace
{
using trobe::TakeTuner;
using trobe::test::setPlain;
constexpr double kFs = 24000.0;

class TakeLayerRender : public trobe::test::TempDataDir
{
protected:
    static bool waitFor (const std::function<bool()>& done, int ms = 10000)
    {
        return trobe::test::waitUntil (done, std::chrono::milliseconds (ms));
    }

    static double rms (const std::vector<float>& x)
    {
        double s = 0.0;
        for (const float v : x)
            s += (double)v * v;
        return x.empty() ? 0.0 : std::sqrt (s / (double)x.size());
    }

    // Silent host blocks of 480 samples for `seconds`.
    static void run (VoixProcessor& p, trobe::test::PlayingHead& head, double seconds)
    {
        juce::AudioBuffer<float> buf (2, 480);
        juce::MidiBuffer midi;
        for (int done = 0; done < (int)(seconds * kFs); done += 480)
        {
            buf.clear();
            p.processBlock (buf, midi);
            head.samples += 480;
        }
    }

    static const std::vector<float>& take()
    {
        static const auto t = trobe::test::syntheticTake (kFs, {{60.0f, 0.8}, {64.0f, 0.8}});
        return t.signal.audio;
    }
};

// End to end: the processor's half-second check sees "high_on" raised, then the switch goes off
// again; the next render still makes the octave-up layer, and only that one.
TEST_F (TakeLayerRender, AHarmonySwitchedOnOnceIsRenderedWhileSwitchedOff)
{
    VoixProcessor p;
    trobe::test::PlayingHead head;
    head.sampleRate = kFs;
    p.setPlayHead (&head);
    p.prepareToPlay (kFs, 480);
    auto& t = *p.takeTuner();
    for (const auto* id : {"high_on", "low_on", "fx_on"})
        setPlain (p, id, 0.0f);
    ASSERT_TRUE (t.buildTake (take(), 0));
    auto r = t.publishedRender();
    ASSERT_NE (r, nullptr);
    EXPECT_TRUE (r->high.empty());
    EXPECT_TRUE (r->low.empty());

    setPlain (p, "high_on", 1.0f);
    run (p, head, 0.6);
    setPlain (p, "high_on", 0.0f);
    run (p, head, 0.6);
    ASSERT_TRUE (t.highEverOn.load());
    EXPECT_FALSE (t.lowEverOn.load());

    t.renderTake();
    r = t.publishedRender();
    ASSERT_EQ (r->high.size(), r->lead.size()) << "rendered while the switch is off";
    EXPECT_GT (rms (r->high), 1e-3);
    EXPECT_TRUE (r->low.empty());
    p.setPlayHead (nullptr);
}

// Each flag on its own, set as the processor sets it, with every layer switched off.
TEST_F (TakeLayerRender, EachEverOnFlagRendersItsLayer)
{
    struct Case
    {
        const char* name;
        std::atomic<bool> TakeTuner::*flag;
        std::function<bool (const TakeTuner::Render&)> rendered;
    };
    const Case cases[] = {
        {"high", &TakeTuner::highEverOn, [] (const TakeTuner::Render& r) { return !r.high.empty(); }},
        {"low", &TakeTuner::lowEverOn, [] (const TakeTuner::Render& r) { return !r.low.empty(); }},
        {"vox bass dropped voice", &TakeTuner::bassEverOn,
         [] (const TakeTuner::Render& r) { return r.bass != nullptr && !r.bass->droppedLeft.empty(); }},
    };
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (kFs);
    for (const auto* id : {"high_on", "low_on", "fx_on", "vb_on", "choir_on"})
        setPlain (p, id, 0.0f);
    setPlain (p, "vb_form", 1.0f); // a dropped voice is chosen, but the vox bass is off
    ASSERT_TRUE (t.buildTake (take(), 0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        t.renderTake();
        EXPECT_FALSE (c.rendered (*t.publishedRender())) << "switched off and never on";
        (t.*c.flag).store (true);
        t.renderTake();
        EXPECT_TRUE (c.rendered (*t.publishedRender()));
        (t.*c.flag).store (false);
    }
}

TEST_F (TakeLayerRender, AChoirWantedOnceIsRenderedWhileSwitchedOff)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (kFs);
    setPlain (p, "choir_on", 0.0f);
    setPlain (p, "ch_singers", 0.0f);
    ASSERT_TRUE (t.buildTake (take(), 0));
    t.renderTake();
    EXPECT_EQ (t.publishedRender()->choirLeft, nullptr);
    const int before = t.choirRenders.load();
    t.choirEverOn.store (true);
    t.renderTake();
    const auto r = t.publishedRender();
    EXPECT_GT (t.choirRenders.load(), before);
    ASSERT_NE (r->choirLeft, nullptr);
    EXPECT_EQ (r->choirLeft->size(), r->lead.size());
    EXPECT_GT (rms (*r->choirLeft), 1e-4);
}

// An imported take not yet lined up with the host renders and shows its view, but the player
// keeps playing the render it had; once lined up, its render is published.
TEST_F (TakeLayerRender, ATakeNotYetLinedUpPublishesItsViewOnly)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (kFs);
    ASSERT_TRUE (t.buildTake (take(), 0));
    const auto playing = t.publishedRender();
    const auto shown = t.view();
    ASSERT_NE (playing, nullptr);
    ASSERT_NE (shown, nullptr);

    t.captureOwnsTimeline.store (false);
    t.setStatus ("waiting for the line-up");
    t.renderTake();
    EXPECT_EQ (t.publishedRender(), playing) << "nothing new plays";
    EXPECT_NE (t.view(), shown) << "the new view is shown";
    EXPECT_EQ (t.view()->pitch.size(), shown->pitch.size());
    EXPECT_EQ (t.status.load(), 4);
    EXPECT_EQ (t.statusText (false), "waiting for the line-up") << "the import's prompt stays";

    t.captureOwnsTimeline.store (true);
    t.renderTake();
    EXPECT_NE (t.publishedRender(), playing);
    EXPECT_EQ (t.statusText (false), "Ready");
}

// The worker's once-a-second check: chords heard over the take render the choir again when
// they come to cover 90 % of it, or, while the host is stopped, 15 points more than the last
// render saw. Only a choir that follows chords and is wanted counts.
TEST_F (TakeLayerRender, ChordsHeardOverTheTakeRenderTheChoirOncePerRise)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (kFs);
    setPlain (p, "choir_on", 0.0f);
    setPlain (p, "ch_singers", 0.0f);
    t.chordsWanted.store (1);
    const auto& voice = take();
    ASSERT_TRUE (t.buildTake (voice, 0));
    ASSERT_TRUE (waitFor ([&] { return t.status.load() == 4 && t.renderRequests() == 0; }));
    juce::Thread::sleep (1200); // any render the build raised is done

    struct Step
    {
        const char* name;
        bool playing, choirWanted;
        double heard; // share of the take with a chord reading
        int renders;
    };
    const Step steps[] = {
        {"choir not wanted", false, false, 0.6, 0},
        {"wanted once: a rise of 60 points while stopped", false, true, 0.6, 1},
        {"ten points more while stopped", false, true, 0.7, 0},
        {"a rise to 85 % while playing", true, true, 0.85, 0},
        {"reaching 90 % while playing", true, true, 0.95, 1},
        {"already covered", true, true, 1.0, 0},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        t.playing.store (s.playing);
        t.choirEverOn.store (s.choirWanted);
        const int before = t.rendersDone.load();
        t.recordTrackHarmony (0, (int)(s.heard * (double)voice.size()), kFs, 9);
        if (s.renders > 0)
        {
            ASSERT_TRUE (waitFor ([&] { return t.rendersDone.load() > before; }, 8000));
            ASSERT_TRUE (waitFor ([&] { return t.status.load() == 4; }));
        }
        juce::Thread::sleep (1300); // past the next check
        EXPECT_EQ (t.rendersDone.load() - before, s.renders);
        if (s.renders > 0) EXPECT_NEAR (t.harmonyCoverage.load(), s.heard, 0.02);
    }
    t.playing.store (false);
}

// The child's side of the timing log test: switches the log on before its first use.
TEST_F (TakeLayerRender, TimingLogChild)
{
    if (std::getenv ("TROBE_TIMING_CHILD") == nullptr) GTEST_SKIP() << "run by TheRenderWritesItsTimingLine";
    setenv ("KAVRO_TT_TIMING", "1", 1);
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (kFs);
    ASSERT_TRUE (t.buildTake (take(), 0));
    t.prepare (2.0 * kFs); // a render of a take at another rate ends at once, logged too
    t.renderTake();
    EXPECT_EQ (t.status.load(), 5);
}

TEST_F (TakeLayerRender, TheRenderWritesItsTimingLine)
{
    if (std::getenv ("TROBE_TIMING_CHILD") != nullptr) GTEST_SKIP();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    setenv ("TROBE_TIMING_CHILD", "1", 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray {self, "--gtest_filter=TakeLayerRender.TimingLogChild"},
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    unsetenv ("TROBE_TIMING_CHILD");
    ASSERT_TRUE (started);
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000)) << "hung";
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    // One line for the build's render, one for the render refused at the other rate; the worker
    // may refuse one more of its own after the new rate before the child ends.
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("[tt] renderTake ")) lines.add (line);
    ASSERT_GE (lines.size(), 2) << output;
    ASSERT_LE (lines.size(), 3) << output;
    for (const auto& line : lines)
    {
        const auto ms = line.fromFirstOccurrenceOf ("renderTake ", false, false);
        EXPECT_TRUE (ms.endsWith (" ms") && ms.upToFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789"))
            << line;
    }
}
} // namespace
} // namespace take_layer_render_test
