/*
 * Checks theme colours at three levels: the themeColour rule applied to single values, the palette
 * that applyTheme refills, and the choice of theme that activeTheme caches and chooseTheme
 * changes. The palette, the cached index, the style flag and the generation counter are shared by
 * the whole process, so tests set the theme they depend on and compare the counter with its
 * earlier value. Colours that come from the hue conversion may be off by one per channel, while
 * alpha and theme 0 must match exactly.
 */
#include "tests/ui/ui_fixture.h"
#include "ui/palette.h"

#include <gtest/gtest.h>

using namespace trobe::ui;
using trobe::test::channelDistance;

namespace
{
using PaletteTest = trobe::test::UiTest;

struct RemapCase
{
    const char* name;
    Argb in;
    int theme;
    Argb out;
};

// Expected values worked out by hand from the HSB rule (each channel may differ by one from
// rounding in the conversion).
const RemapCase remapCases[] {
    { "black is grey: Alu turns it light silver", 0xFF000000, 2, 0xFFE9ECF2 },
    { "black stays black in Phosphor (0.62 x 0)", 0xFF000000, 1, 0xFF000000 },
    { "a saturated red is kept by Alu", 0xFFC8352B, 2, 0xFFC8352B },
    { "hue 0.9898 with s > 0.45 is red", 0xFFCC2933, 2, 0xFFCC2933 },
    { "hue 0.0349 is still red", 0xFFFF3702, 2, 0xFFFF3702 },
    { "hue 0.0351 is orange: Alu turns it red", 0xFFFF3803, 2, 0xFFDB0903 },
    { "hue 0.1895 is orange", 0xFFCCE435, 2, 0xFFDB3833 },
    { "hue 0.1901 is other: Alu keeps the hue, darker", 0xFFCCE439, 2, 0xFF7C8D0E },
    { "light text in Phosphor is pale green", 0xFFF4F1EA, 1, 0xFFABF4C4 },
    { "light text in Alu is dark", 0xFFF4F1EA, 2, 0xFF242425 },
    { "light text in Ember is warm", 0xFFF4F1EA, 3, 0xFFF4E0D2 },
    { "light text in Prestige is cool", 0xFFF4F1EA, 4, 0xFFEFF4FB },
    { "dark background in Alu is light", 0xFF1F2023, 2, 0xFFCCD0D5 },
    { "dark background in Phosphor", 0xFF1F2023, 1, 0xFF0A160E },
    { "amber accent in Prestige is gold", 0xFFFFC75A, 4, 0xFFFFD46B },
    { "blue in Ember turns toward orange", 0xFF4AA8FF, 3, 0xFFC7FF77 },
    { "hot red in Ember is orange-red", 0xFFFF4B3E, 3, 0xFFFF8333 },
    { "an index above 4 works as Ember", 0xFFFF4B3E, 7, 0xFFFF8333 },
    { "alpha 0x59 survives Phosphor", 0x59FFB07A, 1, 0x5973FFAB },
    { "alpha 0x59 survives Alu", 0x59FFB07A, 2, 0x59DB423D },
};
} // namespace

TEST_F (PaletteTest, ThemeColourFollowsTheRule)
{
    for (const auto& c : remapCases)
    {
        SCOPED_TRACE (c.name);
        const juce::Colour got (themeColour (c.in, c.theme)), want (c.out);
        EXPECT_LE (channelDistance (got, want), 1) << got.toDisplayString (true).toStdString();
        // Alpha gets no tolerance: an input with 0x59 must come out with exactly 0x59.
        EXPECT_EQ (got.getAlpha(), want.getAlpha());
    }
}

TEST_F (PaletteTest, ThemeZeroAndBelowReturnTheColourBitForBit)
{
    // Compared as raw integers, so even a harmless-looking trip through HSB would fail here. The
    // value with zero alpha must also keep its colour channels, which a premultiplied form would
    // lose.
    for (Argb c : { 0xFF000000u, 0x59FFB07Au, 0x00123456u, 0xFFC8352Bu })
        for (int t : { 0, -1, -7 })
            EXPECT_EQ (themeColour (c, t), c);
}

