/*
 * Converts a zoom factor into window sizes, resize limits, menu entries and button text, and
 * notices theme changes in the settings file. The size and text functions depend only on their
 * arguments. pollSettingsTheme keeps the last stamp in a process-wide variable, so of several
 * editors only the first to poll sees a change; the others must compare the theme generation.
 */
#include "ui/scaled_editor.h"

namespace trobe::ui::zoom
{
std::int64_t lastSettingsStamp = 0;

float fromState (const juce::var& stored)
{
    if (stored.isVoid() || stored.isUndefined())
        return 1.0f;
    // A state written by XML holds the number as text; anything unreadable reads as 0 and clamps.
    const auto v = stored.isString() ? stored.toString().getDoubleValue() : (double) stored;
    if (! std::isfinite (v))
        return 1.0f;
    return juce::jlimit (minZoom, maxZoom, (float) v);
}

juce::Rectangle<int> windowSize (int designWidth, int designHeight, float z)
{
    // Design 1000 x 780 at z = 1.2 gives 960 and 748.8, rounded to 960 x 749.
    return { (int) std::lround (basePixels * (double) designWidth * z),
             (int) std::lround (basePixels * (double) designHeight * z) };
}

juce::Rectangle<int> minimumSize (int w, int h)
{
    return { (int) ((float) w * basePixels * minZoom), (int) ((float) h * basePixels * minZoom) };
}

juce::Rectangle<int> maximumSize (int w, int h)
{
    return { (int) ((float) w * basePixels * maxZoom), (int) ((float) h * basePixels * maxZoom) };
}

float nextStep (float z)
{
    // Layout recomputes z from a whole-pixel width, so a step comes back slightly off and needs
    // the tolerance. 0.85 matches no test and falls through to 1.0, which closes the cycle.
    if (std::abs (z - 1.45f) < 0.04f)
        return 0.85f;
    if (std::abs (z - 1.2f) < 0.04f)
        return 1.45f;
    if (std::abs (z - 1.0f) < 0.04f)
        return 1.2f;
    return 1.0f;
}

juce::String buttonText (float z) { return juce::String ((int) std::lround (z * 100.0f)) + "%"; }

juce::PopupMenu sizeMenu (float z, bool french)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (french ? juce::String::fromUTF8 ("Taille de la fen\xc3\xaatre") : juce::String ("Window size"));
    int id = 1;
    for (auto percent : menuPercents)
    {
        const auto ticked = std::abs (z * 100.0f - (float) percent) < 2.0f;
        menu.addItem (id++, juce::String (percent) + " %", true, ticked);
    }
    return menu;
}

bool inResizeCorner (juce::Point<int> pos, int width, int height, bool rightButton)
{
    return rightButton && pos.x > width - 28 && pos.y > height - 28;
}

bool pollSettingsTheme()
{
    const auto stamp = LanguageCache::stampOf (settingsFile());
    if (stamp == lastSettingsStamp)
        return false;
    lastSettingsStamp = stamp;
    const auto theme = currentTheme();
    // Another setting was saved: the stamp moved but the theme did not.
    if (theme == cachedTheme)
        return false;
    applyTheme (theme);
    return true;
}
} // namespace trobe::ui::zoom
