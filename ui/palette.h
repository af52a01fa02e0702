#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace trobe::ui
{
// The kit's process-wide state. The theme variables belong to the message thread. Each
// processor's constructor sets the style flag and nothing clears it; hosts build processors on
// any thread, so it is atomic.
extern std::atomic<bool> suiteLook;
extern int cachedTheme;     // -1 until the first read of the theme
extern int themeGeneration; // bumped on every theme change; editors recolour when theirs differs

using Argb = std::uint32_t;

// The 24 named colours; their theme-0 values are the constants below, every theme is derived from them.
enum class Colour : int
{
    inkOnAccent,
    accentDim,
    text,
    softText,
    plateAccent,
    plateTop,
    muted,
    background,
    warm,
    dimText,
    shade,
    spareDark,
    screen,
    plateBottom,
    accent,
    plateSoftInk,
    plateInk,
    paper,
    hot,
    windowBackground,
    plateFlat,
    outline,
    controlFill,
    plateDimInk,
    count
};

constexpr int paletteSize = (int) Colour::count;
constexpr int themeCount = 5;

struct Palette
{
    static const std::array<Argb, paletteSize> base; // theme 0
    static std::array<Argb, paletteSize> current;    // the active theme's values

    static juce::Colour get (Colour c) noexcept { return juce::Colour (current[(size_t) c]); }
};

inline juce::Colour palette (Colour c) noexcept { return Palette::get (c); }

// Colour of theme 0 turned into theme t (t <= 0: unchanged, bit for bit).
Argb themeColour (Argb colour, int theme);

// HSB as juce::Colour builds it; hue wrapped into [0, 1), the others clamped; alpha of `alphaFrom`.
Argb hsbColour (float hue, float saturation, float brightness, Argb alphaFrom);

// The cached theme while the style flag is set, else 0; reads the settings on first use.
int activeTheme();

// A fixed base colour in the active theme.
juce::Colour themed (Argb colour);

// Recomputes the palette for the active theme.
void refreshPalette();

// What the theme menu does: stores the index in the settings, caches it, refreshes and bumps
// the generation. Indices above 4 become 4.
void chooseTheme (int index);

// What a theme watch does after the settings changed elsewhere.
void applyTheme (int index);

juce::String themeName (int index, bool french);
juce::String themeDescription (int index, bool french);

juce::Colour accentColour();
juce::Colour accentLightColour();
juce::Colour warmColour();
juce::Colour hotColour();
juce::Colour textColour();
juce::Colour softTextColour();
juce::Colour dimTextColour();
juce::Colour captionColour();
juce::Colour outlineColour();
juce::Colour frameColour();
juce::Colour screenColour();
} // namespace trobe::ui
