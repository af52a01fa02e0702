#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trobe::ui
{
// Every pictogram of both plug-ins, drawn as line art on a 24 x 24 grid scaled into the area,
// square and centred. Returns false and draws nothing for a name it does not know (names are
// case-sensitive). Leaves the context's colour set to `colour`.
bool drawIcon (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour);

// As drawIcon, with the older module names mapped ("mix", "output", "air", "breath", "space");
// an unknown name draws a centred dot.
void drawModuleIcon (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour);

// The names drawIcon knows, in the order it tests them.
const juce::StringArray& iconNames();
} // namespace trobe::ui
