#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/filters/eq_point_filter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace trobe::eqview
{
// The response of the six pins as the chain designs them: each pin's sections come from
// EqPointFilter::design, the chain's own routine, and inactive pins are left out as the chain
// skips them. Built afresh for every paint (message thread).
struct PinResponse
{
    std::array<std::array<Biquad, EqPointFilter::maxSections>, 6> sections {};
    std::array<int, 6> count {};
    std::array<bool, 6> active {};
    double sampleRate = 48000.0;

    // Sum of the active pins' responses at freqHz (above 0.48 of the rate: read there), dB.
    double db (double freqHz) const noexcept;
};

// Everything of the parametric EQ page but drawing and pointer handling: parameter access by
// identifier, the plot's geometry and hit tests, the texts, the response curve and the reset with
// its one-step undo. Message thread.
class ParamEqModel
{
public:
    static constexpr int pinCount = 6;
    static constexpr int fieldCount = 6; // _f, _g, _q, _t, _on, _s
    static constexpr float plotLeft = 40.0f, plotTop = 14.0f;
    static constexpr int stripHeight = 158; // the editor strip along the bottom edge, px

    explicit ParamEqModel (juce::AudioProcessorValueTreeState& tree) : tree (tree) {}

    void setSize (float width, float height) noexcept { w = width, h = height; }
    float width() const noexcept { return w; }
    float height() const noexcept { return h; }

    // "pq" + (pin + 1) + the field's suffix.
    static juce::String paramId (int pin, int field);

    // Parameter access; a missing parameter reads 0 and is never written.
    juce::RangedAudioParameter* param (int pin, int field) const;
    float paramValue (int pin, int field) const; // plain, snapped to a legal value
    int pinShape (int pin) const;                // 0..5
    int pinSlope (int pin) const;                // dB/oct
    bool pinOn (int pin) const;
    // Writes a plain value (snapped) without a gesture of its own; with one when `gesture`.
    void writePlain (int pin, int field, float plain, bool gesture) const;

    // Geometry in the view's pixels.
    juce::Rectangle<float> plotArea() const noexcept;
    float freqToX (double hz) const noexcept;
    float gainToY (float db) const noexcept;
    double xToFreq (float x) const noexcept; // x clamped to the plot
    float yToGain (float y) const noexcept;  // clamped to -18..18
    juce::Point<float> pinPosition (int pin) const;
    int pinAt (juce::Point<float> p) const;   // nearest pin strictly within 18 px, -1 none
    juce::Rectangle<float> bubbleArea (int pin) const;
    // 0 on/off, 1 shape, 2 listen, -1 elsewhere or no bubble.
    int bubblePartAt (juce::Point<float> p, int bubblePin) const;

    // 2500 Hz reads "2.50 kHz", 12000 Hz "12.0 kHz", 250 Hz "250 Hz".
    static juce::String frequencyText (double hz);
    // The line over the plot for one pin: name, frequency, gain, Q, shape, slope, off.
    juce::String infoLine (int pin, bool french) const;

    // The designed sections of every pin at the processor's rate (48 kHz when not prepared);
    // gainScale is the chain's EQ mix, which scales every pin's gain before the design.
    PinResponse response (double processorRate, float gainScale) const;

    // Reset with one-step undo. A click resets all 36 pin parameters to their defaults and keeps
    // what they were, or, while nothing moved since such a reset, puts the kept values back.
    bool isAtDefaults() const;
    void resetClicked();
    // Drops the undo once the parameters left their defaults; true when one is still offered.
    bool refreshUndo();

    std::array<float, pinCount * fieldCount> resetSaved {}; // normalised, pin * 6 + field
    bool resetUndoable = false;

private:
    juce::AudioProcessorValueTreeState& tree;
    float w = 0.0f, h = 0.0f;
};
} // namespace trobe::eqview
