#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

namespace trobe::ui
{
// What a cached drawing depends on besides its area and the context's scale.
struct PaintKey
{
    int kind = 0;
    std::array<double, 8> values {};
    bool operator== (const PaintKey&) const = default;
};

// Draws `paint` (which draws `area` in the caller's coordinates) through an image rendered once at
// the context's scale and reused while the key, the area, the scale and the theme stay the same.
// Large plates and backdrops are redrawn on every frame of a panel; their gradients and grain
// cost far more than copying their pixels. Small areas are drawn directly. Message thread.
// `opaque`: the drawing covers every pixel of the area.
void paintCached (juce::Graphics& g, juce::Rectangle<float> area, const PaintKey& key,
                  const std::function<void (juce::Graphics&)>& paint, bool opaque = false);

// Forgets every cached image (freed with the grain, and after a theme change).
void clearPaintCache();
int paintCacheSize();
// Images rendered since load (a paint that found its image adds none).
int paintCacheBuilds();
} // namespace trobe::ui
