/*
 * Checks a JUCE look-and-feel: the colours it writes for each theme, the sizes and places it
 * computes for buttons, tooltips, alerts, fonts and combo boxes, and a few drawings read back
 * pixel by pixel. Colours are copied in at construction and again by applyColours(), so an
 * existing object needs that call after a theme change. Components pass options through properties
 * such as "small", "preset" and "fontH", which the overrides look up. Where behaviour is left to
 * JUCE, the tests compare with a stock look-and-feel instead of fixed numbers.
 */
#include "tests/ui/ui_fixture.h"
#include "ui/fonts.h"
#include "ui/look_and_feel.h"

#include <gtest/gtest.h>

using namespace trobe::ui;

namespace
{
using LookAndFeelTest = trobe::test::UiTest;
} // namespace

TEST_F (LookAndFeelTest, WritesThePaletteIntoTheFrameworksColours)
{
    for (int theme = 0; theme < themeCount; ++theme)
    {
        SCOPED_TRACE (theme);
        applyTheme (theme);
        LookAndFeel look;
        EXPECT_EQ (look.findColour (juce::ComboBox::arrowColourId), accentColour());
        EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), palette (Colour::accentDim));
        EXPECT_EQ (look.findColour (juce::TextButton::textColourOnId), palette (Colour::inkOnAccent));
        EXPECT_EQ (look.findColour (juce::AlertWindow::backgroundColourId), palette (Colour::windowBackground));
        // 0x59 is 89 of 255, about 35 % opaque. The cast selects the integer overload of
        // withAlpha; the float one expects 0 to 1.
        EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId), accentColour().withAlpha ((juce::uint8) 0x59));
        EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId), accentColour());
    }
}

