/*
 * Draws icons in white on transparent images, then judges them by the bounds of the inked pixels
 * or by comparing two images. drawIcon reports whether it knew the name and leaves the image blank
 * if not; drawModuleIcon also accepts older names and still draws something for an unknown one.
 */
#include "tests/support/image_compare.h"
#include "tests/ui/ui_fixture.h"
#include "ui/icons.h"

#include <gtest/gtest.h>

using namespace trobe::ui;
using trobe::test::inkBounds;

namespace
{
// The image starts cleared, so whatever ink is found later came from the icon. The result of
// drawIcon is dropped here; tests that need it call drawIcon themselves.
juce::Image drawn (const juce::String& name, juce::Rectangle<float> area, int w, int h, bool module = false)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    if (module)
        drawModuleIcon (g, name, area, juce::Colours::white);
    else
        drawIcon (g, name, area, juce::Colours::white);
    return image;
}

using trobe::test::samePixels;
} // namespace

TEST (Icons, EveryNameDrawsInsideItsSquare)
{
    // Adding or removing an icon means changing this count; the loop below picks up a new name by
    // itself.
    EXPECT_EQ (iconNames().size(), 69);
    for (const auto& name : iconNames())
    {
        SCOPED_TRACE (name.toStdString());
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (image);
        EXPECT_TRUE (drawIcon (g, name, { 8.0f, 8.0f, 48.0f, 48.0f }, juce::Colours::white));
        // The icon's area spans 8 to 56 and the allowed square 4 to 60, which leaves 4 px of slack
        // on each side.
        const auto ink = inkBounds (image, juce::Colours::transparentBlack);
        ASSERT_FALSE (ink.isEmpty());
        // line art on the 24-unit grid: stroke ends may reach a little past the grid (2 px at u = 2)
        EXPECT_TRUE (juce::Rectangle<int> (4, 4, 56, 56).contains (ink)) << ink.toString();
        EXPECT_GT (ink.getWidth() * ink.getHeight(), 48); // more than a speck
    }
}

TEST (Icons, AWideAreaDrawsASquareIconInItsCentre)
{
    const auto image = drawn ("x", { 0.0f, 0.0f, 300.0f, 24.0f }, 300, 24);
    const auto ink = inkBounds (image, juce::Colours::transparentBlack);
    // The square's side is the shorter one, 24 px, so one grid unit is one pixel and the centre
    // falls at 300 / 2 = 150.
    EXPECT_NEAR (ink.getCentreX(), 150, 1);
    EXPECT_LE (ink.getWidth(), 16); // 12 grid units plus the stroke, not stretched
    EXPECT_NEAR (ink.getWidth(), ink.getHeight(), 1);
}

TEST (Icons, NamesAreCaseSensitiveAndUnknownOnesDrawNothing)
{
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    EXPECT_FALSE (drawIcon (g, "Mic", { 0.0f, 0.0f, 48.0f, 48.0f }, juce::Colours::white));
    EXPECT_TRUE (inkBounds (image, juce::Colours::transparentBlack).isEmpty());

    // Given the same unknown name, the module variant draws a small centred mark.
    const auto dot = inkBounds (drawn ("Mic", { 0.0f, 0.0f, 40.0f, 40.0f }, 40, 40, true), juce::Colours::transparentBlack);
    EXPECT_NEAR (dot.getWidth(), 12, 1); // 0.3 x 40
    EXPECT_NEAR (dot.getCentreX(), 20, 1);
    EXPECT_NEAR (dot.getCentreY(), 20, 1);
}

TEST (Icons, OlderModuleNamesMapOntoTheSet)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 48.0f, 48.0f);
    const struct
    {
        const char* older;
        const char* current;
    } cases[] { { "space", "planet" }, { "output", "speaker" }, { "mix", "mixknob" }, { "air", "wind" }, { "breath", "wind" } };
    // The older name goes through drawModuleIcon and the current one through drawIcon, so equal
    // pixels show that the module variant does the mapping.
    for (const auto& c : cases)
        EXPECT_TRUE (samePixels (drawn (c.older, area, 48, 48, true), drawn (c.current, area, 48, 48))) << c.older;
    // Also shows that the comparison can tell two icons apart, without which the loop above would
    // prove nothing.
    EXPECT_FALSE (samePixels (drawn ("output", area, 48, 48, true), drawn ("volume", area, 48, 48))); // one wave only
}
