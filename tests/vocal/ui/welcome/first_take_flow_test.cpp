// A new user's first minutes, through the editor of a fresh instance: the wizard's listening step
// records the first take from the host's play and stop alone (or takes a dropped vocal file),
// the take status says at each step what really happens, and the summary and the all-set page
// come before the panel.
#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/vocal/processor/voix_test_rig.h"
#include "tests/vocal/take/import/import_files.h"
#include "tests/vocal/ui/welcome/key_on_the_link.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_texts.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/take_view/take_status_texts.h"
#include "vocal/ui/voix_editor.h"
#include "vocal/ui/welcome/welcome_model.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace first_take_flow_test
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
namespace st = trobe::ui::statustext;

juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

class FirstTakeFlow : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        profile = std::make_unique<trobe::test::ScopedEnv> ("KAVRO_PROFILE_DIR",
                                                            root.getChildFile ("home").getFullPathName().toStdString());
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
        installVoixEditor();
    }

    void TearDown() override
    {
        beatKey.reset();
        editor.reset();
        if (proc != nullptr) proc->setPlayHead (nullptr);
        proc.reset();
        profile.reset();
        trobe::LanguageCache::instance().forget();
        TempDataDir::TearDown();
    }

    // A fresh instance in a host stopped at 0, its editor open in `french`, the wizard on its clock.
    OrvanPanel& open (bool french)
    {
        proc = std::make_unique<VoixProcessor>();
        head.playing = false;
        head.samples = 0;
        proc->setPlayHead (&head);
        proc->prepareToPlay (kRate, kBlock);
        buffer.setSize (std::max (2, std::max (proc->getTotalNumInputChannels(), proc->getTotalNumOutputChannels())),
                        kBlock);
        block (nullptr, 0);
        EXPECT_TRUE (waitFor ([&] { return tuner().captureBuffer() != nullptr; }));
        editor.reset (dynamic_cast<VoixEditor*> (proc->createEditor()));
        auto& panel = editor->panel();
        if (panel.french() != french) panel.controls.langButton.onClick();
        panel.watchTick();
        panel.welcomeView.clock = [this] { return clock; };
        return panel;
    }

    trobe::TakeTuner& tuner() { return *proc->takeTuner(); }

    // One host block: `voice` from host sample `from` while playing, silence otherwise.
    void block (const std::vector<float>* voice, std::int64_t from)
    {
        buffer.clear();
        if (voice != nullptr && head.playing)
            for (int i = 0; i < kBlock; ++i)
            {
                const auto k = head.samples + i - from;
                const float x = k >= 0 && k < (std::int64_t)voice->size() ? (*voice)[(size_t)k] : 0.0f;
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, x);
            }
        juce::MidiBuffer midi;
        proc->processBlock (buffer, midi);
        if (head.playing) head.samples += kBlock;
    }

    // The editor's timers, as the message loop runs them, 33 ms of the wizard's clock apart; the
    // take view is painted so that its status line is chosen.
    void tick (OrvanPanel& panel)
    {
        clock += 0.033;
        if (beatKey != nullptr) beatKey->beat();
        panel.watchTick();
        if (panel.welcomeView.isVisible()) panel.welcomeView.timerCallback();
        panel.takeView.tick();
        panel.takeView.setSize (1000, 560);
        juce::Image image (juce::Image::ARGB, 1000, 560, true);
        juce::Graphics g (image);
        panel.takeView.paintEntireComponent (g, false);
    }

    juce::String status (OrvanPanel& panel) const { return panel.takeView.statusText; }

    // Ticks (with stopped host blocks between them) until `done`, at most about a minute; every
    // status line and wizard step seen is kept.
    bool tickUntil (OrvanPanel& panel, const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000 && !done(); ++i)
        {
            block (nullptr, 0);
            tick (panel);
            seenLines.insert (status (panel));
            if (panel.welcomeView.isVisible()) seenSteps.insert (panel.welcomeView.step);
            juce::Thread::sleep (20);
        }
        return done();
    }

    // The summary's Open: the all-set page, then after its fade the panel (a key source is set,
    // so no beat page comes between).
    void openThroughAllSet (OrvanPanel& panel, bool french)
    {
        auto& w = panel.welcomeView;
        ASSERT_EQ (w.step, 4);
        EXPECT_TRUE (w.openButton.isVisible());
        w.openButton.onClick();
        EXPECT_EQ (w.step, 5) << "the all-set page";
        EXPECT_TRUE (w.isVisible());
        tick (panel);
        EXPECT_EQ (w.step, 5);
        EXPECT_TRUE (w.isVisible());
        clock += 3.0; // past the all-set animation and its fade
        tick (panel);
        tick (panel);
        EXPECT_FALSE (w.isVisible()) << "the panel";
        EXPECT_TRUE ((bool)proc->tree()->state["setup_done"]);
        EXPECT_EQ (panel.currentPage, 3);
        EXPECT_EQ (tuner().autoCaptureArmed.load(), 0) << "a take exists: nothing stays armed";
        tick (panel);
        EXPECT_EQ (status (panel), (panel.takeView.module == 0 ? st::takeCleaned : st::takeTuned).text (french));
    }

    // A fresh editor walked to the listening step, with a key source so that the all-set page
    // hands over to the panel.
    OrvanPanel& openOnListening (bool french)
    {
        seenLines.clear();
        seenSteps.clear();
        auto& panel = open (french);
        // A Kavro Key alive on the beat: the key source the all-set page hands over with.
        beatKey = std::make_unique<trobe::test::KavroKeyOnTheLink> (proc->ownLinkSlot(), 0x4b39, "Beat", 9 + 12, 0.8f);
        proc->setKeySource ("Beat");
        walkToListening (panel);
        return panel;
    }

    // Role, then key, then the listening step.
    void walkToListening (OrvanPanel& panel)
    {
        auto& w = panel.welcomeView;
        EXPECT_TRUE (w.isVisible());
        EXPECT_EQ (w.phase, 0);
        w.roleCards[0].onClick();
        w.nextButton.onClick();
        ASSERT_EQ (w.phase, 1);
        w.nextButton.onClick();
        ASSERT_EQ (w.phase, 2);
        ASSERT_EQ (w.step, 1);
    }

    static bool waitFor (const std::function<bool()>& done, int seconds = 60)
    {
        for (int i = 0; i < seconds * 50 && !done(); ++i)
            juce::Thread::sleep (20);
        return done();
    }

    std::unique_ptr<trobe::test::ScopedEnv> profile;
    trobe::test::PlayingHead head;
    juce::AudioBuffer<float> buffer;
    std::unique_ptr<VoixProcessor> proc;
    std::unique_ptr<VoixEditor> editor;
    std::unique_ptr<trobe::test::KavroKeyOnTheLink> beatKey;
    double clock = 100.0;
    std::set<juce::String> seenLines;
    std::set<int> seenSteps;
};
} // namespace

