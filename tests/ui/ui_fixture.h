#pragma once

#include "tests/foundation/temp_data_dir.h"
#include "ui/palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trobe::test
{
// The kit as both processors run it (style flag on), theme 0, settings in a fresh folder.
class UiTest : public TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        ui::suiteLook = true;
        ui::applyTheme (0);
    }

    void TearDown() override
    {
        ui::applyTheme (0);
        TempDataDir::TearDown();
    }
};

// Largest channel difference between two colours.
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

// Pixels of `image` inside `area` that differ from `background`.
inline int inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 24)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), background) > tolerance)
                ++count;
    return count;
}

// Smallest rectangle holding every pixel that differs from `background`.
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background, int tolerance = 24)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (channelDistance (image.getPixelAt (x, y), background) > tolerance)
            {
                x0 = std::min (x0, x);
                y0 = std::min (y0, y);
                x1 = std::max (x1, x);
                y1 = std::max (y1, y);
            }
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}
} // namespace trobe::test
