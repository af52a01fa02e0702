/*
 * Paints the two centred lines of a title block, whose bounds replace the caller's area first. The
 * suite look takes its colours from the palette and can fade the product word; the other look uses
 * fixed colours and returns early.
 */
#include "ui/brand_title.h"

#include "ui/fonts.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <algorithm>

namespace trobe::ui
{
void paintBrandTitle (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& productWord, float fade)
{
    area = brandBlockBounds (area, productWord);
    const auto x = area.getX(), y = area.getY(), w = area.getWidth();
    const juce::String maker ("KAVRO RODURIVEZ");

    if (! suiteLook)
    {
        g.setFont (Fonts::brand (14.0f));
        g.setColour (juce::Colour (0xff8a8994));
        drawSpacedText (g, maker, { x, y + 4.0f, w, 16.0f }, juce::Justification::centred, 5.0f);
        g.setFont (Fonts::brand (30.0f));
        g.setColour (juce::Colour (0xfff2f1ee));
        drawSpacedText (g, upperFr (productWord), { x, y + 20.0f, w, 36.0f }, juce::Justification::centred, 4.0f);
        return;
    }

    g.setFont (Fonts::bold (13.5f));
    g.setColour (softTextColour());
    drawSpacedText (g, maker, { x, y + 4.0f, w, 16.0f }, juce::Justification::centred, 3.4f);

    const auto f = 1.0f - fade;
    // Written as a negation so that a NaN fade also stops here. A fade of 0.995 leaves 0.005 and
    // draws no word; a negative fade is capped to full strength below.
    if (! (f >= 0.0f) || std::min (f, 1.0f) <= 0.01f)
        return;
    const auto a = std::min (f, 1.0f);
    const auto word = upperFr (productWord);
    g.setFont (Fonts::make (Fonts::boldFace, 32.0f, "Segoe UI"));
    // The dark copy goes first, 1.5 px higher, so it shows as an edge above the letters.
    g.setColour (juce::Colours::black.withAlpha (0.8f * a));
    drawSpacedText (g, word, { x, y + 18.5f, w, 36.0f }, juce::Justification::centred, 2.4f);
    g.setColour (textColour().withMultipliedAlpha (a));
    drawSpacedText (g, word, { x, y + 20.0f, w, 36.0f }, juce::Justification::centred, 2.4f);
}
} // namespace trobe::ui
