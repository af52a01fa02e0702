/*
 * Turns the theme-0 colour table into the active theme's and keeps the result in one shared array
 * that the named accessors read. A colour is sorted into a family by hue, saturation and
 * brightness, and each theme has its own formula per family; a short list of fixed values then
 * overrides some entries. Choosing a theme stores the index, caches it, rebuilds the array and
 * bumps the generation, in that order. Until a rebuild runs, the array holds theme 0, even if the
 * cached theme is another.
 */
#include "ui/palette.h"

#include "foundation/texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
std::atomic<bool> suiteLook { false };
int cachedTheme = -1;
int themeGeneration = 0;

// The order must follow the Colour enum, because entries are found by casting an enumerator to an
// index: accent is number 14, so it reads 0xFFFFC75A.
const std::array<Argb, paletteSize> Palette::base {
    0xFF17181A, 0xFF5A4A26, 0xFFF4F1EA, 0xFFD6D2C8, 0xFFC8352B, 0xFFDEDCD6, 0xFF55565C, 0xFF1F2023,
    0xFFFFB07A, 0xFFA5A299, 0xFF0C0C0E, 0xFF1F1F21, 0xFF0B0C0E, 0xFFB4B2AC, 0xFFFFC75A, 0xFF3C3C3E,
    0xFF17181A, 0xFFF1E6CA, 0xFFFF4B3E, 0xFF1A1B1E, 0xFFCFCDC7, 0xFF4A4B51, 0xFF3A3B40, 0xFF9D9B95,
};

// Stays below base in the same file, so that base has its values when this copy is made.
std::array<Argb, paletteSize> Palette::current = Palette::base;

namespace
{
struct Fixed
{
    Colour entry;
    Argb value;
};

// Values a theme sets after the remap (Alu's plate entries go back to theme 0).
const std::vector<Fixed>& fixedValues (int theme)
{
    using C = Colour;
    static const std::vector<Fixed> phosphor {
        { C::accentDim, 0xFF0F4A26 }, { C::plateTop, 0xFF10221A },    { C::plateBottom, 0xFF07110B },
        { C::accent, 0xFF3DFF88 },    { C::plateSoftInk, 0xFF6FD99A }, { C::plateInk, 0xFFB9FFCF },
        { C::paper, 0xFF06140B },     { C::plateFlat, 0xFF0B1810 },    { C::plateDimInk, 0xFF1F4A30 },
    };
    // The remap inverts greys, so the plates need their values put back: plateTop 0xFFDEDCD6 has
    // brightness 0.87 and would come out near 0.22, a dark plate.
    static const std::vector<Fixed> alu {
        { C::plateTop, 0xFFDEDCD6 },  { C::plateBottom, 0xFFB4B2AC }, { C::plateSoftInk, 0xFF3C3C3E },
        { C::plateInk, 0xFF17181A },  { C::paper, 0xFFF1E6CA },       { C::plateFlat, 0xFFCFCDC7 },
        { C::plateDimInk, 0xFF9D9B95 }, { C::accent, 0xFFE0362B },    { C::accentDim, 0xFFF2C9C4 },
        { C::spareDark, 0xFF18191B },
    };
    static const std::vector<Fixed> ember {
        { C::accentDim, 0xFF5A2A12 }, { C::plateTop, 0xFF241811 },    { C::plateBottom, 0xFF130D0A },
        { C::accent, 0xFFFF7A2E },    { C::plateSoftInk, 0xFFC9A48C }, { C::plateInk, 0xFFFFE7D6 },
        { C::paper, 0xFF140C08 },     { C::plateFlat, 0xFF1C130E },    { C::plateDimInk, 0xFF4A2C1C },
    };
    static const std::vector<Fixed> prestige {
        { C::accentDim, 0xFF4A3816 }, { C::plateTop, 0xFFEEF0F3 },    { C::plateBottom, 0xFFAEB1B8 },
        { C::accent, 0xFFE4B85C },    { C::plateSoftInk, 0xFF3A3C42 }, { C::plateInk, 0xFF131417 },
        { C::paper, 0xFFF3E8CC },     { C::plateFlat, 0xFFD8DADF },    { C::plateDimInk, 0xFF989BA3 },
        { C::spareDark, 0xFF111113 }, { C::plateAccent, 0xFFB8862E },
    };
    // Static, like the lists above, because the function returns a reference that must outlive the
    // call.
    static const std::vector<Fixed> none;
    switch (theme)
    {
        case 1: return phosphor;
        case 2: return alu;
        case 3: return ember;
        case 4: return prestige;
        default: return none;
    }
}

struct Hsb
{
    float h, s, b;
};

const trobe::Txt themeNames[themeCount] {
    { "Kavro (base)", "Kavro (de base)" }, { "Phosphor", "Phosphore" }, { "Alu", "Alu" },
    { "Ember", "Braise" },                 { "Prestige", "Prestige" },
};

const trobe::Txt themeDescriptions[themeCount] {
    { "steel and amber", "acier et ambre" }, { "black screen, green", "écran noir, vert" },
    { "silver faceplate, red", "façade argent, rouge" }, { "warm black, orange", "noir chaud, orange" },
    { "gold and silver", "or et argent" },
};
} // namespace

