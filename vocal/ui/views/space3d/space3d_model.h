#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

// Everything of the 3D placement page but its drawing and handlers: the pad's geometry, what a
// press, drag or wheel step writes, where the voice is shown, the motion path, the button
// lights and the page layout. Pure; message thread.
namespace trobe::ui::space3d
{
struct PadGeometry
{
    float cx = 0, cy = 0, R = 0, Rr = 0; // centre, disc radius, placement radius (R - 16)
    static PadGeometry of (float w, float h);
    // Azimuth 0 up (in front), 90 right; distance 0 on the quarter ring, 1 on the outer ring.
    juce::Point<float> pointFor (float azimuthDegrees, float distance) const;
};

// An angle within 4 degrees of 0, 90, -90, 180 or -180 becomes that angle (first match).
float snapAzimuth (float degrees);

struct Placement
{
    float azimuth = 0.0f;  // degrees, -180..180
    float distance = 0.0f; // 0..1
};
// What a press or drag at p places; distance 0 on a pad too small to have a placement radius.
Placement placementAt (const PadGeometry& geo, juce::Point<float> p);

// The elevation after one wheel notch (multiples of 5 within -60..60); none for |deltaY| < 1e-4.
std::optional<float> wheelElevation (float elevation, float deltaY);

// Where the voice is drawn: display angle (degrees), balance of the mirrored copies, distance.
struct ShownVoice
{
    float angle = 40.0f, balance = 0.0f, distance = 0.25f;
};
struct VoiceInputs
{
    bool dragging = false;
    bool live = false; // the lead placement publishes live values
    float liveAngle = 40.0f, liveBalance = 0.0f, liveDistance = 0.25f;
    int phrase = 0;
    float azimuth = 0.0f, distance = 0.25f, motion = 0.0f;
    int shape = 0, rate = 2;             // s3_shape, s3_rate (truncated)
    double ppq = 0.0, beatsPerBar = 4.0; // transport
};
ShownVoice shownVoice (const VoiceInputs& in);

// The 97 points of one motion cycle (shapes 0..2) and the eight Phrases spots.
std::vector<juce::Point<float>> motionPath (const PadGeometry& geo, int shape, float motion, float azimuth,
                                            float distance);
std::array<juce::Point<float>, 8> phraseSpots (const PadGeometry& geo, float motion, float azimuth, float distance);

// Dot diameter for an elevation (6 px at -60, 12 at 0, 18 at +60) and its label ("+15°", "-10°").
float dotSize (float elevation);
juce::String elevationLabel (float elevation);

// Which buttons are lit.
struct Lights
{
    bool still = true;
    int shape = -1; // lit shape button, -1 none
    int rate = -1;  // lit rate button, -1 none
    bool ratesEnabled = false;
    bool binaural = false;
};
Lights lightsFor (float motion, float shape, float rate, float beat);

struct Layout
{
    juce::Rectangle<int> pad;
    std::vector<juce::Rectangle<int>> characters;
    juce::Rectangle<int> still, binaural;
    std::array<juce::Rectangle<int>, 4> shapes;
    std::array<juce::Rectangle<int>, 5> rates;
    juce::Rectangle<int> captionMotion, captionLength, captionPhones;
};
Layout layoutPage (int width, int height, int characterCount);
} // namespace trobe::ui::space3d
