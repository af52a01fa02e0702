/*
 * Checks how a set of voices is turned into mix plans, where plan i belongs to voice i. The
 * helpers build flat portraits, flat beat tones and simple on/off masks, so each expected figure
 * follows from a raised band, a shared stretch of frames or a role. Most tests pass the voices to
 * buildPlans and read the levels, dips, partners and pans it settles on. A few call a single
 * stage, such as leadMidDip or ensemblePower, to check it alone or to recompute a figure in the
 * plans. The last two cover the level lost to ducking and colour.
 */
#include "vocal/mixauto/chain_dips.h"
#include "vocal/mixauto/mix_plans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mix_plans_test
{
namespace
{
using trobe::mixmap::ActivityMask;
using trobe::mixmap::Plan;
using trobe::mixmap::Portrait;
using trobe::mixmap::ProdTone;
using trobe::mixmap::Voice;

// The numbers matter, not just the names: they go as plain ints into Voice::role and
// roleTargetOffset, so the order must agree with the planner's own numbering.
enum Role
{
    lead = 0,
    backs = 1,
    adLibs = 2,
    nappe = 3,
    choir = 4
};

// Fills just the eleven band values; other entries, such as the side share, keep their defaults.
// Two flat portraits therefore count as fully similar, which the crowding and partner figures
// below build on.
Portrait flatPortrait (float level = -30.0f)
{
    Portrait p;
    p.valid = true;
    for (int b = 0; b < 11; ++b)
        p.values[(size_t)b] = level;
    return p;
}

// The frame count matters when a voice lacks a tone of its own: the tone heard for the most frames
// is then borrowed.
ProdTone flatTone (int frames = 500)
{
    ProdTone t;
    t.valid = true;
    t.frames = frames;
    t.bandsDb.fill (-20.0f);
    return t;
}

// A mask of `length` frames, on in [from, to).
ActivityMask sings (int from, int to, int length = 100)
{
    // An end beyond the mask is cut off at its length. An empty mask, passed directly as {},
    // stands for a voice that does not sing.
    ActivityMask m ((size_t)length, 0);
    for (int i = from; i < to && i < length; ++i)
        m[(size_t)i] = 1;
    return m;
}

Voice voice (int role, ActivityMask mask, Portrait portrait = flatPortrait())
{
    Voice v;
    v.role = role;
    v.portrait = portrait;
    v.mask = std::move (mask);
    // The offset comes from the planner's own table, so the tests see the real level of each role
    // unless they overwrite it, as the quiet voice further down does.
    v.targetOffset = trobe::mixmap::roleTargetOffset (role);
    return v;
}
} // namespace

TEST (MixPlans, AloneLeadGetsOnlyItsMidStageDipAndColour)
{
    auto v = voice (lead, sings (0, 60));
    v.beatTone = flatTone();
    const auto plans = trobe::mixmap::buildPlans ({v});
    ASSERT_EQ (plans.size(), 1u);
    const auto& p = plans[0];
    // Flat voice over a flat beat: no mid excess, lift (0 + 1.4) x 0.5.
    EXPECT_FLOAT_EQ (p.beatMidExcess, 0.0f);
    EXPECT_FLOAT_EQ (p.beatBusyHz, 1000.0f);
    EXPECT_FLOAT_EQ (p.midLift, 0.7f);
    // With no other voice there is no crowding, gap lift or ensemble cut, so the mid lift makes up
    // the whole level change.
    EXPECT_FLOAT_EQ (p.levelChange, 0.7f);
    // Reference balance against a flat beat: the 1 kHz group is the deepest, -1.575 dB.
    EXPECT_NEAR (p.bodyDeviation, -1.575f, 1e-5f);
    EXPECT_FLOAT_EQ (p.beatDipHz, 1000.0f);
    EXPECT_FLOAT_EQ (p.beatDipDb, 1.2f);
    EXPECT_TRUE (p.partners.empty());
    // Each field has its own mark for "not decided": -99 for a pan, -1 for the overlap with the
    // lead, 0 Hz for the room cut. An overlap of 0 is a real result and means the two never sing
    // together.
    EXPECT_FLOAT_EQ (p.panTarget, -99.0f);
    EXPECT_FLOAT_EQ (p.leadOverlap, -1.0f);
    EXPECT_FLOAT_EQ (p.roomHz, 0.0f);
    EXPECT_TRUE (p.colourValid);
}

TEST (MixPlans, LeadMidDipFollowsTheBodyGroups)
{
    const struct
    {
        const char* name;
        int band;
        float lift; // portrait band raised by this much over a flat beat
        float bodyDeviation, dipHz, dipDb;
    } cases[] = {
        {"flat: the 1 kHz group", -1, 0.0f, -1.575f, 1000.0f, 1.2f},
        {"voice strong at 1 kHz: no dip", 5, 4.0f, -0.1f, 0.0f, 0.0f},
        {"voice weak at 400 Hz: dip there", 3, -8.0f, -1.725f, 400.0f, 1.3f},
        {"very weak body: depth limited to 3 dB", 4, -20.0f, -8.1f, 630.0f, 3.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto portrait = flatPortrait();
        // Band -1 leaves the portrait flat. Bands 3, 4 and 5 belong to the 400 Hz, 630 Hz and 1
        // kHz groups, and the group furthest below the reference balance gets the dip.
        if (c.band >= 0) portrait.values[(size_t)c.band] += c.lift;
        Plan plan;
        trobe::mixmap::leadMidDip (portrait, flatTone(), plan);
        EXPECT_NEAR (plan.bodyDeviation, c.bodyDeviation, 1e-4f);
        EXPECT_FLOAT_EQ (plan.beatDipHz, c.dipHz);
        EXPECT_NEAR (plan.beatDipDb, c.dipDb, 1e-5f);
    }
}

TEST (MixPlans, WithoutALeadNothingIsMeasuredAgainstIt)
{
    const auto plans = trobe::mixmap::buildPlans (
        {voice (backs, sings (0, 50)), voice (adLibs, sings (40, 80)), voice (nappe, sings (0, 100))});
    for (const auto& p : plans)
    {
        // These voices do overlap one another, for instance in frames 40 to 49, but without a lead
        // the fields that compare with it must keep their marks.
        EXPECT_FLOAT_EQ (p.leadOverlap, -1.0f);
        EXPECT_FLOAT_EQ (p.leadCoverage, 0.0f);
        EXPECT_FLOAT_EQ (p.roomHz, 0.0f);
        EXPECT_FLOAT_EQ (p.gapLift, 0.0f);
        EXPECT_FLOAT_EQ (p.ensembleCut, 0.0f);
        EXPECT_FLOAT_EQ (p.ensembleLevel, -99.0f);
        EXPECT_FLOAT_EQ (p.brightnessExcess, 0.0f);
    }
}

TEST (MixPlans, LevelsAndPartnersOfBackingVoices)
{
    {
        SCOPED_TRACE ("a backing voice in the lead's gaps gets 1 dB");
        const auto plans = trobe::mixmap::buildPlans ({voice (lead, sings (0, 50)), voice (backs, sings (50, 100))});
        EXPECT_FLOAT_EQ (plans[1].leadOverlap, 0.0f);
        EXPECT_FLOAT_EQ (plans[1].gapLift, 1.0f);
        // The whole change is the gap lift, since the two voices share no frame and so do not
        // crowd each other.
        EXPECT_FLOAT_EQ (plans[1].levelChange, 1.0f);
        EXPECT_FLOAT_EQ (plans[1].ensembleLevel, -99.0f) << "not under the lead";
        // Flat voices: the tilt alone picks the highest room band.
        EXPECT_FLOAT_EQ (plans[1].roomHz, 4000.0f);
    }
    {
        SCOPED_TRACE ("two backing voices singing the same lines alike");
        const auto plans = trobe::mixmap::buildPlans ({voice (backs, sings (0, 60)), voice (backs, sings (0, 60))});
        for (const auto& p : plans)
        {
            // One other voice with full overlap and full similarity adds 1 x 1 to the figure. The
            // cut is -6 log10(1 + 1) = -1.806 dB, and the level change is rounded to 0.1 dB.
            EXPECT_NEAR (p.crowdFigure, 1.0f, 1e-5f);
            EXPECT_NEAR (p.crowdCut, -6.0f * std::log10 (2.0f), 1e-5f);
            EXPECT_FLOAT_EQ (p.levelChange, -1.8f);
            EXPECT_TRUE (p.partners.empty()) << "equal priority";
        }
    }
    {
        SCOPED_TRACE ("ad-libs over backs: only the backs dip under the ad-libs");
        // Overlap 0.5 of the backs' frames, full similarity.
        const auto plans = trobe::mixmap::buildPlans ({voice (backs, sings (0, 40)), voice (adLibs, sings (20, 60))});
        ASSERT_EQ (plans[0].partners.size(), 1u);
        const auto& link = plans[0].partners[0];
        EXPECT_EQ (link.voice, 1);
        EXPECT_FLOAT_EQ (link.overlapShare, 0.5f);
        EXPECT_NEAR (link.similarity, 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ (link.dipDb, 4.0f);  // 1.5 + 2.5 x 1 x min(0.5 / 0.3, 1)
        EXPECT_FLOAT_EQ (link.duckDb, 1.5f); // 1 + 0.5
        EXPECT_FLOAT_EQ (link.dipHz, 6300.0f);
        EXPECT_TRUE (plans[1].partners.empty());
    }
    {
        SCOPED_TRACE ("at most two partners, the strongest first");
        auto thin = flatPortrait();
        thin.values[Portrait::sideShareAt] = 0.5f; // similarity 0.4 + 0.6 x 0.2
        // The share of the first voice's 100 frames, times the similarity, ranks the candidates:
        // 0.9 for the choir, 0.52 for the thin backs and 0.3 for the ad-libs, which drop out. The
        // overlap alone would have put the backs first.
        const auto plans =
            trobe::mixmap::buildPlans ({voice (nappe, sings (0, 100)), voice (adLibs, sings (0, 30)),
                                        voice (backs, sings (0, 100), thin), voice (choir, sings (0, 90))});
        ASSERT_EQ (plans[0].partners.size(), 2u);
        EXPECT_EQ (plans[0].partners[0].voice, 3); // 0.9 x 1
        EXPECT_EQ (plans[0].partners[1].voice, 2); // 1 x 0.52, ahead of 0.3 x 1
    }
    {
        SCOPED_TRACE ("a voice without a portrait or mask is left out");
        auto silent = voice (backs, {});
        auto unmeasured = voice (backs, sings (0, 60));
        unmeasured.portrait.valid = false;
        // The unmeasured voice has the same mask as the first one, so counting it would raise the
        // first crowd figure to 1. Left-out voices still receive a plan, which keeps the indices
        // in step.
        const auto plans = trobe::mixmap::buildPlans ({voice (backs, sings (0, 60)), silent, unmeasured});
        EXPECT_FLOAT_EQ (plans[0].crowdFigure, 0.0f);
        EXPECT_FLOAT_EQ (plans[1].crowdFigure, 0.0f);
        EXPECT_FLOAT_EQ (plans[2].crowdFigure, 0.0f);
    }
}

TEST (MixPlans, BackingVoicesUnderTheLeadAreCutTogether)
{
    // Three backs sing with the lead all the time and crowd each other by 2.9 dB.
    std::vector<Voice> voices{voice (lead, sings (0, 100))};
    for (int i = 0; i < 3; ++i)
        voices.push_back (voice (backs, sings (0, 100)));
    const auto plans = trobe::mixmap::buildPlans (voices);

    std::vector<Plan> before (plans);
    // The cut is negative and already part of the level change, so subtracting it restores the
    // state before. Leaving it in would compare the stored ensemble level with the power after the
    // cut.
    for (size_t i = 1; i < 4; ++i)
        before[i].levelChange -= before[i].ensembleCut; // the level change the cut was found from
    const double start = trobe::mixmap::ensemblePower (voices, before, {1, 2, 3}, 0.0);
    for (size_t i = 1; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (plans[i].leadOverlap, 1.0f);
        EXPECT_FLOAT_EQ (plans[i].leadCoverage, 1.0f);
        EXPECT_NEAR (plans[i].ensembleLevel, start, 1e-4);
        // The cut is found on the summed power of the three voices and each receives it in full,
        // because lowering all of them by 6.7 dB lowers their sum by the same amount.
        EXPECT_FLOAT_EQ (plans[i].ensembleCut, -6.7f); // from -4.2 dB down to -10.9 dB
    }
    // Three alike voices: -6.1 - 2.9 (crowd) + 10 log10(3), then cut to -10.9 dB.
    EXPECT_NEAR (start, -6.1 - 2.9 + 10.0 * std::log10 (3.0), 1e-3);
    // Recomputed from the finished plans, -6.1 - 2.9 - 6.7 + 4.77 comes to -10.93 dB.
    const double after = trobe::mixmap::ensemblePower (voices, plans, {1, 2, 3}, 0.0);
    EXPECT_NEAR (after, -10.9, 0.15) << "rounding to 0.1 dB only";

    // Quiet enough already: no cut.
    voices.resize (2);
    // One backing voice is left, so there is no crowding and no sum: its level is its offset. At
    // -12 dB it already lies below the -10.9 dB limit.
    voices[1].targetOffset = -12.0f;
    const auto quiet = trobe::mixmap::buildPlans (voices);
    EXPECT_FLOAT_EQ (quiet[1].ensembleCut, 0.0f);
    EXPECT_NEAR (quiet[1].ensembleLevel, -12.0f, 1e-4);
}

TEST (MixPlans, PanAlternatesFromTheLoudestBackingVoice)
{
    const struct
    {
        const char* name;
        float firstPan;
        float expect[3];
    } cases[] = {
        {"the loudest starts left", 0.0f, {-0.65f, 0.65f, -0.65f}},
        {"the loudest already right stays right", 0.3f, {0.65f, -0.65f, 0.65f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Lead overlaps (backs 1, choir and nappe 0.5) and the target levels order the three
        // backing voices: backs, choir (-6.1 dB), nappe (-7.2 dB). Ad-libs never pan.
        std::vector<Voice> voices{voice (lead, sings (0, 40)), voice (choir, sings (0, 80)),
                                  voice (backs, sings (0, 40)), voice (adLibs, sings (0, 40)),
                                  voice (nappe, sings (20, 60))};
        // Just the loudest voice's pan is varied. Its side decides the others, which alternate
        // from there in order of level, so a start on the right mirrors the whole row.
        voices[2].pan = c.firstPan;
        const auto plans = trobe::mixmap::buildPlans (voices);
        // expect[] is in order of loudness, not of index: backs are voice 2, the choir voice 1 and
        // the nappe voice 4. The choir shares 40 of its 80 frames with the lead, the nappe 20 of
        // its 40.
        EXPECT_FLOAT_EQ (plans[2].panTarget, c.expect[0]);
        EXPECT_FLOAT_EQ (plans[1].panTarget, c.expect[1]);
        EXPECT_FLOAT_EQ (plans[4].panTarget, c.expect[2]);
        EXPECT_FLOAT_EQ (plans[0].panTarget, -99.0f);
        EXPECT_FLOAT_EQ (plans[3].panTarget, -99.0f);
    }
    // One backing voice alone keeps its pan.
    const auto one = trobe::mixmap::buildPlans ({voice (lead, sings (0, 40)), voice (backs, sings (0, 40))});
    // With a single backing voice there is nothing to spread out, so no pan is planned.
    EXPECT_FLOAT_EQ (one[1].panTarget, -99.0f);
}

TEST (MixPlans, BrightnessIsMeasuredAgainstTheLead)
{
    auto bright = flatPortrait();
    for (int b = 6; b <= 10; ++b)
        bright.values[(size_t)b] = -26.0f; // 4 dB brighter than the flat lead
    const auto plans = trobe::mixmap::buildPlans (
        {voice (lead, sings (0, 50)), voice (backs, sings (0, 50), bright), voice (backs, sings (40, 90), bright)});
    // The excess is counted from 2.8 dB below the lead's brightness, so a voice 4 dB brighter than
    // the lead shows 6.8 dB.
    EXPECT_NEAR (plans[1].brightnessExcess, 4.0f + 2.8f, 1e-4f);
    EXPECT_FLOAT_EQ (plans[2].brightnessExcess, 0.0f) << "lead overlap 0.2 is below 0.3";
}

TEST (MixPlans, MidStageUsesTheBestBeatToneWhenAVoiceHasNone)
{
    auto busy = flatTone (900);
    busy.bandsDb[6] = -12.0f; // the beat 8 dB up at 1.6 kHz
    auto other = flatTone (300);
    std::vector<Voice> voices{voice (lead, sings (0, 50)), voice (backs, sings (50, 100))};
    voices[0].beatTone = other;
    voices[1].beatTone.valid = false;
    auto withBusy = voices;
    // This voice has no mask and no portrait and serves only to bring in the busy tone. Its 900
    // frames beat the lead's 300, so the backs, lacking a tone, borrow it, while the voice itself
    // gets no mid stage.
    withBusy.push_back (voice (nappe, {}));
    withBusy[2].beatTone = busy;
    withBusy[2].portrait.valid = false;

    const auto plans = trobe::mixmap::buildPlans (withBusy);
    EXPECT_FLOAT_EQ (plans[0].beatMidExcess, 0.0f) << "a voice's own tone comes first";
    EXPECT_NEAR (plans[1].beatMidExcess, 1.0f, 1e-5f) << "the tone heard longest";
    EXPECT_FLOAT_EQ (plans[1].beatBusyHz, 1600.0f);
    EXPECT_FLOAT_EQ (plans[1].midLift, 1.3f); // (1 + 1.5) x 0.5 = 1.25
    EXPECT_FLOAT_EQ (plans[2].beatMidExcess, -99.0f) << "no portrait";

    // voices was copied before the busy tone was added, so after this line no voice has a valid
    // tone to borrow and the mid stage stays off.
    voices[0].beatTone.valid = false;
    const auto none = trobe::mixmap::buildPlans (voices);
    EXPECT_FLOAT_EQ (none[1].beatMidExcess, -99.0f);
    EXPECT_FLOAT_EQ (none[1].midLift, 0.0f);
}
// Steps of a steady tone sung in [from, to) seconds of a 6 s song.
trobe::mixmap::TakeSteps steadySteps (double from, double to)
{
    // The buffer always spans six seconds, silent outside the sung part, so that the steps of two
    // voices cover the same stretch of song.
    std::vector<float> x ((size_t) (6.0 * 48000.0), 0.0f);
    for (size_t i = (size_t) (from * 48000.0); i < (size_t) (to * 48000.0); ++i)
        x[i] = 0.1f * (float) std::sin (2.0 * std::numbers::pi * 440.0 * (double) i / 48000.0);
    return trobe::mixmap::takeSteps (x.data(), (std::int64_t) x.size(), 0, 48000.0);
}

// The level change makes up what the chain's ducking will take: only from voices that duck
// (not the Lead, not with no room for the lead), and only with the takes to work it out.
TEST (MixPlans, LevelsMakeUpWhatTheChainsDuckingTakes)
{
    auto leader = voice (lead, sings (0, 60));
    leader.steps = steadySteps (0.0, 6.0);
    auto under = voice (backs, sings (0, 60));
    under.steps = steadySteps (1.0, 5.0);
    under.linkAmount = 1.0f;
    const auto plans = trobe::mixmap::buildPlans ({ leader, under });
    auto without = under;
    // Without steps the ducking cannot be worked out, so this voice's chain loss holds what the
    // other stages take. Subtracting it from the full figure leaves the ducking alone.
    without.steps = {};
    const auto reference = trobe::mixmap::buildPlans ({ leader, without });
    EXPECT_EQ (plans[0].chainLoss, reference[0].chainLoss) << "the Lead ducks under nobody";
    // Both figures are negative when level is lost, so a deeper ducking gives a lower number; the
    // bounds ask for a loss between 3 and 10 dB.
    const float ducking = plans[1].chainLoss - reference[1].chainLoss;
    EXPECT_LT (ducking, -3.0f) << "under a steady lead: the 4 dB dip and the room cut";
    EXPECT_GT (ducking, -10.0f);
    EXPECT_EQ (plans[1].levelChange, reference[1].levelChange) << "the output makes it up, on top of the level change";

    under.linkAmount = 0.0f;
    EXPECT_EQ (trobe::mixmap::buildPlans ({ leader, under })[1].chainLoss, reference[1].chainLoss)
        << "no room for the lead: no ducking";
    // With less room for the lead the ducking shrinks but does not vanish, so the result must lie
    // between the full loss and zero.
    under.linkAmount = 0.3f;
    const float shallow = trobe::mixmap::buildPlans ({ leader, under })[1].chainLoss - reference[1].chainLoss;
    EXPECT_GT (shallow, ducking) << "shallower with less room for the lead";
    EXPECT_LT (shallow, 0.0f);
}

// What the ensemble colour's gains take from a voice's level is made up too.
TEST (MixPlans, LevelsMakeUpWhatTheColourTakes)
{
    auto bright = flatPortrait (-60.0f);
    // Three body bands stand 40 dB above the rest and carry nearly all of the power, so what the
    // colour takes from them shows up almost fully in the overall level.
    bright.values[2] = bright.values[3] = bright.values[4] = -20.0f; // a voice all body
    std::vector<Voice> voices { voice (lead, sings (0, 60), bright), voice (backs, sings (0, 60), bright) };
    const auto plans = trobe::mixmap::buildPlans (voices);
    for (size_t i = 0; i < plans.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (plans[i].colourValid);
        const auto& v = voices[i];
        // These voices have no steps, so no ducking enters and the loss must equal the colour's
        // own effect. The tolerance is half of a 0.1 dB rounding step with a little to spare.
        EXPECT_NEAR (plans[i].chainLoss,
                     trobe::mixmap::colourLevelDb (v.portrait, v.colourGains, 0.0f, plans[i].colourGains, plans[i].lowHz),
                     0.051f);
    }
    EXPECT_LT (plans[1].chainLoss, -0.5f) << "a body-heavy ensemble gets its body cut";
}
} // namespace mix_plans_test
