#pragma once

#include <atomic>
#include <cmath>
#include <limits>

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe
{
// A JUCE parameter that never keeps a value that is not finite. Hosts, damaged automation,
// restored states and our own put-backs all reach setValue(): a NaN or an infinity there puts
// the last finite value back (the default before any), so neither the tree's atomics, the audio
// chain, the views nor a saved state keep it. Any thread that sets a parameter.
//
// JUCE's conversions turn a NaN into NaN for a linear range and into the range's start for
// skewed, stepped and choice ranges, before anything of ours sees the stored value: the stored
// NaN is caught as it is stored, the NaN turned into a start when the notice of the change
// carries the NaN itself. This class listens to itself for that; it is added first, so it hears
// last, and it tells every listener again with the value it put back.
template <typename Base, typename Value>
class FiniteParameter final : public Base, private juce::AudioProcessorParameter::Listener
{
public:
    template <typename... Args>
    explicit FiniteParameter (Args&&... args) : Base (std::forward<Args> (args)...)
    {
        Base::addListener (this);
    }
    ~FiniteParameter() override { Base::removeListener (this); }

protected:
    void valueChanged (Value) override
    {
        // Through the base interface: JUCE keeps the concrete getValue/setValue private.
        auto& p = static_cast<juce::AudioProcessorParameter&> (*this);
        const auto v = p.getValue();
        if (std::isfinite (v))
        {
            previous.store (last.load (std::memory_order_relaxed), std::memory_order_relaxed);
            last.store (v, std::memory_order_relaxed);
            return;
        }
        p.setValue (finiteOr (last.load (std::memory_order_relaxed)));
    }

private:
    void parameterValueChanged (int, float newValue) override
    {
        if (std::isfinite (newValue))
            return;
        // The value stored for this NaN is already `last`; the one before it is what was there.
        auto& p = static_cast<juce::AudioProcessorParameter&> (*this);
        const auto back = finiteOr (previous.load (std::memory_order_relaxed));
        p.setValue (back);
        p.sendValueChangedMessageToListeners (back);
    }
    void parameterGestureChanged (int, bool) override {}

    float finiteOr (float v) const
    {
        return std::isfinite (v) ? v : static_cast<const juce::AudioProcessorParameter&> (*this).getDefaultValue();
    }

    std::atomic<float> last { std::numeric_limits<float>::quiet_NaN() },
        previous { std::numeric_limits<float>::quiet_NaN() };
};

using FloatParameter = FiniteParameter<juce::AudioParameterFloat, float>;
using ChoiceParameter = FiniteParameter<juce::AudioParameterChoice, int>;
using BoolParameter = FiniteParameter<juce::AudioParameterBool, bool>;
using IntParameter = FiniteParameter<juce::AudioParameterInt, int>;
} // namespace trobe
