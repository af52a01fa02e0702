/*
 * Turns key and chord codes into note names, scales, degrees and formatted numbers, in English or
 * French. A code is folded to a pitch class, 12 or more means minor, and the key then settles
 * sharps or flats for the names built under it. Nothing here keeps state. Apart from chordName,
 * the functions that take a key code need a real one: -1 would be read as B major.
 */
#include "key/key_panel.h"

// The naming rules of the key panel: pure functions, any thread.

namespace
{
// The C++ remainder keeps the sign, so 12 is added and folded again: -1 gives 11, and 12 gives 0.
int pitchClass (int n) { return ((n % 12) + 12) % 12; }

juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

const char* const kSharpEn[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
const char* const kFlatEn[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
// Without a key to decide the spelling, sharps and flats are mixed, one fixed name per pitch
// class.
const char* const kKeylessEn[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
const char* const kSharpFr[12] = { "Do", "Do#", "R\xc3\xa9", "R\xc3\xa9#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si" };
// The literal is split before "b" because b is a hex digit and would be read as part of the
// escape.
const char* const kFlatFr[12] = { "Do", "R\xc3\xa9" "b", "R\xc3\xa9", "Mib", "Mi", "Fa", "Solb", "Sol", "Lab", "La", "Sib", "Si" };
const char* const kKeylessFr[12] = { "Do", "Do#", "R\xc3\xa9", "Mib", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "Sib", "Si" };

const char* const kDiatonic[7] = { "I", "II", "III", "IV", "V", "VI", "VII" };
// Indexed by semitones above the tonic, for roots outside the key's scale.
const char* const kChromatic[12] = { "I", "bII", "II", "bIII", "III", "IV", "#IV", "V", "bVI", "VI", "bVII", "VII" };

bool keyFlats (int keyCode) { return KeyPanel::usesFlats (pitchClass (keyCode), keyCode >= 12); }
} // namespace

juce::String KeyPanel::noteName (int pc, bool flats, bool french)
{
    // Folding here lets callers pass sums such as tonic + 9 as they are.
    const auto i = pitchClass (pc);
    if (french)
        return utf8 (flats ? kFlatFr[i] : kSharpFr[i]);
    return utf8 (flats ? kFlatEn[i] : kSharpEn[i]);
}

bool KeyPanel::usesFlats (int tonic, bool minor)
{
    const auto t = pitchClass (tonic);
    // D, G, C, F, Bb and Eb minor; the other minor keys are spelled with sharps.
    if (minor)
        return t == 2 || t == 7 || t == 0 || t == 5 || t == 10 || t == 3;
    // F, Bb, Eb, Ab and Db major. Pitch class 6 is not listed, so that key reads F#, not Gb.
    return t == 5 || t == 10 || t == 3 || t == 8 || t == 1;
}

std::array<int, 7> KeyPanel::scaleSteps (bool minor)
{
    if (minor)
        return { 0, 2, 3, 5, 7, 8, 10 };
    return { 0, 2, 4, 5, 7, 9, 11 };
}

juce::String KeyPanel::formatDecimal (double value, bool french)
{
    auto s = juce::String (value, 1, false);
    return french ? s.replaceCharacter ('.', ',') : s;
}

juce::String KeyPanel::formatHz (bool french, double hz)
{
    if (hz < 1000.0)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    return formatDecimal (hz / 1000.0, french) + " kHz";
}

juce::String KeyPanel::chordName (int chordCode, int keyCode, bool french)
{
    const auto root = pitchClass (chordCode);
    juce::String name;
    if (keyCode < 0)
        name = utf8 (french ? kKeylessFr[root] : kKeylessEn[root]);
    else
        name = noteName (root, keyFlats (keyCode), french);
    if (chordCode >= 12)
        name << (french ? " m" : "m");
    return name;
}

KeyPanel::Degree KeyPanel::degreeName (int chordCode, int keyCode)
{
    // Semitones from the tonic up to the root: C (0) in A minor (21) gives 0 - 9 + 12 = 3, which
    // is III.
    const auto n = (pitchClass (chordCode) - pitchClass (keyCode) + 12) % 12;
    const bool majorKey = keyCode < 12;
    int index = -1;
    switch (n)
    {
        case 0: index = 0; break;
        case 2: index = 1; break;
        case 4: index = majorKey ? 2 : -1; break;
        case 3: index = majorKey ? -1 : 2; break;
        case 5: index = 3; break;
        case 7: index = 4; break;
        case 9: index = majorKey ? 5 : -1; break;
        case 8: index = majorKey ? -1 : 5; break;
        case 11: index = majorKey ? 6 : -1; break;
        case 10: index = majorKey ? -1 : 6; break;
        default: break;
    }
    Degree d;
    // Only the root decides: C minor in C major is "i" and not borrowed.
    d.borrowed = index < 0;
    d.numeral = d.borrowed ? kChromatic[n] : kDiatonic[index];
    if (chordCode >= 12)
        d.numeral = d.numeral.toLowerCase();
    return d;
}

juce::String KeyPanel::relativeKey (int keyCode, bool french)
{
    const auto tonic = pitchClass (keyCode);
    const bool flats = keyFlats (keyCode);
    // The relative key shares the signature, so it keeps this key's spelling: Eb major (3) + 9
    // folds to 0, "C m" in French and "Cm" in English.
    if (keyCode < 12)
        return noteName (tonic + 9, flats, french) + (french ? " m" : "m");
    return noteName (tonic + 3, flats, french) + (french ? " maj." : " maj");
}

juce::String KeyPanel::scaleNotes (int keyCode, bool french)
{
    const auto tonic = pitchClass (keyCode);
    const bool flats = keyFlats (keyCode);
    juce::StringArray names;
    for (auto step : scaleSteps (keyCode >= 12))
        names.add (noteName (tonic + step, flats, french));
    return names.joinIntoString ("  ");
}
