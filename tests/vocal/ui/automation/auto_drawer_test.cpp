#include <gtest/gtest.h>

#include "tests/vocal/automation/lane_processor.h"
#include "tests/vocal/ui/automation/editor_input.h"
#include "ui/host_word.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/automation/auto_drawer.h"

namespace auto_drawer_test
{
using trobe::test::pointer;
using trobe::test::RecorderRig;

namespace
{
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

// The drawer at its design size over a recorder, with a MIX AUTO stand-in the test drives.
struct Rig : RecorderRig
{
    int state = 0, runs = 0, stops = 0, putBacks = 0;
    std::vector<BalanceLink::Change> changes;
    juce::String outcome;
    std::unique_ptr<AutoDrawer> drawer;

    Rig()
    {
        BalanceLink link;
        link.state = [this] { return state; };
        link.run = [this] { ++runs; state = 1; };
        link.stop = [this] { ++stops; state = 0; };
        link.putBack = [this] { ++putBacks; };
        link.report = [] (bool fr) { return juce::String (fr ? "rapport" : "report"); };
        link.changes = [this] { return changes; };
        link.outcome = [this] { return outcome; };
        drawer = std::make_unique<AutoDrawer> (*rec, nullptr, link);
        drawer->setSize (290, 780);
    }
};
} // namespace

TEST (AutoDrawer, RecArmsOnlyInsideItsButton)
{
    struct Case
    {
        juce::Point<int> at;
        bool toggles;
    };
    const Case cases[] { { { 23, 80 }, false }, { { 24, 60 }, true }, { { 24, 106 }, false }, { { 249, 105 }, true }, { { 250, 80 }, false },
                         { { 100, 59 }, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        Rig r;
        r.drawer->mouseUp (pointer (*r.drawer, c.at));
        EXPECT_EQ (r.rec->armed.load(), c.toggles);
        r.drawer->mouseMove (pointer (*r.drawer, c.at));
        EXPECT_EQ (r.drawer->getTooltip().startsWith ("Arms recording"), c.toggles);
    }
}

// The status line by the recorder's state, in a host JUCE names and in FL Studio, whose clips it
// names only there.
TEST (AutoDrawer, TheStatusLine)
{
    struct Case
    {
        const char* name;
        bool armed, playing, hostRecording, touched;
        int held;
        double sinceHostEndMs;
        const char* ardour;
        const char* fl;
    };
    const Case cases[]{
        {"idle", false, false, false, false, 0, 1.0e9, "Arm REC, play the song, move a control.",
         "Arm REC, play the song, move a control."},
        {"armed", true, false, false, false, 0, 1.0e9, "Armed \xc2\xb7 start playback in Ardour",
         "Armed \xc2\xb7 start playback in FL Studio"},
        {"armed and playing", true, true, false, false, 0, 1.0e9, "Ready \xc2\xb7 touch a control to write it",
         "Ready \xc2\xb7 touch a control to write it"},
        {"recording", true, true, false, true, 0, 1.0e9, "\xe2\x97\x8f recording what you move",
         "\xe2\x97\x8f recording what you move"},
        {"the host's automation ended 5 s ago", true, true, false, true, 0, 5000.0,
         "Ardour's automation stopped: the move recorded here takes over again.",
         "FL clip deleted: the move recorded here takes over again."},
        {"the host records our moves", false, true, true, false, 2, 1.0e9,
         "\xe2\x97\x8f Ardour is recording: your moves go into its automation",
         "\xe2\x97\x8f FL is recording: your moves go into its automation"},
        {"the host records, nothing held", false, true, true, false, 0, 100.0,
         "Ardour is recording \xc2\xb7 nothing to send here", "FL is recording \xc2\xb7 nothing to send here"},
    };
    for (const auto* hostName : {"Ardour", "FL Studio"})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (hostName) + ": " + c.name);
            const trobe::ui::ScopedHostForTests host (hostName);
            Rig r;
            r.rec->armed = c.armed;
            r.rec->playing = c.playing;
            r.rec->hostRecording = c.hostRecording;
            r.rec->heldCount = c.held;
            r.rec->lastHostEndMs = trobe::test::FakeClock::ms - c.sinceHostEndMs;
            if (c.touched)
            {
                r.rec->setLanePoints (1, {{0.0, 0.5f, 0.0f}}, false);
                r.rec->live (1).touched = 1;
            }
            EXPECT_EQ (r.drawer->statusText(), utf8 (juce::String (hostName) == "Ardour" ? c.ardour : c.fl));
            EXPECT_EQ (r.drawer->recordingLive(), c.armed && c.playing && c.touched);
        }
}

