#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Kavro Key's panel. For now it holds the naming rules that turn key and chord codes into the
// words a musician reads; pure functions, any thread.
// Key code: tonic + 12 when minor (0 = C), -1 none. Chord code: root + 12 when minor, -1 none.
class KeyPanel
{
public:
    struct Degree
    {
        juce::String numeral;
        bool borrowed = false;
    };

    static juce::String noteName (int pitchClass, bool flats, bool french);
    static bool usesFlats (int tonic, bool minor);
    static std::array<int, 7> scaleSteps (bool minor);
    static juce::String formatDecimal (double value, bool french);
    static juce::String formatHz (bool french, double hz);
    static juce::String chordName (int chordCode, int keyCode, bool french); // keyCode -1: no key
    static Degree degreeName (int chordCode, int keyCode);
    static juce::String relativeKey (int keyCode, bool french);              // without "relative "
    static juce::String scaleNotes (int keyCode, bool french);
};
