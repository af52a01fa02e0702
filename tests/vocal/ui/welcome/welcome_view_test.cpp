#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/vocal/ui/automation/editor_input.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/snapshot_check.h"
#include "tests/vocal/ui/take_view/synthetic_take.h"
#include "ui/look_and_feel.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/analysis/analysis_rows.h"
#include "vocal/ui/welcome/welcome_view.h"

namespace welcome_view_test
{
namespace
{
void setPlain (VoixProcessor& p, const char* id, float v)
{
    auto* param = p.tree()->getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

// A wizard on a fresh processor with its own clock, laid out at the panel's size.
class WelcomeViewTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        processor = std::make_unique<VoixProcessor>();
    }
    void TearDown() override
    {
        view.reset();
        processor.reset();
        TempDataDir::TearDown();
    }

    WelcomeView& open()
    {
        view = std::make_unique<WelcomeView> (*processor);
        view->clock = [this] { return t; };
        view->setBounds (0, 0, 1000, 780);
        view->setLanguage (false);
        view->onDone = [this] (bool finished) { done.push_back (finished); };
        return *view;
    }

    trobe::TakeTuner& tuner() { return *processor->takeTuner(); }
    // One timer tick after `seconds` more of the wizard's clock.
    void tick (double seconds = 0.033)
    {
        t += seconds;
        view->timerCallback();
    }
    int stored() const { return (int)processor->tree()->state.getProperty ("welcome_step", -1); }
    // Every text the wizard paints now, joined by "|", without spaces.
    juce::String painted()
    {
        juce::Image image (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        trobe::test::GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            view->paintEntireComponent (g, true);
        }
        return trobe::test::paintedTexts (recorder.glyphs).joinIntoString ("|").removeCharacters (" ");
    }

    std::unique_ptr<VoixProcessor> processor;
    std::unique_ptr<WelcomeView> view;
    std::vector<bool> done;
    double t = 1000.0;
};
} // namespace

// A new project opens at phase 0 with the card of the current role; the layout follows the
// content box, the Others row and the phase.
TEST_F (WelcomeViewTest, OpensOnTheRoleOfTheProjectAndLaysOutItsPages)
{
    setPlain (*processor, "role", 2.0f);
    auto& w = open();
    EXPECT_EQ (w.phase, 0);
    EXPECT_EQ (w.step, 0);
    EXPECT_EQ (stored(), 0);
    EXPECT_TRUE (w.roleCards[2].getToggleState());
    EXPECT_TRUE ((bool)w.roleCards[0].getProperties()["dim"]);
    EXPECT_FALSE ((bool)w.roleCards[2].getProperties()["dim"]);
    EXPECT_TRUE (w.roleCards[4].isVisible());
    EXPECT_FALSE (w.noteButtons[0].isVisible());
    EXPECT_EQ (w.roleCards[4].getWidth(), w.contentBox().getWidth() - 258) << "the fifth card spans the column";
    EXPECT_EQ (w.roleCards[1].getBounds(), juce::Rectangle<int> (50 + 228 + 313 + 16, 70 + 128, 313, 100));

    int role = -1;
    w.onRole = [&role] (int r) { role = r; };
    w.roleCards[3].onClick();
    EXPECT_EQ (role, 3);
    EXPECT_TRUE (w.roleCards[3].getToggleState());
    EXPECT_FALSE (w.roleCards[2].getToggleState());
    EXPECT_EQ (processor->paramValue ("role"), 2.0f) << "the panel sets the role, not the wizard";

    w.nextButton.onClick();
    EXPECT_EQ (w.phase, 1) << "no other instance offers a key";
    EXPECT_EQ (stored(), 1);
    EXPECT_TRUE (w.noteButtons[11].isVisible());
    EXPECT_FALSE (w.roleCards[0].isVisible());
    const auto findY = w.findKeyButton.getY();
    w.scaleButtons[2].onClick();
    EXPECT_TRUE (w.moreScales);
    EXPECT_TRUE (w.moreScaleButtons[4].isVisible());
    EXPECT_EQ (w.findKeyButton.getY(), findY + 48);
    w.backButton.onClick();
    EXPECT_EQ (w.phase, 0);
}

