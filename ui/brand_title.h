#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trobe::ui
{
// The maker line and the product word for a panel that is not the kit's panel frame. `area`
// becomes the block the two lines take (brandBlockBounds). A fade of 1 or more leaves only the
// maker line; the fade is not used outside the suite look. Message thread, inside paint.
void paintBrandTitle (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& productWord, float fade);
} // namespace trobe::ui
