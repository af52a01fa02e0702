#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace trobe::ui
{
// Backgrounds and ornaments shared by every panel. Message thread, inside paint calls.

// The whole editor backdrop: metal body, header bands, separators at y 52 and 120, bottom bar.
// `level` is not used in this look.
void paintPanelBackdrop (juce::Graphics& g, int width, int height, float level = 0.0f);
// The bottom status bar, `barHeight` tall at the foot of a `width` x `height` window, with its
// top border: the backdrop's is 30 tall; two-line texts grow it so that no border crosses them.
void paintBottomBar (juce::Graphics& g, float width, float height, float barHeight);

// The tinted screen backdrop of Phosphor, Ember and Prestige; nothing in the other themes.
void paintScreenBackdrop (juce::Graphics& g, juce::Rectangle<float> area);

// The screen backdrop over (0, 0, width, height) clipped to a rounded area, Phosphor and Ember only.
void fillScreenArea (juce::Graphics& g, juce::Rectangle<float> area, float corner, int width, int height,
                     float opacity);

// A section card with an optional title; returns the area below its 36 px header.
juce::Rectangle<float> drawCard (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                                 juce::Colour accent = {});

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float diameter);

juce::ColourGradient metalGradient (juce::Rectangle<float> area);

// The area the two brand lines need: same x, y and height, the larger of the two widths.
juce::Rectangle<float> brandBlockBounds (juce::Rectangle<float> area, const juce::String& productName);

// The voice-bar logo with its eye: 15 bars around (cx, cy) at scale s, animated by `phase` in
// seconds (2 or more: the still logo). `dot` moves the pupil, in units of s.
void drawVoiceBars (juce::Graphics& g, float cx, float cy, float scale, float phase,
                    std::optional<juce::Colour> colour = std::nullopt, juce::Point<float> dot = {},
                    const std::array<float, 15>* gains = nullptr);
} // namespace trobe::ui
