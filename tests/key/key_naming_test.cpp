/*
 * Checks the panel's static naming functions, which turn key and chord codes into text without a
 * processor or window. Codes 0..11 are major and 12..23 minor, each counted in semitones from C,
 * and -1 means no key. A key decides between sharps and flats, and chord names and scale notes
 * follow that choice in English and French.
 */
#include <gtest/gtest.h>

#include "key/key_panel.h"

namespace
{
juce::String u (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
} // namespace

TEST (KeyNaming, NoteNamesWrapAndFollowAccidentalsAndLanguage)
{
    struct Case { int pc; bool flats, french; const char* expected; };
    // Pitch classes wrap modulo 12, so -1 is 11 (B) and 13 is 1. The literal for the second case
    // is split because a "b" right after \xa9 would be read as another hex digit.
    const Case cases[] = {
        { -1, false, false, "B" },
        { 13, true, true, "R\xc3\xa9" "b" },
        { 10, true, false, "Bb" },
        { 10, false, true, "La#" },
        { 2, false, true, "R\xc3\xa9" },
        { 6, true, true, "Solb" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pc);
        EXPECT_EQ (KeyPanel::noteName (c.pc, c.flats, c.french), u (c.expected));
    }
}

TEST (KeyNaming, FlatKeys)
{
    for (int t = 0; t < 12; ++t)
    {
        SCOPED_TRACE (t);
        // Majors F, Bb, Eb, Ab and Db take flats; pitch class 6 is spelled with sharps in both
        // modes.
        const bool majorFlat = t == 5 || t == 10 || t == 3 || t == 8 || t == 1;
        const bool minorFlat = t == 2 || t == 7 || t == 0 || t == 5 || t == 10 || t == 3;
        EXPECT_EQ (KeyPanel::usesFlats (t, false), majorFlat);
        EXPECT_EQ (KeyPanel::usesFlats (t, true), minorFlat);
    }
    EXPECT_FALSE (KeyPanel::usesFlats (8, true)); // G sharp minor
}

TEST (KeyNaming, ChordNamesAndDegrees)
{
    struct Case { int chord, key; const char* en; const char* fr; const char* numeral; bool borrowed; };
    // The numeral comes from the chord's root minus the key's, modulo 12: Db in F major is 1 - 5 +
    // 12 = 8, bVI. The name follows the key's accidentals but the numeral does not, so chord 10 in
    // C major is A# and still bVII.
    const Case cases[] = {
        { 19, 3, "Gm", "Sol m", "iii", false },   // E flat major
        { 4, 21, "E", "Mi", "V", false },         // A minor: leading-tone dominant
        { 16, 21, "Em", "Mi m", "v", false },
        { 1, 0, "C#", "Do#", "bII", true },       // C major
        { 1, 5, "Db", "R\xc3\xa9" "b", "bVI", true }, // F major, interval 8
        { 21, 0, "Am", "La m", "vi", false },
        { 10, 0, "A#", "La#", "bVII", true },
        { 15, 21, "D#m", "R\xc3\xa9# m", "#iv", true }, // no flats in A minor
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.en);
        EXPECT_EQ (KeyPanel::chordName (c.chord, c.key, false), u (c.en));
        EXPECT_EQ (KeyPanel::chordName (c.chord, c.key, true), u (c.fr));
        const auto d = KeyPanel::degreeName (c.chord, c.key);
        EXPECT_EQ (d.numeral, u (c.numeral));
        EXPECT_EQ (d.borrowed, c.borrowed);
    }
}

TEST (KeyNaming, KeylessChordsUseTheirOwnSpelling)
{
    EXPECT_EQ (KeyPanel::chordName (3, -1, false), "Eb");
    // Root 1 is C# here although usesFlats calls D flat major a flat key, so keyless spelling does
    // not go through that rule.
    EXPECT_EQ (KeyPanel::chordName (1, -1, false), "C#");
    EXPECT_EQ (KeyPanel::chordName (22, -1, true), u ("Sib m"));
    EXPECT_EQ (KeyPanel::chordName (21, -1, true), u ("La m"));
}

TEST (KeyNaming, RelativeKeysAndScaleNotes)
{
    // A major key's relative is 9 semitones up and a minor key's 3 up, modulo 12: E flat (3) gives
    // 12, so C minor.
    EXPECT_EQ (KeyPanel::relativeKey (0, false), "Am");
    EXPECT_EQ (KeyPanel::relativeKey (3, true), u ("Do m"));
    EXPECT_EQ (KeyPanel::relativeKey (21, false), "C maj");
    EXPECT_EQ (KeyPanel::relativeKey (14, true), u ("Fa maj."));
    EXPECT_EQ (KeyPanel::scaleNotes (5, false), "F  G  A  Bb  C  D  E");
    EXPECT_EQ (KeyPanel::scaleNotes (16, true), u ("Mi  Fa#  Sol  La  Si  Do  R\xc3\xa9"));
}

TEST (KeyNaming, NumbersUseADecimalCommaInFrench)
{
    // The unit is chosen before rounding: 999.6 is below 1000, so it stays in Hz and prints as
    // 1000.
    EXPECT_EQ (KeyPanel::formatHz (false, 999.6), "1000 Hz");
    EXPECT_EQ (KeyPanel::formatHz (true, 1260.0), "1,3 kHz");
    EXPECT_EQ (KeyPanel::formatHz (false, 1260.0), "1.3 kHz");
    EXPECT_EQ (KeyPanel::formatDecimal (436.875, true), "436,9");
    EXPECT_EQ (KeyPanel::formatDecimal (-2.0, false), "-2.0");
}
