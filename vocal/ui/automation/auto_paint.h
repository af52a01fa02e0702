#pragma once

#include "ui/fonts.h"
#include "ui/palette.h"

#include <juce_graphics/juce_graphics.h>

namespace kavro::autodraw
{
// Entry i of the kit's palette in the current theme.
inline juce::Colour pal (int i) noexcept { return juce::Colour (trobe::ui::Palette::current[(size_t) i]); }

// One UTF-8 literal as a string.
inline juce::String u8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// English or French.
inline juce::String tr (bool french, const char* en, const char* fr) { return u8 (french ? fr : en); }
} // namespace kavro::autodraw
