/*
 * Checks the bundled faces and the sizes they are used at. Slots are compared by typeface pointer
 * and family name, while ink counts from a small off-screen drawing prove that glyphs really
 * appear, including ones a face lacks. The last test follows the lifetime of the shared faces,
 * which hangs on the number of look-and-feel objects alive.
 */
#include "tests/ui/ui_fixture.h"
#include "ui/fonts.h"
#include "ui/look_and_feel.h"

#include <gtest/gtest.h>

#include <memory>

using namespace trobe::ui;

namespace
{
using FontsTest = trobe::test::UiTest;

// Ink of `text` drawn alone in `font`.
int inkOf (const juce::Font& font, const juce::String& text)
{
    // The image starts transparent, so whatever is counted at the end comes from the text alone.
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    juce::Graphics g (image);
    g.setFont (font);
    g.setColour (juce::Colours::white);
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return trobe::test::inkIn (image, image.getBounds(), juce::Colours::transparentBlack, 60);
}
} // namespace

TEST_F (FontsTest, SuiteSizeGrowsSmallTextByUpToThreePixels)
{
    const struct
    {
        // The sizes follow two lines that meet at 11.857: below it 3 px are added, and from there
        // to 19 the result is 19 - 0.58 * (19 - in). For 15 that is 19 - 2.32 = 16.68. From 19 on
        // the size stays as it is.
        float in, out;
    } cases[] { { 10, 13 },     { 11, 14 },     { 12, 14.94f }, { 13, 15.52f }, { 15, 16.68f }, { 16.5f, 17.55f },
                { 17, 17.84f }, { 18, 18.42f }, { 19, 19 },     { 32, 32 },     { 11.857f, 14.857f } };
    for (const auto& c : cases)
        EXPECT_NEAR (Fonts::suiteSize (c.in), c.out, 0.005f) << c.in;
}

TEST_F (FontsTest, EachSlotHoldsItsFace)
{
    const struct
    {
        Fonts::Slot slot;
        const char* family;
    } cases[] {
        { Fonts::brandFace, "Cinzel" },    { Fonts::displayFace, "Doto" },        { Fonts::boldFace, "Nunito" },
        { Fonts::regularFace, "Nunito" },  { Fonts::narrowBoldFace, "Inter" },    { Fonts::narrowRegularFace, "Inter" },
    };
    for (const auto& c : cases)
    {
        auto face = Fonts::shared().face (c.slot);
        // Stops the test here on a missing face, as the next line dereferences it.
        ASSERT_NE (face, nullptr) << c.family;
        EXPECT_TRUE (face->getName().startsWith (c.family)) << face->getName();
        EXPECT_GT (inkOf (Fonts::make (c.slot, 24.0f, "Segoe UI"), "Kavro 42"), 100) << c.family;
    }
    // 800 and 600 of one family are different files
    EXPECT_NE (Fonts::shared().face (Fonts::boldFace)->getStyle(), Fonts::shared().face (Fonts::regularFace)->getStyle());
}

TEST_F (FontsTest, AccessorsPickSlotAndHeight)
{
    const auto bold = Fonts::bold (17.0f);
    EXPECT_EQ (bold.getTypefacePtr(), Fonts::shared().face (Fonts::boldFace));
    // 17 is below 19 and grows to 17.84, while the 21 asked for further down is past the growing
    // range and must come back unchanged.
    EXPECT_NEAR (bold.getHeight(), 17.84f, 0.001f);
    const auto regular = Fonts::regular (21.0f);
    EXPECT_EQ (regular.getTypefacePtr(), Fonts::shared().face (Fonts::regularFace));
    EXPECT_NEAR (regular.getHeight(), 21.0f, 0.001f);
    EXPECT_EQ (Fonts::brand (30.0f).getTypefacePtr(), Fonts::shared().face (Fonts::brandFace));
    EXPECT_NEAR (Fonts::display (12.0f).getHeight(), 12.0f, 0.001f); // display text at the exact height
}

TEST_F (FontsTest, SymbolsAFaceLacksAreDrawnFromTheFallback)
{
    const auto arrow = juce::String::fromUTF8 ("\xe2\x86\x92"); // →, not in the faces' Latin set
    EXPECT_FALSE (Fonts::covers (Fonts::regularFace, arrow));
    // These are é, œ, the middle dot and the minus sign, which the face must hold itself, without
    // the fallback.
    EXPECT_TRUE (Fonts::covers (Fonts::regularFace, juce::String::fromUTF8 ("\xc3\xa9\xc5\x93\xc2\xb7\xe2\x88\x92")));
    for (auto slot : { Fonts::regularFace, Fonts::boldFace, Fonts::brandFace, Fonts::displayFace })
    {
        SCOPED_TRACE ((int) slot);
        const auto font = Fonts::make (slot, 24.0f, "Segoe UI");
        EXPECT_GT (inkOf (font, arrow), 20);
        // Ink alone is not enough: the measured width must count the fallback glyph too, or
        // layouts would give it no room.
        EXPECT_GT (font.getStringWidthFloat (arrow), 5.0f);
        EXPECT_GT (inkOf (font, juce::String::fromUTF8 ("\xc5\xb8")), 20); // Ÿ from upper-casing ÿ
    }
}

TEST_F (FontsTest, TheLastLookAndFeelFreesTheSharedFaces)
{
    {
        // The bare call to shared() makes sure the faces exist while the first look is alive. The
        // second look is created before the first one goes, so the count never drops to zero in
        // between.
        auto first = std::make_unique<LookAndFeel>();
        Fonts::shared();
        auto second = std::make_unique<LookAndFeel>();
        first = nullptr;
        EXPECT_TRUE (Fonts::sharedExists()); // one editor still open
        second = nullptr;
        EXPECT_FALSE (Fonts::sharedExists());
    }
    LookAndFeel third;
    EXPECT_NE (Fonts::shared().face (Fonts::boldFace), nullptr); // built again on use
}
