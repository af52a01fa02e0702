#include "tests/ui/ui_fixture.h"
#include "ui/fonts.h"
#include "ui/look_and_feel.h"
#include "ui/plates.h"
#include "ui/painters.h"

#include <gtest/gtest.h>

using namespace trobe::ui;
using trobe::test::inkBounds;
using trobe::test::inkIn;

namespace
{
using PaintersTest = trobe::test::UiTest;

juce::Image canvas (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}
} // namespace

TEST_F (PaintersTest, VoiceBarsTimeline)
{
    const float s = 100.0f, cx = 150.0f, cy = 150.0f;
    auto at = [&] (float t, const std::array<float, 15>* gains = nullptr)
    { return canvas (300, 300, [&] (juce::Graphics& g) { drawVoiceBars (g, cx, cy, s, t, std::nullopt, {}, gains); }); };
    const auto clear = juce::Colours::transparentBlack;

    EXPECT_TRUE (inkBounds (at (0.0f), clear, 2).isEmpty()); // every bar's alpha is 0 at the start

    const auto still = at (2.0f);
    // the pupil: radius 0.105 s in the eye's centre, white on nothing
    const auto pupil = inkBounds (still.getClippedImage ({ 130, 125, 40, 50 }), clear, 100); // inside the cut bars
    EXPECT_NEAR (pupil.getWidth(), 2.0f * 0.105f * s, 2.0f);
    EXPECT_NEAR (pupil.getCentreX() + 130, cx, 1.0f);
    // no ring pulse at t = 2: nothing between the pupil and the bars on the vertical through the centre
    EXPECT_EQ (inkIn (still, { 148, 163, 4, 8 }, clear, 20), 0);
    // during the pulse (t = 1.2) the ring is there
    EXPECT_GT (inkIn (at (1.2f), { 140, 100, 20, 30 }, clear, 20), 0);

    // the whole logo spans 0.92 s either side plus half a bar
    const auto all = inkBounds (still, clear, 20);
    EXPECT_NEAR (all.getWidth(), 2.0f * 0.92f * s + 0.052f * s, 3.0f);

    // zero gains: every bar keeps its minimum half height of 0.03 s
    std::array<float, 15> zeros {};
    const auto flat = inkBounds (at (2.0f, &zeros), clear, 20);
    EXPECT_NEAR (flat.getHeight(), 2.0f * 0.105f * s, 2.0f); // only the pupil is taller than the bars
    const auto edgeBar = inkBounds (at (2.0f, &zeros).getClippedImage ({ 0, 0, 70, 300 }), clear, 20);
    EXPECT_NEAR (edgeBar.getHeight(), 2.0f * 0.03f * s + 0.052f * s, 2.0f);
}

TEST_F (PaintersTest, TheEyeCutsTheCentreBars)
{
    const auto image = canvas (300, 300, [] (juce::Graphics& g) { drawVoiceBars (g, 150.0f, 150.0f, 100.0f, 2.0f); });
    // the centre bar, between the pupil's edge and the eye's rim (radius 0.3 s), is open
    EXPECT_EQ (inkIn (image, { 147, 150 - 29, 6, 12 }, juce::Colours::transparentBlack, 20), 0);
    // and a bar far from the centre is whole across the middle line
    EXPECT_GT (inkIn (image, { 150 - 92, 148, 4, 4 }, juce::Colours::transparentBlack, 20), 0);
}

TEST_F (PaintersTest, ScreenBackdropOnlyInItsThemes)
{
    const struct
    {
        int theme;
        bool screen, area;
    } cases[] { { 0, false, false }, { 1, true, true }, { 2, false, false }, { 3, true, true }, { 4, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.theme);
        applyTheme (c.theme);
        const auto screen = canvas (80, 60, [] (juce::Graphics& g) { paintScreenBackdrop (g, { 0.0f, 0.0f, 80.0f, 60.0f }); });
        EXPECT_EQ (screen.getPixelAt (40, 50).getAlpha() == 255, c.screen);
        const auto area = canvas (80, 60, [] (juce::Graphics& g)
                                  { fillScreenArea (g, { 10.0f, 10.0f, 60.0f, 40.0f }, 6.0f, 80, 60, 1.0f); });
        EXPECT_EQ (area.getPixelAt (40, 30).getAlpha() > 200, c.area);
        EXPECT_EQ (area.getPixelAt (2, 2).getAlpha(), 0); // clipped to its rounded area
    }
}

TEST_F (PaintersTest, CardsReturnTheAreaBelowTheirHeader)
{
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    EXPECT_EQ (drawCard (g, { 10.0f, 20.0f, 150.0f, 100.0f }, {}), juce::Rectangle<float> (10.0f, 56.0f, 150.0f, 64.0f));
    EXPECT_EQ (drawCard (g, { 10.0f, 20.0f, 150.0f, 30.0f }, "Short"), juce::Rectangle<float> (10.0f, 56.0f, 150.0f, 0.0f));
}

TEST_F (PaintersTest, BrandBlockIsAsWideAsItsWiderLine)
{
    const juce::Rectangle<float> area (12.0f, 8.0f, 999.0f, 40.0f);
    const auto shortName = brandBlockBounds (area, "Key");
    const auto longName = brandBlockBounds (area, "Tavine Extraordinaire");
    EXPECT_EQ (shortName.getPosition(), area.getPosition());
    EXPECT_EQ (shortName.getHeight(), 40.0f);
    EXPECT_NEAR (shortName.getWidth(), spacedTextWidth (Fonts::bold (13.5f), "KAVRO RODURIVEZ", 3.4f), 0.01f);
    EXPECT_NEAR (longName.getWidth(), spacedTextWidth (Fonts::bold (32.0f), "TAVINE EXTRAORDINAIRE", 2.4f), 0.01f);
}

TEST_F (PaintersTest, SliderAtItsMinimumShowsNoValueBar)
{
    LookAndFeel look;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setBounds (0, 0, 200, 30);
    auto draw = [&] (float pos)
    {
        return canvas (200, 30, [&] (juce::Graphics& g)
                       { look.drawLinearSlider (g, 0, 0, 200, 30, pos, 6.0f, 194.0f, juce::Slider::LinearHorizontal, slider); });
    };
    auto accentPixels = [] (const juce::Image& image)
    {
        int n = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            n += trobe::test::channelDistance (image.getPixelAt (x, 15), accentColour()) < 10 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (accentPixels (draw (6.0f)), 0);
    EXPECT_GT (accentPixels (draw (100.0f)), 80);
}

TEST_F (PaintersTest, ButtonsBelowTwoPixelsDrawAZeroPlate)
{
    LookAndFeel look;
    for (auto size : { juce::Point<int> (1, 1), { 0, 0 }, { 2, 2 } })
    {
        SCOPED_TRACE (size.toString().toStdString());
        juce::TextButton b ("x");
        b.setSize (size.x, size.y);
        b.setToggleState (true, juce::dontSendNotification);
        const auto image = canvas (8, 40, [&] (juce::Graphics& g)
                                   {
                                       look.drawButtonBackground (g, b, {}, true, false);
                                       look.drawButtonText (g, b, true, false);
                                   });
        EXPECT_EQ (inkIn (image, image.getBounds(), juce::Colours::transparentBlack, 0), 0);
    }
}
