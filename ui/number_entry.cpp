/*
 * Turns typed text into digits, numbers and normalised parameter values. Keystrokes pass through
 * the filter's character map, which looks at the character before the caret; finished text is
 * mapped by position instead, then goes to the number reader, on which the parameter parser
 * builds. The reader gives times in milliseconds and kilo values multiplied out, so typed and
 * displayed texts can be set against each other. The filter holds no state, so all editors can
 * share the one instance.
 */
#include "ui/number_entry.h"

#include <cmath>

namespace trobe::ui
{
namespace
{
constexpr juce::juce_wchar minusSign = 0x2212;

bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

// The unshifted AZERTY digit row; 0 for characters that are not on it.
juce::juce_wchar digitRow (juce::juce_wchar c)
{
    // The minus key is not listed because its meaning depends on where it stands; both callers
    // settle it before they ask here.
    switch (c)
    {
        case 0x00E0: return '0'; // à
        case '&': return '1';
        case 0x00E9: return '2'; // é
        case '"': return '3';
        case '\'':
        case 0x2019: return '4';
        case '(': return '5';
        case 0x00E8: return '7'; // è
        case '_': return '8';
        case 0x00E7: return '9'; // ç
        default: return 0;
    }
}
} // namespace

juce::String AzertyNumberFilter::map (const juce::String& input, juce::juce_wchar previous)
{
    juce::String out;
    for (auto p = input.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        auto mapped = c;
        if (c == 0x00E9 && (previous == 'R' || previous == 'r'))
            mapped = c; // the note name Ré
        else if (c == '-')
            mapped = isDigit (previous) ? '6' : '-';
        else if (c == ',' || c == ';')
            mapped = '.';
        else if (auto d = digitRow (c))
            mapped = d;
        out += juce::String::charToString (mapped);
        // The next character is judged by the mapped one: in "&-" the first gives 1, so the minus
        // after it gives 6.
        previous = mapped;
    }
    return out;
}

juce::String AzertyNumberFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    const auto caret = editor.getCaretPosition();
    const auto text = editor.getText();
    // 0 means that nothing stands before the caret, so a minus typed there stays a sign.
    const juce::juce_wchar previous = caret > 0 && caret <= text.length() ? text[caret - 1] : 0;
    return map (newInput, previous);
}

AzertyNumberFilter& AzertyNumberFilter::shared()
{
    static AzertyNumberFilter* filter = new AzertyNumberFilter(); // lives until the library unloads
    return *filter;
}

void AzertyNumberFilter::attachTo (juce::TextEditor* editor)
{
    if (editor != nullptr)
        editor->setInputFilter (&shared(), false);
}

juce::String azertyToDigits (const juce::String& text)
{
    juce::String out;
    int i = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++i)
    {
        auto c = p.getAndAdvance();
        if (c == '-')
            c = i == 0 ? '-' : '6';
        else if (c == ';')
            c = '.';
        else if (auto d = digitRow (c))
            c = d;
        out += juce::String::charToString (c);
    }
    return out;
}

bool parseNumberWithUnit (const juce::String& text, double& value, double* unitFactor)
{
    // U+2212 becomes a plain minus only after the digit mapping, which would otherwise turn it
    // into 6 anywhere but at the start.
    auto t = azertyToDigits (text)
                 .replace (",", ".")
                 .replace (juce::String::charToString (minusSign), "-")
                 .trim();
    if (t.isEmpty())
        return false;

    int start = -1;
    for (int i = 0; i < t.length(); ++i)
        if (isDigit (t[i]))
        {
            start = i;
            break;
        }
    if (start < 0)
        return false;

    int end = start;
    while (end < t.length() && (isDigit (t[end]) || t[end] == '.'))
        ++end;

    auto number = t.substring (start, end).getDoubleValue();
    // Text before the first digit counts only for its minus: "-6 dB" reads as -6, "L 30" as 30.
    if (t.substring (0, start).containsChar ('-'))
        number = -number;

    // Only the first word after the number counts. "2,5k" gives 2.5 * 1000 = 2500 and "1.5 s"
    // gives 1500; a factor of 0 records that no unit was typed.
    auto unit = t.substring (end).trim().toLowerCase().upToFirstOccurrenceOf (" ", false, false);
    double factor = 0.0;
    if (unit.isNotEmpty())
    {
        if (unit.startsWith ("k"))
            factor = 1000.0;
        else if (unit == "ms")
            factor = 1.0;
        else if (unit == "s" || unit == "sec")
            factor = 1000.0;
        else
            factor = 1.0;
    }
    if (unitFactor != nullptr)
        *unitFactor = factor;

    value = number * (factor > 0.0 ? factor : 1.0);
    return std::isfinite (value);
}

// Tries the step names of a discrete parameter first, then reads a number, brings it to the
// range's own unit, clamps, snaps and normalises it. Callers must test for -1 before using the
// result.
float parseParamText (juce::RangedAudioParameter& param, const juce::String& typed)
{
    const auto text = typed.trim();
    if (text.isEmpty())
        return -1.0f;

    const auto steps = param.getNumSteps();
    if ((param.isDiscrete() || param.isBoolean()) && steps > 0)
    {
        for (int i = 0; i < steps; ++i)
        {
            // Three steps sit at 0, 0.5 and 1; a single step would divide by zero.
            const auto q = steps < 2 ? 0.0f : (float) i / (float) (steps - 1);
            if (param.getText (q, 64).trim().equalsIgnoreCase (text))
                return q;
        }
    }

    double value = 0.0, factor = 0.0;
    if (! parseNumberWithUnit (text, value, &factor))
    {
        if (param.isDiscrete())
            return juce::jlimit (0.0f, 1.0f, param.getValueForText (text));
        return -1.0f;
    }

    if (factor <= 0.0)
    {
        // A bare number in the unit the parameter shows: 5 into a value shown in kHz means 5 kHz.
        double shown = 0.0, shownFactor = 0.0;
        if (parseNumberWithUnit (param.getCurrentValueAsText(), shown, &shownFactor) && shownFactor > 0.0)
            value *= shownFactor;
    }

    // L.. or G.. (gauche) on a parameter whose left end reads L..: the left side.
    const auto upper = text.toUpperCase();
    if ((upper.startsWith ("L") || upper.startsWith ("G"))
        && param.getText (0.0f, 64).trim().toUpperCase().startsWith ("L"))
        value = -std::abs (value);

    // d is the ratio of the displayed number to the range's value, taken at one position and
    // applied to the whole range. A range of 2 seconds that shows "2 s" at its end gives 2000 / 2
    // = 1000, so a typed "1.5 s", read as 1500, becomes 1.5.
    const auto& range = param.getNormalisableRange();
    double d = 1.0;
    bool found = false;
    for (auto q : { 1.0f, 0.0f, 0.75f, 0.25f, 0.5f })
    {
        const auto v = (double) range.convertFrom0to1 (q);
        // A value of zero yields no ratio, so the next position is tried.
        if (std::abs (v) <= 1e-6)
            continue;
        double x = 0.0;
        if (parseNumberWithUnit (param.getText (q, 64), x) && std::abs (x) > 1e-9)
        {
            d = x / v;
            found = true;
            break;
        }
    }
    if (! found || ! std::isfinite (d) || std::abs (d) < 1e-9)
        d = 1.0;

    // A number outside the range lands on the nearer end instead of being refused.
    auto real = juce::jlimit ((double) range.start, (double) range.end, value / d);
    real = (double) range.snapToLegalValue ((float) real);
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) real));
}
} // namespace trobe::ui
