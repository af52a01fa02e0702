#include "vocal/ui/views/mix_guide/mix_guide.h"

#include "ui/fonts.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"

namespace
{
using trobe::ui::Colour;
using trobe::ui::palette;

juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

void faders (juce::Graphics& g, juce::Rectangle<float> icon, juce::Colour c)
{
    g.setColour (c);
    const float p[3] = { 0.3f, 0.65f, 0.45f };
    for (int i = 0; i < 3; ++i)
    {
        const float x = icon.getX() + 10.0f + 22.0f * (float) i;
        g.fillRoundedRectangle (x - 1.5f, icon.getY() + 4.0f, 3.0f, 56.0f, 1.5f);
        g.fillRoundedRectangle (x - 8.0f, icon.getY() + 4.0f + 56.0f * p[i] - 4.0f, 16.0f, 8.0f, 2.5f);
    }
}

void padlock (juce::Graphics& g, juce::Rectangle<float> icon, juce::Colour c)
{
    g.setColour (c);
    juce::Path shackle;
    shackle.addCentredArc (icon.getX() + 32.0f, icon.getY() + 28.0f, 13.0f, 15.0f, 0.0f,
                           -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    g.strokePath (shackle, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillRoundedRectangle (icon.getX() + 12.0f, icon.getY() + 28.0f, 40.0f, 30.0f, 5.0f);
    g.setColour (trobe::ui::themed (0xff1c1d20));
    g.fillEllipse (icon.getX() + 28.0f, icon.getY() + 38.0f, 8.0f, 8.0f);
}
} // namespace

void MixGuide::paint (juce::Graphics& g)
{
    const auto l = currentLayout();
    const bool fr = model.french;
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 158));

    // Card.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 128));
    g.fillRoundedRectangle (l.card.getX() - 2.0f, l.card.getY() + 3.0f, l.card.getWidth() + 4.0f, l.card.getHeight() + 4.0f, 14.0f);
    trobe::ui::paintMetalPlate (g, l.card, 12.0f, palette (Colour::plateTop), palette (Colour::plateBottom), 1.0f);
    trobe::ui::drawPlateBevel (g, l.card, 12.0f, true);
    for (auto corner : { l.card.getTopLeft(), l.card.getTopRight(), l.card.getBottomLeft(), l.card.getBottomRight() })
        trobe::ui::drawScrew (g, { corner.x + (corner.x < l.card.getCentreX() ? 12.0f : -12.0f),
                                   corner.y + (corner.y < l.card.getCentreY() ? 12.0f : -12.0f) }, 10.0f);

    // Title with its accent bar.
    g.setFont (trobe::ui::Fonts::bold (24.0f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 115));
    trobe::ui::drawSpacedText (g, trobe::mixguide::title.text (fr), l.title.translated (0.0f, 1.2f), juce::Justification::centredLeft, 3.0f);
    g.setColour (palette (Colour::plateInk));
    trobe::ui::drawSpacedText (g, trobe::mixguide::title.text (fr), l.title, juce::Justification::centredLeft, 3.0f);
    g.setColour (palette (Colour::accent));
    g.fillRoundedRectangle (l.title.getX() + 1.0f, l.title.getBottom() + 2.0f, 40.0f, 2.5f, 1.25f);

    // Close button.
    {
        const bool hot = model.hoveredButton == 3;
        const auto disc = juce::Rectangle<float> (30.0f, 30.0f).withCentre (l.close.getCentre());
        g.setColour (palette (hot ? Colour::muted : Colour::screen));
        g.fillEllipse (disc);
        trobe::ui::drawPlateBevel (g, disc, 14.0f, ! hot);
        g.setColour (palette (hot ? Colour::accent : Colour::softText));
        g.setFont (trobe::ui::Fonts::bold (15.0f));
        g.drawText (utf8 ("\xe2\x9c\x95"), disc, juce::Justification::centred, false);
    }

