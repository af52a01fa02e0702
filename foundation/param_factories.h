#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "foundation/finite_parameter.h"

namespace trobe
{
// Parameter factories shared by both plug-ins. Every identifier carries version hint 1.
// Only the value-to-text function is set; JUCE's defaults apply to everything else.

// 0..1, text "60 %".
std::unique_ptr<FloatParameter> pct (const char* id, const char* name, float def);

// min..max; a centre strictly inside the range sets the skew so the control's middle gives it,
// any other centre keeps the control linear. Text: the value with `decimals` decimals (or rounded
// when decimals <= 0), a blank and the unit.
std::unique_ptr<FloatParameter> range (const char* id, const char* name, float min, float max, float def,
                                       const char* unit, int decimals, float centre);

std::unique_ptr<ChoiceParameter> choice (const char* id, const char* name, const juce::StringArray& items,
                                         int defIndex);

// min..max with the skew of `centre`, whose conversions map the centre to exactly 0.5 and the
// default to exactly its own normalised value and back.
juce::NormalisableRange<float> skewedRange (float min, float max, float centre, float def);

// Skew that puts `centre` at the middle of min..max, 1 when the centre is outside.
double skewForCentre (double min, double max, double centre) noexcept;
} // namespace trobe
