/*
 * Edits three well-formed texts at random, passes them to parsePortrait, parseProdTone and
 * readPlanText, and checks that what comes back is finite and in range. The parsed portrait and
 * tone go into one of four voices that live on between rounds, and once in 64 rounds buildPlans
 * runs over all four. One generator with a fixed seed drives every edit, so a failing round comes
 * back on the next run.
 */
#include "test_signals.h"
#include "vocal/mixauto/mix_plans.h"
#include "vocal/mixauto/plan_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

// Saved projects may hold anything in the three MIX AUTO texts: random and mutated texts must
// read as a finite record or as nothing, and plans built from what was read stay finite.
namespace
{
// Fragments at the edges of number reading: 9e99 is too large for a float and 1e309 even for a
// double, 2147483648 is one above the largest signed 32-bit integer, and 1e38 fits a float but
// overflows once multiplied by ten.
const char* const kPieces[] = {"0",
                               "1",
                               "-",
                               "+",
                               ".",
                               "e",
                               "E",
                               "9e99",
                               "1e-99",
                               ",",
                               ";",
                               "|",
                               " ",
                               "\t",
                               "nan",
                               "inf",
                               "-inf",
                               "x",
                               "1e38",
                               "-1e38",
                               "1e309",
                               "0x1f",
                               "1.5",
                               "8000",
                               "é",
                               "€",
                               "\xf0\x9f\x8e\xa4",
                               "\n",
                               "00000000000000000000001",
                               "2147483648"};

// Makes one to six edits on a copy of the seed; a draw of 0.5 gives 1 + 3 = 4. The index casts
// need uniform() to stay below 1.
std::string randomText (trobe::testsig::Rng& rng, const std::string& seed)
{
    std::string s = seed;
    const int edits = 1 + (int)(rng.uniform() * 6.0f);
    for (int e = 0; e < edits; ++e)
    {
        // This is a byte offset, so an edit may land inside a multi-byte character that an earlier
        // edit put in.
        const auto at = s.empty() ? 0 : (size_t)(rng.uniform() * (float)s.size());
        // Kinds 0 and 2 need a byte to work on; on an empty text they fall through to the last
        // branch, which inserts a printable character. Replacement bytes run from 1 to 126, so no
        // zero byte cuts the text short at c_str().
        const int kind = (int)(rng.uniform() * 4.0f);
        if (kind == 0 && !s.empty())
            s.erase (at, 1 + (size_t)(rng.uniform() * 4.0f));
        else if (kind == 1)
            s.insert (at, kPieces[(size_t)(rng.uniform() * (float)std::size (kPieces))]);
        else if (kind == 2 && !s.empty())
            s[at] = (char)(1 + (int)(rng.uniform() * 126.0f));
        else
            s.insert (at, 1, (char)(32 + (int)(rng.uniform() * 95.0f)));
    }
    // A juce::String cannot hold malformed UTF-8 (it reads past the end of it), and a saved
    // tree never gives one: cuts through a multi-byte character drop the non-ASCII bytes.
    if (!juce::CharPointer_UTF8::isValidString (s.c_str(), (int)s.size()))
        s.erase (std::remove_if (s.begin(), s.end(), [] (char c) { return (unsigned char)c >= 0x80; }), s.end());
    return s;
}

bool finite (float v)
{
    return std::isfinite (v);
}
} // namespace

TEST (StateTextFuzz, DamagedTextsGiveFiniteRecordsOrNothing)
{
    const std::string portraitSeed = "0.125,-25.00,196.5,-22.50,12,-40.00,-38.75,-37.50,-36.25,-35.00,-33.75,-32.50,"
                                     "-31.25,-30.00,-28.75,-27.50,-20.00,-18.75,-17.50,-16.25";
    const std::string prodSeed = "300,-30.00,-29.00,-28.00,-27.00,-26.00,-25.00,-24.00,-23.00,-22.00,-21.00,-20.00";
    const std::string planSeed = "2500.0;Backs L|4000.0|2.5|1.0;Ad,lib/2|1600.0|3.0|1.0";

    trobe::testsig::Rng rng (36);
    std::vector<trobe::mixmap::Voice> voices (4);
    for (int round = 0; round < 3000; ++round)
    {
        const auto portraitText = juce::String::fromUTF8 (randomText (rng, portraitSeed).c_str());
        const auto prodText = juce::String::fromUTF8 (randomText (rng, prodSeed).c_str());
        const auto planText = juce::String::fromUTF8 (randomText (rng, planSeed).c_str());

        // The values must be finite even where the text was refused, so validity is not asked
        // first.
        const auto p = trobe::mixmap::parsePortrait (portraitText);
        for (auto v : p.values)
            ASSERT_TRUE (finite (v)) << portraitText;
        const auto t = trobe::mixmap::parseProdTone (prodText);
        ASSERT_GE (t.frames, 0) << prodText;
        for (auto v : t.bandsDb)
            ASSERT_TRUE (finite (v)) << prodText;

        const auto r = trobe::mixmap::readPlanText (planText);
        ASSERT_TRUE (finite (r.plan.roomHz) && r.plan.roomHz >= 0.0f && r.plan.roomHz <= 8000.0f) << planText;
        for (const auto& partner : r.plan.partners)
        {
            // A NaN fails each of these comparisons, so the partner fields need no finite() check
            // of their own.
            ASSERT_TRUE (partner.dipHz == 0.0f || (partner.dipHz >= 200.0f && partner.dipHz <= 12000.0f)) << planText;
            ASSERT_TRUE (partner.dipDb >= 0.0f && partner.dipDb <= 6.0f) << planText;
            ASSERT_TRUE (partner.duckDb >= 0.0f && partner.duckDb <= 3.0f) << planText;
        }
        if (r.status == trobe::mixmap::PlanTextStatus::damaged)
            ASSERT_TRUE (r.plan.roomHz == 0.0f && r.plan.partners[0].name.isEmpty()) << "a damaged text gives no plan";

        // What was read feeds the builder: every plan value stays finite.
        auto& v = voices[(size_t)(round % 4)];
        // Four voices and five roles share no divisor, so each voice takes each role within 20
        // rounds: round 63 builds from roles 0, 1, 2 and 3, round 127 from 4, 0, 1 and 2.
        v.role = round % 5;
        v.portrait = p;
        v.beatTone = t;
        v.mask.assign (20, (std::uint8_t) (round % 3 != 0));
        if ((round & 63) == 63)
        {
            for (const auto& plan : trobe::mixmap::buildPlans (voices))
            {
                // This list is written by hand: a float added to Plan is checked only once it is
                // named here.
                const float fields[] = {plan.levelChange, plan.crowdFigure,   plan.leadOverlap, plan.gapLift,
                                        plan.crowdCut,    plan.leadCoverage,  plan.roomHz,      plan.beatMidExcess,
                                        plan.midLift,     plan.ensembleLevel, plan.ensembleCut, plan.brightnessExcess,
                                        plan.panTarget,   plan.lowHz,         plan.colourError, plan.colourResidual,
                                        plan.lowResidual, plan.beatDipHz,     plan.beatDipDb,   plan.bodyDeviation};
                for (auto f : fields)
                    ASSERT_TRUE (finite (f));
                for (auto g : plan.colourGains)
                    ASSERT_TRUE (finite (g));
            }
        }
    }
}
