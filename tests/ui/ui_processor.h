/*
 * Gives widget tests a processor to bind to, a listener that counts what a host would hear, and a
 * way to make mouse events without a mouse. layout() builds the parameters and hands them to the
 * tree, where widgets and param() find them by identifier. A test can add a GestureLog as
 * listener, pass a mouseAt() event to a component's handler and then read the counts or the
 * plain() values.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "foundation/finite_parameter.h"
#include "stub_processor.h"

namespace trobe::test
{
// A processor with a few parameters of the kinds the panels show, for widgets that bind by identifier.
class UiProcessor : public StubProcessor
{
public:
    // layout() is static and touches no member, so it can run here before the tree exists.
    UiProcessor() : StubProcessor ("UiTest"), tree (*this, nullptr, "UiTest", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        using Text = juce::AudioParameterFloatAttributes;
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        // The skew of 0.25 spreads the low end: 1000 Hz sits at (980 / 19980)^0.25, about 0.47 of
        // the travel.
        l.add (std::make_unique<trobe::FloatParameter> (
            "freq", "Frequency", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f), 1000.0f,
            Text().withStringFromValueFunction (
                [] (float v, int) {
                    // The limit is 999.5 and not 1000, so 999.7 reads "1.00 kHz" instead of
                    // rounding up to "1000 Hz".
                    return v < 999.5f ? juce::String (juce::roundToInt (v)) + " Hz"
                                      : juce::String (v / 1000.0f, 2) + " kHz";
                })));
        l.add (std::make_unique<trobe::FloatParameter> (
            "gain", "Output gain", juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f,
            Text().withStringFromValueFunction ([] (float v, int) { return juce::String (v, 1) + " dB"; })));
        l.add (std::make_unique<trobe::FloatParameter> (
            "mix", "Mix", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
            Text().withStringFromValueFunction ([] (float v, int)
                                                { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; })));
        l.add (std::make_unique<trobe::ChoiceParameter> ("mode", "Mode", juce::StringArray{"Soft", "Hard", "Wide"}, 1));
        l.add (std::make_unique<trobe::BoolParameter> ("on", "Switch", true));
        return l;
    }

    // The id must be one from layout(): getParameter() returns null for others.
    juce::RangedAudioParameter& param (const char* id) { return *tree.getParameter (id); }
    // A gain held as 0.75 comes back as -24 + 0.75 * 48 = 12.
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }


    juce::AudioProcessorValueTreeState tree;
};

// Counts gestures and value changes reaching the host.
struct GestureLog : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    // Pure virtual in the base, so it has to be here though nothing is counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

// A synthetic mouse event on `c` at `pos`.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
                                 juce::Point<float> downAt, bool dragged = false, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Event and press carry the same time, so the press is 0 ms old; both positions are relative
    // to c.
    return juce::MouseEvent (source, pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, clicks, dragged);
}
} // namespace trobe::test
