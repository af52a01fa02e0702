#include <gtest/gtest.h>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/render/layer_bounce.h"
#include "vocal/ui/panel/layers/layer_button.h"
#include "vocal/ui/voix_editor.h"

#include <map>
#include <vector>

namespace layer_button_test
{
namespace
{
using Pick = LayerButton::Pick;

// The bounce as the handle sees it, set by hand.
struct FakeBounce : LayerButton::Bounce
{
    struct Entry
    {
        juce::StringArray files, lastFiles;
        juce::String message;
        float progress = -1.0f;
        int state = 0;
    };
    void request (int key, bool urgent) override { requests.push_back ({key, urgent}); }
    int stateOf (int key) const override { return at (key).state; }
    juce::String messageOf (int key) const override { return at (key).message; }
    juce::StringArray filesOf (int key) const override { return at (key).files; }
    juce::StringArray lastFilesOf (int key) const override { return at (key).lastFiles; }
    float progressOf (int key) const override { return at (key).progress; }
    void keepFiles (int key) override { kept.push_back (key); }

    Entry at (int key) const
    {
        const auto it = entries.find (key);
        return it != entries.end() ? it->second : Entry{};
    }
    std::map<int, Entry> entries;
    std::vector<std::pair<int, bool>> requests;
    std::vector<int> kept;
};

// A drag sink, a held left button and a clock the test moves.
struct FakeSystem
{
    trobe::ui::DragOut hooks()
    {
        trobe::ui::DragOut d;
        d.startDrag = [this] (const juce::StringArray& files, juce::Component&)
        {
            received.push_back (files);
            return accept;
        };
        d.leftButtonHeld = [this] { return leftHeld; };
        d.nowMs = [this] { return clock; };
        return d;
    }
    std::vector<juce::StringArray> received;
    bool accept = true, leftHeld = true;
    double clock = 10000.0;
};

juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool right = false)
{
    const auto mods = juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    const auto t = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, t, down, t,
            1, at != down};
}

class LayerButtonTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        handle = std::make_unique<LayerButton> (proc, 2);
        handle->setSize (24, 34);
        handle->useBounce (&bounce);
        handle->dragOut = sys.hooks();
        handle->setPickKey ("m3", -1);
        handle->timerCallback(); // the handle has seen its key
    }
    void TearDown() override
    {
        handle.reset();
        TempDataDir::TearDown();
    }

    void press (LayerButton& b, bool right = false) { b.mouseDown (event (b, start, start, right)); }
    void dragBy (LayerButton& b, float dx) { b.mouseDrag (event (b, start + juce::Point<float> (dx, 0.0f), start)); }
    void release (LayerButton& b, float dx = 0.0f, bool right = false)
    {
        b.mouseUp (event (b, start + juce::Point<float> (dx, 0.0f), start, right));
    }
    void setPlain (const char* id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    const juce::Point<float> start{12.0f, 17.0f};
    VoixProcessor proc;
    FakeBounce bounce;
    FakeSystem sys;
    std::unique_ptr<LayerButton> handle;
};
} // namespace

// Ready files leave at the fifth pixel of a drag and stay on disk; a second drag within a second
// starts nothing.
TEST_F (LayerButtonTest, ReadyFilesLeaveAtOnceAndAreKept)
{
    bounce.entries[0].files = {"/x/Tavine_Lead_1.wav"};
    press (*handle);
    EXPECT_TRUE (bounce.requests.empty()) << "files ready: nothing to ask for";
    dragBy (*handle, 4.0f);
    EXPECT_TRUE (sys.received.empty()) << "four pixels are not a drag";
    dragBy (*handle, 5.0f);
    ASSERT_EQ (sys.received.size(), 1u);
    EXPECT_EQ (sys.received[0], juce::StringArray ("/x/Tavine_Lead_1.wav"));
    EXPECT_EQ (bounce.kept, std::vector<int>{0});
    release (*handle, 5.0f);

    sys.clock += 999.0;
    press (*handle);
    dragBy (*handle, 8.0f);
    EXPECT_EQ (sys.received.size(), 1u) << "blocked for 1000 ms after a drag-out";
    sys.clock += 1.0;
    dragBy (*handle, 9.0f);
    EXPECT_EQ (sys.received.size(), 2u);
}

