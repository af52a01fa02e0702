/*
 * Reads environment variables as text, switches or numbers; the flag and number readers go through
 * envString and trim first, so a value of blanks counts as unset.
 */
#include "platform/env.h"

#include <charconv>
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
    // std::from_chars: no locale, and a long digit string cannot overflow the reader.
    auto v = envString (name).trim();
    // std::from_chars rejects a leading plus, so +3.5 is parsed as 3.5.
    if (v.startsWithChar ('+'))
        v = v.substring (1);
    if (v.isEmpty() || v.length() > 64 || ! v.containsOnly ("0123456789+-.eE"))
        return fallback;
    const auto text = v.toStdString();
    double d = 0.0;
    const auto [end, ec] = std::from_chars (text.data(), text.data() + text.size(), d);
    // A partial parse fails: 1e5- passes the character filter, but parsing stops before the final
    // minus.
    if (ec != std::errc() || end != text.data() + text.size())
        return fallback;
    return std::isfinite (d) ? d : fallback;
}
} // namespace trobe::platform
