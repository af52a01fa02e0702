/*
 * Lays out and paints a card with an icon at the left and two lines of text beside it. Painting
 * takes its rectangles from the static box functions, so what they report is what is drawn.
 */
#include "vocal/ui/welcome/card_button.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"

#include <algorithm>

namespace
{
float usable (int h)
{
    // Takes 10 off top and bottom. A height of 100 leaves 80: title from 10 to 54, subtitle from
    // 57 to 90.
    return (float)std::max (h - 20, 0);
}

float textWidth (int w)
{
    // Side margins of 16, then 52 for the icon and its gap: a width of 300 gives 216, from 68 to
    // 284.
    return (float)std::max (std::max (w - 32, 0) - 52, 0);
}

juce::Colour pal (int i)
{
    return juce::Colour (trobe::ui::Palette::current[(size_t)i]);
}
} // namespace

juce::Rectangle<float> CardButton::iconBox (int, int h)
{
    return {16.0f, usable (h) / 2.0f - 7.0f, 34.0f, 34.0f};
}

juce::Rectangle<float> CardButton::titleBox (int w, int h)
{
    return {68.0f, 10.0f, textWidth (w), 0.55f * usable (h)};
}

juce::Rectangle<float> CardButton::subtitleBox (int w, int h)
{
    const auto m = usable (h);
    return {68.0f, 0.55f * m + 13.0f, textWidth (w), std::max (0.45f * m - 3.0f, 0.0f)};
}

void CardButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, juce::Colours::transparentBlack, highlighted, down);
    const auto on = getToggleState();
    const auto dim = (bool)getProperties().getWithDefault ("dim", false);
    // Selection wins over "dim".
    const auto c = on ? pal (0) : dim ? pal (9) : pal (2);
    const auto w = getWidth(), h = getHeight();
    trobe::ui::drawModuleIcon (g, iconName, iconBox (w, h), c);
    g.setColour (c);
    g.setFont (trobe::ui::Fonts::bold (21.0f));
    g.drawText (title, titleBox (w, h), juce::Justification::bottomLeft, true);
    g.setColour (on ? pal (0).withAlpha ((juce::uint8)0xc7) : dim ? pal (9).withAlpha ((juce::uint8)0xcc) : pal (3));
    g.setFont (trobe::ui::Fonts::regular (14.5f));
    g.drawText (subtitle, subtitleBox (w, h), juce::Justification::topLeft, true);
}
