#include <gtest/gtest.h>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/layers/sil_button.h"

#include <vector>

namespace sil_button_test
{
namespace
{
juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::Point<float> down)
{
    const auto t = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &c,
            &c,
            t,
            down,
            t,
            1,
            at != down};
}

class SilButtonTest : public trobe::test::TempDataDir
{
protected:
    // A handle whose drags land in `received`, on a clock the test holds.
    std::unique_ptr<SilButton> handle (VoixProcessor& p, int kind)
    {
        auto b = std::make_unique<SilButton> (p, kind, 2);
        b->setSize (24, 34);
        b->dragOut.startDrag = [this] (const juce::StringArray& files, juce::Component&)
        {
            received.push_back (files);
            return true;
        };
        b->dragOut.nowMs = [this] { return clock; };
        return b;
    }
    void dragBy (SilButton& b, float dx) { b.mouseDrag (event (b, start + juce::Point<float> (dx, 0.0f), start)); }
    void setPlain (const char* id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    const juce::Point<float> start{12.0f, 17.0f};
    std::vector<juce::StringArray> received;
    double clock = 5000.0;
    VoixProcessor proc;
};
} // namespace

// "Tavine_" + the kind's word in the interface language + the local time, in the exports folder.
TEST_F (SilButtonTest, ExportNamesFollowTheKindAndLanguage)
{
    struct Case
    {
        int kind;
        bool french;
        const char* name;
    };
    const Case cases[]{
        {0, false, "Tavine_Breaths_20250131_142501.wav"},  {1, false, "Tavine_NoiseFloor_20250131_142501.wav"},
        {2, false, "Tavine_Clicks_20250131_142501.wav"},   {0, true, "Tavine_Respirations_20250131_142501.wav"},
        {1, true, "Tavine_BruitDeFond_20250131_142501.wav"}, {2, true, "Tavine_Clics_20250131_142501.wav"},
    };
    const juce::Time when (2025, 0, 31, 14, 25, 1, 0, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = SilButton::exportFile (c.kind, c.french, when);
        EXPECT_EQ (file.getFileName(), c.name);
        EXPECT_EQ (file.getParentDirectory(), data.getChildFile ("exports"));
    }
}

// Without a take the export fails: a red flash, no file, nothing dragged. Four pixels are no drag.
TEST_F (SilButtonTest, NoTakeFlashesRedAndDragsNothing)
{
    auto b = handle (proc, 0);
    dragBy (*b, 4.0f);
    EXPECT_EQ (b->failUntil, 0.0) << "four pixels start nothing";
    dragBy (*b, 5.0f);
    EXPECT_DOUBLE_EQ (b->failUntil, clock + 900.0);
    EXPECT_FALSE (b->dragging);
    EXPECT_TRUE (received.empty());
    EXPECT_TRUE (data.getChildFile ("exports").findChildFiles (juce::File::findFiles, false, "*.wav").isEmpty());
}

// With a rendered take the noise floor is written and dragged out under its name; in French the
// word is French and the folder the same.
TEST_F (SilButtonTest, TheRemovedNoiseFloorIsWrittenAndDragged)
{
    proc.setRateAndBufferSizeDetails (48000.0, 512);
    proc.prepareToPlay (48000.0, 512);
    auto& tuner = *proc.takeTuner();
    // A sung phrase over a quiet room: the noise floor has something to give.
    auto take = trobe::testsig::sungPhrase (48000.0).audio;
    juce::Random rng (7);
    for (auto& x : take)
        x += 0.001f * (rng.nextFloat() * 2.0f - 1.0f);
    ASSERT_TRUE (tuner.buildTake (std::move (take), 48000));
    for (int i = 0; i < 6000 && tuner.publishedRender() == nullptr; ++i)
        juce::Thread::sleep (10); // the tuner's worker renders the take
    ASSERT_NE (tuner.publishedRender(), nullptr);

    for (const auto french : {false, true})
    {
        SCOPED_TRACE (french ? "fr" : "en");
        received.clear();
        auto b = handle (proc, 1);
        b->setLanguage (french);
        dragBy (*b, 5.0f);
        EXPECT_EQ (b->failUntil, 0.0) << "the export worked";
        ASSERT_EQ (received.size(), 1u);
        const juce::File file (received[0][0]);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), data.getChildFile ("exports"));
        EXPECT_TRUE (file.getFileName().startsWith (french ? "Tavine_BruitDeFond_" : "Tavine_NoiseFloor_")) << file.getFileName();
        EXPECT_EQ (b->failUntil, 0.0);
    }
}

// Mute and solo switch on a still release; a release after moving changes nothing.
TEST_F (SilButtonTest, MuteAndSoloSwitchOnAStillRelease)
{
    struct Case
    {
        const char* name;
        int kind, mode;
        const char* param;
        float before;
        float move;
        float after;
    };
    const Case cases[]{
        {"solo the clicks", 2, 1, "solo", 0.0f, 0.0f, 9.0f},
        {"solo them again", 2, 1, "solo", 9.0f, 0.0f, 0.0f},
        {"moved release", 2, 1, "solo", 0.0f, 8.0f, 0.0f},
        {"solo moves from a layer", 0, 1, "solo", 2.0f, 0.0f, 7.0f},
        {"mute the noise floor", 1, 0, "bg_mute", 0.0f, 0.0f, 1.0f},
        {"unmute the breaths", 0, 0, "br_mute", 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SilButton b (proc, c.kind, c.mode);
        b.setSize (24, 24);
        setPlain (c.param, c.before);
        b.mouseUp (event (b, start + juce::Point<float> (c.move, 0.0f), start));
        EXPECT_EQ (proc.paramValue (c.param), c.after);
        EXPECT_EQ (b.isOn(), c.after > 0.0f);
    }
}

// A click on the handle opens the exports folder, as its tooltip says.
TEST_F (SilButtonTest, AClickOnTheHandleOpensTheExportsFolder)
{
    auto b = handle (proc, 2);
    juce::File opened;
    b->openFolder = [&opened] (const juce::File& f) { opened = f; };
    b->mouseUp (event (*b, start, start));
    EXPECT_EQ (opened, data.getChildFile ("exports"));
    EXPECT_TRUE (opened.isDirectory());
    EXPECT_TRUE (b->getTooltip().endsWith ("Click = open the exports folder.")) << b->getTooltip();
    b->setLanguage (true);
    EXPECT_TRUE (b->getTooltip().startsWith (juce::String::fromUTF8 ("Glisse-moi dans ton logiciel : un WAV des clics"))) << b->getTooltip();
}
} // namespace sil_button_test
