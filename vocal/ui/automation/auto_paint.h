#pragma once

#include "ui/fonts.h"
#include "ui/palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace kavro::autodraw
{
// Entry i of the kit's palette in the current theme.
inline juce::Colour pal (int i) noexcept { return juce::Colour (trobe::ui::Palette::current[(size_t) i]); }

// `font` made smaller (down to 9 px) until `text` wraps into at most `maxLines` lines of `width`.
inline juce::Font fitLines (juce::Font font, const juce::String& text, float width, int maxLines)
{
    while (font.getHeight() > 9.0f)
    {
        juce::GlyphArrangement ga;
        ga.addJustifiedText (font, text, 0.0f, 0.0f, width, juce::Justification::left);
        const auto lines = (int) std::lround (ga.getBoundingBox (0, -1, true).getHeight() / font.getHeight());
        if (lines <= maxLines)
            break;
        font = font.withHeight (font.getHeight() - 0.5f);
    }
    return font;
}

// One UTF-8 literal as a string.
inline juce::String u8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// English or French.
inline juce::String tr (bool french, const char* en, const char* fr) { return u8 (french ? fr : en); }
} // namespace kavro::autodraw