TEST_F (LookAndFeelTest, AThemeChangeReachesTheColoursThroughApplyColours)
{
    LookAndFeel look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xFFF4F1EA));
    applyTheme (2);
    // applyTheme changes the shared palette but not the colours already stored in this object;
    // this call copies them over, and the box then finds them through its look-and-feel.
    look.applyColours();
    EXPECT_EQ (box.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xFFE0362B));
    EXPECT_NE (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xFFF4F1EA));
    box.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ButtonPlateGeometry)
{
    // The plate is the button less 1 px on each side. A height of 30 leaves 28, and 0.28 x 28 =
    // 7.84 for the corner; a height of 60 leaves 58, which would give 16.24 and is held at 8. A
    // lamp needs all three: the button on, some text, and at least 72 px of width.
    const struct
    {
        const char* name;
        int w, h;
        bool on, emptyText;
        float corner;
        bool lamp;
    } cases[] {
        { "on and 71 px wide: no lamp", 71, 30, true, false, 7.84f, false },
        { "on and 72 px wide: a lamp", 72, 30, true, false, 7.84f, true },
        { "off: never a lamp", 120, 30, false, false, 7.84f, false },
        { "an empty text button: never a lamp", 120, 30, true, true, 7.84f, false },
        { "tall: corner capped at 8", 120, 60, true, false, 8.0f, true },
        { "smaller than 2 px: zero plate", 1, 1, true, false, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = buttonPlate (c.w, c.h, c.on, c.emptyText);
        EXPECT_NEAR (p.corner, c.corner, 1e-4f);
        EXPECT_EQ (p.lamp, c.lamp);
        EXPECT_EQ (p.plate, juce::Rectangle<float> (1.0f, 1.0f, std::max (c.w - 2.0f, 0.0f), std::max (c.h - 2.0f, 0.0f)));
    }
}

TEST_F (LookAndFeelTest, TooltipsOpenAwayFromTheEdgeAndStayInside)
{
    LookAndFeel look;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    // With the pointer in the left part the tip opens to its right, at 200 + 20 and 100 + 22. Near
    // the right side it flips, and its right edge stops 14 px short of the pointer.
    const auto left = look.getTooltipBounds ("Short tip", { 200, 100 }, parent);
    EXPECT_EQ (left.getX(), 220);
    EXPECT_EQ (left.getY(), 122);
    const auto right = look.getTooltipBounds ("Short tip", { 800, 100 }, parent);
    EXPECT_EQ (right.getRight(), 800 - 14);
    EXPECT_EQ (right.getWidth(), left.getWidth());

    // With the pointer in the last pixel, the tip must still be moved back to keep a 4 px margin
    // all round.
    const auto corner = look.getTooltipBounds ("Short tip", { 999, 799 }, parent);
    EXPECT_TRUE (parent.reduced (4).contains (corner));

    juce::String longText;
    for (int i = 0; i < 80; ++i)
        longText << "words that wrap ";
    const auto tiny = look.getTooltipBounds (longText, { 10, 10 }, { 0, 0, 200, 100 });
    EXPECT_EQ (tiny, juce::Rectangle<int> (4, 4, 192, 92)); // cut to the parent less 8 px
}

TEST_F (LookAndFeelTest, AlertEyeAndTextPlace)
{
    // With an icon the eye sits on the left and the text starts at 81 to make room. Without one it
    // has half the radius and moves to x = 464, 36 px from the right of a 500 px window, and the
    // text may start at 1.
    const auto withIcon = LookAndFeel::alertEye (500, true);
    EXPECT_EQ (withIcon.radius, 30.0f);
    EXPECT_EQ (withIcon.x, 44.0f);
    EXPECT_EQ (withIcon.textLeft, 81);
    const auto without = LookAndFeel::alertEye (500, false);
    EXPECT_EQ (without.radius, 15.0f);
    EXPECT_EQ (without.x, 464.0f);
    EXPECT_EQ (without.y, 28.0f);
    EXPECT_EQ (without.textLeft, 1);
}

TEST_F (LookAndFeelTest, FontsOfTheOverrides)
{
    LookAndFeel look;
    juce::ComboBox box;
    EXPECT_NEAR (look.getComboBoxFont (box).getHeight(), 17.84f, 1e-3f);
    // The property is looked up on each call, so the same box changes its font without being
    // rebuilt.
    box.getProperties().set ("small", true);
    EXPECT_NEAR (look.getComboBoxFont (box).getHeight(), 16.68f, 1e-3f);
    EXPECT_NEAR (look.getAlertWindowTitleFont().getHeight(), 21.0f, 1e-3f);
    EXPECT_NEAR (look.getPopupMenuFont().getHeight(), look.getAlertWindowMessageFont().getHeight(), 1e-6f);
    EXPECT_EQ (look.getAlertWindowButtonHeight(), 40);

    juce::TextButton plain ("Go"), sized ("Go");
    // A "fontH" property replaces the size that would otherwise follow from the button's height:
    // 12 here, where a plain button of the same height gets 15.
    sized.getProperties().set ("fontH", 12.0);
    EXPECT_NEAR (look.getTextButtonFont (plain, 40).getHeight(), Fonts::suiteSize (15.0f), 1e-3f);
    EXPECT_NEAR (look.getTextButtonFont (plain, 20).getHeight(), Fonts::suiteSize (10.0f), 1e-3f);
    EXPECT_NEAR (look.getTextButtonFont (sized, 40).getHeight(), Fonts::suiteSize (12.0f), 1e-3f);
}

TEST_F (LookAndFeelTest, LongPresetListsOpenAsAGrid)
{
    LookAndFeel look;
    juce::ComboBox box;
    juce::Label label;
    box.getProperties().set ("preset", true);
    // Thirteen entries is the longest preset list that still opens as JUCE would show it; the
    // fourteenth switches to the grid.
    for (int i = 1; i <= 13; ++i)
        box.addItem ("Preset " + juce::String (i), i);
    // Asking the stock class for its column count keeps the test independent of the number JUCE
    // uses.
    juce::LookAndFeel_V2 framework;
    const auto single = framework.getOptionsForComboBoxPopupMenu (box, label).getMaximumNumColumns();
    EXPECT_EQ (look.getOptionsForComboBoxPopupMenu (box, label).getMaximumNumColumns(), single);
    box.addItem ("Preset 14", 14);
    const auto grid = look.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (grid.getMaximumNumColumns(), 3);
    EXPECT_EQ (grid.getStandardItemHeight(), 24);
    // The list still has 14 entries, so this shows that length alone does not bring the grid.
    box.getProperties().set ("preset", false);
    EXPECT_EQ (look.getOptionsForComboBoxPopupMenu (box, label).getMaximumNumColumns(), single);
}

TEST_F (LookAndFeelTest, PointingHandOverButtonsAndComboBoxes)
{
    LookAndFeel look;
    juce::TextButton button;
    // The button asks for another cursor itself, so getting the hand shows that the
    // look-and-feel's choice wins.
    button.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    juce::ComboBox box;
    juce::Label label;
    EXPECT_EQ (look.getMouseCursorFor (button), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (look.getMouseCursorFor (box), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_NE (look.getMouseCursorFor (label), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (LookAndFeelTest, OtherSliderStylesAreTheFrameworks)
{
    LookAndFeel ours;
    juce::LookAndFeel_V4 theirs;
    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setBounds (0, 0, 30, 120);
    vertical.setValue (3.0);
    // The slider has no look-and-feel of its own, so colours it looks up come from the same
    // default in both runs. Any difference must then come from the drawing method.
    auto draw = [&] (juce::LookAndFeel_V4& look)
    {
        juce::Image image (juce::Image::ARGB, 30, 120, true);
        juce::Graphics g (image);
        look.drawLinearSlider (g, 0, 0, 30, 120, 60.0f, 0.0f, 120.0f, juce::Slider::LinearVertical, vertical);
        return image;
    };
    const auto a = draw (ours), b = draw (theirs);
    // Samples every third pixel both ways, 400 points in all, and stops at the first mismatch.
    for (int y = 0; y < 120; y += 3)
        for (int x = 0; x < 30; x += 3)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << "," << y;
}

TEST_F (LookAndFeelTest, ComboBoxTextSitsBetweenTheEdgeAndTheChevron)
{
    LookAndFeel look;
    juce::ComboBox box;
    box.setSize (200, 30);
    juce::Label label;
    // Starts off as something other than centred, so the check below shows that the call changes
    // it.
    label.setJustificationType (juce::Justification::centredLeft);
    look.positionComboBoxText (box, label);
    // Text starts 8 px in and ends at 178, leaving 22 px on the right for the chevron.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 0, 170, 30));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
    EXPECT_NEAR (label.getFont().getHeight(), 17.84f, 1e-3f);
}

TEST_F (LookAndFeelTest, TooltipTextIsDrawnInsideItsBox)
{
    LookAndFeel look;
    const juce::String tip ("Click to type a value");
    const auto box = look.getTooltipBounds (tip, { 100, 100 }, { 0, 0, 800, 600 });
    juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    {
        // The inner scope ends the Graphics object, and with it the drawing, before pixels are
        // read.
        juce::Graphics g (image);
        look.drawTooltip (g, tip, box.getWidth(), box.getHeight());
    }
    // Sampled at x = 6, left of the text area that starts at 15, so it is plain background.
    const auto fill = image.getPixelAt (6, box.getHeight() / 2);
    // ARGB images store premultiplied colour, so a slightly transparent fill can come back off by
    // a rounding step; hence the tolerance of 2.
    EXPECT_LE (trobe::test::channelDistance (fill, themed (0xf5121315)), 2);
    EXPECT_GT (trobe::test::inkIn (image, { 15, 11, box.getWidth() - 30, box.getHeight() - 22 }, fill, 60), 40);
    EXPECT_EQ (trobe::test::inkIn (image, { 0, 0, 3, 3 }, juce::Colours::transparentBlack, 60), 0); // rounded corner
}
