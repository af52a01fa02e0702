/*
 * Pins down how typed text becomes numbers and then parameter values. Single keys pass through
 * AzertyNumberFilter, finished texts through azertyToDigits and parseNumberWithUnit, and
 * parseParamText goes last, against parameters whose displayed text affects how a bare number is
 * read. parseParamText answers in the normalised 0..1 scale, or -1 when the text gives no value,
 * so continuous results are converted back through the parameter's range before comparison. Each
 * test that needs Params builds its own, so a value set in one cannot reach another.
 */
#include "ui/number_entry.h"

#include "foundation/finite_parameter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace trobe::ui;

namespace
{
// Accents, curly quotes and the Unicode minus are written as UTF-8 bytes in the tables;
// juce::String's plain char constructor expects ASCII, so they have to be decoded here.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

// The parameters as the panels show them: Hz then kHz, dB, pan L/C/R, a 0..1 amount in percent.
struct Params
{
    using Text = juce::AudioParameterFloatAttributes;
    trobe::FloatParameter freq{"freq", "Frequency", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f),
                               1000.0f,
                               Text().withStringFromValueFunction (
                                   [] (float v, int) {
                                       // The limit is 999.5 because the Hz branch rounds: 999.4
                                       // shows "999 Hz", while 999.5 goes to the other branch and
                                       // shows "1.00 kHz", so "1000 Hz" never appears.
                                       return v < 999.5f ? juce::String (juce::roundToInt (v)) + " Hz"
                                                         : juce::String (v / 1000.0f, 2) + " kHz";
                                   })};
    trobe::FloatParameter gain{
        "gain", "Gain", juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f,
        Text().withStringFromValueFunction ([] (float v, int) { return juce::String (v, 1) + " dB"; })};
    trobe::FloatParameter pan{"pan", "Pan", juce::NormalisableRange<float> (-100.0f, 100.0f, 1.0f), 0.0f,
                              Text().withStringFromValueFunction (
                                  [] (float v, int)
                                  {
                                      // The sign is dropped before rounding and put back as a
                                      // letter: -30 shows "L30", and anything that rounds to 0
                                      // shows "C" with no side.
                                      const auto n = juce::roundToInt (std::abs (v));
                                      return n == 0 ? juce::String ("C") : (v < 0 ? "L" : "R") + juce::String (n);
                                  })};
    trobe::FloatParameter amount{
        "amount", "Amount", juce::NormalisableRange<float> (0.0f, 1.0f), 0.25f,
        Text().withStringFromValueFunction ([] (float v, int)
                                            { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; })};
    trobe::BoolParameter onOff{"on", "On", false};
    // Three choices lie at 0, 0.5 and 1 on the normalised scale, which is where the expected
    // results for this parameter come from.
    trobe::ChoiceParameter mode{"mode", "Mode", juce::StringArray{"Soft", "Hard", "Wide"}, 0};
};
} // namespace

