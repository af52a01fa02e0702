/*
 * Builds float and choice parameters ready to be added to a layout. For a float with a centre,
 * skewForCentre turns the centre into an exponent, skewedRange wraps that exponent in a pair of
 * inverse conversions, and range joins them to a text function. The lambdas capture by value, so
 * they stay valid after the factory returns, and no state is shared between calls.
 */
#include "foundation/param_factories.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
double skewForCentre (double min, double max, double centre) noexcept
{
    // Strict and negated, so a NaN or a centre on either bound also gives 1: at max the division
    // below would be by log (1) = 0.
    if (! (min < centre && centre < max))
        return 1.0;
    // Solves p^skew = 0.5 for the centre's proportion p. For 60..800 with centre 200, p = 140 /
    // 740 = 0.189 and the skew is about 0.416.
    return std::log (0.5) / std::log ((centre - min) / (max - min));
}

juce::NormalisableRange<float> skewedRange (float min, float max, float centre, float def)
{
    const auto skew = skewForCentre (min, max, centre);
    if (skew == 1.0)
        return juce::NormalisableRange<float> (min, max, 0.0f, 1.0f);

    // JUCE's skew law in float puts the centre a hair off the middle (0.49999994) and reads
    // the middle back as a hair off the centre (-0.0 dB): in double, with the centre and the
    // default pinned exactly, so a parameter at its default reads exactly its default.
    const auto lo = (double) min, span = (double) max - (double) min;
    const auto to0to1 = [lo, span, skew] (double v) { return std::pow (std::clamp ((v - lo) / span, 0.0, 1.0), skew); };
    // Rounded to float once, so both conversions compare against the same bits.
    const auto defNorm = (float) to0to1 (def);
    juce::NormalisableRange<float> r (
        min, max,
        [lo, span, skew, centre, def, defNorm] (float, float, float x)
        {
            // Tested before the default: when both are the same value, 0.5 and the centre still
            // map to each other.
            if (x == 0.5f)
                return centre;
            if (x == defNorm)
                return def;
            const auto p = std::clamp ((double) x, 0.0, 1.0);
            // Inverse of the power law, p^(1 / skew); zero gives min without taking log (0).
            return (float) (lo + span * (p > 0.0 ? std::exp (std::log (p) / skew) : 0.0));
        },
        [to0to1, centre, def, defNorm] (float, float, float v)
        {
            if (v == centre)
                return 0.5f;
            if (v == def)
                return defNorm;
            return (float) to0to1 (v);
        },
        [] (float lower, float upper, float v) { return std::clamp (v, lower, upper); });
    // The lambdas do the converting; this only lets readers of the field see the curve.
    r.skew = (float) skew;
    return r;
}

std::unique_ptr<FloatParameter> pct (const char* id, const char* name, float def)
{
    return std::make_unique<FloatParameter> (
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), def,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float v, int) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; }));
}

std::unique_ptr<FloatParameter> range (const char* id, const char* name, float min, float max, float def,
                                       const char* unit, int decimals, float centre)
{
    // A null unit counts as empty text.
    const juce::String u (juce::CharPointer_UTF8 (unit != nullptr ? unit : ""));
    return std::make_unique<FloatParameter> (juce::ParameterID{id, 1}, name, skewedRange (min, max, centre, def), def,
                                             juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                                                 [decimals, u] (float v, int)
                                                 {
                                                     const auto num = decimals > 0
                                                                          ? juce::String ((double)v, decimals, false)
                                                                          : juce::String (juce::roundToInt (v));
                                                     return num + " " + u;
                                                 }));
}

std::unique_ptr<ChoiceParameter> choice (const char* id, const char* name, const juce::StringArray& items, int defIndex)
{
    return std::make_unique<ChoiceParameter> (juce::ParameterID{id, 1}, name, items, defIndex);
}
} // namespace trobe