TEST (AutoDrawer, BalanceSummaries)
{
    using C = BalanceLink::Change;
    struct Case
    {
        const char* name;
        std::vector<C> changes;
        const char* outcome;
        int partners;
        float dip;
        bool french;
        const char* text;
    };
    const Case cases[] {
        { "nothing to say", {}, "", 0, 0.04f, false, "." },
        { "output moved", { { "sortie", -1.96f, 0.5f } }, "", 0, 0.0f, false, "Output -2.0 dB \xe2\x86\x92 +0.5 dB." },
        { "output already right", { { "sortie", -1.0f, -0.98f } }, "", 0, 0.0f, false, "level already right." },
        { "set on the beat", { { "sortie", -1.96f, 0.5f } }, "prod", 0, 0.0f, false, "set on the beat, Sortie +0.5 dB." },
        { "set on the beat, unmoved", { { "sortie", 1.0f, 1.02f } }, "prod", 0, 0.0f, false, "set on the beat." },
        { "passages, partners and dip", { { "lvl_ride", 0.0f, 0.354f }, { "eq_air", 0.0f, 1.0f } }, "", 2, -1.5f, false,
          "Passages 35 % \xc2\xb7 makes room for 2 voice(s) \xc2\xb7 beat -1.5 dB." },
        { "in French", { { "sortie", 0.0f, 1.5f } }, "", 1, 0.0f, true, "Sortie 0,0 dB \xe2\x86\x92 +1,5 dB \xc2\xb7 laisse la place \xc3\xa0 1 voix." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (AutoDrawer::composeSummary (c.changes, c.outcome, c.partners, c.dip, c.french), utf8 (c.text));
    }
    EXPECT_EQ (AutoDrawer::dbText (0.04f, false), "0.0 dB");
    EXPECT_EQ (AutoDrawer::dbText (-2.0f, true), "-2,0 dB");
}

TEST (AutoDrawer, NoPassToRunLeavesTheBalanceButtonOff)
{
    RecorderRig r;
    AutoDrawer d (*r.rec, nullptr, {});
    EXPECT_FALSE (d.balanceButton.isEnabled());
    d.balanceClicked();
    EXPECT_FALSE (d.balancePending);
    EXPECT_TRUE (d.balanceSummary.isEmpty());
}

TEST (AutoDrawer, TheBalanceCycle)
{
    Rig r;
    auto& d = *r.drawer;
    EXPECT_EQ (d.balanceButton.getButtonText(), "Balance the level");
    d.balanceClicked();
    EXPECT_EQ (r.runs, 1);
    EXPECT_TRUE (d.balancePending);
    d.timerCallback();
    EXPECT_EQ (d.balanceButton.getButtonText(), "Stop analysing");
    EXPECT_FALSE (d.undoButton.isVisible());
    EXPECT_TRUE (d.resultText().startsWith ("Listening to your take"));
    // The pass ends measured: the next tick composes the summary and offers the put-back.
    r.changes = { { "lvl_ride", 0.0f, 0.5f } };
    r.state = 2;
    d.timerCallback();
    EXPECT_EQ (d.balanceSummary, "Passages 50 %.");
    EXPECT_TRUE (d.balanceButton.getTooltip().endsWith ("\n\nreport"));
    EXPECT_TRUE (d.undoButton.isVisible());
    // A language change keeps the summary in its language; the buttons follow at once.
    d.setLanguage (true);
    EXPECT_EQ (d.balanceSummary, "Passages 50 %.");
    EXPECT_EQ (d.playToggle.getButtonText(), "Relire");
    d.putBackClicked();
    EXPECT_EQ (r.putBacks, 1);
    EXPECT_EQ (d.balanceSummary, "Remis comme avant.");
    EXPECT_FALSE (d.undoButton.isVisible());

    // A click while listening stops the pass and leaves no summary.
    d.setLanguage (false);
    d.balanceClicked();
    EXPECT_EQ (r.state, 1);
    d.balanceClicked();
    EXPECT_EQ (r.stops, 1);
    d.timerCallback();
    EXPECT_TRUE (d.balanceSummary.isEmpty());
    EXPECT_FALSE (d.undoButton.isVisible());
    EXPECT_TRUE (d.resultText().startsWith ("Analyses this voice"));

    // A pass started elsewhere shows as listening but composes nothing.
    r.state = 1;
    d.timerCallback();
    EXPECT_EQ (d.balanceButton.getButtonText(), "Stop analysing");
    r.state = 2;
    d.timerCallback();
    EXPECT_TRUE (d.balanceSummary.isEmpty());
}

TEST (AutoDrawer, PlayBackFollowsTheRecorder)
{
    Rig r;
    auto& d = *r.drawer;
    EXPECT_TRUE (d.playToggle.getToggleState());
    d.playToggle.setToggleState (false, juce::dontSendNotification); // what a click does first
    d.playToggle.onClick();
    EXPECT_FALSE (r.rec->playback.load());
    r.rec->playback = true;
    d.setVisible (true);
    d.timerCallback();
    EXPECT_TRUE (d.playToggle.getToggleState());
}

TEST (DrawerHandle, ClicksInsideTheTabOnly)
{
    RecorderRig rig;
    DrawerHandle h (rig.rec.get());
    h.setSize (18, 500);
    int clicks = 0;
    h.onClick = [&] { ++clicks; };
    h.mouseUp (pointer (h, { 5, 100 }));
    h.mouseUp (pointer (h, { 18, 100 }));
    h.mouseUp (pointer (h, { 5, -1 }));
    EXPECT_EQ (clicks, 1);
}
// Over a real processor the balance button runs and stops this voice's own MIX AUTO pass.
TEST (AutoDrawer, BalanceRunsAndStopsThisVoicesPass)
{
    VoixProcessor p;
    p.setParam ("prod_place", 0.0f);
    AutoDrawer d (p);
    d.updateBalanceButton();
    EXPECT_TRUE (d.balanceButton.isEnabled());
    d.balanceClicked();
    EXPECT_EQ (p.mixState().state.load(), 1);
    EXPECT_TRUE (p.mixState().liveMeasure.load()) << "no take: it listens while the song plays";
    d.balanceClicked();
    EXPECT_EQ (p.mixState().state.load(), 0);
    EXPECT_FALSE (p.mixAutoListeningTimerRunning());
}
} // namespace auto_drawer_test
