/*
 * Gives the wizard's pages one look: colours picked by palette index, fitted and letter-spaced
 * text, title blocks, captions and sunken panels. titleBlock, caption and well set their own
 * colour before drawing, while spaced and fitted choose neither colour nor font, so a caller sets
 * both on the Graphics first.
 */
#pragma once

#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"

// Drawing helpers the wizard's pages share. Message thread.
namespace trobe::welcome::paintkit
{
inline juce::Colour pal (int i)
{
    // The palette is read at each call, so a changed palette shows at the next repaint. The index
    // is not checked here.
    return juce::Colour (trobe::ui::Palette::current[(size_t)i]);
}

inline juce::Colour themed (trobe::ui::Argb c)
{
    return trobe::ui::themed (c);
}

inline void spaced (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float spacing)
{
    trobe::ui::drawSpacedText (g, text, r, juce::Justification::centredLeft, spacing);
}

inline void fitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, juce::Justification j,
                    int lines, float minScale = 0.0f)
{
    // A minScale of 0 leaves the narrowest allowed squeeze to JUCE's default.
    if (minScale > 0.0f)
        g.drawFittedText (text, r.toNearestInt(), j, lines, minScale);
    else
        g.drawFittedText (text, r.toNearestInt(), j, lines);
}

// Title (bold 28) and optional subtitle (regular 16) at the top of the page column.
inline void titleBlock (juce::Graphics& g, float x0, float w, const juce::String& title, const juce::String& subtitle)
{
    g.setColour (pal (2));
    g.setFont (trobe::ui::Fonts::bold (28.0f));
    g.drawText (title, juce::Rectangle<float> (x0, 30.0f, w, 36.0f), juce::Justification::centredLeft, true);
    if (subtitle.isEmpty()) return;
    g.setColour (pal (3));
    g.setFont (trobe::ui::Fonts::regular (16.0f));
    // Squeezed rather than cut when a long subtitle meets a narrow window.
    fitted (g, subtitle, {x0, 68.0f, w, 22.0f}, juce::Justification::centredLeft, 1, 0.8f);
}

inline void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r)
{
    g.setColour (pal (9));
    g.setFont (trobe::ui::Fonts::bold (12.5f));
    spaced (g, text, r, 2.4f);
}

inline void well (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.setColour (pal (12));
    g.fillRoundedRectangle (r, corner);
    // Drawn after the fill, which would otherwise cover the bevel.
    trobe::ui::drawPlateBevel (g, r, corner, true);
}
} // namespace trobe::welcome::paintkit
