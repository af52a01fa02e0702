#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// Everything of the choir page but its drawing and its handlers: settings as the page reads
// them, layout, the stage's geometry and chips, the level follower and the texts. Pure; message
// thread.
namespace trobe::ui::choir
{
// The choir settings the page shows, from plain parameter values.
struct Settings
{
    bool choirOn = false;
    int singers = 8; // 4, 8, 12 or 16
    int harmony = 0; // 0..7; 7 is MIDI
    int talk = 0;    // 1: talk box
    bool lit[4]{};   // S, A, T, B
};
Settings settingsFrom (float choirOn, float singersChoice, float harmony, float talk, const std::array<float, 4>& sw);

// Page layout for a width, height and number of character buttons (integer arithmetic).
struct Layout
{
    std::vector<juce::Rectangle<int>> characters;
    juce::Rectangle<int> harmony, singers, words, clearMidi;
    juce::Rectangle<float> stage;
};
Layout layoutPage (int width, int height, int characterCount);

// Section chip k (0..3) along the stage's bottom edge, and the chip under a point (-1 none).
juce::Rectangle<float> chipBounds (juce::Rectangle<float> stage, int k);
int chipAt (juce::Rectangle<float> stage, juce::Point<float> p);

// Where the risers and seats are drawn in a stage rectangle.
struct StageGeometry
{
    float cx = 0, baseY = 0, rx0 = 0, rx1 = 0, ry = 0, ry0 = 0, ry1 = 0;
    static StageGeometry of (juce::Rectangle<float> stage);
    // A seat's x (-1..1) and depth (0 front .. 1 back) in pixels.
    juce::Point<float> seatPoint (float x, float depth) const;
};

// The animation level 0..1 after one 50 ms tick with the choir's linear peak: instant rise,
// a quarter of the way down per tick, 0 below 0.004.
float nextLevel (float level, float peak);

// Label of what a lit section sings for harmony types 0..6 (empty for unknown rows).
juce::String voicingLabel (int harmony, int section, bool french);
// A chip's detail: "third + · 4", "MIDI · 4" or "silent"; "no MIDI" while the choir follows MIDI
// and none was given (`midiNotes` held by the tuner).
juce::String chipDetail (const Settings& s, int section, int seatCount, int midiNotes, bool french);

// The take's key for the title; has = false without a display snapshot.
struct TakeKey
{
    bool has = false;
    int root = 0; // 0 = C
    int kind = 0; // 0 major, 1 minor, others: no mode word
};
juce::String noteName (int pitchClass, bool french);
juce::String titleText (int seatCount, int talk, const juce::String& harmonyText, TakeKey key, bool french);

struct StatusInputs
{
    bool choirOn = false;
    int harmony = 0;
    int midiNotes = 0;
    bool hasView = false;
    float progress = -1.0f; // choir render, -1 none
    int seatCount = 0;
    bool liveMidi = false; // a note was played less than 400 ms ago
    double loopBars = 0.0; // loop length of the MIDI notes in bars
};
juce::String statusText (const StatusInputs& in, bool french);
// Samples per bar for the MIDI loop: rate 44100 when not positive, tempo at least 20, bar at
// least one beat.
double samplesPerBar (double sampleRate, double tempo, double beatsPerBar);
} // namespace trobe::ui::choir
