/*
 * Turns outside bytes into a juce::String whose UTF-8 is well formed. One function judges the
 * sequence at a position; the other walks the bytes with it, hands them to JUCE unchanged when all
 * are valid, and otherwise rebuilds them in a std::string from the first bad byte on.
 */
#include "platform/utf8_text.h"

#include <cstring>
#include <string>

namespace trobe::platform
{
int utf8SequenceLength (const unsigned char* s, std::size_t available) noexcept
{
    if (available == 0)
        return 0;
    const unsigned b = s[0];
    if (b < 0x80)
        return 1;
    int n = 0;
    unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF)
    {
        n = 3;
        if (b == 0xE0) lo = 0xA0;      // overlong
        else if (b == 0xED) hi = 0x9F; // surrogates
    }
    else if (b >= 0xF0 && b <= 0xF4)
    {
        n = 4;
        if (b == 0xF0) lo = 0x90;      // overlong
        else if (b == 0xF4) hi = 0x8F; // above U+10FFFF
    }
    else
        return 0;
    // The length test comes first, so s[1] is read only when the whole sequence fits. For E0 9F
    // 80, lo is 0xA0 and 0x9F falls below it: 0.
    if ((std::size_t) n > available || s[1] < lo || s[1] > hi)
        return 0;
    for (int k = 2; k < n; ++k)
        if ((s[k] & 0xC0) != 0x80)
            return 0;
    return n;
}

juce::String utf8Text (const char* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0)
        return {};
    const auto* end = static_cast<const char*> (std::memchr (bytes, 0, size));
    const auto n = end != nullptr ? (std::size_t) (end - bytes) : size;
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);

    std::size_t i = 0;
    while (i < n)
    {
        const int k = utf8SequenceLength (s + i, n - i);
        if (k == 0)
            break;
        i += (std::size_t) k;
    }
    if (i == n)
        return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + n));

    // Starts from the prefix already found valid; i stays at the first bad byte.
    std::string clean (bytes, i);
    clean.reserve (n + 16);
    while (i < n)
    {
        const int k = utf8SequenceLength (s + i, n - i);
        if (k == 0)
        {
            clean += "\xEF\xBF\xBD";
            // One byte at a time, so E2 82 41 gives two U+FFFD and then "A".
            ++i;
        }
        else
        {
            clean.append (bytes + i, (std::size_t) k);
            i += (std::size_t) k;
        }
    }
    return juce::String (juce::CharPointer_UTF8 (clean.data()), juce::CharPointer_UTF8 (clean.data() + clean.size()));
}
} // namespace trobe::platform