// Each way of choosing a key, then Next: the parameters written, the stored phase and phase 2.
TEST_F (WelcomeViewTest, NextWritesTheChosenKey)
{
    struct Case
    {
        const char* name;
        std::function<void (WelcomeView&)> choose;
        float key, scale, notes; // notes < 0: not written
    };
    const Case cases[]{
        {"I don't know", [] (WelcomeView& w) { w.findKeyButton.onClick(); }, 0.0f, 0.0f, -1.0f},
        {"D harmonic minor",
         [] (WelcomeView& w)
         {
             w.noteButtons[2].onClick();
             w.scaleButtons[2].onClick();
             w.moreScaleButtons[3].onClick();
         },
         3.0f, 4.0f, 1718.0f},
        {"A minor",
         [] (WelcomeView& w)
         {
             w.noteButtons[9].onClick();
             w.scaleButtons[1].onClick();
         },
         10.0f, 2.0f, -1.0f},
        {"a scale without a note takes C", [] (WelcomeView& w) { w.scaleButtons[0].onClick(); }, 1.0f, 1.0f, -1.0f},
        {"chromatic", [] (WelcomeView& w) { w.moreScaleButtons[4].onClick(); }, 1.0f, 3.0f, -1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setPlain (*processor, "key", 0.0f);
        setPlain (*processor, "scale", 2.0f);
        setPlain (*processor, "notes", 1.0f);
        auto& w = open();
        w.setPhase (1);
        c.choose (w);
        w.nextButton.onClick();
        EXPECT_EQ (processor->paramValue ("key"), c.key);
        EXPECT_EQ (processor->paramValue ("scale"), c.scale);
        EXPECT_EQ (processor->paramValue ("notes"), c.notes < 0.0f ? 1.0f : c.notes);
        EXPECT_EQ (w.phase, 2);
        EXPECT_EQ (w.step, 1);
        EXPECT_EQ (stored(), 2);
        w.nextButton.onClick();
        EXPECT_EQ (w.phase, 2) << "Next does nothing in phase 2";
        w.backButton.onClick();
        EXPECT_EQ (stored(), 1) << "Back from step 1 returns to the key";
    }
}

// "I don't know: find it for me" is an answer: the key goes back to automatic and the wizard
// moves on to the listening, as Next does after a key.
TEST_F (WelcomeViewTest, FindItForMeMovesOn)
{
    setPlain (*processor, "key", 5.0f);
    setPlain (*processor, "scale", 2.0f);
    auto& w = open();
    w.setPhase (1);
    ASSERT_FALSE (w.autoKey);
    w.findKeyButton.onClick();
    EXPECT_EQ (w.phase, 2);
    EXPECT_EQ (w.step, 1);
    EXPECT_EQ (stored(), 2);
    EXPECT_EQ (processor->paramValue ("key"), 0.0f);
    EXPECT_EQ (processor->paramValue ("scale"), 0.0f);
}

// The first analysis on a new install, on a busy machine: the worker began 9 s ago on what the
// estimate gave 1.7 s, and has done 30 % of the work. The page reads that share, not the 95 % the
// estimate gives, with the time what is left takes at the speed so far; as the worker goes on,
// the figure goes on with it.
TEST_F (WelcomeViewTest, TheFirstAnalysisBarFollowsASlowWorker)
{
    auto& w = open();
    w.setPhase (2);
    auto& tu = tuner();
    tu.voicedSeconds = 3.0f;
    tick();
    ASSERT_EQ (w.step, 2);
    tu.status = 2;
    tu.expectedSeconds = 1.7f;
    tu.analysisShare = 0.3f;
    tu.analysisStartMs = trobe::platform::hiResMs() - 9000.0;
    tick();
    ASSERT_EQ (w.step, 3);
    w.analysisOpenedMs = tu.analysisStartMs.load(); // the page opened as the worker began, 9 s ago
    const auto percent = [] (const juce::String& t)
    {
        const auto at = t.indexOfChar ('%');
        return at < 0 ? -1 : t.substring (0, at).fromLastOccurrenceOf ("|", false, false).getIntValue();
    };
    const auto secondsLeft = [] (const juce::String& t)
    {
        const auto at = t.indexOf (juce::String::fromUTF8 ("\xe2\x89\x88"));
        return at < 0 ? -1 : t.substring (at + 1).upToFirstOccurrenceOf ("s", false, false).getIntValue();
    };
    // What 70 % takes at the pace of 30 % in the time gone when the page was painted (9 s, more
    // on a slow build).
    const auto gone = [&] { return (trobe::platform::hiResMs() - tu.analysisStartMs.load()) / 1000.0; };
    const auto least = (int)std::lround (gone() * 0.7 / 0.3);
    auto texts = painted();
    const auto most = (int)std::lround (gone() * 0.7 / 0.3) + 1;
    EXPECT_GE (percent (texts), 30) << texts;
    EXPECT_LE (percent (texts), 34) << texts;
    EXPECT_GE (secondsLeft (texts), least) << texts;
    EXPECT_LE (secondsLeft (texts), most) << texts;
    tu.analysisShare = 0.6f;
    texts = painted();
    EXPECT_GE (percent (texts), 60) << texts;
    EXPECT_LE (percent (texts), 64) << texts;
    trobe::ui::LookAndFeel look;
    w.setLookAndFeel (&look);
    for (const auto french : {false, true})
    {
        w.setLanguage (french);
        trobe::test::checkSnapshot (w, 1.0f, "welcome",
                                    juce::String ("wizard_analysing_slow_worker_") + (french ? "fr" : "en"), 20);
    }
    w.setLookAndFeel (nullptr);
    tu.status = 0;
}

// The analysing page's bar stands for the analysis of what was just heard. At the stop it hands
// over, the tuner's stamps are still the last analysis's: no figure and no time then, never the
// 95 % an old stamp would give. Once the worker stamps this analysis, the bar counts from there;
// a later analysis opens the page again from its own start, not from where the last one ended.
TEST_F (WelcomeViewTest, AnalysisBarFollowsTheAnalysisItStandsFor)
{
    auto& w = open();
    w.setPhase (2);
    auto& tu = tuner();
    tu.voicedSeconds = 3.0f;
    tu.expectedSeconds = 5.0f;
    tu.analysisStartMs = trobe::platform::hiResMs() - 60000.0; // the last analysis, a minute ago
    tick();
    ASSERT_EQ (w.step, 2);
    tu.punchRequest = true; // the transport stopped over the voice heard
    tick();
    ASSERT_EQ (w.step, 3);
    auto texts = painted();
    EXPECT_FALSE (texts.contains ("%")) << texts;
    EXPECT_FALSE (texts.contains (juce::String::fromUTF8 ("\xe2\x89\x88"))) << "no time left either";

    // The worker began this analysis a second ago, expecting five.
    tu.punchRequest = false;
    tu.status = 2;
    tu.analysisStartMs = trobe::platform::hiResMs() - 1000.0;
    tick();
    texts = painted();
    // The figure counts on while the page is painted: from this stamp, a second of five at least.
    const auto percent = [] (const juce::String& t)
    {
        const auto at = t.indexOfChar ('%');
        return at < 0 ? -1 : t.substring (0, at).fromLastOccurrenceOf ("|", false, false).getIntValue();
    };
    EXPECT_GE (percent (texts), 20) << texts;
    EXPECT_LT (percent (texts), 95) << texts;
    EXPECT_TRUE (texts.contains (juce::String::fromUTF8 ("\xe2\x89\x88"))) << texts;

    // Past its estimate it holds at 95 %, then the next take's analysis starts low again.
    tu.expectedSeconds = 0.5f;
    EXPECT_TRUE (painted().contains ("95%"));
    tu.expectedSeconds = 5.0f;
    tu.status = 0;
    tu.voicedSeconds = 0.5f;
    tick();
    ASSERT_EQ (w.step, 2);
    tu.status = 2;
    tu.analysisStartMs = trobe::platform::hiResMs() - 500.0;
    tick();
    ASSERT_EQ (w.step, 3);
    texts = painted();
    EXPECT_GE (percent (texts), 10) << texts;
    EXPECT_LT (percent (texts), 95) << texts << ": the last analysis's figure";
    tu.status = 0;
}

// Others opens and closes its row, shows the chosen other scale; flat names rename the notes.
TEST_F (WelcomeViewTest, ScaleRowAndNoteNamesFollowTheChoices)
{
    auto& w = open();
    w.setPhase (1);
    EXPECT_FALSE ((bool)w.noteButtons[0].getProperties()["dim"]) << "nothing dims while no key is chosen";
    w.scaleButtons[2].onClick();
    w.scaleButtons[2].onClick();
    EXPECT_FALSE (w.moreScales);
    EXPECT_EQ (w.scale, 1) << "Others twice leaves the scale alone";
    EXPECT_TRUE (w.autoKey);
    w.scaleButtons[2].onClick();
    w.moreScaleButtons[1].onClick();
    EXPECT_EQ (w.scaleButtons[2].getButtonText(), "Penta min");
    EXPECT_TRUE (w.scaleButtons[2].getToggleState());
    EXPECT_TRUE ((bool)w.scaleButtons[0].getProperties()["dim"]);
    EXPECT_EQ (w.keyLabel(), "C Penta minor");
    w.setLanguage (true);
    w.moreScaleButtons[3].onClick();
    EXPECT_EQ (w.scaleButtons[2].getButtonText(), "Harmo min");
    w.flatButton.onClick();
    EXPECT_EQ (w.noteButtons[0].getButtonText(), "Do");
    EXPECT_EQ (w.noteButtons[1].getButtonText(), juce::String::fromUTF8 ("Réb"));
    EXPECT_EQ (w.noteButtons[11].getButtonText(), "Si");
    EXPECT_TRUE (w.flatButton.getToggleState());
    EXPECT_TRUE ((bool)w.sharpButton.getProperties()["dim"]);
    w.noteButtons[1].onClick();
    EXPECT_EQ (w.keyLabel(), juce::String::fromUTF8 ("Réb Harmo. mineur"));
    w.findKeyButton.onClick();
    EXPECT_EQ (w.keyLabel(), juce::String::fromUTF8 ("Tonalité auto"));
}

// The listening steps follow the take tuner tick by tick; steps 4 and 5 stay once reached.
TEST_F (WelcomeViewTest, StepMachineFollowsTheTakeTuner)
{
    auto& w = open();
    w.setPhase (2);
    ASSERT_EQ (w.step, 1);
    EXPECT_TRUE (w.fileButton.isVisible());
    EXPECT_TRUE (w.skipButton.isVisible());

    const auto pos = w.historyPos;
    tick();
    EXPECT_EQ (w.step, 1);
    EXPECT_EQ (w.historyPos, (pos + 1) % 96) << "steps 1 and 2 push the meter";
    tuner().voicedSeconds = 0.3f;
    tick();
    EXPECT_EQ (w.step, 2);
    EXPECT_TRUE (w.voiceHeard);
    EXPECT_FALSE (w.backButton.isVisible());
    tuner().status = 3;
    tick();
    EXPECT_EQ (w.step, 3);
    EXPECT_EQ (w.stepStart, t);
    EXPECT_FALSE (w.windowButton.isVisible());
    const auto frozen = w.historyPos;
    tick();
    EXPECT_EQ (w.historyPos, frozen) << "nothing is pushed while analysing";
    tuner().status = 0;
    tuner().voicedSeconds = 0.0f;
    tick();
    EXPECT_EQ (w.step, 1) << "back to waiting when the tuner went idle without a render";
    EXPECT_TRUE (w.voiceHeard) << "the hint then says not enough voice was heard";
    tuner().renderReady = true;
    tick();
    EXPECT_EQ (w.step, 4);
    EXPECT_EQ (w.summaryStart, t);
    EXPECT_TRUE (w.openButton.isVisible());
    EXPECT_FALSE (w.skipButton.isVisible());
    tuner().renderReady = false;
    tick();
    EXPECT_EQ (w.step, 4) << "the summary stays";

    // A click in the first 0.8 s of the summary does nothing; a later one ends the reveal.
    const auto start = w.summaryStart;
    tick (0.5);
    w.mouseDown (trobe::test::pointer (w, {5, 5}));
    EXPECT_EQ (w.summaryStart, start);
    tick (0.5);
    w.mouseDown (trobe::test::pointer (w, {5, 5}));
    EXPECT_DOUBLE_EQ (w.summaryStart, t - 3.0);

    // Open shows the all-set page; after its fade, without a key source, the beat page, whose
    // Open finishes.
    w.openButton.onClick();
    EXPECT_EQ (w.step, 5);
    EXPECT_TRUE (done.empty());
    tick (3.0);
    EXPECT_EQ (w.step, 6);
    EXPECT_TRUE (done.empty());
    EXPECT_TRUE (w.skipButton.isVisible());
    w.openButton.onClick();
    ASSERT_EQ (done.size(), 1u);
    EXPECT_TRUE (done[0]);
}

// While in phase 0 or 1 the tuner starting to work moves the wizard to phase 2; from phase 1 the
// key chosen so far is written first.
TEST_F (WelcomeViewTest, TunerAtWorkStartsTheListening)
{
    setPlain (*processor, "key", 4.0f);
    auto& w = open();
    tuner().voicedSeconds = 0.5f;
    tick();
    EXPECT_EQ (w.phase, 0) << "voice alone does not leave the role page";
    tuner().status = 2;
    tick();
    EXPECT_EQ (w.phase, 2);
    EXPECT_EQ (w.step, 3);
    EXPECT_EQ (processor->paramValue ("key"), 4.0f) << "no key written from phase 0";

    auto& v = open();
    v.setPhase (1);
    v.noteButtons[7].onClick();
    tuner().status = 0;
    tuner().voicedSeconds = 0.0f;
    tuner().importAligning = true;
    tick();
    EXPECT_EQ (v.phase, 2);
    EXPECT_EQ (processor->paramValue ("key"), 8.0f);
    EXPECT_EQ (processor->paramValue ("scale"), 1.0f);
    EXPECT_TRUE (v.openButton.isVisible()) << "a file take waiting offers Open in step 1";
    EXPECT_FALSE (v.fileButton.isVisible());
    tuner().importAligning = false;
}

// An analysed vocal file: its summary, whose Open shows step 5; that fades the wizard out after
// 2.6 s; without a key source the end of the fade opens the beat page instead of finishing, and
// only once.
// One figure, two places: the summary's breath seconds and key are the Analysis page's, from the
// analysis's snapshot (breaths marked, not counted yet) through the render's, which counts them.
TEST_F (WelcomeViewTest, SummaryFiguresAreTheAnalysisPagesFigures)
{
    auto& w = open();
    w.setPhase (2);
    const auto cleanRow = [this]
    {
        for (const auto& row : trobe::report::buildRows (trobe::report::readValues (*processor), false))
            if (row.title == "Clean") return row.text;
        return juce::String();
    };
    const auto keyRow = [this]
    {
        for (const auto& row : trobe::report::buildRows (trobe::report::readValues (*processor), false))
            if (row.title == "Tune") return row.text;
        return juce::String();
    };
    struct Snapshot
    {
        const char* what;
        float breathSeconds;
        int root, mode;
        const char *breaths, *key;
    };
    const Snapshot snapshots[]{
        {"the analysis: breaths marked, not yet counted", 0.0f, 9, 1, "0.0 s of breaths", "A minor"},
        {"the first render", 1.0f, 0, 0, "1.0 s of breaths", "C major"},
        {"a render after an edit", 1.5f, 0, 0, "1.5 s of breaths", "C major"},
    };
    bool first = true;
    for (const auto& snap : snapshots)
    {
        SCOPED_TRACE (snap.what);
        auto v = trobe::test::syntheticTakeView (10.0);
        v->breathSeconds = snap.breathSeconds;
        v->scale.root = snap.root;
        v->scaleMode = snap.mode;
        tuner().publishRender (nullptr, v);
        if (first) tuner().renderReady = true;
        first = false;
        tick();
        ASSERT_EQ (w.step, 4);
        ASSERT_EQ (w.summaryCards.size(), 3u);
        EXPECT_EQ (w.summaryCards[2].value, snap.breaths);
        EXPECT_TRUE (cleanRow().contains (snap.breaths)) << cleanRow();
        EXPECT_EQ (w.summaryCards[0].value, snap.key);
        EXPECT_TRUE (keyRow().startsWith (snap.key)) << keyRow();
    }
}

TEST_F (WelcomeViewTest, AllSetFadesOutThenAsksForTheBeat)
{
    auto& w = open();
    w.setPhase (2);
    tuner().status = 4;
    tuner().importAligning = true;
    tick();
    ASSERT_EQ (w.step, 4) << "the file's summary";
    w.openButton.onClick();
    tick();
    ASSERT_EQ (w.step, 5);
    tick (0.7);
    w.mouseDown (trobe::test::pointer (w, {5, 5}));
    EXPECT_DOUBLE_EQ (w.stepStart, t - 2.6) << "a click after 0.6 s starts the fade at once";
    tick (0.2);
    EXPECT_TRUE (w.fading);
    EXPECT_NEAR (w.getAlpha(), 1.0f - 0.2f / 0.35f, 0.01f);
    tick (0.2);
    EXPECT_EQ (w.step, 6) << "no key source: the beat page";
    EXPECT_EQ (w.getAlpha(), 1.0f);
    EXPECT_FALSE (w.fading);
    EXPECT_TRUE (done.empty());
    tuner().importAligning = false;
    tick (5.0);
    EXPECT_EQ (w.step, 6);
    EXPECT_TRUE (done.empty());
    w.skipButton.onClick();
    ASSERT_EQ (done.size(), 1u);
    EXPECT_FALSE (done[0]);
}

// Next in phase 0 copies the key of the Lead instance and skips the key page.
TEST_F (WelcomeViewTest, NextCopiesTheLeadsKey)
{
    VoixProcessor other, lead;
    setPlain (other, "key", 8.0f);
    setPlain (other, "role", 1.0f);
    setPlain (lead, "key", 5.0f);
    setPlain (lead, "scale", 2.0f);
    setPlain (lead, "role", 0.0f);
    auto& w = open();
    w.nextButton.onClick();
    EXPECT_EQ (w.phase, 2);
    EXPECT_EQ (processor->paramValue ("key"), 5.0f);
    EXPECT_EQ (processor->paramValue ("scale"), 2.0f);
    EXPECT_EQ (w.keyLabel(), "E Minor");
    view.reset();
}

// The environment's preview switches: a forced step fills the history with its pattern, never
// stores the phase, and the beat page lists the named key sources up to four.
TEST_F (WelcomeViewTest, PreviewSwitches)
{
    trobe::test::ScopedEnv phase ("KAVRO_ORVAN_PHASE", " 6x");
    trobe::test::ScopedEnv key ("KAVRO_ORVAN_KEY", "9 1");
    trobe::test::ScopedEnv keys ("KAVRO_ORVAN_PRODKEYS", "Beat A;Beat B;Drums;Keys;Fifth");
    auto& w = open();
    EXPECT_EQ (w.previewStep, 6);
    EXPECT_EQ (w.keyLabel(), "A Minor");
    EXPECT_EQ (stored(), -1) << "a preview never stores the phase";
    w.setPhase (2);
    EXPECT_EQ (w.step, 6);
    EXPECT_EQ (w.keySources.size(), 5);
    EXPECT_TRUE (w.sourceButtons[3].isVisible());
    EXPECT_EQ (w.sourceButtons[0].getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6  Beat A"));
    EXPECT_NEAR (w.history[0], trobe::welcome::syntheticHistory (0), 1.0e-6f);
    EXPECT_EQ (stored(), -1);
}
} // namespace welcome_view_test
