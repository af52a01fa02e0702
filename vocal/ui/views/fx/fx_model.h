#pragma once

#include "vocal/ui/views/fx/reverb_shape.h"

#include <juce_graphics/juce_graphics.h>

namespace trobe::fxview
{
// The reverb page's geometry and handle logic, from the card rectangle, the advanced flag and
// the reverb model: areas, the mappings between values and pixels, where each handle sits, which
// handle a point hits and the value a handle takes at a point. Pure; message thread.
struct FxModel
{
    juce::Rectangle<float> card;
    bool advanced = false;
    bool isDelay = false;
    ReverbShape shape;

    juce::Rectangle<float> graphArea() const;
    juce::Rectangle<float> spectrumArea() const; // empty unless advanced
    juce::Rectangle<float> lengthBoxArea() const;
    juce::Rectangle<float> toggleArea() const;
    juce::Rectangle<float> chipArea (int chip) const; // empty unless advanced

    float timeToX (double t) const;
    double xToTime (float x) const;
    float dbToY (double db) const;
    double yToDb (float y) const;
    float freqToX (double f) const;
    double xToFreq (float x) const;
    float decayToY (double t) const;
    double yToDecay (float y) const;

    juce::Point<float> handlePos (int handle) const;
    int hitHandle (juce::Point<float> p) const; // nearest within 14 px, -1 none (always on the delay page)
    // The plain parameter value that puts the handle at p.
    double realFor (int handle, juce::Point<float> p) const;
};
} // namespace trobe::fxview