TEST (AzertyFilter, MapsTheUnshiftedDigitRow)
{
    const struct
    {
        const char* name;
        const char* typed;
        // The character already standing before the typed text, or 0 when there is none. It
        // decides the ambiguous keys: in the whole-row case the minus follows a mapped 5 and so
        // becomes 6, while a minus with nothing before it stays a sign.
        juce::juce_wchar previous;
        const char* inserted;
    } cases[] {
        { "the whole row", "\xc3\xa0&\xc3\xa9\"'(-\xc3\xa8_\xc3\xa7", 0, "0123456789" },
        { "typographic apostrophe", "\xe2\x80\x99", 0, "4" },
        { "a minus first stays a minus", "-", 0, "-" },
        { "a minus after a digit is 6", "-", '1', "6" },
        { "a minus after a letter stays", "-", 'x', "-" },
        { "comma and semicolon are points", ",;", '2', ".." },
        { "R\xc3\xa9 keeps its accent", "\xc3\xa9", 'R', "\xc3\xa9" },
        { "r\xc3\xa9 too", "\xc3\xa9", 'r', "\xc3\xa9" },
        { "the mapped character is the next one's previous", "&-", 0, "16" },
        { "anything else passes", "abc XYZ 42", 0, "abc XYZ 42" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (AzertyNumberFilter::map (utf8 (c.typed), c.previous), utf8 (c.inserted));
    }
}

TEST (AzertyFilter, WorksInsideATextEditor)
{
    juce::TextEditor editor;
    AzertyNumberFilter::attachTo (&editor);
    AzertyNumberFilter::attachTo (nullptr); // ignored
    for (const char* key : { "&", "\xc3\xa9", "\"" })
        editor.insertTextAtCaret (utf8 (key));
    EXPECT_EQ (editor.getText(), "123");
    // The text before the caret is now "123", so the filter sees a digit as the previous character
    // and turns the minus into 6.
    editor.insertTextAtCaret ("-");
    EXPECT_EQ (editor.getText(), "1236");

    juce::TextEditor note;
    AzertyNumberFilter::attachTo (&note);
    for (const char* key : { "R", "\xc3\xa9", "\"" })
        note.insertTextAtCaret (utf8 (key));
    EXPECT_EQ (note.getText(), utf8 ("R\xc3\xa9" "3"));

    juce::TextEditor plain;
    AzertyNumberFilter::attachTo (&plain);
    // In an empty editor the minus is kept as a sign, and the accented key after it still becomes
    // 2 because the previous character is not an R.
    plain.insertTextAtCaret ("-");
    plain.insertTextAtCaret (utf8 ("\xc3\xa9"));
    EXPECT_EQ (plain.getText(), "-2");
}

TEST (AzertyFilter, WholeTextsAlreadyTyped)
{
    // Finished texts follow slightly different rules from single keys: the comma in "2,5" is left
    // alone, and an accented e after R becomes 2 instead of keeping its accent.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] {
        { "-&\xc3\xa9", "-12" },          { "&-", "16" },     { "R\xc3\xa9", "R2" },
        { "2,5", "2,5" },                 { "2;5", "2.5" },   { "\xc3\xa0\xc3\xa7", "09" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (azertyToDigits (utf8 (c.in)), utf8 (c.out)) << c.in;
}

TEST (NumberWithUnit, ReadsNumbersUnitsAndFactors)
{
    const struct
    {
        const char* text;
        bool ok;
        // The value already includes the factor: "2,5k" is 2.5 x 1000 = 2500, and "1.5 s" is 1500
        // because times come out in milliseconds. A factor of 0 means that no unit was found,
        // which differs from 1, a unit that leaves the number as it is.
        double value, factor;
    } cases[] {
        { "2,5k", true, 2500.0, 1000.0 },   { "120ms", true, 120.0, 1.0 },    { "1.5 s", true, 1500.0, 1000.0 },
        { "-6 dB", true, -6.0, 1.0 },       { "3", true, 3.0, 0.0 },          { "2 sec", true, 2000.0, 1000.0 },
        { "\xe2\x88\x92" "3", true, -3.0, 0.0 }, { "1.2.3", true, 1.2, 0.0 }, { "  4 kHz wide", true, 4000.0, 1000.0 },
        { "&\xc3\xa9", true, 12.0, 0.0 },   { "L 30", true, 30.0, 0.0 },      { "", false, 0.0, 0.0 },
        { "   ", false, 0.0, 0.0 },         { "dB", false, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Starting values that no row expects, so an output left unwritten on success fails the
        // comparison.
        double value = -99.0, factor = -99.0;
        EXPECT_EQ (parseNumberWithUnit (utf8 (c.text), value, &factor), c.ok);
        if (c.ok)
        {
            EXPECT_NEAR (value, c.value, 1e-9);
            EXPECT_EQ (factor, c.factor);
        }
    }
}

TEST (ParamText, TypedTextsGiveTheirValues)
{
    Params p;
    p.freq.setValueNotifyingHost (p.freq.convertTo0to1 (1000.0f)); // shows "1.00 kHz"
    const struct
    {
        const char* name;
        // A reference into p, so the table must not outlive it.
        juce::RangedAudioParameter& param;
        const char* text;
        float real; // plain value expected; NAN: the result is -1
    } cases[] {
        { "2,5k into a kHz read-out", p.freq, "2,5k", 2500.0f },
        { "a bare 5 into a kHz read-out means 5 kHz", p.freq, "5", 5000.0f },
        { "an explicit Hz unit is taken as it is", p.freq, "300 Hz", 300.0f },
        { "above the range clamps", p.freq, "90k", 20000.0f },
        { "-3 into a gain", p.gain, "-3", -3.0f },
        { "Unicode minus and unit", p.gain, "\xe2\x88\x92" "4,5 dB", -4.5f },
        { "G 30 is 30 to the left", p.pan, "G 30", -30.0f },
        { "l30 too", p.pan, "l30", -30.0f },
        { "R30 is to the right", p.pan, "R30", 30.0f },
        { "percent of a 0..1 amount", p.amount, "50", 0.5f },
        { "empty", p.gain, "  ", NAN },
        { "no digits on a continuous parameter", p.gain, "loud", NAN },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = parseParamText (c.param, utf8 (c.text));
        // NAN never equals itself, hence the isnan test. The tolerance grows with the value, about
        // 2 Hz at 20000, because the result has been through a float on a skewed scale.
        if (std::isnan (c.real))
            EXPECT_EQ (v, -1.0f);
        else
            EXPECT_NEAR (c.param.getNormalisableRange().convertFrom0to1 (v), c.real, std::abs (c.real) * 1e-4f + 1e-3f);
    }
}

TEST (ParamText, StepsMatchTheirOwnTextsFirst)
{
    Params p;
    EXPECT_EQ (parseParamText (p.onOff, "on"), 1.0f);
    EXPECT_EQ (parseParamText (p.onOff, "ON "), 1.0f);
    EXPECT_EQ (parseParamText (p.onOff, "off"), 0.0f);
    EXPECT_EQ (parseParamText (p.onOff, "maybe"), static_cast<juce::AudioProcessorParameter&> (p.onOff).getValueForText ("maybe")); // its own conversion
    // "Hard" is index 1 of 0..2, so 1 / 2 = 0.5; the typed index 2 below gives 2 / 2 = 1.
    EXPECT_FLOAT_EQ (parseParamText (p.mode, "hard"), 0.5f);
    EXPECT_FLOAT_EQ (parseParamText (p.mode, "wide"), 1.0f);
    EXPECT_FLOAT_EQ (parseParamText (p.mode, "2"), 1.0f); // an index typed as a number
}

TEST (ParamText, ABareNumberFollowsTheCurrentReadOutUnit)
{
    Params p;
    // With a read-out in plain Hz a bare 800 stays 800, whereas the kHz read-out of the earlier
    // test turns a bare 5 into 5000.
    p.freq.setValueNotifyingHost (p.freq.convertTo0to1 (500.0f)); // shows "500 Hz": no factor
    EXPECT_NEAR (p.freq.convertFrom0to1 (parseParamText (p.freq, "800")), 800.0f, 0.1f);
}
