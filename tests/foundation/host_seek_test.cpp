/*
 * Drives HostSeek without a host or a message loop: requests go in through a SeekHook, timer
 * callbacks are called by hand, and results are read from the parameter tree, a listener's log and
 * the notice's components. A request becomes a pulse that writes a position, raises fl_goto,
 * lowers it after 150 ms and rests for 90 ms. A second timer, the handshake watch, waits for
 * fl_link to become 1 and opens a notice over the editor if it does not. As the callbacks run
 * directly, times are counted in intervals and ticks, not measured.
 */
#include <gtest/gtest.h>

#include "foundation/finite_parameter.h"
#include "foundation/host_seek.h"
#include "foundation/host_seek_notice.h"
#include "foundation/inert_processor.h"
#include "temp_data_dir.h"

namespace trobe
{
namespace
{
// The three bridge parameters as Tavine declares them, and nothing else.
class BridgeProcessor : public InertProcessor
{
public:
    // The tree is built last because it takes over the finished layout. Both flags start false and
    // the position at 0.
    BridgeProcessor() : InertProcessor ("Tavine")
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<trobe::FloatParameter> (juce::ParameterID{"fl_goto_pos", 1}, "FL goto position",
                                                        juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
        l.add (std::make_unique<trobe::BoolParameter> (juce::ParameterID{"fl_goto", 1}, "FL goto", false));
        l.add (std::make_unique<trobe::BoolParameter> (juce::ParameterID{"fl_link", 1}, "FL link", false));
        tree = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "KavroOrvan", std::move (l));
    }


