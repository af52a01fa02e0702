/*
 * Draws the title block into an off-screen image and counts the pixels it leaves, row band by row
 * band, to see which line the fade removes and how far the ink reaches. The second test asks for
 * the readout font with the suite look on and then off, and compares face and height.
 */
#include "tests/ui/ui_fixture.h"
#include "ui/brand_title.h"
#include "ui/fonts.h"
#include "ui/painters.h"

#include <gtest/gtest.h>

using namespace trobe::ui;
using trobe::test::inkBounds;
using trobe::test::inkIn;

namespace
{
using BrandTitleTest = trobe::test::UiTest;

// The area is passed by reference because painting rewrites it to the block's bounds, so callers
// pass a fresh rectangle each time.
juce::Image title (float fade, juce::Rectangle<float>& area)
{
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    juce::Graphics g (image);
    paintBrandTitle (g, area, "Key", fade);
    return image;
}
} // namespace

TEST_F (BrandTitleTest, TheFadeTakesOnlyTheProductWord)
{
    const auto clear = juce::Colours::transparentBlack;
    const juce::Rectangle<int> makerRows (0, 4, 400, 16), wordRows (0, 24, 400, 50);
    struct Case
    {
        float fade;
        bool word;
    };
    // The word is already gone at 0.995, just short of a full fade. Values out of range act like
    // the nearest end: 3 like 1, and -2 like 0.
    const Case cases[] { { 0.0f, true }, { 0.5f, true }, { 0.995f, false }, { 1.0f, false }, { 3.0f, false }, { -2.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fade);
        juce::Rectangle<float> area (24.0f, 0.0f, 300.0f, 64.0f);
        const auto image = title (c.fade, area);
        EXPECT_GT (inkIn (image, makerRows, clear), 100) << "the maker line always";
        EXPECT_EQ (inkIn (image, wordRows, clear) > 100, c.word);
        // The area becomes the block the lines need, drawn inside it.
        EXPECT_EQ (area, brandBlockBounds ({ 24.0f, 0.0f, 300.0f, 64.0f }, "Key"));
        const auto ink = inkBounds (image, clear);
        EXPECT_GE (ink.getX(), 23);
        EXPECT_LE (ink.getRight(), (int) std::ceil (area.getRight()) + 1);
    }
}

TEST_F (BrandTitleTest, ReadoutFaceOfTheSuiteLook)
{
    const auto big = Fonts::suiteDisplay (40.0f);
    EXPECT_EQ (big.getTypefacePtr(), Fonts::shared().face (Fonts::boldFace));
    EXPECT_NEAR (big.getHeight(), 40.0f, 0.001f);
    EXPECT_NEAR (Fonts::suiteDisplay (12.0f).getHeight(), 14.94f, 0.001f);

    // The flag counts while the font is made, so it is set back before the checks.
    suiteLook = false;
    const auto legacy = Fonts::suiteDisplay (12.0f);
    suiteLook = true;
    EXPECT_EQ (legacy.getTypefacePtr(), Fonts::shared().face (Fonts::displayFace));
    EXPECT_NEAR (legacy.getHeight(), 12.0f, 0.001f);
}
