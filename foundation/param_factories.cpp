#include "foundation/param_factories.h"

#include <cmath>

namespace trobe
{
double skewForCentre (double min, double max, double centre) noexcept
{
    if (! (min < centre && centre < max))
        return 1.0;
    return std::log (0.5) / std::log ((centre - min) / (max - min));
}

std::unique_ptr<juce::AudioParameterFloat> pct (const char* id, const char* name, float def)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), def,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; }));
}

std::unique_ptr<juce::AudioParameterFloat> range (const char* id, const char* name, float min, float max, float def,
                                                  const char* unit, int decimals, float centre)
{
    const auto skew = (float) skewForCentre (min, max, centre);
    const juce::String u (juce::CharPointer_UTF8 (unit != nullptr ? unit : ""));
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (min, max, 0.0f, skew), def,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [decimals, u] (float v, int)
            {
                const auto num = decimals > 0 ? juce::String ((double) v, decimals, false)
                                              : juce::String (juce::roundToInt (v));
                return num + " " + u;
            }));
}

std::unique_ptr<juce::AudioParameterChoice> choice (const char* id, const char* name, const juce::StringArray& items,
                                                    int defIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defIndex);
}
} // namespace trobe