    // Converts the stored 0 to 1 value back to the parameter's own range. The id must be one
    // declared in the constructor, since getParameter returns null for an unknown one.
    float plain (const char* id) const
    {
        auto* p = tree->getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    std::unique_ptr<juce::AudioProcessorValueTreeState> tree;
};

// What the host sees: gestures and values, in order, as "begin id", "id=value", "end id".
struct HostLog : juce::AudioProcessorListener
{
    // Registration lasts as long as the log, so its place in a test matters: declared before a
    // HostSeek it also records what the seek's constructor writes, declared after it starts empty.
    explicit HostLog (juce::AudioProcessor& p) : proc (p) { proc.addListener (this); }
    ~HostLog() override { proc.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float v) override
    {
        // The value arrives normalised and is written with four decimals, so 0.01 becomes "0.0100"
        // and the expected strings need no float tolerance.
        events.add (id (p, index) + "=" + juce::String (v, 4));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.add ("begin " + id (p, index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        events.add ("end " + id (p, index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    static juce::String id (juce::AudioProcessor* p, int index)
    {
        // Using the text id keeps the expected events independent of the order in which parameters
        // were added. The cast needs a parameter that carries an id, as the tree's parameters do.
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (p->getParameters()[index])->paramID;
    }

    juce::AudioProcessor& proc;
    juce::StringArray events;
};

// Owns what a HostSeek refers to. Tests create the seek as a local, so it is destroyed before the
// processor, editor and hook; keep that order, because its destructor may still have to lower
// fl_goto.
class HostSeekTest : public test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        editor.setSize (800, 624);
        proc.setRateAndBufferSizeDetails (48000.0, 512);
    }

    // The install step only counts its calls and returns the chosen result; true means the script
    // was written just now, which adds a step to the notice. The lambda captures the fixture, so
    // the Setup must not outlive the test.
    HostSeek::Setup inFl (bool installs = false)
    {
        HostSeek::Setup s;
        s.inFl = true;
        s.install = [this, installs]
        {
            ++installCalls;
            return installs;
        };
        return s;
    }

    // Runs the hand-shake watch's ticks (500 ms each) without a message loop.
    static void ticks (HostSeek& s, int n)
    {
        // Ends early once the watch has stopped itself, so a stopped watch gets no further
        // callbacks.
        for (int i = 0; i < n && s.handshakeWatch().isTimerRunning(); ++i)
            s.handshakeWatch().timerCallback();
    }

    BridgeProcessor proc;
    juce::Component editor;
    SeekHook hook;
    int installCalls = 0;
};

TEST_F (HostSeekTest, APulseWritesThePositionThenRaisesAndLowersGoto)
{
    HostSeek seek (*proc.tree, editor, hook, {});
    HostLog log (proc);

    // 36 s of 3,600 gives 0.01. The position's gesture is closed before fl_goto rises, so whoever
    // reacts to the rise already has the new position.
    ASSERT_TRUE (hook.request (1728000.0)); // 36 s at 48 kHz
    EXPECT_EQ (log.events, juce::StringArray ({"begin fl_goto_pos", "fl_goto_pos=0.0100", "end fl_goto_pos",
                                               "begin fl_goto", "fl_goto=1.0000", "end fl_goto"}));
    EXPECT_EQ (seek.pulseState(), 1);
    EXPECT_TRUE (seek.isTimerRunning());
    EXPECT_EQ (seek.getTimerInterval(), 150);

    log.events.clear();
    seek.timerCallback();
    EXPECT_EQ (log.events, juce::StringArray ({"begin fl_goto", "fl_goto=0.0000", "end fl_goto"}));
    EXPECT_EQ (seek.pulseState(), 2);
    EXPECT_EQ (seek.getTimerInterval(), 90);

    log.events.clear();
    seek.timerCallback();
    EXPECT_TRUE (log.events.isEmpty());
    EXPECT_EQ (seek.pulseState(), 0);
    EXPECT_FALSE (seek.isTimerRunning());
}

TEST_F (HostSeekTest, ARequestDuringAPulseWaitsAndTheNewestWins)
{
    HostSeek seek (*proc.tree, editor, hook, {});
    hook.request (48000.0 * 3600.0 * 0.25);
    // The interval is read before each callback changes it: 150 ms raised plus 90 ms low gives the
    // 240 checked below.
    int elapsed = seek.getTimerInterval();

    hook.request (48000.0 * 3600.0 * 0.5);  // 50 ms later: waits
    hook.request (48000.0 * 3600.0 * 0.75); // replaces it
    // The running pulse keeps its own position; only the waiting target has changed.
    EXPECT_FLOAT_EQ (proc.plain ("fl_goto_pos"), 0.25f);
    EXPECT_DOUBLE_EQ (seek.pendingTarget(), 48000.0 * 3600.0 * 0.75);

    seek.timerCallback(); // goto falls
    EXPECT_EQ (proc.plain ("fl_goto"), 0.0f);
    elapsed += seek.getTimerInterval();
    seek.timerCallback(); // dead time over: the waiting target starts its pulse
    EXPECT_EQ (elapsed, 240);
    EXPECT_EQ (seek.pulseState(), 1);
    EXPECT_EQ (proc.plain ("fl_goto"), 1.0f);
    EXPECT_FLOAT_EQ (proc.plain ("fl_goto_pos"), 0.75f);
    EXPECT_LT (seek.pendingTarget(), 0.0);
}

TEST_F (HostSeekTest, PositionIsHoursClampedToOneHour)
{
    // The position is samples / rate / 3600, limited to 0..1, with the rate raised to at least 1.
    // So 360 samples at rate 0.5 give 360 / 1 / 3600 = 0.1, not 0.2.
    const struct
    {
        const char* name;
        double rate, samples;
        float want;
    } cases[] = {
        {"36 s at 48 kHz", 48000.0, 1728000.0, 0.01f},        {"one hour at 44.1 kHz", 44100.0, 44100.0 * 3600.0, 1.0f},
        {"beyond one hour", 48000.0, 48000.0 * 7200.0, 1.0f}, {"negative", 48000.0, -5000.0, 0.0f},
        {"no sample rate: divided by 1", 0.0, 1800.0, 0.5f},  {"rate below 1", 0.5, 360.0, 0.1f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        proc.setRateAndBufferSizeDetails (c.rate, 512);
        // A new seek for each case starts idle, so the request is written at once instead of
        // waiting behind the previous case's pulse.
        HostSeek seek (*proc.tree, editor, hook, {});
        hook.request (c.samples);
        EXPECT_NEAR (proc.plain ("fl_goto_pos"), c.want, 1e-6f);
    }
}

TEST_F (HostSeekTest, NonFiniteRequestsAreIgnored)
{
    HostSeek seek (*proc.tree, editor, hook, {});
    HostLog log (proc);
    // Clamping alone would turn infinity into a jump to the one-hour end, so a non-finite target
    // has to be dropped before a pulse starts.
    hook.request (std::numeric_limits<double>::quiet_NaN());
    hook.request (std::numeric_limits<double>::infinity());
    EXPECT_TRUE (log.events.isEmpty());
    EXPECT_EQ (seek.pulseState(), 0);
}

TEST_F (HostSeekTest, DestroyedDuringARaisedPulseLeavesGotoLowAndTheHookFree)
{
    {
        // The inner scope ends the seek while fl_goto is still 1. Its destructor has to lower the
        // flag, since the timer that would have done so goes with it.
        HostSeek seek (*proc.tree, editor, hook, {});
        hook.request (48000.0);
        ASSERT_EQ (proc.plain ("fl_goto"), 1.0f);
    }
    EXPECT_EQ (proc.plain ("fl_goto"), 0.0f);
    EXPECT_FALSE (hook.request (48000.0));
}

TEST_F (HostSeekTest, ASecondEditorKeepsTheHookWhenTheFirstCloses)
{
    auto first = std::make_unique<HostSeek> (*proc.tree, editor, hook, HostSeek::Setup{});
    HostSeek second (*proc.tree, editor, hook, {});
    // The second seek has taken the hook over by now. The first may release it only if it still
    // holds it, or closing one editor would cut off the other.
    first.reset();
    ASSERT_TRUE (hook.request (48000.0));
    EXPECT_EQ (second.pulseState(), 1);
}

TEST_F (HostSeekTest, OutsideFlNothingIsInstalledOrWatched)
{
    HostSeek::Setup s;
    s.install = [this] { return ++installCalls > 0; };
    HostLog log (proc);
    HostSeek seek (*proc.tree, editor, hook, s);
    EXPECT_EQ (installCalls, 0);
    EXPECT_FALSE (seek.handshakeWatch().isTimerRunning());
    EXPECT_TRUE (log.events.isEmpty());
    EXPECT_EQ (seek.openNotice(), nullptr);
}

TEST_F (HostSeekTest, InFlItInstallsAsksForTheHandshakeAndWatches)
{
    proc.tree->getParameter ("fl_link")->setValueNotifyingHost (1.0f); // left from an earlier session
    // Declared after the write above and before the seek, so it holds just the constructor's
    // reset. Without that reset the old 1 would pass for an answer.
    HostLog log (proc);
    HostSeek seek (*proc.tree, editor, hook, inFl (true));
    EXPECT_EQ (installCalls, 1);
    EXPECT_TRUE (seek.scriptJustInstalled());
    EXPECT_EQ (log.events, juce::StringArray ({"begin fl_link", "fl_link=0.0000", "end fl_link"}));
    EXPECT_TRUE (seek.handshakeWatch().isTimerRunning());
    EXPECT_EQ (seek.handshakeWatch().getTimerInterval(), 500);
}

TEST_F (HostSeekTest, AnAnswerWithinThreeSecondsMeansNoNotice)
{
    HostSeek seek (*proc.tree, editor, hook, inFl());
    // Five ticks are 2.5 s, one short of the tick that would open the notice.
    ticks (seek, 5);
    EXPECT_EQ (seek.openNotice(), nullptr);
    proc.tree->getParameter ("fl_link")->setValueNotifyingHost (1.0f); // the script answers
    ticks (seek, 1);
    EXPECT_FALSE (seek.handshakeWatch().isTimerRunning());
    EXPECT_EQ (seek.openNotice(), nullptr);
}

TEST_F (HostSeekTest, SilenceShowsTheNoticeAfterThreeSecondsUntilTheScriptAnswers)
{
    HostSeek seek (*proc.tree, editor, hook, inFl (true));
    ticks (seek, 5);
    ASSERT_EQ (seek.openNotice(), nullptr);
    ticks (seek, 1); // the sixth tick: n = 5
    auto* n = seek.openNotice();
    ASSERT_NE (n, nullptr);
    EXPECT_TRUE (n->isVisible());
    EXPECT_EQ (n->getParentComponent(), &editor);
    EXPECT_EQ (n->getBounds(), editor.getLocalBounds());
    EXPECT_EQ (n->steps().size(), 4); // the reopen step first: the script was just written
    EXPECT_TRUE (n->steps()[0].contains ("reopen"));

    // the notice follows the editor's size; a notice keeps the watch alive past two minutes
    editor.setSize (1000, 780);
    // With the 6 ticks before, this makes 306 ticks or 153 s, past the 120 s after which a watch
    // without a notice stops.
    ticks (seek, 300);
    EXPECT_TRUE (seek.handshakeWatch().isTimerRunning());
    EXPECT_EQ (seek.openNotice()->getBounds(), juce::Rectangle<int> (0, 0, 1000, 780));

    proc.tree->getParameter ("fl_link")->setValueNotifyingHost (1.0f);
    ticks (seek, 1);
    EXPECT_EQ (seek.openNotice(), nullptr);
    EXPECT_EQ (editor.getNumChildComponents(), 0);
    EXPECT_FALSE (seek.handshakeWatch().isTimerRunning());
}

TEST_F (HostSeekTest, TheWatchGivesUpAfterTwoMinutesWithoutANotice)
{
    // With the notice suppressed, the watch has only its time limit left: 240 ticks of 500 ms are
    // 120 s, and the next tick ends it.
    writeText (HostSeek::markerFile(), "1");
    HostSeek seek (*proc.tree, editor, hook, inFl());
    ticks (seek, 240);
    EXPECT_TRUE (seek.handshakeWatch().isTimerRunning());
    EXPECT_EQ (seek.openNotice(), nullptr); // the marker turns it off
    ticks (seek, 1);
    EXPECT_FALSE (seek.handshakeWatch().isTimerRunning());
}

TEST_F (HostSeekTest, ButtonsCloseTheNoticeAndNeverAgainWritesTheMarker)
{
    const struct
    {
        const char* name;
        bool never;
    } cases[] = {{"Got it", false}, {"Don't show again", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A marker left by an earlier case or run would keep the notice from opening.
        HostSeek::markerFile().deleteFile();
        HostSeek seek (*proc.tree, editor, hook, inFl());
        ticks (seek, 6);
        auto* n = seek.openNotice();
        ASSERT_NE (n, nullptr);
        EXPECT_EQ ((c.never ? n->neverAgain : n->confirm).getButtonText(), juce::String (c.name));
        (c.never ? n->neverAgain : n->confirm).onClick();

        // The click has closed the notice, so n is not used from here on.
        EXPECT_EQ (seek.openNotice(), nullptr);
        EXPECT_TRUE (seek.noticeDismissed());
        EXPECT_EQ (HostSeek::markerFile().existsAsFile(), c.never);
        if (c.never) EXPECT_EQ (HostSeek::markerFile().loadFileAsString(), "1");
        EXPECT_EQ (data.getNumberOfChildFiles (juce::File::findFiles), c.never ? 1 : 0); // no temporary left
    }
}

TEST_F (HostSeekTest, ForcedNoticeShowsAtOnceWithoutTouchingTheHandshake)
{
    // Here 2 selects the four-step notice of a fresh install, with or without spaces around it; 1
    // and the non-numeric text give three steps.
    const struct
    {
        const char* value;
        bool inFl;
        int steps;
    } cases[] = {{"2", true, 4}, {"1", true, 3}, {" 2 ", false, 4}, {"abc", false, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        HostSeek::Setup s = c.inFl ? inFl (false) : HostSeek::Setup{};
        s.noticeSwitch = c.value;
        HostLog log (proc);
        HostSeek seek (*proc.tree, editor, hook, s);
        ASSERT_NE (seek.openNotice(), nullptr);
        EXPECT_EQ (seek.openNotice()->steps().size(), c.steps);
        // A normal start in FL resets fl_link and starts the watch. A forced notice does neither,
        // even in the two cases with inFl set.
        EXPECT_TRUE (log.events.isEmpty());
        EXPECT_FALSE (seek.handshakeWatch().isTimerRunning());
    }
}

TEST_F (HostSeekTest, NoticeTextsFollowTheLanguage)
{
    // Set before the seek is built, because a forced notice opens during construction and has its
    // texts by then.
    setenv ("KAVRO_LANG", "fr", 1);
    HostSeek::Setup s;
    s.noticeSwitch = "1";
    HostSeek seek (*proc.tree, editor, hook, s);
    auto* n = seek.openNotice();
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (n->confirm.getButtonText(), "Compris");
    EXPECT_EQ (n->neverAgain.getButtonText(), "Ne plus afficher");
    EXPECT_EQ (n->steps()[2],
               juce::String (juce::CharPointer_UTF8 ("Controller type : choisis \xc2\xab Kavro Link \xc2\xbb.")));
}

TEST (HostSeekNotice, LaysOutTheCardAndButtons)
{
    // At 800x624 the card starts at (800 - 560) / 2 = 120 and (624 - 318) / 2 = 153. Its right
    // edge less 26 is 654, so confirm starts at 534 and never-again at 534 - 10 - 180 = 344. At
    // width 300 the inner width is 208, leaving 208 - 120 - 10 = 78. At width 60 it would be
    // negative, so both button widths stop at 0.
    const struct
    {
        int w, h;
        juce::Rectangle<int> card, confirm, never;
    } cases[] = {
        // card 560 wide centred; buttons right-aligned in the card's inner width (card - 52)
        {800, 624, {120, 153, 560, 318}, {534, 413, 120, 36}, {344, 413, 180, 36}},
        {1000, 780, {220, 231, 560, 318}, {634, 491, 120, 36}, {444, 491, 180, 36}},
        // narrow: card = width - 40, never-again gets what is left after the 10-pixel gap
        {300, 400, {20, 41, 260, 318}, {134, 301, 120, 36}, {46, 301, 78, 36}},
        {60, 100, {20, -109, 20, 318}, {46, 151, 0, 36}, {36, 151, 0, 36}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        HostSeek::Notice n (false, false, {});
        n.setSize (c.w, c.h);
        EXPECT_EQ (n.cardBounds(), c.card);
        EXPECT_EQ (n.confirm.getBounds(), c.confirm);
        EXPECT_EQ (n.neverAgain.getBounds(), c.never);

        // paints without a screen
        juce::Image img (juce::Image::ARGB, c.w, c.h, true);
        juce::Graphics g (img);
        n.paintEntireComponent (g, true);
        // The image starts transparent, so full alpha shows that the card was painted. The
        // smallest case is left out because its card begins at y = -109, outside the image.
        if (c.w >= 300) EXPECT_EQ (img.getPixelAt (c.card.getCentreX(), c.card.getY() + 2).getAlpha(), 255);
    }
}
} // namespace
} // namespace trobe

namespace trobe
{
namespace
{
// A processor without the bridge parameters (Kavro Key, or an older layout): nothing is
// written, nothing breaks, and the pulse still runs its course.
TEST (HostSeekWithoutParameters, RunsQuietly)
{
    juce::Component editor;
    SeekHook hook;
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    l.add (std::make_unique<trobe::FloatParameter> (juce::ParameterID{"gain", 1}, "Gain",
                                                    juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
    InertProcessor proc ("Bare");
    juce::AudioProcessorValueTreeState tree (proc, nullptr, "Bare", std::move (l));
    HostSeek::Setup s;
    s.inFl = true;
    {
        HostSeek seek (tree, editor, hook, s);
        EXPECT_TRUE (seek.handshakeWatch().isTimerRunning());
        ASSERT_TRUE (hook.request (48000.0));
        EXPECT_EQ (seek.pulseState(), 1);
        // The two callbacks play the raised phase and the rest, just as with the parameters
        // present.
        seek.timerCallback();
        seek.timerCallback();
        EXPECT_EQ (seek.pulseState(), 0);
        hook.request (96000.0); // destroyed with a raised pulse
    }
    // The unrelated parameter still has its default, so nothing was written to it in place of the
    // absent ones.
    EXPECT_FLOAT_EQ (tree.getParameter ("gain")->getValue(), 0.5f);
}
} // namespace
} // namespace trobe
