#include "tests/ui/ui_fixture.h"
#include "ui/paint_cache.h"
#include "ui/painters.h"
#include "ui/plates.h"

#include <gtest/gtest.h>

using namespace trobe::ui;
using trobe::test::channelDistance;

namespace
{
using PaintCacheTest = trobe::test::UiTest;

// A frame painted at `zoom`, with the context's colour left semi-transparent as a painter may leave it.
juce::Image frame (float zoom, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (300 * zoom), juce::roundToInt (200 * zoom), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (zoom));
    g.setColour (juce::Colours::red.withAlpha (0.3f));
    paint (g);
    return image;
}

// Largest channel difference over a grid of points, and how many points differ by more than `tolerance`.
std::pair<int, int> compare (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int worst = 0, off = 0;
    for (int y = 0; y < a.getHeight(); y += 3)
        for (int x = 0; x < a.getWidth(); x += 3)
        {
            const auto d = channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));
            worst = std::max (worst, d);
            off += d > tolerance ? 1 : 0;
        }
    return { worst, off };
}
} // namespace

TEST_F (PaintCacheTest, ACachedDrawingLooksLikeTheDirectOneAndIsReused)
{
    for (int theme : { 0, 4 })
        for (float zoom : { 1.0f, 1.8f })
        {
            SCOPED_TRACE (testing::Message() << "theme " << theme << " zoom " << zoom);
            applyTheme (theme);
            clearPaintCache();
            const juce::Rectangle<float> area (20.5f, 30.0f, 250.0f, 140.0f);
            auto draw = [&] (juce::Graphics& g)
            { paintMetalPlate (g, area, 8.0f, palette (Colour::plateTop), palette (Colour::plateBottom), 1.0f); };
            const PaintKey key { 99, { 1.0 } };

            const auto direct = frame (zoom, draw);
            const auto builds = paintCacheBuilds();
            const auto first = frame (zoom, [&] (juce::Graphics& g) { paintCached (g, area, key, draw); });
            const auto second = frame (zoom, [&] (juce::Graphics& g) { paintCached (g, area, key, draw); });
            EXPECT_EQ (paintCacheBuilds(), builds + 1); // drawn once, then copied

            // same pixels but for the rounded edge, which may move by part of a pixel
            const auto [worst, off] = compare (direct, second, 8);
            EXPECT_LT (off, 40) << "worst " << worst;
            EXPECT_EQ (compare (first, second, 0).second, 0);
        }
}

TEST_F (PaintCacheTest, AnotherThemeOrScaleIsDrawnAnew)
{
    clearPaintCache();
    const juce::Rectangle<float> area (0.0f, 0.0f, 300.0f, 200.0f);
    auto backdrop = [] (juce::Graphics& g) { paintPanelBackdrop (g, 300, 200); };
    const auto base = frame (1.0f, backdrop);
    const auto builds = paintCacheBuilds();
    frame (1.0f, backdrop);
    EXPECT_EQ (paintCacheBuilds(), builds);
    frame (1.8f, backdrop);
    EXPECT_EQ (paintCacheBuilds(), builds + 1);

    applyTheme (1);
    const auto phosphor = frame (1.0f, backdrop);
    EXPECT_EQ (paintCacheBuilds(), builds + 2);
    EXPECT_GT (channelDistance (base.getPixelAt (150, 150), phosphor.getPixelAt (150, 150)), 5);
    EXPECT_EQ (phosphor.getPixelAt (150, 150).getAlpha(), 255); // drawn at full opacity whatever the colour was
}
