#pragma once

#include <atomic>

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe
{
// Host parameters that never take a value that is not finite. Hosts, damaged automation,
// restored states and our own put-backs all reach setValue(): a NaN or an infinity there keeps
// the last finite value (the default before any), so neither the tree's atomics, the audio
// chain, the views nor a saved state see it. Any thread that sets a parameter.
//
// JUCE's own float, choice and int parameters clamp the normalised value into 0..1 before
// anything of ours sees it, so an infinity became the range's end: these classes take the
// place of JUCE's four, with the same ranges, defaults, texts, steps and flags, and refuse the
// value before it is converted.
//
// A notice of the change (setValueNotifyingHost, the VST3 process path) still carries the value
// it was given: each parameter listens to itself, added first so it hears last, and tells every
// listener again with the value it kept.
class FiniteParameter : public juce::RangedAudioParameter, private juce::AudioProcessorParameter::Listener
{
public:
    ~FiniteParameter() override;

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }
    float getValue() const override { return convertTo0to1 (value.load (std::memory_order_relaxed)); }
    float getDefaultValue() const override { return defaultValue; }
    void setValue (float newValue) override;

    const juce::NormalisableRange<float> range;

protected:
    FiniteParameter (const juce::ParameterID&, const juce::String& name,
                     const juce::AudioProcessorParameterWithIDAttributes&, juce::NormalisableRange<float>,
                     float plainDefault);

    // The plain value kept for a normalised one; NaN refuses it.
    virtual float plainFor (float normalised) const { return convertFrom0to1 (normalised); }

    std::atomic<float> value; // plain
    const float defaultValue; // normalised

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
};

class FloatParameter final : public FiniteParameter
{
public:
    FloatParameter (const juce::ParameterID&, const juce::String& name, juce::NormalisableRange<float>,
                    float defaultValue, const juce::AudioParameterFloatAttributes& = {});
    FloatParameter (const juce::ParameterID&, const juce::String& name, float minValue, float maxValue,
                    float defaultValue);

    float get() const noexcept { return value.load (std::memory_order_relaxed); }
    operator float() const noexcept { return get(); }

    int getNumSteps() const override;
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String&) const override;

private:
    std::function<juce::String (float, int)> stringFromValue;
    std::function<float (const juce::String&)> valueFromString;
};

class ChoiceParameter final : public FiniteParameter
{
public:
    ChoiceParameter (const juce::ParameterID&, const juce::String& name, const juce::StringArray& choices,
                     int defaultItemIndex, const juce::AudioParameterChoiceAttributes& = {});

    int getIndex() const noexcept { return juce::roundToInt (value.load (std::memory_order_relaxed)); }
    operator int() const noexcept { return getIndex(); }
    juce::String getCurrentChoiceName() const { return choices[getIndex()]; }

    int getNumSteps() const override { return choices.size(); }
    bool isDiscrete() const override { return true; }
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String&) const override;

    const juce::StringArray choices;

private:
    std::function<juce::String (int, int)> stringFromIndex;
    std::function<int (const juce::String&)> indexFromString;
};

class IntParameter final : public FiniteParameter
{
public:
    IntParameter (const juce::ParameterID&, const juce::String& name, int minValue, int maxValue, int defaultValue,
                  const juce::AudioParameterIntAttributes& = {});

    int get() const noexcept { return juce::roundToInt (value.load (std::memory_order_relaxed)); }
    operator int() const noexcept { return get(); }
    juce::Range<int> getRange() const noexcept { return {(int)range.start, (int)range.end}; }

    int getNumSteps() const override { return (int)range.getRange().getLength() + 1; }
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String&) const override;

private:
    std::function<juce::String (int, int)> stringFromInt;
    std::function<int (const juce::String&)> intFromString;
};

// Stores the normalised value as it comes (as JUCE's does): on from 0.5.
class BoolParameter final : public FiniteParameter
{
public:
    BoolParameter (const juce::ParameterID&, const juce::String& name, bool defaultValue,
                   const juce::AudioParameterBoolAttributes& = {});

    bool get() const noexcept { return value.load (std::memory_order_relaxed) >= 0.5f; }
    operator bool() const noexcept { return get(); }

    float getValue() const override { return value.load (std::memory_order_relaxed); }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String&) const override;

protected:
    float plainFor (float normalised) const override { return normalised; }

private:
    std::function<juce::String (bool, int)> stringFromBool;
    std::function<bool (const juce::String&)> boolFromString;
};
} // namespace trobe
