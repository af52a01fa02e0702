/*
 * Draws the round mute and solo toggles and the drag handle with its small waveform. The two free
 * functions work from plain values (state, colour, progress) and keep nothing, so SilButton paints
 * with them too. LayerButton::paint reads the button's state at paint time and picks one of them
 * by mode. Both are handed an area already shrunk by 1.5 pixels, which leaves room for what is
 * drawn around its edge.
 */
#include "vocal/ui/panel/layers/layer_button.h"

#include "ui/fonts.h"
#include "ui/palette.h"

#include <algorithm>

namespace
{
// Applies f to red, green and blue separately and leaves alpha as it was.
juce::Colour channelMap (juce::Colour c, float (*f) (float))
{
    // Clamping comes before the cast to 8 bits: a result of 260 becomes 255 instead of wrapping
    // round to 4.
    const auto m = [f] (juce::uint8 v) { return (juce::uint8)std::clamp ((int)std::lround (f ((float)v)), 0, 255); };
    return juce::Colour (m (c.getRed()), m (c.getGreen()), m (c.getBlue()), c.getAlpha());
}
} // namespace

// Layers are painted back to front: halo and disc, outline, hover ring, then the letter, so a
// changed order would hide some of them.
void drawLayerToggle (juce::Graphics& g, juce::Rectangle<float> area, bool isMute, bool on, bool hover)
{
    const auto base = isMute ? trobe::ui::hotColour() : trobe::ui::accentColour();
    if (on)
    {
        // The halo reaches 1.5 pixels outside the area, exactly the margin the paint methods
        // removed; a wider one would be cut off at the component's edge.
        g.setColour (base.withAlpha ((juce::uint8)0x47));
        g.fillEllipse (area.expanded (1.5f));
        // The top colour moves about a quarter of the way to white and the bottom one loses a
        // fifth. A channel of 100 gives 140 at the top and 80 at the bottom; 255 stays 255 at the
        // top.
        const auto top = channelMap (base, [] (float c) { return 255.0f - (255.0f - c) * 0.7407407f; });
        const auto bottom = channelMap (base, [] (float c) { return c * 0.8f; });
        g.setGradientFill (juce::ColourGradient (top, area.getCentreX(), area.getY(), bottom, area.getCentreX(),
                                                 area.getBottom(), false));
        g.fillEllipse (area.reduced (1.0f));
    }
    else
    {
        // Unlit, the gradient runs from dark to lighter, the reverse of the lit disc, so the
        // button looks pressed in.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff121316), area.getCentreX(), area.getY(),
                                                 juce::Colour (0xff26272c), area.getCentreX(), area.getBottom(), false));
        g.fillEllipse (area);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x99));
    g.drawEllipse (area, 1.0f);
    // The ring marks hover on an unlit button; a lit one looks the same with or without the mouse
    // over it.
    if (hover && !on)
    {
        g.setColour (base.withAlpha ((juce::uint8)0x99));
        g.drawEllipse (area.reduced (1.0f), 1.2f);
    }
    g.setFont (trobe::ui::Fonts::bold (12.5f));
    g.setColour (on ? (isMute ? juce::Colours::white : juce::Colour (0xff1a1206)) : juce::Colour (0xffc4c5cc));
    g.drawText (isMute ? "M" : "S", area.translated (0.0f, 0.5f), juce::Justification::centred, false);
}

// A negative progress means there is no bar to show: two grip lines take its place, and ready
// matters just in that case. With several set, three rows of bars replace the single waveform.
void drawDragHandle (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float progress, bool ready,
                     bool several)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // m is both the vertical centre of the waveform and the height of its tallest bar. At h = 40
    // it is 16.8, so that bar runs from 8.4 to 25.2 and stays clear of the track at 33.
    const auto cx = x + w / 2.0f, m = h * 0.42f;
    g.setColour (juce::Colour (0xff1b1c20));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x8c));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x12));
    g.drawLine (x + 5.0f, y + 1.2f, x + w - 5.0f, y + 1.2f, 1.0f);

    if (!several)
    {
        static constexpr float heights[5]{0.35f, 0.75f, 1.0f, 0.6f, 0.3f};
        g.setColour (colour);
        for (int j = 0; j < 5; ++j)
        {
            const auto bh = m * heights[j];
            g.fillRoundedRectangle (cx + (float)(j - 2) * 3.6f - 1.0f, y + m - bh / 2.0f, 2.0f, bh, 1.0f);
        }
    }
    else
    {
        static constexpr float factors[3][5]{
            {0.5f, 1.0f, 0.4f, 0.8f, 0.3f}, {0.3f, 0.6f, 1.0f, 0.5f, 0.7f}, {0.8f, 0.4f, 0.6f, 1.0f, 0.4f}};
        for (int i = 0; i < 3; ++i)
        {
            // Rows sit 0.42 m apart while a bar is at most 0.36 m high, so neighbouring rows keep
            // a gap as long as the minimum height below does not apply.
            const auto rowCentre = y + m + (float)(i - 1) * m * 0.42f;
            g.setColour (i == 1 ? colour : colour.withAlpha ((juce::uint8)0xcc));
            for (int j = 0; j < 5; ++j)
            {
                const auto bh = m * 0.36f * factors[i][j];
                // Short bars would fade out on a small handle: at h = 20 a factor of 0.3 gives
                // about 0.9 pixel, raised to 1.2.
                const auto drawn = std::max (bh, 1.2f);
                g.fillRoundedRectangle (cx + (float)(j - 2) * 3.6f - 1.0f, rowCentre - drawn / 2.0f, 2.0f, drawn, 0.8f);
            }
        }
    }

    if (progress >= 0.0f)
    {
        const juce::Rectangle<float> track (x + 4.0f, y + h - 7.0f, w - 8.0f, 3.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x99));
        g.fillRoundedRectangle (track, 1.5f);
        g.setColour (trobe::ui::accentColour());
        // The fill is at least as wide as the track is high, so its rounded ends keep their shape.
        // With w = 40, progress 0.05 would be 1.6 pixels and is drawn as 3.
        g.fillRoundedRectangle (track.withWidth (std::max (3.0f, (w - 8.0f) * progress)), 1.5f);
    }
    else
    {
        g.setColour (ready ? trobe::ui::accentColour() : colour.withAlpha ((juce::uint8)0x8c));
        for (int i = 0; i < 2; ++i)
            g.fillRect (cx - 5.0f, y + h - 8.0f + 3.0f * (float)i, 10.0f, 1.0f);
    }
}

void LayerButton::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced (1.5f);
    // Keeps the size at zero or above when the component is smaller than the 3 pixels taken off.
    area.setSize (std::max (0.0f, area.getWidth()), std::max (0.0f, area.getHeight()));
    if (mode != 2)
    {
        drawLayerToggle (g, area, mode == 0, isOn(), hover);
        return;
    }
    const auto t = now();
    // A recent failure wins over hover and a waiting drag, so it shows even with the mouse still
    // on the handle.
    const auto colour = t < failUntil                 ? trobe::ui::hotColour()
                        : (hover || waitingDrag)      ? trobe::ui::accentColour()
                                                      : juce::Colour (0xffb9bac2);
    // One key serves both lookups, so the progress and the ready files describe the same job.
    const auto key = currentJobKey();
    drawDragHandle (g, area, colour, progressOf (key), !readyFiles (key).isEmpty(), severalFiles());
}
