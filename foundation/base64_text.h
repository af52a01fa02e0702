#pragma once

#include "foundation/number_text.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>

namespace trobe
{
// Checks a text in JUCE's base-64 form ("<byte count>.<data>") before it is decoded: JUCE's
// decoder sizes its block from the count alone, so a damaged or hostile count would allocate
// without limit. True, with the count, when the count is plain digits, at most `maxBytes`, and
// the data characters really carry that many bytes. Any thread.
inline bool base64TextFits (const juce::String& text, std::size_t maxBytes, std::size_t& bytes)
{
    const auto dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 12)
        return false;
    const auto countText = text.substring (0, dot);
    if (! countText.containsOnly ("0123456789"))
        return false;
    const auto count = (std::size_t) readInteger (countText, 0, std::numeric_limits<std::int64_t>::max()).value_or (0);
    const auto dataChars = (std::size_t) (text.length() - dot - 1);
    if (count > maxBytes || count * 8 > dataChars * 6)
        return false;
    bytes = count;
    return true;
}
} // namespace trobe
