#include <gtest/gtest.h>

#include "foundation/link.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/welcome/key_on_the_link.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/voix_editor.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace welcome_flow_test
{
namespace
{
using trobe::test::KavroKeyOnTheLink;

// The editor of a fresh instance, as a new user opens it.
class WelcomeFlow : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
        installVoixEditor();
    }

    std::unique_ptr<VoixEditor> open()
    {
        return std::unique_ptr<VoixEditor> (dynamic_cast<VoixEditor*> (proc.createEditor()));
    }

    VoixProcessor proc;
};

} // namespace

// The wizard walks role, key and listening inside the editor; the summary lists what the take
// gave; Open, then Open on the beat page, hands over to the panel on its Tune page, set up for good.
TEST_F (WelcomeFlow, WalksEveryPhaseAndLandsOnTheTunePage)
{
    auto ed = open();
    ASSERT_NE (ed, nullptr);
    auto& panel = ed->panel();
    auto& w = panel.welcomeView;
    ASSERT_TRUE (w.isVisible());
    EXPECT_EQ (w.getBounds(), panel.getLocalBounds());
    double t = 100.0;
    w.clock = [&t] { return t; };

    w.roleCards[1].onClick();
    EXPECT_EQ (proc.paramValue ("role"), 1.0f) << "the panel sets the role the card names";
    w.nextButton.onClick();
    ASSERT_EQ (w.phase, 1);
    w.noteButtons[9].onClick();
    w.scaleButtons[1].onClick();
    w.nextButton.onClick();
    ASSERT_EQ (w.phase, 2);
    EXPECT_EQ (proc.paramValue ("key"), 10.0f);
    EXPECT_EQ (proc.paramValue ("scale"), 2.0f);
    EXPECT_EQ ((int)proc.tree()->state["welcome_step"], 2);

    auto& tuner = *proc.takeTuner();
    tuner.takeLevelDb = -31.1f;
    tuner.renderReady = true;
    t += 0.033;
    w.timerCallback();
    ASSERT_EQ (w.step, 4);
    EXPECT_TRUE (w.summaryLines.contains ("Level: voice raised by 3.2 dB before the chain"));

    w.openButton.onClick();
    ASSERT_EQ (w.step, 5) << "the all-set page";
    t += 3.0;
    w.timerCallback();
    ASSERT_EQ (w.step, 6) << "no key source yet: the beat page";
    EXPECT_TRUE (w.isVisible());
    w.openButton.onClick();
    EXPECT_FALSE (w.isVisible());
    EXPECT_TRUE ((bool)proc.tree()->state["setup_done"]);
    EXPECT_EQ (panel.currentPage, 3);
    tuner.renderReady = false;
    tuner.takeLevelDb = -100.0f;

    auto again = (ed.reset(), open());
    EXPECT_FALSE (again->panel().welcomeView.isVisible()) << "set up: the wizard stays closed";
}
// Two Kavro Keys on the link (keys and beat), so neither is taken by itself: the wizard is left on
// automatic key, its summary gives the key the beat's Kavro Key hears, the beat page lists both
// in slot order, and the one the user picks becomes this instance's key source, which the take
// tuner then follows, even when another Kavro Key is more confident.
TEST_F (WelcomeFlow, FollowsTheKavroKeyPickedOnTheBeatPage)
{
    const KavroKeyOnTheLink keys (proc.ownLinkSlot(), 0x4b31, "Keys \xc2\xb7 Kavro Key", 0 /* C major */, 0.4f);
    const KavroKeyOnTheLink beat (proc.ownLinkSlot(), 0x4b32, "Beat \xc2\xb7 Kavro Key", 9 + 12 /* A minor */, 0.8f);
    ASSERT_GE (keys.slot, 0);
    ASSERT_GT (beat.slot, keys.slot);
    const auto keysName = juce::String (juce::CharPointer_UTF8 ("Keys \xc2\xb7 Kavro Key"));
    const auto beatName = juce::String (juce::CharPointer_UTF8 ("Beat \xc2\xb7 Kavro Key"));
    const auto alive = [&] { keys.beat(), beat.beat(); };

    auto ed = open();
    ASSERT_NE (ed, nullptr);
    auto& panel = ed->panel();
    auto& w = panel.welcomeView;
    ASSERT_TRUE (w.isVisible());
    ASSERT_FALSE (proc.hasKeySource()) << "two Kavro Keys: the panel adopts neither";
    double t = 100.0;
    w.clock = [&t] { return t; };

    w.roleCards[0].onClick();
    w.nextButton.onClick();
    ASSERT_EQ (w.phase, 1) << "no other instance has a key to copy";
    w.noteButtons[4].onClick();
    w.findKeyButton.onClick();
    EXPECT_EQ (w.keyLabel(), "Auto key");
    w.nextButton.onClick();
    ASSERT_EQ (w.phase, 2);
    EXPECT_EQ (proc.paramValue ("key"), 0.0f) << "automatic key: the key comes from the link";
    EXPECT_EQ (proc.paramValue ("scale"), 0.0f);

    // The take worker's render: its key as the tuner chooses it from the link right now.
    auto& tuner = *proc.takeTuner();
    alive();
    int mode = -1, source = -1;
    juce::String name;
    const auto choice = tuner.detectKeyScale (mode, source, name);
    auto view = std::make_shared<trobe::TakeTuner::View>();
    view->scale = choice;
    view->scaleMode = mode;
    view->keySource = source;
    view->keySourceName = name;
    view->heldNotes = 12;
    view->heldNotesShown = 5;
    tuner.publishRender (nullptr, view);
    tuner.renderReady = true;
    t += 0.033;
    w.timerCallback();
    ASSERT_EQ (w.step, 4);
    ASSERT_FALSE (w.summaryCards.empty());
    EXPECT_EQ (w.summaryCards[0].value, "A minor");
    EXPECT_EQ (w.summaryCards[0].detail, "found from your beat");
    EXPECT_TRUE (w.summaryLines.contains ("Tuning: 12 held notes found, 5 centred"));

    alive();
    w.openButton.onClick();
    ASSERT_EQ (w.step, 5) << "the all-set page";
    t += 3.0;
    alive();
    w.timerCallback();
    ASSERT_EQ (w.step, 6) << "no key source yet: the beat page";
    ASSERT_EQ (w.keySources, juce::StringArray (keysName, beatName));
    EXPECT_TRUE (w.sourceButtons[0].isVisible());
    EXPECT_TRUE (w.sourceButtons[1].isVisible());
    EXPECT_FALSE (w.sourceButtons[2].isVisible());
    EXPECT_FALSE (w.sourceButtons[1].getToggleState());

    w.sourceButtons[1].onClick();
    EXPECT_EQ (proc.keySourceName(), beatName);
    EXPECT_TRUE (proc.hasKeySource());
    EXPECT_EQ (proc.keySourceSlot(), beat.slot);
    EXPECT_TRUE (w.sourceButtons[1].getToggleState());
    EXPECT_TRUE (w.sourceButtons[1].getButtonText().startsWith (juce::CharPointer_UTF8 ("\xe2\x9c\x93")));
    EXPECT_FALSE (w.sourceButtons[0].getToggleState());
    EXPECT_TRUE ((bool)w.sourceButtons[0].getProperties()["dim"]);

    alive();
    t += 0.6;
    w.timerCallback();
    EXPECT_TRUE (w.sourceButtons[1].getToggleState()) << "the rescan keeps the pick";
    w.openButton.onClick();
    EXPECT_FALSE (w.isVisible());
    EXPECT_TRUE ((bool)proc.tree()->state["setup_done"]);
    EXPECT_EQ (panel.currentPage, 3);

    alive();
    source = -1;
    const auto now = tuner.detectKeyScale (mode, source, name);
    EXPECT_EQ (source, 1);
    EXPECT_EQ (now.root, 9);
    EXPECT_EQ (mode, 1);
    EXPECT_EQ (name, beatName);
    EXPECT_EQ (proc.paramValue ("key"), 0.0f);
    EXPECT_EQ (proc.paramValue ("scale"), 0.0f);

    tuner.renderReady = false;
    auto again = (ed.reset(), open());
    EXPECT_FALSE (again->panel().welcomeView.isVisible());
    EXPECT_EQ (proc.keySourceName(), beatName) << "the pick stays with the project";

    // The less confident Kavro Key, once picked, is the one followed.
    proc.setKeySource (keysName);
    alive();
    const auto picked = tuner.detectKeyScale (mode, source, name);
    EXPECT_EQ (picked.root, 0);
    EXPECT_EQ (mode, 0);
    EXPECT_EQ (name, keysName);
    EXPECT_EQ (tuner.linkedKey().name, keysName);
}
} // namespace welcome_flow_test