// Wizard, listening step, the host plays a sung phrase and stops: the take is recorded with no
// REC click, analysed, summed up, then the all-set page hands over to the panel with a tuned take.
// The take status never says it listens while the host is stopped.
TEST_F (FirstTakeFlow, PlayAndStopInTheListeningStepGiveATunedTake)
{
    for (const auto french : {false, true})
    {
        SCOPED_TRACE (french ? "French" : "English");
        auto& panel = openOnListening (french);
        auto& w = panel.welcomeView;

        // The listening step arms capture as REC does.
        EXPECT_TRUE (tuner().autoCaptureArmed.load() != 0 || tuner().isCapturing());
        tick (panel);
        EXPECT_EQ (status (panel), french ? utf8 ("REC ARMÉ  ·  LANCE LA LECTURE DANS TON LOGICIEL")
                                          : utf8 ("REC ARMED  ·  PRESS PLAY IN YOUR DAW"));

        // The host plays the phrase from one second in.
        const auto voice = trobe::testsig::sungPhrase (kRate).audio;
        const std::int64_t from = 48000, to = from + (std::int64_t)voice.size() + 24000;
        head.playing = true;
        int ticks = 0, listeningTicks = 0;
        const auto invitation = french ? trobe::taketext::frenchFor (trobe::taketext::listening)
                                       : juce::String (trobe::taketext::listening);
        const auto heard = french ? utf8 ("J'écoute ta piste") : juce::String ("Listening to your track");
        while (head.samples < to)
        {
            block (&voice, from);
            if (++ticks % 3 != 0) continue;
            tick (panel);
            // The bottom bar agrees with the take status while it listens.
            if (!status (panel).startsWith (st::listening.text (french))) continue;
            ++listeningTicks;
            const auto bar = panel.statusLineText();
            EXPECT_FALSE (bar.contains (invitation)) << bar;
            EXPECT_TRUE (bar.contains (heard)) << bar;
        }
        EXPECT_GT (listeningTicks, 10);
        tick (panel);
        EXPECT_EQ (w.step, 2) << "voice heard";
        EXPECT_GT (trobe::welcome::heardVoiceSeconds (tuner()), 2.0f) << "the wizard counts the voice it hears";
        EXPECT_TRUE (status (panel).startsWith (st::listening.text (french))) << status (panel);

        // Stop: the take is handed over, analysed and rendered.
        head.playing = false;
        block (nullptr, 0);
        tick (panel);
        EXPECT_FALSE (status (panel).startsWith (st::listening.text (french))) << "stopped: " << status (panel);
        EXPECT_TRUE (w.isVisible()) << "the wizard follows its take";
        ASSERT_TRUE (tickUntil (panel, [&] { return w.step == 4; })) << tuner().statusText (false);
        for (const auto& line : seenLines)
        {
            EXPECT_FALSE (line.startsWith (st::listening.text (french))) << "stopped: " << line;
            EXPECT_FALSE (line.startsWithIgnoreCase (trobe::taketext::frenchFor (trobe::taketext::ready)) ||
                          line.startsWithIgnoreCase (trobe::taketext::ready))
                << "not ready before the render is: " << line;
        }
        EXPECT_TRUE (seenSteps.count (3) == 1 || seenLines.count (st::analysingTake.text (french)) == 1)
            << "the analysis was shown";
        EXPECT_NE (tuner().analysedTake(), nullptr);
        EXPECT_FALSE (w.summaryCards.empty());
        ASSERT_TRUE (tickUntil (panel, [&] { return tuner().status.load() == 4 && tuner().renderReady.load(); }));
        tick (panel);
        EXPECT_EQ (status (panel), (panel.takeView.module == 0 ? st::takeCleaned : st::takeTuned).text (french));

        openThroughAllSet (panel, french);
        editor.reset();
    }
}

