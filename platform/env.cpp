#include "platform/env.h"

#include <cmath>
#include <cstdlib>

namespace trobe::platform
{
juce::String envString (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? juce::String (juce::CharPointer_UTF8 (v)) : juce::String();
}

bool envFlag (const char* name)
{
    const auto v = envString (name).trim().toLowerCase();
    return v.isNotEmpty() && v != "0" && v != "false" && v != "off";
}

double envNumber (const char* name, double fallback)
{
    const auto v = envString (name).trim();
    if (v.isEmpty() || ! v.containsOnly ("0123456789+-.eE"))
        return fallback;
    const double d = v.getDoubleValue();
    return std::isfinite (d) ? d : fallback;
}
} // namespace trobe::platform