Argb hsbColour (float hue, float saturation, float brightness, Argb alphaFrom)
{
    // Wraps rather than clamps, so -0.1 becomes 0.9 and the theme formulas need no range checks of
    // their own.
    hue -= std::floor (hue);
    const auto c = juce::Colour (hue, std::clamp (saturation, 0.0f, 1.0f), std::clamp (brightness, 0.0f, 1.0f),
                                 juce::Colour (alphaFrom).getAlpha());
    return c.getARGB();
}

Argb themeColour (Argb colour, int theme)
{
    if (theme <= 0)
        return colour;

    const juce::Colour c (colour);
    float h = 0.0f, s = 0.0f, b = 0.0f;
    c.getHSB (h, s, b);

    enum
    {
        grey,
        red,
        orange,
        other
    } kind = other;
    // Grey is tested first, since hue means little in a pale or nearly black colour. Red lies at
    // both ends of the hue circle, hence the two-sided test. 0xFFFFC75A has hue 0.11 and
    // saturation 0.65, so it is orange; 0xFFFF4B3E has hue 0.01 and is red. A weak red, with
    // saturation between 0.22 and 0.45, falls through to other.
    if (s < 0.22f || b < 0.06f)
        kind = grey;
    else if ((h < 0.035f || h > 0.94f) && s > 0.45f)
        kind = red;
    else if (h >= 0.035f && h < 0.19f)
        kind = orange;
    const bool bright = b >= 0.5f;

    Hsb out { h, s, b };
    switch (theme)
    {
        // Reds and oranges meet at hue 0.4, with floors on saturation and brightness that keep
        // them vivid. The remaining hues are squeezed into 0.31 to 0.41, so slight differences
        // between them survive.
        case 1: // Phosphor
            if (kind == red)
                out = { 0.4f, std::max (0.85f * s, 0.6f), std::max (b, 0.6f) };
            else if (kind == grey)
                out = bright ? Hsb { 0.39f, 0.3f, b } : Hsb { 0.39f, 0.55f, 0.62f * b };
            else if (kind == orange)
                out = { 0.4f, std::max (0.85f * s, 0.55f), std::max (b, 0.55f) };
            else
                out = { (h - 0.5f) * 0.1f + 0.36f, 0.55f * s, bright ? b : 0.7f * b };
            break;
        // A light theme made by inverting brightness: a grey of 0.1 becomes 0.87 and one of 0.9
        // becomes 0.19, so dark backgrounds turn pale and pale text turns dark. Strong oranges
        // become red, weak ones a pale red tint.
        case 2: // Alu
            if (kind == red)
                return colour;
            if (kind == grey)
                out = { 0.6f, 0.04f, 0.95f - 0.84f * b };
            else if (kind == orange)
                out = b > 0.55f ? Hsb { 0.005f, std::max (s, 0.72f), 0.86f } : Hsb { 0.005f, 0.45f * s, 0.95f - 0.6f * b };
            else
                out = b > 0.55f ? Hsb { h, std::min (1.2f * s, 1.0f), 0.62f * b } : Hsb { h, 0.4f * s, 0.95f - 0.75f * b };
            break;
        case 4: // Prestige
            if (kind == red)
                out = { 0.1f, std::max (0.9f * s, 0.78f), std::max (0.72f, 0.92f * b) };
            else if (kind == grey)
                out = bright ? Hsb { 0.6f, 0.05f, std::min (1.03f * b, 1.0f) } : Hsb { 0.63f, 0.1f, 0.8f * b };
            else if (kind == orange)
                out = b > 0.55f ? Hsb { 0.118f, std::max (0.85f * s, 0.58f), std::max (b, 0.84f) }
                                : Hsb { 0.11f, 0.8f * s, 0.9f * b };
            else
                out = { h, 0.75f * s, b };
            break;
        // The remaining hues are pulled towards 0.05 at about a third of their distance: 0.6
        // becomes 0.24.
        default: // Ember, and any index above 4
            if (kind == red)
                out = { 0.065f, std::max (s, 0.8f), std::max (b, 0.62f) };
            else if (kind == grey)
                out = bright ? Hsb { 0.07f, 0.14f, b } : Hsb { 0.055f, 0.38f, 0.85f * b };
            else if (kind == orange)
                out = { 0.065f, std::max (s, 0.78f), std::max (b, 0.6f) };
            else
                out = { (h - 0.05f) * 0.35f + 0.05f, 0.75f * s, b };
            break;
    }
    return hsbColour (out.h, out.s, out.b, colour);
}

