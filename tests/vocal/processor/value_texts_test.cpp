/*
 * Pins the exact texts and small lookups that VoixCatalogue supplies, plus the defaults of a
 * switch made by trobe::toggle. Most tests are tables of input and expected text, with a trace
 * naming the row that fails. Values at the edges of a range or of a rounding step are chosen on
 * purpose, because there the order of testing and rounding shows in the text. The tests share no
 * state and need no processor.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/toggle.h"
#include "vocal/processor/voix_catalogue.h"

namespace value_texts_test
{
namespace
{
// juce::String expects plain ASCII from a bare char pointer, so texts holding bytes above 127 have
// to be decoded explicitly.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

struct TextCase
{
    const char* name;
    float value;
    const char* text;
};

// Serves every formatter with the (value, maximum length) signature. Each row is formatted twice,
// with limits 0 and 2, and "-48 dB" must come back whole both times.
void expectTexts (juce::String (*format) (float, int), std::initializer_list<TextCase> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (format (c.value, 0), utf8 (c.text));
        EXPECT_EQ (format (c.value, 2), utf8 (c.text)) << "the length limit is ignored";
    }
}
} // namespace

// Mute is decided on the raw value, before rounding. -0.4 reads Mute, while -0.5 is no longer
// above the edge and rounds to 0 dB, written without a minus sign.
TEST (ValueTexts, Gate)
{
    expectTexts (VoixCatalogue::formatGate, {
                                                { "just above the mute edge", -0.4f, "Mute" },
                                                { "edge itself rounds to even", -0.5f, "0 dB" },
                                                { "default", -18.0f, "-18 dB" },
                                                { "bottom", -48.0f, "-48 dB" },
                                                { "top", 0.0f, "Mute" },
                                            });
}

// The raw value picks the wording and the unit, and rounding comes afterwards. So 0.99 stays Auto
// instead of becoming 1 ms, and 999.6 reads 1000 ms rather than 1.00 s.
TEST (ValueTexts, Release)
{
    expectTexts (VoixCatalogue::formatRelease, {
                                                   { "zero", 0.0f, "Auto" },
                                                   { "below one", 0.99f, "Auto" },
                                                   { "one", 1.0f, "1 ms" },
                                                   { "tested before rounding", 999.6f, "1000 ms" },
                                                   { "one second", 1000.0f, "1.00 s" },
                                                   { "one and a half", 1500.0f, "1.50 s" },
                                                   { "top", 2000.0f, "2.00 s" },
                                               });
}

// The sign turns into a letter and the size into a whole percentage: -0.35 gives L 35. A value
// that rounds to zero, such as 0.004, reads C with no side.
TEST (ValueTexts, Pan)
{
    expectTexts (VoixCatalogue::formatPan, {
                                               { "near centre", 0.004f, "C" },
                                               { "centre", 0.0f, "C" },
                                               { "high layer default", -0.35f, "L 35" },
                                               { "right", 0.2f, "R 20" },
                                               { "hard right", 1.0f, "R 100" },
                                               { "hard left", -1.0f, "L 100" },
                                           });
}

TEST (ValueTexts, Semitones)
{
    expectTexts (VoixCatalogue::formatSemitones, {
                                                     { "half rounds to even (down)", 0.5f, "0 st" },
                                                     { "half rounds to even (up)", 1.5f, "+2 st" },
                                                     { "zero has no sign", 0.0f, "0 st" },
                                                     { "up", 3.0f, "+3 st" },
                                                     { "down", -5.0f, "-5 st" },
                                                     { "bottom", -12.0f, "-12 st" },
                                                 });
}

TEST (ValueTexts, ReportNumbersFollowTheLanguageFlagAtEachCall)
{
    // Both flags are changed between calls, so a formatter that kept the first value it saw would
    // fail further down.
    bool fr = false, ms = true;
    EXPECT_EQ (VoixCatalogue::formatDecimal (fr, 2.5f), "2.5");
    EXPECT_EQ (VoixCatalogue::formatDecimal (fr, 2.0f), "2.0");
    EXPECT_EQ (VoixCatalogue::formatHz (fr, 999.6f), "1000 Hz");
    EXPECT_EQ (VoixCatalogue::formatHz (fr, 1000.0f), "1.0 kHz");
    // The plus sign also depends on the rounded value: 0.04 becomes 0.0 and stays bare, 0.06
    // becomes +0.1.
    EXPECT_EQ (VoixCatalogue::formatDb (fr, 0.04f), "0.0 dB");
    EXPECT_EQ (VoixCatalogue::formatDb (fr, 0.06f), "+0.1 dB");
    // With ms set the number is shown as whole milliseconds; without it the same argument is taken
    // as seconds with one decimal.
    EXPECT_EQ (VoixCatalogue::formatTime (ms, fr, 12.4f), "12 ms");
    ms = false;
    EXPECT_EQ (VoixCatalogue::formatTime (ms, fr, 1.5f), "1.5 s") << "seconds, not divided";

    fr = true; // the same references, read again
    EXPECT_EQ (VoixCatalogue::formatDecimal (fr, 2.5f), "2,5");
    EXPECT_EQ (VoixCatalogue::formatHz (fr, 2500.0f), "2,5 kHz");
    EXPECT_EQ (VoixCatalogue::formatHz (fr, 440.0f), "440 Hz");
    EXPECT_EQ (VoixCatalogue::formatDb (fr, -1.5f), "-1,5 dB");
    EXPECT_EQ (VoixCatalogue::formatTime (ms, fr, 1.5f), "1,5 s");
    ms = true;
    // Whole numbers have no decimal mark, so this text is the same in both languages.
    EXPECT_EQ (VoixCatalogue::formatTime (ms, fr, 12.4f), "12 ms");
}

// The fraction is scaled by 100 and rounded, 0.456 to 46, with a blank before the sign.
TEST (ValueTexts, Percent)
{
    EXPECT_EQ (VoixCatalogue::formatPercent (0.456f), "46 %");
    EXPECT_EQ (VoixCatalogue::formatPercent (1.0f), "100 %");
    EXPECT_EQ (VoixCatalogue::formatPercent (0.0f), "0 %");
}

// The separator is a middle dot (bytes c2 b7) with a blank on either side. The text before the
// first one is kept and trimmed, and an ordinary full stop does not count.
TEST (ValueTexts, TextBeforeDotAndTextOf)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    for (auto c : { Case { "Lead \xc2\xb7 -3 dB", "Lead" }, Case { " Space ", "Space" }, Case { "", "" },
                    Case { "A \xc2\xb7 B \xc2\xb7 C", "A" }, Case { "Lead.mid", "Lead.mid" },
                    Case { "Lead\xc2\xb7x", "Lead\xc2\xb7x" } }) // a dot without its blanks is no separator
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (VoixCatalogue::textBeforeDot (utf8 (c.in)), utf8 (c.out));
    }
    EXPECT_TRUE (VoixCatalogue::textOf (nullptr).isEmpty());
    EXPECT_EQ (VoixCatalogue::textOf ("Ch\xc5\x93ur"), utf8 ("Ch\xc5\x93ur"));
    // The literal is six bytes long but five characters, so this fails if the bytes are taken one
    // by one.
    EXPECT_EQ (VoixCatalogue::textOf ("Ch\xc5\x93ur").length(), 5);
}

TEST (ValueTexts, LayerNames)
{
    // Element 1 of a map is the number of groups, and the section of each group follows from
    // element 2. Layers 5 to 8 are groups 0 to 3, so layer 6 reads element 3, which in twoGroups
    // is 1, the altos.
    const std::int32_t oneGroup[] = { 0, 1, 2 };
    const std::int32_t groupSeven[] = { 0, 1, 7 };
    const std::int32_t twoGroups[] = { 0, 2, 0, 1 };
    const std::int32_t negative[] = { 0, 1, -4 };
    const std::int32_t countTooBig[] = { 0, 4, 3, 2 }; // claims four groups, holds two
    struct Case
    {
        const char* name;
        int layer;
        // The span only views the arrays above, and an empty one stands for having no map.
        std::span<const std::int32_t> map;
        const char* stem;
    };
    // Layer numbers and sections outside their range take the nearest end, but a missing group
    // falls back to a numbered name. In countTooBig layer 8 would need element 5 of a four-element
    // map and so reads Choir3D_4, while layer 6 finds element 3, value 2, the tenors.
    const Case cases[] = {
        { "below range", -1, {}, "Lead" },
        { "above range", 40, {}, "Silences" },
        { "last", 28, {}, "Silences" },
        { "high layer", 2, {}, "+12" },
        { "vox bass dropped voice", 25, {}, "VoxBass_DroppedVoice" },
        { "3D group without a map", 6, {}, "Choir3D_2" },
        { "group outside the map's count", 6, oneGroup, "Choir3D_2" },
        { "section clamped to basses", 5, groupSeven, "Choir3D_Basses" },
        { "section clamped to sopranos", 5, negative, "Choir3D_Sopranos" },
        { "second group altos", 6, twoGroups, "Choir3D_Altos" },
        { "map ignored outside 5..8", 9, twoGroups, "Reverb" },
        { "count larger than the map", 8, countTooBig, "Choir3D_4" },
        { "count larger than the map, held group", 6, countTooBig, "Choir3D_Tenors" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (VoixCatalogue::layerName (c.layer, c.map), juce::String (c.stem));
    }
}

// Numbers below 0 answer like the lead and numbers above 5 like layer 5, so the lookup yields an
// identifier for out-of-range layers too.
TEST (ValueTexts, MuteIdentifiers)
{
    struct Case
    {
        int layer;
        const char* id;
    };
    for (auto c : { Case { -3, "lead_mute" }, Case { 0, "lead_mute" }, Case { 1, "high_mute" }, Case { 2, "low_mute" },
                    Case { 3, "space_mute" }, Case { 4, "choir_mute" }, Case { 5, "vb_mute" }, Case { 9, "vb_mute" } })
    {
        SCOPED_TRACE (c.layer);
        EXPECT_STREQ (VoixCatalogue::muteParamId (c.layer), c.id);
    }
}

TEST (ValueTexts, EqViewAxisRunsFrom100HzTo16kHz)
{
    // Gives the position on the axis from 0 to 1, where equal frequency ratios take equal widths.
    const auto place = [] (float hz)
    {
        return (std::log2 (hz) - VoixCatalogue::eqViewLog2Lo) / (VoixCatalogue::eqViewLog2Hi - VoixCatalogue::eqViewLog2Lo);
    };
    EXPECT_NEAR (place (100.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (place (16000.0f), 1.0f, 1.0e-6f);
    // The square root is about 1265 Hz, which is as many octaves above 100 Hz as it is below 16
    // kHz.
    EXPECT_NEAR (place (std::sqrt (100.0f * 16000.0f)), 0.5f, 1.0e-5f); // geometric middle
}

TEST (ValueTexts, ToggleCarriesVersionHintAndDefaultTexts)
{
    for (bool def : { false, true })
    {
        SCOPED_TRACE (def);
        auto t = trobe::toggle ("x_on", "X on", def);
        EXPECT_EQ (t->getParameterID(), "x_on");
        EXPECT_EQ (t->getVersionHint(), 1);
        EXPECT_EQ (t->getName (100), "X on");
        EXPECT_EQ (t->get(), def);
        EXPECT_TRUE (t->isAutomatable());
        // The texts are read through the base class, and for both defaults, since the default must
        // not influence them.
        const juce::AudioProcessorParameter& p = *t;
        EXPECT_EQ (p.getText (1.0f, 0), "On");
        EXPECT_EQ (p.getText (0.0f, 0), "Off");
    }
}
} // namespace value_texts_test