TEST_F (PaletteTest, RefreshWritesEachThemesFixedValues)
{
    using C = Colour;
    const struct
    {
        int theme;
        C entry;
        Argb value;
    } cases[] {
        { 0, C::accent, 0xFFFFC75A },      { 0, C::plateInk, 0xFF17181A },   { 0, C::plateAccent, 0xFFC8352B },
        { 1, C::accent, 0xFF3DFF88 },      { 1, C::plateTop, 0xFF10221A },   { 1, C::plateDimInk, 0xFF1F4A30 },
        { 1, C::accentDim, 0xFF0F4A26 },   { 2, C::accent, 0xFFE0362B },     { 2, C::plateTop, 0xFFDEDCD6 },
        { 2, C::plateInk, 0xFF17181A },    { 2, C::spareDark, 0xFF18191B },  { 2, C::accentDim, 0xFFF2C9C4 },
        { 2, C::plateAccent, 0xFFC8352B }, { 3, C::accent, 0xFFFF7A2E },     { 3, C::paper, 0xFF140C08 },
        { 3, C::plateInk, 0xFFFFE7D6 },    { 4, C::plateAccent, 0xFFB8862E }, { 4, C::spareDark, 0xFF111113 },
        { 4, C::accent, 0xFFE4B85C },      { 4, C::plateFlat, 0xFFD8DADF },
        // entries without a fixed value come from the rule
        { 2, C::text, 0xFF242425 },        { 2, C::background, 0xFFCCD0D5 }, { 1, C::text, 0xFFABF4C4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "theme " << c.theme << " entry " << (int) c.entry);
        // Applied again for each row, so the last rows read themes 2 and 1 after theme 4 has
        // filled the palette.
        applyTheme (c.theme);
        EXPECT_LE (channelDistance (palette (c.entry), juce::Colour (c.value)), 1)
            << palette (c.entry).toDisplayString (true).toStdString();
    }
}

TEST_F (PaletteTest, RefreshStartsFromTheBaseValuesEveryTime)
{
    // Theme 2 reached through theme 1 must equal theme 2 reached through theme 0. Recolouring the
    // current entries instead of the base ones would stack one rule on another and make the two
    // differ.
    applyTheme (2);
    applyTheme (1);
    applyTheme (2);
    const auto alu = Palette::current;
    applyTheme (0);
    EXPECT_EQ (Palette::current, Palette::base);
    applyTheme (2);
    EXPECT_EQ (Palette::current, alu);
}

TEST_F (PaletteTest, ChoosingAThemeWritesItCachesItAndBumpsTheGeneration)
{
    const auto before = themeGeneration;
    chooseTheme (3);
    EXPECT_EQ (activeTheme(), 3);
    EXPECT_EQ (trobe::currentTheme(), 3);
    EXPECT_EQ (accentColour(), juce::Colour (0xFFFF7A2E));
    chooseTheme (3); // the same theme again still counts as a change
    EXPECT_EQ (themeGeneration, before + 2);
    // An index above the last theme is clamped to 4 before it is stored and cached. The bare
    // themeColour rule behaves differently and treats such an index as theme 3.
    chooseTheme (9);
    EXPECT_EQ (activeTheme(), 4);
    EXPECT_EQ (trobe::currentTheme(), 4);
}

TEST_F (PaletteTest, TheThemeIsReadOnceAndOnlyWithTheStyleFlag)
{
    setenv ("KAVRO_THEME", "3", 1);
    // -1 marks the theme as not yet read. Without this reset an index cached earlier would be
    // returned and the variable would never be consulted.
    cachedTheme = -1;
    suiteLook = false;
    EXPECT_EQ (activeTheme(), 0);
    EXPECT_EQ (themed (0xFFFF4B3E), juce::Colour (0xFFFF4B3E));
    EXPECT_EQ (cachedTheme, -1); // nothing read without the flag

    suiteLook = true;
    EXPECT_EQ (activeTheme(), 3);
    setenv ("KAVRO_THEME", "1", 1);
    EXPECT_EQ (activeTheme(), 3); // cached until a change is applied
    // currentTheme reads the changed variable afresh, and applyTheme then replaces the cached 3
    // with 1; setting the variable alone has no effect on activeTheme.
    applyTheme (trobe::currentTheme());
    EXPECT_EQ (activeTheme(), 1);
}

TEST_F (PaletteTest, ThemeNamesInBothLanguages)
{
    // The second argument selects French when true.
    EXPECT_EQ (themeName (0, false), "Kavro (base)");
    EXPECT_EQ (themeName (0, true), "Kavro (de base)");
    EXPECT_EQ (themeName (3, true), "Braise");
    EXPECT_EQ (themeDescription (1, true), juce::String::fromUTF8 ("écran noir, vert"));
    EXPECT_EQ (themeDescription (2, false), "silver faceplate, red");
}

TEST_F (PaletteTest, NamedAccessorsReadTheirEntries)
{
    applyTheme (4);
    EXPECT_EQ (captionColour(), palette (Colour::dimText));
    EXPECT_EQ (frameColour(), palette (Colour::outline));
    EXPECT_EQ (hotColour(), palette (Colour::hot));
    EXPECT_EQ (screenColour(), palette (Colour::screen));
    // Checked against the number itself: in theme 4 the light accent has the same value as the
    // fixed accent entry.
    EXPECT_EQ (accentLightColour(), juce::Colour (0xFFE4B85C));
}
