/*
 * Keeps each host parameter as a plain value in one atomic and turns away numbers that are not
 * finite. setValue() tests the normalised value, converts it through plainFor(), tests the result
 * and only then stores it. A listener notice can still carry the refused number, so
 * parameterValueChanged() follows it with the value that was kept. The derived classes pick the
 * range and the text conversions, and fill in defaults where the attributes give no function.
 */
#include "foundation/finite_parameter.h"

#include <cmath>

namespace trobe
{
namespace
{
// A whole-number range with JUCE's own conversions for its choice and int parameters, so a
// stored state and a host's automation read the same values as they did with those.
juce::NormalisableRange<float> wholeRange (float start, float end)
{
    // The three functions map from 0..1, map to 0..1 and snap to a whole number. For 1 to 5, a
    // normalised 0.6 becomes 3.4 and snaps to 3, which maps back to 0.5.
    juce::NormalisableRange<float> r{
        start, end, [] (float s, float e, float v) { return juce::jlimit (s, e, v * (e - s) + s); },
        [] (float s, float e, float v) { return juce::jlimit (0.0f, 1.0f, (v - s) / (e - s)); },
        [] (float s, float e, float v) { return (float)juce::roundToInt (juce::jlimit (s, e, v)); }};
    // The constructor taking functions leaves the interval at 0, so it is set by hand; the
    // snapping itself is done by the third function.
    r.interval = 1.0f;
    return r;
}

// JUCE's choice range: from 0, with the same float steps as its own.
juce::NormalisableRange<float> choiceRange (int count)
{
    // Four choices give the range 0 to 3: a normalised 0.4 becomes 1.2 and snaps to index 1, which
    // maps back to a third.
    juce::NormalisableRange<float> r{
        0.0f, (float)count - 1.0f, [] (float, float e, float v) { return juce::jlimit (0.0f, e, v * e); },
        [] (float, float e, float v) { return juce::jlimit (0.0f, 1.0f, v / e); },
        [] (float s, float e, float v) { return (float)juce::roundToInt (juce::jlimit (s, e, v)); }};
    r.interval = 1.0f;
    return r;
}

// Finds how many decimals show a step exactly, up to seven. For 0.01, v starts at 100000 and loses
// five zeros, so 7 places become 2. A whole step gives 0, and an interval of 0, meaning no steps,
// keeps all 7.
int decimalsFor (float interval)
{
    int places = 7;
    if (interval != 0.0f)
    {
        if (juce::approximatelyEqual (std::abs (interval - std::floor (interval)), 0.0f)) return 0;
        auto v = std::abs (juce::roundToInt (interval * std::pow (10, places)));
        while ((v % 10) == 0 && places > 0)
        {
            --places;
            v /= 10;
        }
    }
    return places;
}
} // namespace

// `range` must stay declared before `defaultValue`: convertTo0to1() reads it through
// getNormalisableRange() while the members are still being set up.
FiniteParameter::FiniteParameter (const juce::ParameterID& id, const juce::String& name,
                                  const juce::AudioProcessorParameterWithIDAttributes& attributes,
                                  juce::NormalisableRange<float> r, float plainDefault)
    : RangedAudioParameter (id, name, attributes), range (std::move (r)), value (plainDefault),
      defaultValue (convertTo0to1 (plainDefault))
{
    addListener (this);
}

FiniteParameter::~FiniteParameter()
{
    removeListener (this);
}

void FiniteParameter::setValue (float newValue)
{
    // Refused before the range's conversion, which would clamp an infinity to an end.
    if (!std::isfinite (newValue)) return;
    const auto plain = plainFor (newValue);
    // A range with conversion functions of its own can turn a finite input into NaN or infinity,
    // hence the second test; the old value then stays.
    if (std::isfinite (plain)) value.store (plain, std::memory_order_relaxed);
}

void FiniteParameter::parameterValueChanged (int, float newValue)
{
    // The notice sent here carries a finite value, so when it comes back to this method it stops.
    // If NaN arrives while 0.5 is kept, listeners hear NaN, then 0.5.
    if (!std::isfinite (newValue)) sendValueChangedMessageToListeners (getValue());
}

FloatParameter::FloatParameter (const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> r,
                                float def, const juce::AudioParameterFloatAttributes& attributes)
    : FiniteParameter (id, name, attributes.getAudioProcessorParameterWithIDAttributes(), std::move (r), def),
      stringFromValue (attributes.getStringFromValueFunction()),
      valueFromString (attributes.getValueFromStringFunction())
{
    // The decimals are worked out once from the interval and captured: with a step of 0.01, a half
    // reads "0.50". A length of 0 or less means no cut.
    if (stringFromValue == nullptr)
        stringFromValue = [places = decimalsFor (range.interval)] (float v, int length)
        {
            juce::String text (v, places);
            return length > 0 ? text.substring (0, length) : text;
        };
    if (valueFromString == nullptr) valueFromString = [] (const juce::String& text) { return text.getFloatValue(); };
}

FloatParameter::FloatParameter (const juce::ParameterID& id, const juce::String& name, float minValue, float maxValue,
                                float def)
    : FloatParameter (id, name, {minValue, maxValue, 0.01f}, def)
{
}

// A float range's steps are the host's default, whatever its interval (as JUCE's float had it).
int FloatParameter::getNumSteps() const
{
    // Goes past RangedAudioParameter, whose own version would count steps from the interval.
    return AudioProcessorParameter::getNumSteps();
}

juce::String FloatParameter::getText (float normalised, int maximumLength) const
{
    return stringFromValue (convertFrom0to1 (normalised), maximumLength);
}

float FloatParameter::getValueForText (const juce::String& text) const
{
    return convertTo0to1 (valueFromString (text));
}

// The range is sized from `items` because the base is built before `choices` exists.
ChoiceParameter::ChoiceParameter (const juce::ParameterID& id, const juce::String& name, const juce::StringArray& items,
                                  int def, const juce::AudioParameterChoiceAttributes& attributes)
    : FiniteParameter (id, name, attributes.getAudioProcessorParameterWithIDAttributes(), choiceRange (items.size()),
                       (float)def),
      choices (items), stringFromIndex (attributes.getStringFromValueFunction()),
      indexFromString (attributes.getValueFromStringFunction())
{
    // A single choice would make the range 0 to 0, and mapping to 0..1 would divide by zero.
    jassert (choices.size() > 1);
    if (stringFromIndex == nullptr) stringFromIndex = [this] (int index, int) { return choices[index]; };
    // The match is case-sensitive. An unknown text gives -1, which getValueForText() then clamps
    // to 0, the first choice.
    if (indexFromString == nullptr)
        indexFromString = [this] (const juce::String& text) { return choices.indexOf (text); };
}

juce::String ChoiceParameter::getText (float normalised, int maximumLength) const
{
    // convertFrom0to1() has already snapped to a whole number, so the cast cuts nothing off.
    return stringFromIndex ((int)convertFrom0to1 (normalised), maximumLength);
}

float ChoiceParameter::getValueForText (const juce::String& text) const
{
    return convertTo0to1 ((float)indexFromString (text));
}

IntParameter::IntParameter (const juce::ParameterID& id, const juce::String& name, int minValue, int maxValue, int def,
                            const juce::AudioParameterIntAttributes& attributes)
    : FiniteParameter (id, name, attributes.getAudioProcessorParameterWithIDAttributes(),
                       wholeRange ((float)minValue, (float)maxValue), (float)def),
      stringFromInt (attributes.getStringFromValueFunction()), intFromString (attributes.getValueFromStringFunction())
{
    // Equal ends would divide by zero in the range's conversion.
    jassert (minValue < maxValue);
    if (stringFromInt == nullptr) stringFromInt = [] (int v, int) { return juce::String (v); };
    if (intFromString == nullptr) intFromString = [] (const juce::String& text) { return text.getIntValue(); };
}

juce::String IntParameter::getText (float normalised, int maximumLength) const
{
    return stringFromInt ((int)convertFrom0to1 (normalised), maximumLength);
}

float IntParameter::getValueForText (const juce::String& text) const
{
    // The conversion clamps: for 1 to 5, "9" gives 1.0, and a text without a number reads as 0 and
    // gives 0.0, the minimum.
    return convertTo0to1 ((float)intFromString (text));
}

BoolParameter::BoolParameter (const juce::ParameterID& id, const juce::String& name, bool def,
                              const juce::AudioParameterBoolAttributes& attributes)
    : FiniteParameter (id, name, attributes.getAudioProcessorParameterWithIDAttributes(), {0.0f, 1.0f, 1.0f},
                       def ? 1.0f : 0.0f),
      stringFromBool (attributes.getStringFromValueFunction()), boolFromString (attributes.getValueFromStringFunction())
{
    if (stringFromBool == nullptr) stringFromBool = [] (bool v, int) { return v ? TRANS ("On") : TRANS ("Off"); };
    if (boolFromString == nullptr)
        boolFromString = [] (const juce::String& text)
        {
            // The lists are translated once, on first use, and shared by all parameters using this
            // default, so a later change of language does not reach them.
            static const juce::StringArray onStrings{TRANS ("on"), TRANS ("yes"), TRANS ("true")};
            static const juce::StringArray offStrings{TRANS ("off"), TRANS ("no"), TRANS ("false")};
            const auto lower = text.toLowerCase();
            if (onStrings.contains (lower)) return true;
            if (offStrings.contains (lower)) return false;
            // Other texts are read as a number: "1" is on, while "0" or an unknown word is off.
            return text.getIntValue() != 0;
        };
}

juce::String BoolParameter::getText (float normalised, int maximumLength) const
{
    // Uses the same threshold as get() on the unsnapped value, so a stored 0.3 reads as off in
    // both.
    return stringFromBool (normalised >= 0.5f, maximumLength);
}

float BoolParameter::getValueForText (const juce::String& text) const
{
    return boolFromString (text) ? 1.0f : 0.0f;
}
} // namespace trobe
