#include "foundation/name_text.h"

#include "foundation/link.h"

#include <cstring>
#include <string>

namespace trobe
{
static_assert (link::maxNameChars == 40 && link::nameBytes - 1 == 63, "cleanName's defaults are one slot's name");

namespace
{
// Decodes one code point at s[i] strictly (no overlong forms, no values above U+10FFFF);
// returns its length, 0 when the bytes there are no valid character.
int decode (const unsigned char* s, int n, int i, juce::juce_wchar& out) noexcept
{
    const unsigned c = s[i];
    if (c < 0x80)
    {
        out = (juce::juce_wchar) c;
        return 1;
    }
    const int len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || i + len > n)
        return 0;
    unsigned v = c & (0x7Fu >> len);
    for (int k = 1; k < len; ++k)
    {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (s[i + k] & 0x3Fu);
    }
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        return 0;
    out = (juce::juce_wchar) v;
    return len;
}

bool unprintable (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c == 0x2028 || c == 0x2029
           || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF;
}
} // namespace

juce::String cleanName (const juce::String& name, int maxChars, int maxBytes)
{
    const auto* raw = reinterpret_cast<const unsigned char*> (name.toRawUTF8());
    const int n = (int) std::strlen (name.toRawUTF8());

    juce::String kept;
    kept.preallocateBytes ((size_t) std::min (n, 4 * maxChars + 8));
    for (int i = 0; i < n;)
    {
        juce::juce_wchar c = 0;
        const int len = decode (raw, n, i, c);
        if (len == 0)
        {
            ++i; // one bad byte at a time: what follows may be good again
            continue;
        }
        i += len;
        kept += unprintable (c) ? juce::juce_wchar (' ') : c;
    }
    kept = kept.trim();

    // Cut by characters, then by bytes without leaving half a character.
    std::string bytes (kept.substring (0, std::max (0, maxChars)).toRawUTF8());
    if ((int) bytes.size() > maxBytes)
    {
        auto end = (size_t) std::max (0, maxBytes);
        while (end > 0 && (static_cast<unsigned char> (bytes[end]) & 0xC0) == 0x80)
            --end;
        bytes.resize (end);
    }
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).trimEnd();
}
} // namespace trobe
