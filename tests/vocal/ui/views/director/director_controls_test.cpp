/*
 * Checks the functions behind the effect block controls, without any window. setControlValue turns
 * a knob position from 0 to 1 into a block field, controlValue turns the field back into a
 * position, and the remaining functions choose which controls a type shows and write its texts.
 * Tests start from blockOf(), change the few fields that matter and compare the result with
 * tables. Several fields mean different things by type: p1 is seconds for an echo, semitones for a
 * pitch block and a colour for a reverse.
 */
#include <gtest/gtest.h>

#include "vocal/ui/views/director/director_controls.h"

#include <cmath>

namespace director_controls_test
{
namespace
{
namespace dr = trobe::director;
namespace fx = trobe::fx;
// One beat is half a second, or 24000 samples; the expected times and lengths below are built on
// that.
constexpr double kTempo = 120.0, kRate = 48000.0;

// A block one second long, which is two beats, at unity gain. Fields not named here keep their
// defaults.
fx::Block blockOf (int type)
{
    fx::Block b;
    b.type = type;
    b.start = 0;
    b.end = 48000;
    b.level = 1.0f;
    return b;
}

// Positions written by the panel land on the values and detents its tables give.
TEST (DirectorControls, PositionsWriteTheTablesValues)
{
    struct Case
    {
        const char* name;
        int type, kind;
        float position;
        float fx::Block::*field;
        float expected;
    };
    // Step 12 of the time table is 0.75 beat, and the same write must also store 0.75 x 0.5 =
    // 0.375 s in p1. A side position of 0.52 would be 0.04, but the detent pulls it to 0, while
    // 0.1 gives -0.8. The gate runs from 0.25 to 1, so 0.54 would be 0.655 and lands on the 0.65
    // detent. Duck is stored inverted, as noDuck.
    const Case cases[]{
        {"volume 0 dB", fx::Echo, dr::Volume, 0.75f, &fx::Block::level, 1.0f},
        {"volume half-dB steps", fx::Echo, dr::Volume, 0.8f, &fx::Block::level, (float)std::pow (10.0, 1.0 / 20.0)},
        {"octave volume 0 dB at the middle", fx::Octave, dr::Volume, 0.5f, &fx::Block::level, 1.0f},
        {"time dotted eighth", fx::Echo, dr::Time, 12.0f / 19.0f, &fx::Block::beats, 0.75f},
        {"time writes seconds too", fx::Echo, dr::Time, 12.0f / 19.0f, &fx::Block::p1, 0.375f},
        {"repeats", fx::Echo, dr::Repeats, 0.5f, &fx::Block::p3, 0.8f},
        {"side detent", fx::Echo, dr::Side, 0.52f, &fx::Block::p2, 0.0f},
        {"side left", fx::Echo, dr::Side, 0.1f, &fx::Block::p2, -0.8f},
        {"reverb auto below 0.035", fx::Lush, dr::ReverbTime, 0.03f, &fx::Block::p2, 0.0f},
        {"reverb tenths", fx::Lush, dr::ReverbTime, 0.5f, &fx::Block::p2, 4.8f},
        {"formant detent", fx::Octave, dr::Formant, 0.52f, &fx::Block::formant, 0.0f},
        {"formant half steps", fx::Octave, dr::Formant, 0.8f, &fx::Block::formant, 5.0f},
        {"pitch formant range", fx::Pitch, dr::Formant, 1.0f, &fx::Block::formant, 12.0f},
        {"gate detent", fx::Glitch, dr::Gate, 0.54f, &fx::Block::p2, 0.65f},
        {"gate hundredths", fx::Glitch, dr::Gate, 1.0f, &fx::Block::p2, 1.0f},
        {"pitch clamp", fx::Pitch, dr::Pitch, 0.0f, &fx::Block::p1, -12.0f},
        {"rate", fx::Glitch, dr::Rate, 0.6f, &fx::Block::p3, 0.25f},
        {"duck on is noDuck 0", fx::Echo, dr::Duck, 1.0f, &fx::Block::noDuck, 0.0f},
        {"duck off", fx::Echo, dr::Duck, 0.0f, &fx::Block::noDuck, 1.0f},
        {"colour", fx::Reverse, dr::Colour, 1.0f, &fx::Block::p1, 3.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto b = blockOf (c.type);
        dr::setControlValue (b, c.kind, c.position, kTempo, kRate);
        // The member pointer picks the one field each row is about, so a single loop serves all
        // types.
        EXPECT_NEAR (b.*c.field, c.expected, 1e-4f);
    }
}

// Positions read back from fields, with the floors and fallbacks of the tables.
TEST (DirectorControls, FieldsReadAsPositions)
{
    auto b = blockOf (fx::Echo);
    EXPECT_FLOAT_EQ (dr::controlValue (b, dr::Volume, kTempo, kRate), 0.75f);
    b.level = 0.0f;
    EXPECT_FLOAT_EQ (dr::controlValue (b, dr::Volume, kTempo, kRate), 0.0f) << "a gain of 0 reads -60 dB";
    // The same gain of 1 reads 0.5 here and 0.75 on an echo, because the octave's volume scale has
    // its 0 dB in the middle.
    auto o = blockOf (fx::Octave);
    EXPECT_FLOAT_EQ (dr::controlValue (o, dr::Volume, kTempo, kRate), 0.5f);
    // A free echo time shows the nearest note value: 0.25 s at 120 BPM is an eighth.
    b.beats = 0.0f;
    b.p1 = 0.25f;
    // 0.25 s is half a beat, entry 10 of the same table in which 0.75 beat is entry 12.
    EXPECT_EQ (dr::nearestDivision (b, kTempo), 10);
    auto g = blockOf (fx::Glitch);
    g.p2 = 0.0f;
    EXPECT_NEAR (dr::controlValue (g, dr::Gate, kTempo, kRate), (0.65 - 0.25) / 0.75, 1e-5) << "no gate reads 0.65";
    auto r = blockOf (fx::Reverse);
    // Together with the length test below: one beat sits at 0, two at a third and eight at 1, as
    // steps that double.
    r.end = r.start + 2 * 24000;
    EXPECT_NEAR (dr::controlValue (r, dr::Length, kTempo, kRate), 1.0f / 3.0f, 1e-6) << "two beats";
}

// Length keeps the end and moves the start; a start before the take becomes sample 0.
TEST (DirectorControls, LengthMovesTheStart)
{
    auto r = blockOf (fx::Reverse);
    r.start = 100000;
    r.end = 120000;
    dr::setControlValue (r, dr::Length, 1.0f, kTempo, kRate);
    EXPECT_EQ (r.end, 120000);
    // Eight beats are 192000 samples, and 120000 - 192000 is negative, so the start stops at 0 and
    // the block comes out shorter than asked.
    EXPECT_EQ (r.start, 120000 - 8 * 24000 < 1 ? 0 : 120000 - 8 * 24000);
    EXPECT_EQ (r.start, 0);
    r.end = 240000;
    dr::setControlValue (r, dr::Length, 0.0f, kTempo, kRate);
    // One beat fits here, so the start is 216000 with no limit applied.
    EXPECT_EQ (r.start, 240000 - 24000);
}

TEST (DirectorControls, ControlsOfEachType)
{
    auto r = blockOf (fx::Reverse);
    // The whole vector is compared, so the order of the controls is checked as well. Rate has to
    // come in before Blend, not at the end.
    EXPECT_EQ (dr::controlsFor (r), (std::vector<int>{dr::Volume, dr::Length, dr::Colour, dr::Blend}));
    r.p1 = 3.0f; // Tremolo brings its rate
    EXPECT_EQ (dr::controlsFor (r), (std::vector<int>{dr::Volume, dr::Length, dr::Colour, dr::Rate, dr::Blend}));
    EXPECT_EQ (dr::controlsFor (blockOf (fx::Echo)).size(), 6u);
    // A type the table does not know still gets a volume.
    EXPECT_EQ (dr::controlsFor (blockOf (42)), (std::vector<int>{dr::Volume}));
}

TEST (DirectorControls, ValueTextsAndTags)
{
    struct Case
    {
        const char* name;
        int type, kind;
        float p1, p2, p3, level;
        bool french;
        const char* text;
    };
    // Gains are shown in dB: 1.3335 is +2.5. Repeats reach 100 % at 0.8, and a side of 0.01 still
    // counts as centre. A rate of 0.25 beat is 125 ms at this tempo. The last string is split
    // after the minus sign because a hex escape takes in every hex digit that follows, including
    // the 3.
    const Case cases[]{
        {"volume up", fx::Echo, dr::Volume, 0, 0, 0, 1.3335214f, false, "+2.5 dB"},
        {"volume down", fx::Echo, dr::Volume, 0, 0, 0, 0.5011872f, false, "-6.0 dB"},
        {"volume 0", fx::Echo, dr::Volume, 0, 0, 0, 1.0f, false, "0 dB"},
        {"repeats 0.8 is 100 %", fx::Echo, dr::Repeats, 0, 0, 0.8f, 1, false, "100 %"},
        {"side centre", fx::Echo, dr::Side, 0, 0.01f, 0, 1, true, "centre"},
        {"side left in French", fx::Echo, dr::Side, 0, -0.4f, 0, 1, true, "G 40"},
        {"reverb auto", fx::Lush, dr::ReverbTime, 0, 0, 0, 1, false, "auto  4.9 s"},
        {"gate gaps", fx::Glitch, dr::Gate, 2, 0.65f, 0, 1, false, "gaps of 36 ms"},
        {"rate", fx::Glitch, dr::Rate, 0, 0, 0.25f, 1, false, "1/16  \xc2\xb7  125 ms"},
        {"pitch", fx::Pitch, dr::Pitch, -3, 0, 0, 1, true, "\xe2\x88\x92" "3 demi-tons"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto b = blockOf (c.type);
        b.p1 = c.p1;
        b.p2 = c.p2;
        b.p3 = c.p3;
        b.level = c.level;
        // The 4.875 goes to every row but shows only where a reverb time of 0 means automatic,
        // rounded to 4.9 s.
        EXPECT_EQ (dr::controlValueText (b, c.kind, kTempo, c.french, 4.875f), juce::String::fromUTF8 (c.text));
    }
    struct Tag
    {
        const char* name;
        int type;
        float p1, p2, p3;
        bool french;
        const char* tag;
    };
    // The tag shows the one setting that tells blocks of a type apart, and stays empty where there
    // is nothing to tell, as for an automatic reverb time or a classic reverse. Note values follow
    // from beats: 0.5 is 1/8 and 0.25 is 1/16.
    const Tag tags[]{
        {"echo right in French", fx::Echo, 0, 0.5f, 0, true, "D"},
        {"echo centre", fx::Echo, 0, 0.0f, 0, false, "C"},
        {"lush time", fx::Lush, 0, 3.0f, 0, false, "3.0 s"},
        {"lush auto", fx::Lush, 0, 0.0f, 0, false, ""},
        {"filter", fx::Filter, 2, 0, 0, true, "S'ouvre"},
        {"octave up", fx::Octave, 0, 1.0f, 0, false, "+12"},
        {"room", fx::Room, 0, 0, 0, false, ""},
        {"tremolo reverse", fx::Reverse, 3, 0, 0.5f, true, "Trém. 1/8"},
        {"classic reverse", fx::Reverse, 0, 0, 0, false, ""},
        {"glitch", fx::Glitch, 0, 0, 0.25f, false, "Chop 1/16"},
        {"pitch up", fx::Pitch, 7, 0, 0, false, "+7"},
    };
    for (const auto& t : tags)
    {
        SCOPED_TRACE (t.name);
        auto b = blockOf (t.type);
        b.p1 = t.p1;
        b.p2 = t.p2;
        b.p3 = t.p3;
        EXPECT_EQ (dr::blockTag (b, t.french), juce::String::fromUTF8 (t.tag));
    }
}
} // namespace
} // namespace director_controls_test
