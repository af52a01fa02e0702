/*
 * Checks the six-point automatic EQ from its pure calculation up to live parameters. A character
 * and a role first give base points, later adjustments are merged into them in place, and a fit
 * learned from a take may be added on top. Applying the points writes them to the parameter tree
 * and returns a text record of 36 normalised values. That record, held by the caller, is later
 * compared with the tree to tell whether the user has moved a point. The fixture's tests share one
 * processor per test, so the order of writes within a test matters.
 */
#include "vocal/processor/auto_eq.h"

#include "vocal/processor/voix_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace auto_eq_test
{
namespace
{
using trobe::AutoEq;
using trobe::AutoEqPoint;
using trobe::AutoEqPoints;
using trobe::TakeEqMemory;

// Plain ints because they are compared directly with the type parameter, field 3 of a point. Type
// 5, used further down, has no name here.
constexpr int B = 0, LS = 1, HS = 2, LC = 3, HC = 4;

// Each point is frequency in Hz, gain in dB, Q and type. All gains are 0, so any gain seen in a
// result below comes from a character or a role.
const AutoEqPoints kBase{{{100, 0, 0.7f, LS},
                          {250, 0, 1.2f, B},
                          {700, 0, 2.0f, B},
                          {2000, 0, 1.4f, B},
                          {4000, 0, 1.0f, B},
                          {10000, 0, 0.7f, HS}}};

// Compares field by field rather than whole arrays, so a failure names the point and the field.
// The trace counts from 1, as the parameter identifiers do.
void expectPoints (const AutoEqPoints& got, const AutoEqPoints& want)
{
    for (size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE ("point " + std::to_string (i + 1));
        EXPECT_FLOAT_EQ (got[i].freqHz, want[i].freqHz);
        EXPECT_FLOAT_EQ (got[i].gainDb, want[i].gainDb);
        EXPECT_FLOAT_EQ (got[i].q, want[i].q);
        EXPECT_EQ (got[i].type, want[i].type);
    }
}

TEST (AutoEqPoints, CharacterAndRoleShapeTheBasePoints)
{
    // A negative role behaves as role 0 and one above 4 as role 4, while an out-of-range character
    // falls back to the flat base.
    struct Case
    {
        const char* name;
        int character, role;
        AutoEqPoints want;
    };
    // Role moves add to the character's. Choir alone gives -1.5 dB at 250 Hz, so Gospel Choir's -3
    // there is its own -1.5 plus that. In Silk R&B with Choir, the 250 Hz bell lies within 0.75
    // octave of the 400 Hz point, but that one is a shelf, so it takes over the flat 1500 Hz bell
    // instead. The 10 kHz shelf is then dropped: the only 0 dB point left is the high cut, which
    // may not be replaced.
    const Case cases[] = {
        {"Original Signature, Lead: flat base", 17, 0, kBase},
        {"Signature, Lead", 0, 0, kBase},
        {"character out of range", 31, 0, kBase},
        {"negative character", -1, 0, kBase},
        {"Gospel Choir, Choir: the high shelf gets +1 more",
         9,
         4,
         {{{100, 0, 0.7f, LS},
           {250, -3, 1.2f, B},
           {700, -1.5f, 2.0f, B},
           {2000, 0, 1.4f, B},
           {4000, -1, 1.0f, B},
           {10000, 2, 0.7f, HS}}}},
        {"Octave Stack, Backs: character 9's moves, -0.5 on point 1, then Backs",
         2,
         1,
         {{{100, -2, 0.7f, LS},
           {250, -3.5f, 1.2f, B},
           {700, -1.5f, 2.0f, B},
           {2000, 0, 1.4f, B},
           {4000, -1.5f, 1.0f, B},
           {10000, 1, 0.7f, HS}}}},
        {"Silk R&B, Lead: ends with a 5 kHz high cut",
         21,
         0,
         {{{400, -5, 0.7f, LS},
           {800, -3.5f, 0.7f, B},
           {550, -5, 0.9f, B},
           {1500, 0, 1.0f, B},
           {3000, -10, 0.8f, B},
           {5000, 0, 0.6f, HC}}}},
        {"Silk R&B, Choir: 250 Hz takes the flat point 4, the shelf finds no place",
         21,
         4,
         {{{400, -5, 0.7f, LS},
           {800, -4.5f, 0.7f, B},
           {550, -5, 0.9f, B},
           {250, -1.5f, 1.2f, B},
           {3000, -11, 0.8f, B},
           {5000, 0, 0.6f, HC}}}},
        {"Drill Lead, Ad-libs: two replacements, one dropped",
         20,
         2,
         {{{250, -0.5f, 0.7f, LS},
           {650, -3, 0.9f, B},
           {100, -3, 0.7f, LS},
           {250, -2, 1.2f, B},
           {3500, 4, 0.7f, B},
           {10000, 7, 0.7f, HS}}}},
        {"Pitched Round, Pad: nearest of two bells, then a flat point reused",
         29,
         3,
         {{{90, -2, 0.7f, LS},
           {380, 1.5f, 1.5f, B},
           {700, 4, 1.0f, B},
           {4000, -1, 1.0f, B},
           {2300, -10.5f, 0.7f, B},
           {10000, 0, 0.7f, HS}}}},
        {"role above Choir counts as Choir",
         17,
         9,
         {{{100, 0, 0.7f, LS},
           {250, -1.5f, 1.2f, B},
           {700, -1, 2.0f, B},
           {2000, 0, 1.4f, B},
           {4000, -1, 1.0f, B},
           {10000, 1, 0.7f, HS}}}},
        {"negative role counts as Lead", 17, -2, kBase},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectPoints (AutoEq::defaultPoints (c.character, c.role), c.want);
    }
}

TEST (AutoEqPoints, AdjustmentsMatchWithinThreeQuartersOfAnOctave)
{
    // Distance is measured in octaves, so the limits are ratios: at (0.75) is about 1682 Hz, at
    // (-0.75) about 595 Hz and at (0.76) about 1694 Hz.
    const auto at = [] (double octaves) { return (float)(1000.0 * std::pow (2.0, octaves)); };
    // One bell at 1 kHz with a gain, one flat bell far away that takes unmatched adjustments.
    const AutoEqPoints start{
        {{1000, 1, 1, B}, {50, 0, 1, B}, {60, 0.5f, 1, HC}, {70, 0.5f, 1, LC}, {80, 0.5f, 1, B}, {90, 0.5f, 1, LS}}};
    struct Case
    {
        const char* name;
        std::vector<AutoEqPoint> adjustments;
        int expectPoint; // the point that took the first adjustment, -1 dropped
        float expectHz;  // its frequency afterwards
    };
    const Case cases[] = {
        {"0.75 octave above", {{at (0.75), 2, 2, B}}, 0, 1000},
        {"0.75 octave below", {{at (-0.75), 2, 2, B}}, 0, 1000},
        {"0.76 octave: replaces the flat point", {{at (0.76), 2, 2, B}}, 1, at (0.76)},
        {"a shelf never matches a bell", {{1000, 2, 2, HS}}, 1, 1000},
        {"a used point is not matched twice", {{1000, 0, 1, B}, {1000, 2, 2, B}}, 0, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The merge changes its argument, so each case needs a fresh copy.
        auto points = start;
        AutoEq::mergeAdjustments (points, c.adjustments);
        const auto& p = points[(size_t)c.expectPoint];
        EXPECT_FLOAT_EQ (p.freqHz, c.expectHz);
        // A matched point keeps its frequency and adds the gain: 1 + 2 = 3 dB. A replaced point
        // takes the adjustment's gain as it stands, 2 dB. In the last case the first adjustment
        // adds 0 dB yet still uses up point 0, which must stay at 1 dB; a second match would make
        // it 3.
        const float gain = c.expectPoint == 0 ? 1.0f + c.adjustments[0].gainDb : c.adjustments.back().gainDb;
        EXPECT_FLOAT_EQ (p.gainDb, gain);
    }

    // Equal distances: the later point wins.
    AutoEqPoints tie{
        {{500, 0, 1, B}, {2000, 0, 1, B}, {100, 0, 1, LS}, {100, 0, 1, LS}, {100, 0, 1, LS}, {100, 0, 1, LS}}};
    const AutoEqPoint mid[] = {{1000, 3, 1, B}};
    // About 707 and 1414 Hz, each half an octave from 1 kHz and so inside the limit. The 500 and
    // 2000 Hz set above would both be too far away to match.
    tie[0].freqHz = 1000.0f / std::pow (2.0f, 0.5f);
    tie[1].freqHz = 1000.0f * std::pow (2.0f, 0.5f);
    AutoEq::mergeAdjustments (tie, mid);
    EXPECT_EQ (tie[0].gainDb, 0.0f);
    EXPECT_EQ (tie[1].gainDb, 3.0f);

    // Cuts and notches are neither matched nor replaced; with no flat point left it is dropped.
    AutoEqPoints full{
        {{1000, 1, 1, LC}, {1000, 1, 1, HC}, {1000, 1, 1, 5}, {100, 1, 1, B}, {100, 1, 1, B}, {100, 1, 1, B}}};
    const auto before = full;
    // The first adjustment has the type and frequency of an existing cut and still may not match
    // it. The second is a bell, but the bells at 100 Hz are over three octaves away and at 1 dB,
    // so they are neither near enough to match nor flat enough to replace.
    const AutoEqPoint cut[] = {{1000, 3, 1, LC}, {1000, 3, 1, B}};
    AutoEq::mergeAdjustments (full, cut);
    EXPECT_EQ (full, before);
}

// Two questions are kept apart: holdsFitFor asks whether usable corrections exist for a take,
// isStale whether that take still needs an attempt. A take value of 0 means there is none.
TEST (TakeEqMemoryTest, RemembersAttemptsAndTellsStaleTakes)
{
    TakeEqMemory m;
    EXPECT_FALSE (m.holdsFitFor (0.0));
    EXPECT_FALSE (m.isStale (0.0, {0.6f, 1.0f})) << "no take: nothing to learn";
    EXPECT_TRUE (m.isStale (123.0, {0.6f, 1.0f}));

    m.remember (true, std::vector<float> (21, 1.0f), std::vector<float> (21, 500.0f), 48000.0, 123.0, {0.6f, 1.0f});
    EXPECT_TRUE (m.holdsFitFor (123.0));
    EXPECT_FALSE (m.holdsFitFor (124.0));
    EXPECT_FALSE (m.isStale (123.0, {0.6f, 1.0f}));
    EXPECT_TRUE (m.isStale (124.0, {0.6f, 1.0f}));
    // The pair of settings is part of what was remembered, so a change in either member makes the
    // same take stale.
    EXPECT_TRUE (m.isStale (123.0, {0.7f, 1.0f}));
    EXPECT_TRUE (m.isStale (123.0, {0.6f, 0.0f}));
    // NaN is unequal even to itself, so a bare inequality test would call such a take stale on
    // each check and learning would be tried again and again.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE (m.holdsFitFor (nan));
    EXPECT_FALSE (m.isStale (nan, {0.6f, 1.0f}));

    // A failure on a new take forgets the corrections but remembers the take: no retry.
    m.remember (false, {}, {}, 0.0, 200.0, {0.6f, 1.0f});
    EXPECT_TRUE (m.corrections.empty());
    // Only the corrections are cleared on failure; the band frequencies and sample rate of the
    // last success stay.
    EXPECT_EQ (m.bandFrequencies.size(), 21u);
    EXPECT_EQ (m.sampleRate, 48000.0);
    EXPECT_FALSE (m.holdsFitFor (200.0));
    EXPECT_FALSE (m.isStale (200.0, {0.6f, 1.0f}));
}

TEST (AutoEqPoints, TakeFitIsAddedAndLimited)
{
    TakeEqMemory m;
    m.bandFrequencies.resize (21);
    m.corrections.resize (21);
    for (int j = 0; j < 21; ++j)
    {
        // Third-octave bands from 160 Hz up to about 16.3 kHz. The lifted ones start at j = 17,
        // about 8.1 kHz, around the 10 kHz shelf.
        m.bandFrequencies[(size_t)j] = (float)(160.0 * std::pow (2.0, j / 3.0));
        m.corrections[(size_t)j] = j >= 17 ? 12.0f : 0.0f; // a big lift of the top bands
    }
    m.sampleRate = 48000.0;

    auto points = kBase;
    // Raised beforehand so that the sum, 16 + 6 = 22 dB, passes the limit on the total. The other
    // five points start at 0 dB, so their final gain is the fit itself and shows the separate 6 dB
    // limit.
    points[5].gainDb = 16.0f;
    AutoEq::addTakeFit (points, m);
    EXPECT_EQ (points[5].gainDb, 18.0f) << "16 dB plus a fit of 6 dB is limited to 18 dB";
    for (int i = 0; i < 5; ++i)
        EXPECT_LE (std::abs (points[(size_t)i].gainDb), 6.0f);

    // Bad memory adds nothing.
    m.sampleRate = std::numeric_limits<double>::quiet_NaN();
    // The bands and corrections are still the valid ones from above, so the sample rate alone must
    // be enough to reject the memory.
    auto same = kBase;
    AutoEq::addTakeFit (same, m);
    EXPECT_EQ (same, kBase);
}

// The processor's parameter tree, as the automatic EQ sees it.
struct AutoEqTree : ::testing::Test
{
    // Must stay declared before the tree reference, since members are initialised in declaration
    // order and the reference is taken from the processor.
    VoixProcessor processor;
    juce::AudioProcessorValueTreeState& tree = *processor.tree();

    // Points count from 1, fields from 0. Values read or set through this are normalised to 0..1,
    // whereas plain() returns real units such as Hz and dB.
    juce::RangedAudioParameter& param (int point, int field)
    {
        return *tree.getParameter (AutoEq::paramId (point, field));
    }
    float plain (int point, int field) { return tree.getRawParameterValue (AutoEq::paramId (point, field))->load(); }
};

TEST_F (AutoEqTree, ApplySetsEveryPointAndRemembersIt)
{
    const auto points = AutoEq::defaultPoints (21, 4);
    const auto text = AutoEq::apply (tree, points);

    for (int i = 1; i <= 6; ++i)
    {
        SCOPED_TRACE (i);
        const auto& p = points[(size_t)i - 1];
        EXPECT_NEAR (plain (i, 0), p.freqHz, 0.5f);
        EXPECT_NEAR (plain (i, 1), p.gainDb, 1e-4f);
        EXPECT_NEAR (plain (i, 2), p.q, 1e-4f);
        EXPECT_EQ ((int)plain (i, 3), p.type);
        // Fields 4 and 5 are not among the values a point is built from here; apply sets them to
        // the same 1 and 0 for all six points.
        EXPECT_EQ (plain (i, 4), 1.0f);
        EXPECT_EQ (plain (i, 5), 0.0f);
    }
    EXPECT_FALSE (tree.state.hasProperty (AutoEq::stateKey)) << "the caller keeps the record, not the live tree";

    const auto pieces = juce::StringArray::fromTokens (text, " ", "");
    ASSERT_EQ (pieces.size(), 36);
    for (int k = 0; k < 36; ++k)
    {
        SCOPED_TRACE (k);
        // The record runs point by point, six fields each: piece 13 is point 3, field 1, its gain.
        // Values are normalised and carry six decimals, so reading them back needs a small
        // tolerance.
        EXPECT_EQ (pieces[k], juce::String (param (k / 6 + 1, k % 6).getValue(), 6).paddedLeft ('0', 1));
        EXPECT_EQ (pieces[k].fromFirstOccurrenceOf (".", false, false).length(), 6);
    }
    EXPECT_TRUE (AutoEq::isAuto (tree, text));
}

TEST_F (AutoEqTree, AnyMovedPointEndsAutomaticMode)
{
    const auto record = AutoEq::apply (tree, AutoEq::defaultPoints (9, 4));
    for (int k = 0; k < 36; ++k)
    {
        SCOPED_TRACE (AutoEq::paramId (k / 6 + 1, k % 6));
        auto& p = param (k / 6 + 1, k % 6);
        const float was = p.getValue();
        // Steps away from the nearer end so that even the half-range move below stays within 0..1:
        // 0.2 goes to 0.7, and 0.8 to 0.3.
        const float step = was < 0.5f ? 1.0f : -1.0f;

        p.setValueNotifyingHost (was + step * 0.0001f);
        // Read back because the parameter may snap to a legal value; the tolerance of 0.0002
        // applies to where it really landed.
        const float small = p.getValue();
        if (std::abs (small - was) <= 0.0002f) EXPECT_TRUE (AutoEq::isAuto (tree, record));

        p.setValueNotifyingHost (was + step * 0.01f);
        if (std::abs (p.getValue() - was) > 0.0002f) // switches and choices snap; a step of 0.01 may not move them
            EXPECT_FALSE (AutoEq::isAuto (tree, record));

        // Half the range is enough to move switches and choices too, so this check needs no guard.
        p.setValueNotifyingHost (was + step * 0.5f);
        EXPECT_FALSE (AutoEq::isAuto (tree, record));
        // Automatic mode is worked out from current values and not latched, so putting the value
        // back restores it. It also leaves the tree clean for the next parameter.
        p.setValueNotifyingHost (was);
        EXPECT_TRUE (AutoEq::isAuto (tree, record));
    }
}

TEST_F (AutoEqTree, GesturesOnlyForParametersThatMove)
{
    struct Counter : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0, changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    } counter;

    // Applied once before listening, so that moves from the processor's starting values are not
    // counted.
    AutoEq::apply (tree, AutoEq::defaultPoints (17, 0));
    processor.addListener (&counter);
    AutoEq::apply (tree, AutoEq::defaultPoints (17, 0));
    EXPECT_EQ (counter.begins, 0) << "nothing moved, nothing recorded";

    // Backs moves points 1, 2, 3 and 5 by their gains only.
    AutoEq::apply (tree, AutoEq::defaultPoints (17, 1));
    // One gesture and one change per moved parameter, counted since the listener was added, so the
    // repeated apply must have contributed none.
    EXPECT_EQ (counter.begins, 4);
    EXPECT_EQ (counter.ends, 4);
    EXPECT_EQ (counter.changes, 4);
    // The counter is a local and dies before the fixture's processor, which would otherwise keep a
    // dangling pointer to it.
    processor.removeListener (&counter);
}

TEST_F (AutoEqTree, WithNothingStoredFlatPointsCountAsAutomatic)
{
    for (int i = 1; i <= 6; ++i)
        param (i, 1).setValueNotifyingHost (param (i, 1).convertTo0to1 (0.0f));
    param (3, 0).setValueNotifyingHost (param (3, 0).convertTo0to1 (1234.0f)); // frequency is not looked at
    EXPECT_TRUE (AutoEq::isAuto (tree, {}));

    // With no record only the gains are judged, with some slack: 0.1 dB ends automatic mode, while
    // -0.04 dB below still counts as flat.
    param (4, 1).setValueNotifyingHost (param (4, 1).convertTo0to1 (0.1f));
    EXPECT_FALSE (AutoEq::isAuto (tree, {}));
    param (4, 1).setValueNotifyingHost (param (4, 1).convertTo0to1 (-0.04f));
    EXPECT_TRUE (AutoEq::isAuto (tree, {}));
}

TEST_F (AutoEqTree, DamagedRecordsNeverMatch)
{
    // Character 0 with role 0 leaves all gains at 0, the state that counts as automatic when
    // nothing is stored. A damaged record treated as a missing one would therefore pass as
    // automatic and fail this test.
    const auto good = AutoEq::apply (tree, AutoEq::defaultPoints (0, 0));
    const auto pieces = juce::StringArray::fromTokens (good, " ", "");
    // Swaps one piece and keeps the count at 36, so only the content of that piece can cause the
    // refusal.
    const auto replaced = [&] (int k, const juce::String& with)
    {
        auto p = pieces;
        p.set (k, with);
        return p.joinIntoString (" ");
    };
    struct Case
    {
        const char* name;
        juce::String text;
    };
    // Extra spaces split into empty pieces and spoil the count. Comparisons with NaN are false, so
    // a check that only looks for too large a difference would let it through. A lenient number
    // parser would ignore the trailing x.
    const Case cases[] = {
        {"35 pieces", good.upToLastOccurrenceOf (" ", false, false)},
        {"37 pieces", good + " 0.500000"},
        {"trailing space", good + " "},
        {"double space", good.replaceFirstOccurrenceOf (" ", "  ")},
        {"nan piece", replaced (7, "nan")},
        {"inf piece", replaced (0, "inf")},
        {"word", replaced (12, "abc")},
        {"number with tail", replaced (20, pieces[20] + "x")},
        {"empty-looking blank", " "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (AutoEq::isAuto (tree, c.text));
    }
    // Shows that the refusals came from the texts, not from a tree that had changed meanwhile.
    EXPECT_TRUE (AutoEq::isAuto (tree, good));
}
} // namespace
} // namespace auto_eq_test
