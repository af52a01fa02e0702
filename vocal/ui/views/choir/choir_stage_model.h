#pragma once

#include "vocal/engine/choir_scene.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// Everything of the choir stage page but its drawing: the scene as the page may use it, the
// demonstration scene, the status line, lamp levels, pitch names, preset matching and layout.
// Pure; message thread (the demonstration scene is built once, from any thread).
namespace trobe::ui::cstage
{
using Info = trobe::cscene::Info;

// The published scene is another thread's record: a copy with the section count limited to
// 0..4, register classes to 0..3 and non-finite numbers made 0 (presence limited to 0..1).
Info sanitised (const Info& scene);

// The built-in scene shown with KAVRO_CHOIR_DEMO=1 while no scene is published: four sections
// S, A, T, B. One per process, built on first use.
const Info& demoScene();

struct StatusInputs
{
    float progress = -1.0f;      // scene pass 0..1, -1 none
    const Info* scene = nullptr; // sanitised; null when none
    bool placementOn = true;     // s3_on
    bool hasView = false;        // the take tuner has a display snapshot
};
juce::String statusText (const StatusInputs& in, bool french);

// Lamp of slot k 0..1: the demonstration's fixed levels, else the section's linear peak mapped
// from -42 dB (0) to -6 dB (1).
float lampLevel (bool demo, float peak, int k);
// Level correction shown on the demonstration cards (dB).
float demoGainDb (int k);

// "F#4" / "Fa#4": a MIDI pitch rounded half to even, with its octave.
juce::String pitchName (float midi, bool french);

// Whether the stage values are each within 0.01 of preset i.
bool presetMatches (int preset, float width, float depth, float height, float balance);

struct Layout
{
    juce::Rectangle<int> pad, rightArea, listArea;
    std::array<juce::Rectangle<int>, 5> presets;
};
Layout layoutPage (int width, int height);

// The pad's square, centre and ring radius for a pad size.
struct PadGeometry
{
    juce::Rectangle<float> square;
    float cx = 0, cy = 0, R = 0;
    static PadGeometry of (float w, float h);
};
} // namespace trobe::ui::cstage
