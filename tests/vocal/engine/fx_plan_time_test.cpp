/*
 * Checks how a finished plan is read over time: as the effect state at an audio block, as
 * per-frame pitch and formant curves, and as a signature that tells when baked audio is out of
 * date. Plans are put together by hand from blocks given in seconds, without a planner, so each
 * expected value follows from the fades and parameters of one or two blocks. A last test walks the
 * name tables for types, modes and styles in both languages.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vocal/engine/fx_names.h"
#include "vocal/engine/fx_plan.h"

namespace fx_plan_time_test
{
namespace
{
namespace fx = trobe::fx;
constexpr double kFs = 48000.0;

fx::Block block (int type, double fromSec, double toSec, float p1 = 1.0f, float level = 1.0f)
{
    fx::Block b;
    b.type = type;
    b.start = (int)(fromSec * kFs);
    b.end = (int)(toSec * kFs);
    b.p1 = p1;
    b.level = level;
    return b;
}

// Skips the planner and its finish step, so parameters reach the plan exactly as a test wrote
// them.
fx::Plan planOf (std::vector<fx::Block> blocks)
{
    fx::Plan p;
    p.sampleRate = kFs;
    p.blocks = std::move (blocks);
    return p;
}

// The state at the middle of a 1-sample audio block at `sec`.
fx::State at (const fx::Plan& p, double sec)
{
    return p.stateAt ((int)(sec * kFs), 1);
}

TEST (FxPlanState, EmptyPlanGivesTheNeutralState)
{
    // The neutral filter spans 20 Hz to 20 kHz and all effect amounts are 0; the echo time and
    // repeats still hold usable defaults.
    const auto s = planOf ({}).stateAt (1000, 128);
    EXPECT_FLOAT_EQ (s.echoTime, 0.35f);
    EXPECT_FLOAT_EQ (s.echoRepeats, 0.4f);
    EXPECT_FLOAT_EQ (s.filterLow, 20.0f);
    EXPECT_FLOAT_EQ (s.filterHigh, 20000.0f);
    for (float v : {s.echo, s.lush, s.filter, s.octDown, s.octUp, s.room})
        EXPECT_EQ (v, 0.0f);
}

TEST (FxPlanState, EchoSettingsOutliveTheBlockForItsRepeats)
{
    auto e = block (fx::Echo, 1.0, 2.0);
    e.p1 = 0.5f;
    e.p2 = -0.7f;
    e.p3 = 0.9f;
    e.p4 = 1.0f;
    e.noDuck = 1.0f;
    e.level = 2.0f;
    auto later = block (fx::Echo, 4.0, 5.0);
    later.p1 = 0.25f;
    // At 3.0 s the first echo's own level is 0, but its repeats still sound, so its time, side and
    // repeats must stay until the block at 4.0 s begins. Dropping them at 2.0 s would change the
    // tail while it rings.
    const auto p = planOf ({e, later});
    EXPECT_EQ (at (p, 0.5).echoTime, 0.35f) << "no echo has started yet";
    const auto inside = at (p, 1.5);
    EXPECT_FLOAT_EQ (inside.echo, 2.0f);
    const auto after = at (p, 3.0);
    EXPECT_EQ (after.echo, 0.0f);
    EXPECT_FLOAT_EQ (after.echoTime, 0.5f);
    EXPECT_FLOAT_EQ (after.echoSide, -0.7f);
    EXPECT_FLOAT_EQ (after.echoRepeats, 0.9f);
    EXPECT_FLOAT_EQ (after.echoPingPong, 1.0f);
    EXPECT_FLOAT_EQ (after.echoNoDuck, 1.0f);
    EXPECT_FLOAT_EQ (at (p, 4.5).echoTime, 0.25f) << "the newest echo takes over";
}

TEST (FxPlanState, RampsAtBothEndsAndTheMiddleOfTheAudioBlock)
{
    // An audio block of 576 samples starting at 1.0 s is read at its middle, 288 samples or 6 ms
    // into the 12-ms rise, which gives 0.5. Read at its start it would give 0. The fall reaches
    // one half 17.5 ms before the end.
    const auto p = planOf ({block (fx::Echo, 1.0, 2.0)});
    // 12-ms rise and 35-ms fall, read at the middle of the audio block.
    EXPECT_NEAR (p.stateAt ((int)(1.0 * kFs), 2 * 288).echo, 0.5f, 1e-3f);
    EXPECT_NEAR (at (p, 2.0 - 0.0175).echo, 0.5f, 1e-3f);
    EXPECT_EQ (at (p, 2.0 + 0.001).echo, 0.0f);
}

TEST (FxPlanState, LushAndRoomTakeTheLargerOfOverlappingBlocks)
{
    auto lush = block (fx::Lush, 1.0, 3.0, 0.8f, 0.5f);
    lush.p2 = 4.0f;
    lush.p4 = 1.0f;
    // Summed rooms would give 0.9 at 2.0 s. The lush amount is p1 times level, 0.8 x 0.5 = 0.4.
    const auto p = planOf ({block (fx::Room, 1.0, 3.0, 0.3f), block (fx::Room, 1.5, 2.5, 0.6f), lush});
    const auto s = at (p, 2.0);
    EXPECT_FLOAT_EQ (s.room, 0.6f) << "the larger, not the sum";
    EXPECT_FLOAT_EQ (s.lush, 0.4f);
    EXPECT_FLOAT_EQ (s.lushTime, 4.0f);
    EXPECT_FLOAT_EQ (s.lushUpFront, 1.0f);
}

TEST (FxPlanState, FilterModesSweepTheirCutoffs)
{
    // "Close" at its midpoint: 17000 x 0.0529^0.5, about 3911 Hz.
    const auto close = at (planOf ({block (fx::Filter, 1.0, 2.0, 1.0f)}), 1.5);
    EXPECT_NEAR (close.filterHigh, 3911.0f, 2.0f);
    EXPECT_EQ (close.filterLow, 20.0f);
    EXPECT_FLOAT_EQ (close.filter, 1.0f);
    // "Phone" holds its band until 68 % of the block, then opens to 60..17000 Hz.
    const auto phone = planOf ({block (fx::Filter, 1.0, 2.0, 0.0f)});
    EXPECT_NEAR (at (phone, 1.5).filterLow, 450.0f, 0.5f);
    EXPECT_NEAR (at (phone, 1.5).filterHigh, 3200.0f, 0.5f);
    EXPECT_NEAR (phone.stateAt ((int)(2.0 * kFs) - 1, 1).filterHigh, 17000.0f, 20.0f);
    // "Open" raises its low cut from 60 Hz to 1100 Hz.
    const auto open = planOf ({block (fx::Filter, 1.0, 2.0, 2.0f)});
    // One tenth into the block the cutoff has moved by a tenth of the way on a logarithmic scale:
    // 1100 / 60 = 18.33, and 60 x 18.33^0.1 is about 80 Hz.
    EXPECT_NEAR (at (open, 1.1).filterLow, 60.0f * std::pow (18.333334f, 0.1f), 0.5f);
    // Overlapping filters: the deeper one sets the cutoffs.
    const auto both = planOf ({block (fx::Filter, 1.0, 2.0, 1.0f, 0.3f), block (fx::Filter, 1.2, 2.0, 2.0f, 0.9f)});
    const auto s = at (both, 1.5);
    EXPECT_FLOAT_EQ (s.filter, 0.9f);
    // The "Open" block wins with 0.9 against 0.3 and leaves the high cutoff alone. A value below
    // 20000 would mean that the weaker "Close" block had leaked in.
    EXPECT_EQ (s.filterHigh, 20000.0f);
}

TEST (FxPlanState, OctaveBlockOfOneHundredMsPeaksAtSevenEighths)
{
    auto up = block (fx::Octave, 1.0, 1.1, 0.8f);
    up.p2 = 1.0f;
    const auto p = planOf ({up, block (fx::Octave, 2.0, 3.0, 0.5f)});
    // After 30 ms the rise is complete, but only 70 ms of the block remain for an 80-ms fall, so
    // the level is 70 / 80 = 0.875. At 50 ms it is 50 / 80 = 0.625. With p2 at 1 the block feeds
    // the upper octave and leaves the lower at 0.
    EXPECT_NEAR (at (p, 1.03).octUp, 0.875f * 0.8f, 1e-3f);
    EXPECT_NEAR (at (p, 1.05).octUp, 0.625f * 0.8f, 1e-3f);
    EXPECT_EQ (at (p, 1.05).octDown, 0.0f);
    EXPECT_FLOAT_EQ (at (p, 2.5).octDown, 0.5f);
}

TEST (FxPlanCurves, PitchBlocksShapeTheLeadWithTwentyFiveMsFades)
{
    auto shortBlock = block (fx::Pitch, 0.5, 0.54, 3.0f);
    auto longBlock = block (fx::Pitch, 1.0, 1.2, 3.0f);
    longBlock.formant = -2.0f;
    std::vector<float> shift, formant;
    // At the middle of the 40-ms block each 25-ms fade is only 20 ms along, so the full 3
    // semitones are not reached.
    fx::leadCurves (planOf ({shortBlock}), 200, kFs, 0.01, shift, formant);
    ASSERT_EQ (shift.size(), 200u);
    EXPECT_LT (*std::max_element (shift.begin(), shift.end()), 3.0f) << "shorter than 50 ms never reaches the shift";
    fx::leadCurves (planOf ({longBlock}), 200, kFs, 0.01, shift, formant);
    // The block covers frames 100 to 120. Frames 103 and 117 are 30 ms from its edges, just past
    // the 25-ms fades. Frame 101 is 10 ms in, so it has 10 / 25 x 3 = 1.2.
    for (int f = 103; f <= 117; ++f)
    {
        EXPECT_FLOAT_EQ (shift[(size_t)f], 3.0f) << f;
        EXPECT_FLOAT_EQ (formant[(size_t)f], -2.0f) << f;
    }
    EXPECT_NEAR (shift[101], 1.2f, 1e-4f);
    EXPECT_EQ (shift[99], 0.0f);
    // The two vectors still hold 200 entries from the call before, so this also checks that they
    // are emptied.
    fx::leadCurves (planOf ({block (fx::Echo, 1.0, 2.0)}), 200, kFs, 0.01, shift, formant);
    EXPECT_TRUE (shift.empty() && formant.empty()) << "no PITCH block, no curve";
}

TEST (FxPlanCurves, HarmonyFormantCurveFollowsItsDirectionOnly)
{
    auto down = block (fx::Octave, 1.0, 2.0);
    down.formant = 3.0f;
    auto faint = block (fx::Octave, 1.0, 2.0);
    faint.p2 = 1.0f;
    faint.formant = 0.005f;
    const auto p = planOf ({down, faint});
    // The only block that goes up has a formant shift of 0.005, too small to count, so no curve is
    // made for that direction.
    EXPECT_TRUE (fx::harmonyFormantCurve (p, true, 300, kFs, 0.01).empty());
    const auto c = fx::harmonyFormantCurve (p, false, 300, kFs, 0.01);
    ASSERT_EQ (c.size(), 300u);
    EXPECT_FLOAT_EQ (c[150], 3.0f);
    // Frame 101 is 10 ms into a 30-ms fade: 3 x 10 / 30 = 1. Frame 196 is 40 ms before the end of
    // an 80-ms fade: 3 x 40 / 80 = 1.5.
    EXPECT_NEAR (c[101], 1.0f, 1e-4f) << "30-ms fade in";
    EXPECT_NEAR (c[196], 1.5f, 1e-4f) << "80-ms fade out";
}

TEST (FxPlanCurves, SignatureFollowsOnlyWhatTheRenderBakes)
{
    auto oct = block (fx::Octave, 1.0, 2.0);
    oct.formant = 2.0f;
    auto echo = block (fx::Echo, 3.0, 4.0);
    const auto base = fx::eventsSignature (nullptr);
    EXPECT_EQ (base, fx::kEmptySignature);
    const auto p = planOf ({oct, echo});
    const auto sig = fx::eventsSignature (&p);
    EXPECT_NE (sig, base);

    struct Case
    {
        const char* name;
        float formant;
        float echoTime;
        bool changes;
    };
    // A formant change of 0.01 must give a new signature and one of 0.004 must not, so tiny edits
    // do not force a new render. Echo edits leave the signature alone because the echo is not part
    // of the baked audio.
    for (const auto& c : {Case{"formant + 0.01", 2.01f, 0.35f, true}, Case{"formant + 0.004", 2.004f, 0.35f, false},
                          Case{"echo edit", 2.0f, 0.9f, false}})
    {
        SCOPED_TRACE (c.name);
        auto o = oct;
        o.formant = c.formant;
        auto e = echo;
        e.p1 = c.echoTime;
        const auto q = planOf ({o, e});
        EXPECT_EQ (fx::eventsSignature (&q) != sig, c.changes);
    }
    // A PITCH block of +2 counts.
    const auto pitched = planOf ({oct, echo, block (fx::Pitch, 5.0, 6.0, 2.0f)});
    EXPECT_NE (fx::eventsSignature (&pitched), sig);
}
} // namespace

namespace
{
TEST (FxNames, EveryTypeModeAndStyleHasBothLanguages)
{
    // The pointers are tested first, because && stops there and text is not called on an entry
    // without strings. Passing true to text selects French.
    const auto named = [] (const trobe::Txt& t)
    { return t.en != nullptr && t.fr != nullptr && t.text (false).isNotEmpty() && t.text (true).isNotEmpty(); };
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE (named (fx::typeName (t))) << t;
    struct Modes
    {
        int type, count;
    };
    for (const auto m : {Modes{fx::Filter, 3}, Modes{fx::Reverse, 4}, Modes{fx::Glitch, 4}})
    {
        for (int i = 0; i < m.count; ++i)
            EXPECT_TRUE (named (fx::modeName (m.type, i))) << m.type << " " << i;
        // Index count is the first one past the last mode. An empty entry there, instead of a read
        // past the table, is how a caller can tell that a type has no more modes; an echo has none
        // at all.
        EXPECT_EQ (fx::modeName (m.type, m.count).en, nullptr);
    }
    EXPECT_EQ (fx::modeName (fx::Echo, 0).en, nullptr);
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE (named (fx::styleName (s))) << s;
    EXPECT_EQ (fx::typeName (8).en, nullptr);
    EXPECT_EQ (juce::String (fx::modeName (fx::Filter, 1).text (true)), juce::String (juce::CharPointer_UTF8 ("Fermeture")));
}
} // namespace
} // namespace fx_plan_time_test