    // Tiles.
    for (int k = 0; k < 5; ++k)
    {
        const auto& tile = trobe::mixguide::tiles()[(size_t) k];
        const auto r = l.tiles[(size_t) k];
        const bool met = model.met (k), dim = tile.optional && ! met;
        const auto status = met ? juce::Colour (0xff7fd48a) : dim ? palette (Colour::dimText) : palette (Colour::accent);
        g.setColour (palette (model.hoveredTile == k ? Colour::muted : Colour::screen));
        g.fillRoundedRectangle (r, 8.0f);
        trobe::ui::drawPlateBevel (g, r, 8.0f, false);
        const juce::Rectangle<float> lamp (r.getRight() - 15.0f, r.getY() + 7.0f, 8.0f, 8.0f);
        if (! dim)
        {
            g.setColour (status.withAlpha ((juce::uint8) 71));
            g.fillEllipse (lamp.getX() - 3.5f, lamp.getY() - 3.5f, 15.0f, 15.0f);
        }
        g.setColour (dim ? trobe::ui::themed (0xff2a2b2f) : status);
        g.fillEllipse (lamp);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 178));
        g.drawEllipse (lamp, 0.8f);
        auto inner = r.reduced (8.0f, 6.0f);
        const auto valueArea = inner.removeFromTop (std::min (inner.getHeight(), 30.0f));
        g.setFont (trobe::ui::Fonts::bold (21.0f));
        g.setColour (met ? palette (Colour::text) : status);
        g.drawText (model.valueText (k), valueArea, juce::Justification::centred, false);
        g.setFont (trobe::ui::Fonts::bold (12.5f));
        g.setColour (palette (Colour::softText));
        trobe::ui::drawSpacedText (g, tile.label.text (fr), inner, juce::Justification::centred, 1.4f);
    }

    // Hint.
    g.setColour (palette (Colour::plateSoftInk));
    g.setFont (trobe::ui::Fonts::regular (14.0f));
    g.drawText (model.hint(), l.hint, juce::Justification::centred, true);

    // The two choices.
    for (int k = 0; k < 2; ++k)
    {
        const auto b = l.buttons[(size_t) k];
        const bool hot = model.hoveredButton == k + 1;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
        g.fillRoundedRectangle (b.translated (0.0f, 2.5f), 11.0f);
        trobe::ui::paintMetalPlate (g, b, 10.0f, trobe::ui::themed (hot ? 0xff2c2d31 : 0xff242528), trobe::ui::themed (0xff141517), 0.6f);
        trobe::ui::drawPlateBevel (g, b, 10.0f, true);
        if (hot)
        {
            g.setColour (palette (Colour::accent));
            g.drawRoundedRectangle (b.reduced (1.0f), 10.0f, 2.0f);
        }
        const juce::Rectangle<float> content (b.getX() + 18.0f, b.getY() + 16.0f, std::max (b.getWidth() - 36.0f, 0.0f),
                                              std::max (b.getHeight() - 32.0f, 0.0f));
        auto textBlock = content;
        const auto above = textBlock.removeFromBottom (std::min (content.getHeight(), 58.0f));
        const auto icon = juce::Rectangle<float> (64.0f, 64.0f).withCentre (textBlock.getCentre());
        const auto iconColour = palette (hot ? Colour::accent : Colour::softText);
        if (k == 0)
            faders (g, icon, iconColour);
        else
            padlock (g, icon, iconColour);
        auto texts = above;
        g.setFont (trobe::ui::Fonts::bold (16.0f));
        g.setColour (palette (hot ? Colour::accent : Colour::text));
        trobe::ui::drawSpacedText (g, trobe::mixguide::buttonTitles[(size_t) k].text (fr), texts.removeFromTop (30.0f),
                                   juce::Justification::centred, 1.6f);
        g.setFont (trobe::ui::Fonts::regular (13.5f));
        g.setColour (palette (Colour::softText));
        g.drawFittedText (trobe::mixguide::buttonSubtitles[(size_t) k].text (fr), texts.toNearestInt(),
                          juce::Justification::centredTop, 2, 0.9f);
    }

    // Bottom line.
    g.setColour (palette (Colour::plateSoftInk).withAlpha ((juce::uint8) 230));
    g.setFont (trobe::ui::Fonts::regular (13.0f));
    g.drawText (trobe::mixguide::bottomLine.text (fr), l.bottom, juce::Justification::centred, false);
}
