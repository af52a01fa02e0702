/*
 * Checks SimpleView against a live processor: its knobs and power buttons follow the parameter
 * tree and write back to it, and its layout, painting and texts are read from the view directly.
 * Changes go in through setPlain or a button, and the result is checked straight afterwards
 * without running a message loop, so updates have to arrive within the same call. The look and
 * theme are set in SetUp, before a test builds its view.
 */
#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/controls/simple_view.h"

namespace simple_view_test
{
namespace
{
class SimpleViewTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
    }
    void setPlain (const char* id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    // The colour under the middle of column i's knob (children left out).
    juce::Colour patchColour (SimpleView& v, int i)
    {
        // Calls paint directly instead of taking a snapshot of the component, because a snapshot
        // would also draw the knobs over the spot being sampled.
        juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true);
        {
            // The inner scope ends the Graphics object, and with it the drawing, before the pixel
            // is read.
            juce::Graphics g (image);
            v.paint (g);
        }
        const auto k = v.knobs[(size_t)i]->getBounds();
        return image.getPixelAt (k.getX() + 6, k.getCentreY());
    }
    VoixProcessor proc;
};
} // namespace

// Four knobs on their parameters, power buttons on three of them, all in step with the tree.
TEST_F (SimpleViewTest, ControlsFollowTheirParameters)
{
    SimpleView v (proc);
    const char* knobs[4]{"tune", "air", "rev_mix", "dly_mix"};
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE (v.knobs[(size_t)i]->parameter(), nullptr);
        EXPECT_EQ (v.knobs[(size_t)i]->parameter()->getParameterID(), knobs[i]);
    }
    // The array keeps an empty slot for this column so that indices match the knobs; code that
    // walks powerButtons has to allow for null.
    EXPECT_EQ (v.powerButtons[1], nullptr) << "Presence has no power button";
    setPlain ("rev_on", 0.0f);
    EXPECT_FALSE (v.powerButtons[2]->getToggleState());
    // The synchronous notification makes the button write its parameter before the next line reads
    // it.
    v.powerButtons[2]->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (proc.paramValue ("rev_on"), 1.0f);

    int asked = 0;
    v.onFullChain = [&asked] { ++asked; };
    v.fullChainButton.onClick();
    EXPECT_EQ (asked, 1);
}

// The layout at the design size and at the edges where areas collapse.
TEST_F (SimpleViewTest, LayoutAndItsEdges)
{
    SimpleView v (proc);
    v.setSize (952, 550);
    // The margins are (952 - 908) / 2 = 22 and (550 - 518) / 2 = 16; the 36 px button is centred
    // in the 44 px header, so y = 16 + 4 = 20.
    EXPECT_EQ (v.fullChainButton.getBounds(), juce::Rectangle<int> (22, 20, 190, 36));
    // content 908 x 518: header 44, footer 44, block 300 centred in the 430 between
    const auto colW = 908 / 4;
    // colW is 227, so the knob's x is 32 + 17 / 2 = 40 in whole pixels. Its y is 125, where 65 is
    // half of the 130 px left over by the block.
    EXPECT_EQ (v.knobs[0]->getBounds(), juce::Rectangle<int> (22 + 10 + (colW - 20 - 190) / 2, 16 + 44 + 65, 190, 254));
    EXPECT_EQ (v.powerButtons[3]->getBounds(), juce::Rectangle<int> (22 + 3 * colW + 10 + (colW - 20 - 44) / 2, 125 + 254 + 5, 44, 36));

    // A height of 120 less margins of 32 leaves 88, which header and footer use up, so the knobs
    // get no height, and not a negative one.
    v.setSize (600, 120);
    for (auto& k : v.knobs)
        EXPECT_EQ (k->getHeight(), 0);
    v.setSize (150, 300);
    EXPECT_EQ (v.fullChainButton.getWidth(), 190) << "the button keeps its size on a narrow view";
}

// A switched-off module's knob sits on a patch; Presence never gets one.
TEST_F (SimpleViewTest, SwitchedOffModulesGetAPatch)
{
    SimpleView v (proc);
    v.setSize (952, 550);
    // All three modules start switched on, so both reference colours are taken without a patch.
    for (const auto* id : {"tune_on", "rev_on", "dly_on"})
        setPlain (id, 1.0f);
    const auto on = patchColour (v, 2);
    const auto presence = patchColour (v, 1);
    setPlain ("rev_on", 0.0f);
    // The image is painted afresh on each call, so the parameter's new state has to show in the
    // very next paint.
    EXPECT_NE (patchColour (v, 2), on);
    setPlain ("rev_on", 1.0f);
    EXPECT_EQ (patchColour (v, 2), on);
    for (const auto* id : {"tune_on", "rev_on", "dly_on"})
        setPlain (id, 0.0f);
    EXPECT_EQ (patchColour (v, 1), presence) << "no patch under Presence";
}

// One call switches every text of the view.
TEST_F (SimpleViewTest, LanguageSwitchesEveryText)
{
    SimpleView v (proc);
    v.setSize (952, 550);
    v.setLanguage (true);
    // fromUTF8 is needed because the text is not plain ASCII, which is what String's ordinary char
    // constructor expects.
    EXPECT_EQ (v.fullChainButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x80\xb9  Toute la chaîne"));
    EXPECT_EQ (v.powerButtons[0]->getTooltip(), juce::String::fromUTF8 ("Allume ou éteint ce module."));
    EXPECT_TRUE (v.knobs[2]->caption().containsIgnoreCase (juce::String::fromUTF8 ("Réverbe"))) << v.knobs[2]->caption();
    // Switching back shows that the English texts are set again and not only present at
    // construction.
    v.setLanguage (false);
    EXPECT_EQ (v.fullChainButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x80\xb9  Full chain"));
    EXPECT_EQ (v.fullChainButton.getTooltip(), "Back to the full view: every module and all its controls.");
    EXPECT_TRUE (v.knobs[3]->caption().containsIgnoreCase ("Echo")) << v.knobs[3]->caption();
}
} // namespace simple_view_test