// A drag before the files exist waits for them, and they go out once they arrive while the
// button is still held; a drag released first is abandoned, the render going on.
TEST_F (LayerButtonTest, ADragWaitsForItsFiles)
{
    struct Case
    {
        const char* name;
        bool releasedFirst, stillHeld, newerSettings;
        bool delivered;
    };
    const Case cases[]{
        {"held until ready", false, true, false, true},
        {"released first", true, true, false, false},
        {"button no longer down", false, false, false, false},
        {"finished under changed settings", false, true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bounce = {};
        sys.received.clear();
        sys.leftHeld = c.stillHeld;
        sys.clock += 5000.0;
        handle->timerCallback();

        press (*handle);
        ASSERT_EQ (bounce.requests.size(), 1u);
        EXPECT_EQ (bounce.requests[0], std::make_pair (0, true)) << "a press asks urgently";
        bounce.entries[0].state = 3;
        dragBy (*handle, 6.0f);
        EXPECT_TRUE (handle->waitingDrag);
        EXPECT_EQ (handle->resultsAtStart, 3);
        EXPECT_EQ (handle->getTimerInterval(), 50);
        if (c.releasedFirst)
        {
            release (*handle, 6.0f);
            EXPECT_FALSE (handle->waitingDrag);
        }

        bounce.entries[0].progress = 0.5f;
        handle->timerCallback();
        EXPECT_TRUE (sys.received.empty());
        bounce.entries[0].progress = -1.0f;
        bounce.entries[0].state = 4;
        if (c.newerSettings)
            bounce.entries[0].lastFiles = {"/x/Tavine_Lead_old.wav"};
        else
            bounce.entries[0].files = {"/x/Tavine_Lead_2.wav"};
        handle->timerCallback();
        EXPECT_EQ (sys.received.size(), c.delivered ? 1u : 0u);
        if (c.delivered)
            EXPECT_EQ (sys.received[0][0], c.newerSettings ? "/x/Tavine_Lead_old.wav" : "/x/Tavine_Lead_2.wav");
        EXPECT_FALSE (handle->waitingDrag);
        release (*handle, 6.0f);
    }
}

// A click prepares in advance; a failed render ends the wait with a red flash and says why.
TEST_F (LayerButtonTest, AClickPreparesAndAFailureFlashes)
{
    press (*handle);
    release (*handle);
    EXPECT_TRUE (handle->waitingClick);
    EXPECT_EQ (bounce.requests.back(), std::make_pair (0, true));

    bounce.entries[0].message = "notake";
    handle->timerCallback();
    EXPECT_FALSE (handle->waitingClick);
    EXPECT_DOUBLE_EQ (handle->failUntil, sys.clock + 1200.0);
    EXPECT_EQ (handle->getTimerInterval(), 125);
    handle->mouseEnter (event (*handle, start, start));
    EXPECT_TRUE (handle->getTooltip().startsWith ("No take yet")) << handle->getTooltip();

    // With the files ready a click asks for nothing.
    bounce.entries[0] = {};
    bounce.entries[0].files = {"/x/a.wav"};
    bounce.requests.clear();
    press (*handle);
    release (*handle);
    EXPECT_FALSE (handle->waitingClick);
    EXPECT_TRUE (bounce.requests.empty());
}

// Hovering more than 350 ms prepares the current choice once, at the back of the queue.
TEST_F (LayerButtonTest, HoverPreparesInTheBackground)
{
    handle->mouseEnter (event (*handle, start, start));
    sys.clock += 350.0;
    handle->timerCallback();
    EXPECT_TRUE (bounce.requests.empty());
    sys.clock += 1.0;
    handle->timerCallback();
    handle->timerCallback();
    ASSERT_EQ (bounce.requests.size(), 1u);
    EXPECT_EQ (bounce.requests[0], std::make_pair (0, false));
}

// The handle's tooltip follows the render: steps, failures, one or several files.
TEST_F (LayerButtonTest, TooltipFollowsTheRender)
{
    struct Case
    {
        const char* name;
        float progress;
        const char* message;
        Pick pick;
        const char* starts;
    };
    const Case cases[]{
        {"first step", 0.149f, "", {}, "Preparing the WAV, step 1/3 (your take)\xe2\x80\xa6 15 %."},
        {"second step", 0.2f, "", {}, "Preparing the WAV, step 2/3 (tuning to your voice)\xe2\x80\xa6 20 %."},
        {"third step", 0.25f, "", {}, "Preparing the WAV, step 3/3 (rendering the sound)\xe2\x80\xa6 25 %."},
        {"silent", -1.0f, "empty", {}, "Nothing to export (the space reverb): it is off or silent."},
        {"other failure", -1.0f, "write", {}, "The WAV couldn't be prepared."},
        {"one file", -1.0f, "", {}, "Drag me into your DAW: the space reverb as a WAV"},
        {"mid and side", -1.0f, "", {-99, 0, 3, false}, "Drag me into your DAW: the space reverb, as centre + sides, each in its own WAV"},
        {"unprocessed take", -1.0f, "", {-99, 0, 3, true}, "Drag me into your DAW: your original take, without Tavine as a WAV"},
    };
    handle->setLayer (3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        handle->setPick (c.pick);
        const auto key = handle->currentJobKey();
        bounce.entries[key].progress = c.progress;
        bounce.entries[key].message = c.message;
        handle->refreshTip();
        EXPECT_TRUE (handle->getTooltip().startsWith (juce::String::fromUTF8 (c.starts))) << handle->getTooltip();
    }
    handle->setLanguage (true);
    EXPECT_TRUE (handle->getTooltip().startsWith (juce::String::fromUTF8 ("Glisse-moi dans ton logiciel : ta prise d'origine")))
        << handle->getTooltip();
}

// The choice lives in the state under the handle's key, the default as no property; a new
// choice is prepared in the background and ends any wait.
TEST_F (LayerButtonTest, TheChoiceIsKeptPerHandle)
{
    auto& state = proc.tree()->state;
    handle->setPickKey ("m5", 15);
    handle->setPick ({-99, 17, 0, false});
    EXPECT_EQ (state.getProperty ("wav_pick_m5").toString(), "-99 17 0 0");
    EXPECT_EQ (bounce.requests.back(), std::make_pair (LayerBounce::jobKey (0, 17, 0, false), false));

    handle->setPickKey ("m3", -1);
    EXPECT_EQ (handle->currentPick(), Pick{}) << "another handle key, another choice";
    handle->setPickKey ("m5", 15);
    EXPECT_EQ (handle->currentPick().kind, 17);

    // Through the menu: item 1 of the lead handle is the default pick, which removes the key.
    handle->waitingClick = true;
    handle->applyMenuResult (1);
    EXPECT_FALSE (state.hasProperty ("wav_pick_m5"));
    EXPECT_FALSE (handle->waitingClick);
    handle->applyMenuResult (0);
    EXPECT_FALSE (state.hasProperty ("wav_pick_m5")) << "a dismissed menu does nothing";

    LayerButton mute (proc, 0);
    mute.setPick ({-1, 0, 0, false});
    EXPECT_FALSE (state.hasProperty ("wav_pick_")) << "mute and solo buttons have no choice";
}

// A refused drag leaves the files where the bounce wrote them, and the panel is told where.
TEST_F (LayerButtonTest, ARefusedDragSaysWhereTheFilesAre)
{
    juce::String notice;
    handle->onNotice = [&notice] (const juce::String& text) { notice = text; };
    sys.accept = false;
    const auto file = LayerBounce::exportsFolder().getChildFile ("Tavine_Lead_x.wav").getFullPathName();
    handle->startExternalDrag (juce::StringArray (file));
    EXPECT_EQ (notice, "The drag didn't go through: the WAV is in " + LayerBounce::exportsFolder().getFullPathName());
    handle->setLanguage (true);
    sys.clock += 2000.0;
    handle->startExternalDrag (juce::StringArray (file));
    EXPECT_TRUE (notice.startsWith (juce::String::fromUTF8 ("Le glisser n'est pas passé"))) << notice;
}

// Mute and solo buttons switch their layer's parameter on any release; a solo elsewhere moves.
TEST_F (LayerButtonTest, MuteAndSoloSwitchTheirLayer)
{
    struct Case
    {
        const char* name;
        int mode, layer;
        const char* param;
        float before, after;
    };
    const Case cases[]{
        {"mute the choir", 0, 4, "choir_mute", 0.0f, 1.0f},
        {"unmute the choir", 0, 4, "choir_mute", 1.0f, 0.0f},
        {"creative layers share the vox bass mute", 0, 7, "vb_mute", 0.0f, 1.0f},
        {"solo the +12", 1, 1, "solo", 0.0f, 2.0f},
        {"solo again", 1, 1, "solo", 2.0f, 0.0f},
        {"solo moves from the breaths", 1, 5, "solo", 7.0f, 6.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LayerButton b (proc, c.mode);
        b.setSize (24, 24);
        b.setLayer (c.layer);
        setPlain (c.param, c.before);
        press (b);
        release (b, 6.0f);
        EXPECT_EQ (proc.paramValue (c.param), c.after);
    }
    LayerButton mix (proc, 1);
    mix.setLayer (-1);
    setPlain ("solo", 3.0f);
    release (mix);
    EXPECT_EQ (proc.paramValue ("solo"), 3.0f) << "no layer, no solo";
}

// The panel's handles follow the page (the delay page offers the delay alone), speak the panel's
// language, and a refused drag shows where the files are in the status line.
TEST_F (LayerButtonTest, ThePanelsHandlesFollowThePageAndReportRefusedDrags)
{
    installVoixEditor();
    proc.tree()->state.setProperty ("setup_done", true, nullptr);
    proc.tree()->state.setProperty ("ui_page5", 5, nullptr);
    std::unique_ptr<VoixEditor> ed (dynamic_cast<VoixEditor*> (proc.createEditor()));
    ASSERT_NE (ed, nullptr);
    auto& panel = ed->panel();
    auto& page = panel.layerButtons[2];
    EXPECT_EQ (page.pickKey, "m5");
    EXPECT_EQ (page.part, 15);
    page.setPick ({-99, 17, 0, false});
    EXPECT_EQ (page.describePick (page.currentPick(), false), "the delay");
    panel.showPage (4);
    EXPECT_EQ (panel.layerButtons[2].layer, 7);
    EXPECT_EQ (panel.layerButtons[2].currentPick(), Pick{}) << "the reverb handle keeps its own choice";
    EXPECT_EQ (panel.layerButtons[3].pickKey, "mix");
    EXPECT_EQ (panel.layerButtons[4].layer, 11);

    auto& mix = panel.layerButtons[3];
    mix.dragOut = sys.hooks();
    sys.accept = false;
    mix.startExternalDrag (juce::StringArray (LayerBounce::exportsFolder().getChildFile ("Tavine_Mix_1.wav").getFullPathName()));
    EXPECT_TRUE (panel.notice.contains (LayerBounce::exportsFolder().getFullPathName())) << panel.notice;
}

// Through the real bounce: a drag of the lead handle before anything is rendered waits, and the
// fake drag sink receives the bounced file under the bounce's own name.
TEST_F (LayerButtonTest, TheBouncedLayerReachesTheDragSink)
{
    VoixProcessor owner;
    owner.setRateAndBufferSizeDetails (48000.0, 512);
    owner.prepareToPlay (48000.0, 512);
    owner.tree()->getParameter ("eq_on")->setValueNotifyingHost (0.0f);
    auto& tuner = *owner.takeTuner();
    ASSERT_TRUE (tuner.buildTake (trobe::testsig::sungPhrase (48000.0).audio, 48000));
    auto* realBounce = owner.layerBounce();
    ASSERT_NE (realBounce, nullptr);

    LayerButton b (owner, 2);
    b.setSize (24, 34);
    b.dragOut = sys.hooks();
    b.setLayer (0);
    b.setPickKey ("m3", -1);
    ASSERT_NE (b.currentBounce(), nullptr) << "the processor's own bounce";
    b.timerCallback();

    press (b);
    dragBy (b, 6.0f);
    ASSERT_TRUE (b.waitingDrag);
    // The worker renders; this thread is the message thread the bounce posts to.
    for (int i = 0; i < 6000 && sys.received.empty(); ++i)
    {
        realBounce->serviceMessageThread();
        b.timerCallback();
        if (sys.received.empty()) juce::Thread::sleep (10);
    }
    ASSERT_EQ (sys.received.size(), 1u) << realBounce->messageOf (0);
    ASSERT_EQ (sys.received[0].size(), 1);
    const juce::File file (sys.received[0][0]);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), LayerBounce::exportsFolder());
    const auto prefix = LayerBounce::namePrefix (VoixProcessor::textBeforeDot (owner.linkName()));
    EXPECT_TRUE (file.getFileName().startsWith (prefix + "Lead_")) << file.getFileName();
    EXPECT_TRUE (file.hasFileExtension ("wav"));
}
} // namespace layer_button_test
