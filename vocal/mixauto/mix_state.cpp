/*
 * Turns a voice portrait and a beat tone from one line of separated numbers into their structs,
 * and a portrait back into such a line. Both parsers lean on parseNumbers and return valid false
 * unless the whole line parses with an accepted count. writePortrait emits its fields in the order
 * parsePortrait expects, so the two must change together.
 */
#include "vocal/mixauto/mix_state.h"

#include <algorithm>
#include <cmath>

namespace trobe::mixmap
{
namespace
{
bool parseNumbers (const juce::String& text, std::vector<float>& out)
{
    juce::StringArray tokens;
    tokens.addTokens (text.trim(), " ;,\t", "");
    tokens.removeEmptyStrings();
    out.clear();
    for (const auto& t : tokens)
    {
        const auto v = t.getDoubleValue();
        // A word such as "abc" would read as 0, so the character test is what rejects it. On
        // false, out may hold the numbers before the bad one; both callers drop it.
        if (! t.containsOnly ("0123456789+-.eE") || ! std::isfinite (v))
            return false;
        out.push_back ((float) v);
    }
    return true;
}
} // namespace

Portrait parsePortrait (const juce::String& text)
{
    Portrait p;
    p.values.fill (-100.0f);
    std::vector<float> v;
    if (! parseNumbers (text, v) || (v.size() != 16 && v.size() != 20))
        return p;
    // Saved order: 11, 12, 13, 14, 15 (integer), 0..10, then 16..19 when present.
    static constexpr int order[20] = { 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 18, 19 };
    // v[0] lands in slot 11 and v[5] in slot 0; with 16 numbers, slots 16..19 keep -100.
    for (size_t i = 0; i < v.size(); ++i)
        p.values[(size_t) order[i]] = order[i] == 15 ? std::trunc (v[i]) : v[i];
    p.valid = true;
    return p;
}

ProdTone parseProdTone (const juce::String& text)
{
    ProdTone t;
    std::vector<float> v;
    if (! parseNumbers (text, v) || v.size() != 12 || v[0] < 0.0f)
        return t;
    // The cap keeps the cast inside the range of int.
    t.frames = (int) std::min (v[0], 2.0e9f);
    for (size_t b = 0; b < 11; ++b)
        t.bandsDb[b] = v[b + 1];
    t.valid = true;
    return t;
}
} // namespace trobe::mixmap

namespace trobe::mixmap
{
juce::String writePortrait (const Portrait& portrait)
{
    if (! portrait.valid)
        return {};
    const auto& v = portrait.values;
    juce::StringArray parts;
    parts.add (juce::String (v[11], 3));
    parts.add (juce::String (v[12], 2));
    parts.add (juce::String (v[13], 1));
    parts.add (juce::String (v[14], 2));
    parts.add (juce::String ((int) std::clamp (v[15], -2.0e9f, 2.0e9f)));
    for (int i = 0; i <= 10; ++i)
        parts.add (juce::String (v[(size_t) i], 2));
    for (int i = 16; i < 20; ++i)
        parts.add (juce::String (v[(size_t) i], 2));
    return parts.joinIntoString (",");
}
} // namespace trobe::mixmap
