#pragma once

#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

namespace trobe
{
// Numbers in files and saved texts are outside input: these readers take only what our writers
// give, checked before any arithmetic, so no text reaches an overflow here or in JUCE's parsing.
// Blanks around the number are allowed, nothing else is.

// Optional sign, digits with an optional fraction, an optional exponent of at most three digits;
// at most 40 digits before the exponent. A value that is not finite or lies outside [lo, hi]
// gives nothing, as does "nan", "inf", an empty text or trailing text.
std::optional<double> readDecimal (const juce::String& text, double lo, double hi);

// Optional sign and at most 19 digits, within [lo, hi].
std::optional<std::int64_t> readInteger (const juce::String& text, std::int64_t lo, std::int64_t hi);
} // namespace trobe
