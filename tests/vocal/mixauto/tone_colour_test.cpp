/*
 * Checks the tone colour part of buildPlans on synthetic voices whose eleven band levels follow a
 * known curve, so the expected correction is known beforehand. A voice gets its curve, an optional
 * bump over some bands and a singing mask; the resulting plans are then checked for their five
 * gains, the error before and after correction, the low frequency and the ceilings. The backing
 * voices are corrected together as one ensemble, while the lead is held to a target that depends
 * on its pitch. One test calls dryBandLevel directly, without building plans.
 */
#include "vocal/mixauto/colour_bands.h"
#include "vocal/mixauto/mix_plans.h"
#include "vocal/mixauto/tone_colour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tone_colour_test
{
namespace
{
using trobe::mixmap::Plan;
using trobe::mixmap::Voice;

// The ensemble target, and the lead's targets of a high and a low voice (dB).
constexpr float kTarget[11] = {-4.1f, 0.5f, 2.2f, 2.7f, 2.5f, 1.3f, -1.5f, -2.9f, -4.4f, -4.7f, -7.6f};
constexpr float kHigh[11] = {-4.5f, 0.6f, 2.0f, 2.7f, 2.4f, 0.9f, -1.6f, -2.6f, -4.2f, -4.4f, -7.3f};
constexpr float kLow[11] = {-0.8f, 3.1f, 3.1f, 2.8f, 1.8f, 0.5f, -2.3f, -2.8f, -3.8f, -3.5f, -4.3f};

// A voice whose portrait follows `curve` at -30 dB, with `bump` dB added to bands first..last.
Voice voiceOn (int role, const float* curve, int first = 0, int last = -1, float bump = 0.0f)
{
    Voice v;
    v.role = role;
    v.portrait.valid = true;
    // The default last of -1 makes the range empty, so nothing is bumped. With kTarget and 4 dB on
    // bands 2 to 4, band 2 becomes 2.2 - 30 + 4 = -23.8 dB.
    for (int k = 0; k < 11; ++k)
        v.portrait.values[(size_t)k] = curve[k] - 30.0f + (k >= first && k <= last ? bump : 0.0f);
    v.mask.assign (100, 1);
    v.targetOffset = trobe::mixmap::roleTargetOffset (role);
    return v;
}

// Gives what one colour band does at a single frequency, by setting up its real filter at 48 kHz.
// The type is the index of the gain in colourGains; callers here pass a lowHz other than zero only
// for type 4.
double responseDb (int type, float gainDb, float lowHz, double hz)
{
    trobe::Biquad f;
    trobe::mixmap::colourBandCoefs (f, type, 48000.0, gainDb, lowHz);
    return 20.0 * std::log10 (f.magnitude (hz, 48000.0));
}

// A plan without ceilings holds -99 and 99, so limits of -90 and 90 tell a set ceiling from an
// unset one.
bool hasCeilings (const Plan& p)
{
    return p.lowLayerCeiling > -90.0f || p.warmthCeiling < 90.0f;
}
} // namespace

TEST (ToneColour, DryLevelsTakeOutTheVoicesOwnColourSettings)
{
    Voice v = voiceOn (1, kTarget);
    v.colourGains = {-2.0f, 1.5f, 3.0f, -4.0f, -5.0f};
    const float lowHzCases[] = {0.0f, 120.0f};
    for (float lowHz : lowHzCases)
    {
        SCOPED_TRACE (lowHz);
        v.colourLowHz = lowHz;
        // Copied after the low frequency is set: dryBandLevel needs the gains and the frequency
        // the voice was measured through to take their effect out again.
        auto measured = v;
        for (int k = 0; k < 11; ++k)
        {
            // Filters in series multiply their magnitudes, so their responses in dB add up.
            double effect = 0.0;
            for (int j = 0; j < 5; ++j)
                effect += responseDb (j, v.colourGains[(size_t)j], j == 4 ? lowHz : 0.0f, trobe::mixmap::bandHz (k));
            measured.portrait.values[(size_t)k] += (float)effect;
        }
        const auto& table = trobe::mixmap::ColourResponse::get();
        for (int k = 0; k < 11; ++k)
            // Gains scale the 1-dB responses: exact for peaks in dB, close for the shelf.
            EXPECT_NEAR (trobe::mixmap::dryBandLevel (table, measured, k), v.portrait.band (k), 0.05) << k;
    }
}

TEST (ToneColour, EnsembleGainsOnSyntheticEnsembles)
{
    // These are kTarget[2] to kTarget[8] typed out, so a change to kTarget has to be made here
    // too. They sum to -0.1, which makes the mean about -0.014 dB.
    const float meanTarget = (2.2f + 2.7f + 2.5f + 1.3f - 1.5f - 2.9f - 4.4f) / 7.0f;
    float onTarget[11];
    for (int k = 0; k < 11; ++k)
        onTarget[k] = kTarget[k] - meanTarget;

    struct Case
    {
        const char* name;
        int first, last;
        float bump;
        std::array<float, 5> lo, hi; // expected range of each gain
    };
    // A gain that a case does not pin down gets the full range: -6 to 1 dB for the first four, -8
    // to 1 dB for the low band. The dull top lacks 8 dB, yet gains 2 and 3 may rise by 1 dB at
    // most.
    const Case cases[] = {
        {"on target", 0, -1, 0.0f, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"boomy low-mid", 2, 4, 4.0f, {-6, -1, -1, -1, -8}, {-1, 1, 1, 1, 1}},
        {"dull top: gains never above +1 dB", 8, 10, -8.0f, {-6, -6, 0.3f, 0.3f, -8}, {1, 1, 1, 1, 1}},
        {"harsh presence", 8, 8, 5.0f, {-6, -6, -6, -6, -8}, {1, 1, -1, 1, 1}},
        {"huge low end", 0, 1, 14.0f, {-6, -6, -6, -6, -8}, {1, 1, 1, 1, -2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Two backing voices; the colour stage sees them as one ensemble.
        std::vector<Voice> voices{voiceOn (1, onTarget, c.first, c.last, c.bump),
                                  voiceOn (1, onTarget, c.first, c.last, c.bump)};
        voices[1].mask.assign (100, 0);
        voices[1].mask.resize (50, 1);
        const auto plans = trobe::mixmap::buildPlans (voices);
        for (const auto& p : plans)
        {
            EXPECT_TRUE (p.colourValid);
            EXPECT_EQ (p.colourGains, plans[0].colourGains) << "every plan carries the ensemble's gains";
            EXPECT_FLOAT_EQ (p.lowHz, 0.0f);
            for (size_t j = 0; j < 5; ++j)
            {
                EXPECT_GE (p.colourGains[j], c.lo[j]) << j;
                EXPECT_LE (p.colourGains[j], c.hi[j]) << j;
                EXPECT_TRUE (p.colourGains[j] == 0.0f || std::abs (p.colourGains[j]) >= 0.3f);
                // Gains come in steps of 0.1 dB: -1.2 passes, while -1.25 gives -12.5, half a step
                // from a whole number. The tolerance is for tenths that a float cannot hold
                // exactly.
                EXPECT_NEAR (p.colourGains[j] * 10.0f, std::round (p.colourGains[j] * 10.0f), 1e-4f);
            }
        }
        if (c.bump == 0.0f)
        {
            // Only the target's own mean over bands 2..8 (-0.014 dB) is left as error.
            EXPECT_NEAR (plans[0].colourError, 0.0f, 0.02f);
            EXPECT_NEAR (plans[0].colourResidual, 0.0f, 0.02f);
            EXPECT_FALSE (hasCeilings (plans[0]));
        }
        else
        {
            EXPECT_LT (plans[0].colourResidual, plans[0].colourError) << "the gains correct part of the error";
        }
    }
}

TEST (ToneColour, FitFindsTheColourAVoiceAlreadyHad)
{
    // A voice measured on target through a -2 dB mid band: dry, it has 2 dB too much mid. The fit
    // asks for at most 0.8 of that back, less for its ridge and the bands it shares with the others.
    const float meanTarget = (2.2f + 2.7f + 2.5f + 1.3f - 1.5f - 2.9f - 4.4f) / 7.0f;
    float onTarget[11];
    for (int k = 0; k < 11; ++k)
        onTarget[k] = kTarget[k] - meanTarget;
    auto v = voiceOn (3, onTarget);
    v.colourGains[1] = -2.0f;
    const auto plans = trobe::mixmap::buildPlans ({v});
    // The upper end of the correction is 0.8 x 2 = 1.6 dB; the other limit asks for at least half
    // of that.
    EXPECT_LE (plans[0].colourGains[1], -0.8f);
    EXPECT_GE (plans[0].colourGains[1], -1.6f);
    for (size_t j : {0u, 2u, 3u, 4u})
        EXPECT_LT (std::abs (plans[0].colourGains[j]), std::abs (plans[0].colourGains[1])) << j;
    EXPECT_LT (plans[0].colourResidual, plans[0].colourError);
}

TEST (ToneColour, WhoCountsInTheEnsemble)
{
    {
        SCOPED_TRACE ("no valid portrait: colour defaults");
        // The 10 dB of extra low end would call for a low cut if this voice counted, as the case
        // without a mask shows.
        auto v = voiceOn (1, kTarget, 0, 1, 10.0f);
        v.portrait.valid = false;
        const auto plans = trobe::mixmap::buildPlans ({v});
        EXPECT_FALSE (plans[0].colourValid);
        EXPECT_FLOAT_EQ (plans[0].colourError, -1.0f);
        EXPECT_FLOAT_EQ (plans[0].colourResidual, -1.0f);
    }
    {
        SCOPED_TRACE ("a voice that hardly sings is left out");
        auto v = voiceOn (1, kTarget, 0, 1, 10.0f);
        v.mask.assign (200, 0);
        // One sung entry in 200 is 0.5 %, too little for the voice to count.
        v.mask[7] = 1;
        EXPECT_FALSE (trobe::mixmap::buildPlans ({v})[0].colourValid);
    }
    {
        SCOPED_TRACE ("a voice without a mask counts");
        auto v = voiceOn (1, kTarget, 0, 1, 10.0f);
        v.mask.clear();
        const auto plan = trobe::mixmap::buildPlans ({v})[0];
        EXPECT_TRUE (plan.colourValid);
        EXPECT_LT (plan.colourGains[4], 0.0f);
    }
    {
        SCOPED_TRACE ("a louder voice weighs more");
        // One voice with too much low-mid, one with too little; the level change (crowd cut of
        // the same lines) is equal, so the one singing more often decides the sign.
        auto boomy = voiceOn (3, kTarget, 2, 4, 5.0f), thin = voiceOn (3, kTarget, 2, 4, -5.0f);
        thin.mask.assign (100, 0);
        thin.mask.resize (20, 1);
        auto plans = trobe::mixmap::buildPlans ({boomy, thin});
        EXPECT_LT (plans[0].colourGains[0], 0.0f);
        // Only the masks change hands and the portraits stay, so the masks alone can turn the
        // sign.
        std::swap (boomy.mask, thin.mask);
        plans = trobe::mixmap::buildPlans ({boomy, thin});
        EXPECT_GT (plans[0].colourGains[0], 0.0f);
    }
}

TEST (ToneColour, LeadGainsAreLimitedToWhatItsVoiceNeeds)
{
    // Band 0 of this curve is 0.5 x (-4.5 - 0.8) = -2.65 dB. That is on target for a lead at 170
    // Hz, but 1.85 dB above kHigh, which is what a pitch of 0 is compared with; hence the low cut
    // in the fourth case.
    float middle[11];
    for (int k = 0; k < 11; ++k)
        middle[k] = 0.5f * (kHigh[k] + kLow[k]);

    struct Case
    {
        const char* name;
        const float* leadCurve;
        float pitch;
        int lowBand;     // band of the lead given a low excess, -1 none
        float leadGain0; // expected lead gain 0 (low-mid)
        float leadLowHz; // expected low frequency
    };
    const Case cases[] = {
        {"high voice on its own target", kHigh, 0.0f, -1, 0.0f, 0.0f},
        {"low voice on its own target", kLow, 120.0f, -1, 0.0f, 0.0f},
        {"170 Hz: the mean of both targets", middle, 170.0f, -1, 0.0f, 0.0f},
        {"the mean curve sung high: some low-mid and low end to take out", middle, 0.0f, -1, -0.4f, 100.0f},
        {"excess at 100 Hz", kHigh, 0.0f, 0, 0.0f, 100.0f},
        {"excess at 160 Hz", kHigh, 0.0f, 1, 0.0f, 160.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Backing voices with a boomy low-mid make the ensemble ask for a low-mid cut.
        std::vector<Voice> voices{voiceOn (0, c.leadCurve, c.lowBand, c.lowBand, 4.5f)};
        voices[0].portrait.values[trobe::mixmap::Portrait::pitchAt] = c.pitch;
        for (int i = 0; i < 3; ++i)
            voices.push_back (voiceOn (1, kTarget, 2, 4, 8.0f));
        const auto plans = trobe::mixmap::buildPlans (voices);
        // Without a clear cut asked for by the ensemble, a lead gain of zero would prove nothing,
        // so the test stops here.
        ASSERT_LT (plans[1].colourGains[0], -1.0f);
        EXPECT_FLOAT_EQ (plans[0].colourGains[0], c.leadGain0);
        for (size_t j = 1; j < 4; ++j)
            EXPECT_FLOAT_EQ (plans[0].colourGains[j], 0.0f) << j;
        EXPECT_FLOAT_EQ (plans[0].lowHz, c.leadLowHz);
        // A low frequency and a low gain come together: either both are zero, or the cut lies
        // between 0.3 and 8 dB.
        if (c.leadLowHz > 0.0f)
        {
            EXPECT_LE (plans[0].colourGains[4], -0.3f);
            EXPECT_GE (plans[0].colourGains[4], -8.0f);
        }
        else
        {
            EXPECT_FLOAT_EQ (plans[0].colourGains[4], 0.0f);
        }
        EXPECT_FLOAT_EQ (plans[1].lowHz, 0.0f) << "the backing voices keep the default low band";
    }
}

TEST (ToneColour, LowCeilingsOnlyWhenTheLowEndStaysInExcess)
{
    for (const bool boomy : {false, true})
    {
        SCOPED_TRACE (boomy ? "low end in excess" : "low end fine");
        std::vector<Voice> voices;
        for (int i = 0; i < 3; ++i)
            voices.push_back (voiceOn (i == 0 ? 0 : 1, kTarget, 0, 1, boomy ? 14.0f : 0.0f));
        voices[1].lowOn = true;
        voices[1].lowLevel = -3.0f;
        voices[1].warmth = 2.0f;
        voices[2].lowOn = false;
        voices[2].lowLevel = -3.0f;
        voices[2].warmth = 0.5f;
        // The lead gets a low layer and high warmth as well, so that only its role can explain why
        // it has no ceilings.
        voices[0].lowOn = true;
        voices[0].warmth = 3.0f;
        const auto plans = trobe::mixmap::buildPlans (voices);
        // The excess of 14 dB is more than a cut of at most 8 dB can take out, so a good part
        // stays; without the bump the residual has to remain at or below 1.5 dB.
        EXPECT_EQ (plans[0].lowResidual > 1.5f, boomy);
        EXPECT_FALSE (hasCeilings (plans[0])) << "never on the lead";
        // Both ceilings lie below this voice's own settings, -8 under its level of -3 and 1 under
        // its warmth of 2. The third voice's warmth of 0.5 is already under 1.
        EXPECT_FLOAT_EQ (plans[1].lowLayerCeiling, boomy ? -8.0f : -99.0f);
        EXPECT_FLOAT_EQ (plans[1].warmthCeiling, boomy ? 1.0f : 99.0f);
        EXPECT_FALSE (hasCeilings (plans[2])) << "low layer off, warmth already low";
    }
}
} // namespace tone_colour_test