// The same with the vocal file dropped on the listening step: analysed, summed up, all set, then
// the panel, the file waiting for two seconds of playback to line up.
TEST_F (FirstTakeFlow, ADroppedVocalFileReachesTheSummaryAndAllSet)
{
    const auto file = root.getChildFile ("voice.wav");
    ASSERT_TRUE (trobe::test::writeAudio (file, kRate, {trobe::testsig::sungPhrase (kRate).audio}, 24));
    for (const auto french : {false, true})
    {
        SCOPED_TRACE (french ? "French" : "English");
        auto& panel = openOnListening (french);
        auto& w = panel.welcomeView;

        juce::StringArray files (file.getFullPathName());
        ASSERT_TRUE (panel.isInterestedInFileDrag (files));
        panel.filesDropped (files, 500, 400);
        ASSERT_TRUE (tickUntil (panel, [&] { return w.step == 4 || !w.isVisible(); })) << tuner().statusText (false);
        EXPECT_TRUE (w.isVisible()) << "the wizard stays open over its take's analysis";
        ASSERT_EQ (w.step, 4) << "the summary";
        EXPECT_TRUE (tuner().importAligning.load());
        // The file's first render, before its line-up, shows the tuner's own prompt meanwhile.
        ASSERT_TRUE (tickUntil (panel, [&] { return tuner().status.load() != 2 && tuner().status.load() != 3; }));
        tick (panel); // the line as the frame after it paints it
        EXPECT_EQ (status (panel), st::fileAnalysed.text (french));
        EXPECT_FALSE (w.summaryCards.empty());

        // Open: the all-set page, then the panel; two seconds of playback line the file up.
        auto& ww = panel.welcomeView;
        ww.openButton.onClick();
        EXPECT_EQ (ww.step, 5);
        clock += 3.0;
        tick (panel);
        tick (panel);
        EXPECT_FALSE (ww.isVisible());
        EXPECT_EQ (panel.currentPage, 3);
        EXPECT_EQ (tuner().autoCaptureArmed.load(), 0) << "the file is the take: REC is not left armed";
        editor.reset();
    }
}

// An instance set up in an earlier session whose stored wizard step was the listening one: the
// wizard stays closed and nothing is armed behind the user's back.
TEST_F (FirstTakeFlow, AClosedWizardArmsNothing)
{
    proc = std::make_unique<VoixProcessor>();
    proc->tree()->state.setProperty ("welcome_step", 2, nullptr);
    proc->tree()->state.setProperty ("setup_done", true, nullptr);
    editor.reset (dynamic_cast<VoixEditor*> (proc->createEditor()));
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->panel().welcomeView.isVisible());
    EXPECT_EQ (tuner().autoCaptureArmed.load(), 0);
    EXPECT_FALSE (tuner().isCapturing());
}

// Going back from the listening step, or skipping the wizard there, disarms what it armed.
TEST_F (FirstTakeFlow, LeavingTheListeningStepWithoutATakeDisarms)
{
    for (const auto skip : {false, true})
    {
        SCOPED_TRACE (skip ? "skip" : "back");
        auto& panel = open (false);
        walkToListening (panel);
        EXPECT_EQ (tuner().autoCaptureArmed.load(), 1);
        if (skip)
        {
            panel.welcomeView.skipButton.onClick();
            EXPECT_FALSE (panel.welcomeView.isVisible());
        }
        else
        {
            panel.welcomeView.backButton.onClick();
            EXPECT_EQ (panel.welcomeView.phase, 1);
        }
        EXPECT_EQ (tuner().autoCaptureArmed.load(), 0);
        EXPECT_FALSE (tuner().isCapturing());
        editor.reset();
    }
}
} // namespace first_take_flow_test
