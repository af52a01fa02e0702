#include "foundation/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace trobe
{
namespace
{
// Longer texts than any number we write are refused before they are copied.
constexpr int kMaxChars = 64;
constexpr int kMaxDigits = 40;
constexpr int kMaxExponentDigits = 3;
constexpr int kMaxIntegerDigits = 19;

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The text trimmed, as ASCII without its leading '+' (std::from_chars takes none); empty when
// too long or not ASCII.
std::string plainAscii (const juce::String& text)
{
    if (text.length() > kMaxChars) return {};
    const auto t = text.trim();
    std::string s;
    for (auto p = t.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c > 127) return {};
        s.push_back ((char)c);
    }
    if (!s.empty() && s[0] == '+') s.erase (0, 1);
    return s;
}

// Counts the digits of a run starting at `i`, moving `i` past it.
int digitRun (const std::string& s, size_t& i)
{
    int n = 0;
    for (; i < s.size() && isDigit (s[i]); ++i)
        ++n;
    return n;
}
} // namespace

std::optional<double> readDecimal (const juce::String& text, double lo, double hi)
{
    const auto s = plainAscii (text);
    size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    auto digits = digitRun (s, i);
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        digits += digitRun (s, i);
    }
    if (digits == 0 || digits > kMaxDigits) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        const auto e = digitRun (s, i);
        if (e == 0 || e > kMaxExponentDigits) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double v = 0.0;
    const auto [end, ec] = std::from_chars (s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite (v) || v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<std::int64_t> readInteger (const juce::String& text, std::int64_t lo, std::int64_t hi)
{
    const auto s = plainAscii (text);
    size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    const auto digits = digitRun (s, i);
    if (digits == 0 || digits > kMaxIntegerDigits || i != s.size()) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars (s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
    return v;
}
} // namespace trobe