int activeTheme()
{
    // With the flag clear the settings are not read and the cache stays as it is.
    if (! suiteLook)
        return 0;
    // A stored 9 is used as 4. Once cached, a change made to the settings elsewhere goes unseen
    // until applyTheme is called.
    if (cachedTheme < 0)
        cachedTheme = std::clamp (trobe::currentTheme(), 0, themeCount - 1);
    return cachedTheme;
}

// Applies the remap only, not the fixed values, so a table colour passed here can differ from its
// palette entry: in Phosphor, accent's base gives a red channel near 0x73, while the table holds
// 0x3D.
juce::Colour themed (Argb colour) { return juce::Colour (themeColour (colour, activeTheme())); }

void refreshPalette()
{
    // Starts from base each time, never from current, so repeated theme changes do not add up. The
    // fixed values must come after the loop, which would otherwise overwrite them.
    const auto t = activeTheme();
    for (size_t i = 0; i < Palette::base.size(); ++i)
        Palette::current[i] = themeColour (Palette::base[i], t);
    for (const auto& f : fixedValues (t))
        Palette::current[(size_t) f.entry] = f.value;
}

void applyTheme (int index)
{
    // Cached first, because refreshPalette asks activeTheme for the index. The generation is
    // bumped last, when the new colours are in place, and also when the index is the same as
    // before.
    cachedTheme = std::clamp (index, 0, themeCount - 1);
    refreshPalette();
    ++themeGeneration;
}

void chooseTheme (int index)
{
    // Clamped before writing, so the settings receive 0 to 4 only.
    index = std::clamp (index, 0, themeCount - 1);
    trobe::writeSetting ("theme", index);
    applyTheme (index);
}

juce::String themeName (int index, bool french)
{
    return themeNames[std::clamp (index, 0, themeCount - 1)].text (french);
}

juce::String themeDescription (int index, bool french)
{
    return themeDescriptions[std::clamp (index, 0, themeCount - 1)].text (french);
}

juce::Colour accentColour() { return palette (Colour::accent); }
// The same entry as accentColour; likewise captionColour shares dimText and frameColour shares
// outline, so a change to one entry shows in both accessors.
juce::Colour accentLightColour() { return palette (Colour::accent); }
juce::Colour warmColour() { return palette (Colour::warm); }
juce::Colour hotColour() { return palette (Colour::hot); }
juce::Colour textColour() { return palette (Colour::text); }
juce::Colour softTextColour() { return palette (Colour::softText); }
juce::Colour dimTextColour() { return palette (Colour::dimText); }
juce::Colour captionColour() { return palette (Colour::dimText); }
juce::Colour outlineColour() { return palette (Colour::outline); }
juce::Colour frameColour() { return palette (Colour::outline); }
juce::Colour screenColour() { return palette (Colour::screen); }
} // namespace trobe::ui
