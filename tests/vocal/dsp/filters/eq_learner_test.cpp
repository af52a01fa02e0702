/*
 * Feeds an EqLearner synthetic noise, sines and sung phrases, and checks the balance it learns,
 * the correction it solves and the audio it returns. Sound goes in through process(), which
 * gathers band powers while the input counts as singing; from these and a target curve it works
 * out a correction per band. Many tests skip the audio: they write learnedPower, learnedSeconds
 * and stepCounter directly and call learnStep() once, which gives a solution for an exactly known
 * balance. In each case prepare() comes before setAmounts(), and environment variables are set
 * before prepare().
 */
#include "vocal/dsp/filters/eq_learner.h"

#include <gtest/gtest.h>

#include "scoped_env.h"
#include "tests/support/band_compare.h"
#include "tests/support/test_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace trobe::eq_learner_test
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

using trobe::test::ScopedEnv;

// Learners are large (three banks, a matrix, atomics): keep them on the heap.
std::unique_ptr<EqLearner> makeLearner (double sampleRate, float match = 0.6f, float tame = 0.0f, float mud = 0.0f)
{
    auto l = std::make_unique<EqLearner>();
    l->prepare (sampleRate, false);
    // The amounts are match, tame, three tone moves for low, upper and top bands, mud and
    // keep-warm. The tone moves and keep-warm stay at zero here, so a test that needs them calls
    // setAmounts() again.
    l->setAmounts (match, tame, 0.0f, 0.0f, 0.0f, mud, 0.0f);
    return l;
}

// Noise shaped by a first-order low-pass: a spectrum that falls about 6 dB/oct above cornerHz.
std::vector<float> tiltedNoise (double sampleRate, double seconds, double cornerHz, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> n (0.0f, 1.0f);
    // One-pole coefficient for the corner: at 100 Hz and 48 kHz it is exp (-0.0131) = 0.987. The
    // (1 - c) factor on the input keeps the gain at DC at 1, so a lower corner also makes the
    // noise quieter overall.
    const auto c = (float) std::exp (-kTwoPi * cornerHz / sampleRate);
    std::vector<float> x ((size_t) (seconds * sampleRate));
    float s = 0.0f;
    for (auto& v : x)
    {
        s = c * s + (1.0f - c) * n (rng);
        v = s * level;
    }
    return x;
}

void run (EqLearner& l, std::vector<float>& x, int block = 256)
{
    for (size_t i = 0; i < x.size(); i += (size_t) block)
        l.process (x.data() + i, (int) std::min<size_t> ((size_t) block, x.size() - i));
}

float rmsDeviationFromTarget (const EqLearner& analyser)
{
    float levels[EqLearner::kBands];
    analyser.bandLevelsDb (levels);
    float sq = 0.0f;
    // Bands 1 to 15 span about 200 Hz to 5.1 kHz; the ends, where the target falls away, are left
    // out.
    for (int j = 1; j <= 15; ++j)
        sq += (analyser.targetDb[(size_t) j] - levels[j]) * (analyser.targetDb[(size_t) j] - levels[j]);
    return std::sqrt (sq / 15.0f);
}

// A learner whose learned balance is set directly, ready to solve on its next step.
std::unique_ptr<EqLearner> primed (const float* learnedDb, float match)
{
    auto l = makeLearner (48000.0, match);
    // The learner stores linear power, so a level in dB is divided by 10 and not by 20.
    for (int j = 0; j < EqLearner::kBands; ++j)
        l->learnedPower[(size_t) j] = std::pow (10.0f, learnedDb[j] / 10.0f);
    // Ten seconds is far beyond the half second the match waits for, and a counter of 15 makes the
    // following learnStep() reach the solve.
    l->learnedSeconds = 10.0f;
    l->stepCounter = 15;
    l->learnStep(); // fullPower is 0: not singing, so the balance stays as set
    return l;
}
} // namespace

TEST (EqLearner, BandCentresAndUnityGainAtCentre)
{
    struct Case
    {
        double sampleRate;
        int band;
        double probeHz; // where the band filter must peak with unity gain
    };
    const Case cases[] = { { 48000.0, 0, 160.0 },        { 48000.0, 3, 320.0 },        { 48000.0, 11, 2031.97 },
                           { 44100.0, 20, 16255.0 },     { 32000.0, 20, 14400.0 }, // 0.45 * fs
                           { 96000.0, 12, 2560.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, band " << c.band);
        auto l = makeLearner (c.sampleRate);
        // The nominal centre does not depend on the sample rate. At 32 kHz band 20 still reports
        // 16255 Hz, although its filter is tuned no higher than 0.45 * 32000 = 14400 Hz.
        EXPECT_NEAR (l->centreHz[(size_t) c.band], 160.0 * std::pow (2.0, c.band / 3.0), 1e-2);

        EqLearner::BandFilter f;
        f.design (c.sampleRate, l->centreHz[(size_t) c.band]);
        auto response = [&] (double hz)
        {
            // Work on a copy, so each probe starts with the filter at rest.
            auto g = f;
            float peak = 0.0f;
            const int n = (int) (c.sampleRate * 0.25);
            for (int i = 0; i < n; ++i)
            {
                // Multiplying by k brings the band-pass output to unity gain at its centre, which
                // is what the first check relies on.
                const auto y = g.k * g.bandPass ((float) std::sin (kTwoPi * hz * i / c.sampleRate));
                if (i > n / 2)
                    peak = std::max (peak, std::abs (y));
            }
            return peak;
        };
        EXPECT_NEAR (response (c.probeHz), 1.0f, 0.01f);
        // A third of an octave away the Q-4 band is clearly down (|H|^2 = 0.223 at the centre's grid).
        EXPECT_LT (response (c.probeHz * 1.26), 0.55f);
        // 1.26 is 2^(1/3), the distance to the neighbouring band. A power of 0.223 is an amplitude
        // of 0.47, which leaves some room under the 0.55 limit.
        EXPECT_LT (response (c.probeHz / 1.26), 0.55f);
    }
}

TEST (EqLearner, TargetsAreNormalisedToTheMidBands)
{
    auto l = makeLearner (48000.0);
    // The average is taken over powers, not decibels, for bands 7 to 9, about 800 Hz to 1.3 kHz.
    // Their mean is 0 dB, so the target describes a shape and not a loudness.
    const double mid = (std::pow (10.0, l->targetDb[7] / 10.0) + std::pow (10.0, l->targetDb[8] / 10.0)
                        + std::pow (10.0, l->targetDb[9] / 10.0))
                       / 3.0;
    EXPECT_NEAR (10.0 * std::log10 (mid), 0.0, 1e-4);
    // The reference sits far below the core curve at 80 Hz and 16 kHz: the ends of the target fall.
    EXPECT_LT (l->targetDb[0], l->targetDb[4]);
    EXPECT_LT (l->targetDb[20], l->targetDb[12]);

    // The layer cores' built-in curve gives another target.
    EqLearner alt;
    alt.prepare (48000.0, true);
    EXPECT_GT (std::abs (alt.targetDb[0] - l->targetDb[0]), 0.5f);
}

TEST (EqLearner, SilenceAndQuietInputLeaveEveryBandFlat)
{
    for (float level : { 0.0f, 1e-4f }) // the second is -80 dB: under the singing gate
    {
        SCOPED_TRACE (level);
        // Match, tame and mud are all at full, so anything learned from this input would show up
        // as a gain or a cut.
        auto l = makeLearner (48000.0, 1.0f, 1.0f, 1.0f);
        auto x = tiltedNoise (48000.0, 4.0, 500.0, level, 7);
        const auto in = x;
        run (*l, x);
        EXPECT_EQ (l->learnedSeconds, 0.0f);
        for (int j = 0; j < EqLearner::kBands; ++j)
        {
            EXPECT_NEAR (l->gain[(size_t) j], 1.0f, 1e-6f);
            EXPECT_EQ (l->dynamicCutDb[(size_t) j], 0.0f);
        }
        for (size_t i = 0; i < x.size(); i += 997)
            EXPECT_NEAR (x[i], in[i], 1e-6f);
        EXPECT_EQ (l->progress(), 0.0f);
    }
}

TEST (EqLearner, LearnsATiltedVoiceAndMovesItTowardsTheTarget)
{
    // The target balance falls about 6 dB/oct, like noise low-passed near 100 Hz; brighter
    // voices get their highs cut and their low-mids lifted.
    constexpr double fs = 48000.0;
    struct Case
    {
        double cornerHz;
        float minDeviationBefore, maxRatioAfter, maxTiltCorrection; // dB, ratio, band 15 minus band 3
    };
    const Case cases[] = { { 100.0, 1.5f, 0.5f, 3.0f }, { 3000.0, 6.0f, 0.3f, -6.0f }, { 8000.0, 6.0f, 0.35f, -8.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cornerHz);
        // Three learners: one corrects the voice, while the other two have all amounts at zero and
        // only measure, one the dry noise and one the corrected result.
        auto learner = makeLearner (fs, 1.0f);
        auto before = makeLearner (fs, 0.0f);
        auto after = makeLearner (fs, 0.0f);

        auto x = tiltedNoise (fs, 8.0, c.cornerHz, 0.3f, 11);
        auto dry = x;
        run (*before, dry);
        run (*learner, x);
        EXPECT_FLOAT_EQ (learner->progress(), 1.0f);

        // Analyse the corrected output of the last 4 s with a learner that only listens.
        std::vector<float> tail (x.end() - (long) (4.0 * fs), x.end());
        run (*after, tail);
        const auto devBefore = rmsDeviationFromTarget (*before);
        const auto devAfter = rmsDeviationFromTarget (*after);
        EXPECT_GT (devBefore, c.minDeviationBefore);
        // The remaining deviation is judged relative to the starting one: for the 3 kHz noise it
        // must fall below 30 percent of what it was.
        EXPECT_LT (devAfter, c.maxRatioAfter * devBefore);
        // Compares the corrections at 5.1 kHz and 320 Hz. A negative limit means the highs must
        // end up lower than the low-mids by at least that much.
        EXPECT_LT (learner->correctionDb[15] - learner->correctionDb[3], c.maxTiltCorrection);
        for (int j = 0; j < EqLearner::kBands; ++j)
        {
            EXPECT_GE (learner->correctionDb[(size_t) j], -12.0f);
            EXPECT_LE (learner->correctionDb[(size_t) j], 9.0f);
            EXPECT_FLOAT_EQ (learner->publishedCorrection (j), learner->correctionDb[(size_t) j]);
        }
    }
}

TEST (EqLearner, MatchWaitsForHalfASecondOfSinging)
{
    auto l = makeLearner (48000.0, 1.0f);
    // 0.45 s stops just short of the half second. The learned time is already running, yet the
    // match may not touch any band.
    auto x = tiltedNoise (48000.0, 0.45, 300.0, 0.3f, 3);
    run (*l, x);
    EXPECT_GT (l->learnedSeconds, 0.4f);
    for (int j = 0; j < EqLearner::kBands; ++j)
        EXPECT_EQ (l->correctionDb[(size_t) j], 0.0f);
}

TEST (EqLearner, VoiceOnTargetGetsOnlyTheToneMoves)
{
    float onTarget[EqLearner::kBands];
    {
        auto probe = makeLearner (48000.0);
        std::copy (probe->targetDb.begin(), probe->targetDb.end(), onTarget);
    }
    // With the learned balance equal to the target no band has anything to correct, so even a full
    // match solves to zero.
    auto matched = primed (onTarget, 1.0f);
    for (int j = 0; j < EqLearner::kBands; ++j)
        EXPECT_NEAR (matched->correctionDb[(size_t) j], 0.0f, 0.01f);

    // Tone moves only: the same with full match on target and with no match at all.
    auto toneA = makeLearner (48000.0, 1.0f);
    auto toneB = makeLearner (48000.0, 0.0f);
    for (auto* l : { toneA.get(), toneB.get() })
    {
        for (int j = 0; j < EqLearner::kBands; ++j)
            l->learnedPower[(size_t) j] = std::pow (10.0f, onTarget[j] / 10.0f);
        // Passing matchAmount back in keeps the two learners' different match settings while the
        // tone moves are set to +3, -2 and +4 dB.
        l->setAmounts (l->matchAmount, 0.0f, 3.0f, -2.0f, 4.0f, 0.0f, 0.0f);
        l->learnedSeconds = 10.0f;
        l->stepCounter = 15;
        l->learnStep();
    }
    for (int j = 0; j < EqLearner::kBands; ++j)
        EXPECT_NEAR (toneA->correctionDb[(size_t) j], toneB->correctionDb[(size_t) j], 0.02f);
    // The moves reach different regions: band 2 lies near 250 Hz, band 14 near 4 kHz and band 20
    // near 16 kHz. The limits are looser than the requested values because the solve works on
    // overlapping bands.
    EXPECT_GT (toneB->correctionDb[2], 1.5f);
    EXPECT_LT (toneB->correctionDb[14], -1.0f);
    EXPECT_GT (toneB->correctionDb[20], 2.0f);
}

TEST (EqLearner, DesiredChangesAndSolutionAreClamped)
{
    float base[EqLearner::kBands];
    {
        auto probe = makeLearner (48000.0);
        std::copy (probe->targetDb.begin(), probe->targetDb.end(), base);
    }
    // Band 12 far off the target gives the same correction as band 12 at the clamp edge.
    struct Case
    {
        const char* name;
        float offsetDb, edgeDb, insideDb;
    };
    // The offset is the learned level against the target, so the wanted change has the opposite
    // sign: a band 60 dB too quiet asks for +60 dB and gets +8.
    const Case cases[] = { { "too quiet: +8 dB at most", -60.0f, -8.0f, -5.0f },
                           { "too loud: -10 dB at most", 40.0f, 10.0f, 6.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto levelsWith = [&] (float offset)
        {
            std::vector<float> v (base, base + EqLearner::kBands);
            v[12] += offset;
            return v;
        };
        // Solutions are compared with each other and not with the clamp value, since the solve
        // spreads a change over neighbouring bands. The far and edge cases must agree, and the
        // inside case shows that the clamp is not already active at a smaller offset.
        auto far = primed (levelsWith (c.offsetDb).data(), 1.0f);
        auto edge = primed (levelsWith (c.edgeDb).data(), 1.0f);
        auto inside = primed (levelsWith (c.insideDb).data(), 1.0f);
        for (int j = 0; j < EqLearner::kBands; ++j)
            EXPECT_NEAR (far->correctionDb[(size_t) j], edge->correctionDb[(size_t) j], 0.01f);
        EXPECT_GT (std::abs (edge->correctionDb[12] - inside->correctionDb[12]), 0.5f);
    }

    // Huge tone moves hit the solution's limits.
    auto l = makeLearner (48000.0, 0.0f);
    // Tone moves of +60 and -60 dB with no match lead to the limits of the solved correction
    // itself, +9 and -12 dB, which are separate from the limits on what the match may ask for.
    l->setAmounts (0.0f, 0.0f, 60.0f, 0.0f, -60.0f, 0.0f, 0.0f);
    l->learnedSeconds = 10.0f;
    l->stepCounter = 15;
    l->learnStep();
    EXPECT_FLOAT_EQ (l->correctionDb[2], 9.0f);
    EXPECT_FLOAT_EQ (l->correctionDb[20], -12.0f);
    for (int j = 0; j < EqLearner::kBands; ++j)
    {
        EXPECT_GE (l->correctionDb[(size_t) j], -12.0f);
        EXPECT_LE (l->correctionDb[(size_t) j], 9.0f);
    }
}

TEST (EqLearner, DynamicCutsStayInTheirBandsAndLimits)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        const char* name;
        double burstHz;
        double burstStart; // s
        float tame, mud;
        int firstBand, lastBand; // where a cut may appear
        bool expectCut;
    };
    // 2560 Hz is the centre of band 12 and 320 Hz that of band 3. The last row gives an empty
    // range, 0 to -1, so a cut in any band at all fails it; its audio ends at 0.7 s, before the 1
    // s wait is over.
    const Case cases[] = {
        { "tame on a 2.5 kHz ring", 2560.0, 3.0, 1.0f, 0.0f, 9, 19, true },
        { "mud on a 320 Hz boom", 320.0, 3.0, 0.0f, 1.0f, 1, 6, true },
        { "half tame is capped at 6 dB", 2560.0, 3.0, 0.5f, 0.0f, 9, 19, true },
        { "nothing before 1 s of singing", 2560.0, 0.3, 1.0f, 1.0f, 0, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto l = makeLearner (fs, 0.0f, c.tame, c.mud);
        auto x = tiltedNoise (fs, c.burstStart + 0.4, 1500.0, 0.1f, 5);
        const auto start = (size_t) (c.burstStart * fs);
        // The sine is added on top of a voice-like noise that has been running since the start, so
        // it stands out against a balance already learned.
        for (size_t i = start; i < x.size(); ++i)
            x[i] += 0.5f * (float) std::sin (kTwoPi * c.burstHz * (double) i / fs);
        float deepest[EqLearner::kBands] {};
        for (size_t i = 0; i < x.size(); i += 256)
        {
            l->process (x.data() + i, (int) std::min<size_t> (256, x.size() - i));
            for (int j = 0; j < EqLearner::kBands; ++j)
                deepest[j] = std::min (deepest[j], l->dynamicCutDb[(size_t) j]);
        }
        float overall = 0.0f;
        for (int j = 0; j < EqLearner::kBands; ++j)
        {
            SCOPED_TRACE (j);
            if (j < c.firstBand || j > c.lastBand)
                EXPECT_EQ (deepest[j], 0.0f);
            EXPECT_GE (deepest[j], -12.0f * c.tame - 8.0f * c.mud - 1e-4f);
            // Bands 1 to 6 belong to mud, with 8 dB at full amount, and the other bands are held
            // to the tame limit of 12 dB. Half tame therefore allows 6 dB; the 1e-4 is for
            // rounding.
            if (j >= 1 && j <= 6)
                EXPECT_GE (deepest[j], -8.0f * c.mud - 1e-4f);
            else
                EXPECT_GE (deepest[j], -12.0f * c.tame - 1e-4f);
            overall = std::min (overall, deepest[j]);
            EXPECT_LE (l->heldCutDb[(size_t) j], 0.0f);
        }
        if (c.expectCut)
            EXPECT_LT (overall, -1.0f);
        else
            EXPECT_EQ (overall, 0.0f);
    }
}

TEST (EqLearner, KeepWarmHoldsBackLowMidCuts)
{
    // Pins the setting before any learner is prepared, so the outcome does not depend on the
    // environment the test is started in.
    ScopedEnv kwDev ("KAVRO_KW_DEV", "off");
    float boomy[EqLearner::kBands];
    {
        auto probe = makeLearner (48000.0);
        std::copy (probe->targetDb.begin(), probe->targetDb.end(), boomy);
    }
    for (int j = 1; j <= 6; ++j)
        boomy[j] += 8.0f; // low-mids 8 dB over the target: the match wants -8 dB there

    auto cold = primed (boomy, 1.0f);
    auto warm = makeLearner (48000.0, 1.0f);
    // The steps of primed() are repeated by hand because keep-warm has to be set before the one
    // learnStep() that solves.
    for (int j = 0; j < EqLearner::kBands; ++j)
        warm->learnedPower[(size_t) j] = std::pow (10.0f, boomy[j] / 10.0f);
    warm->setAmounts (1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    warm->learnedSeconds = 10.0f;
    warm->stepCounter = 15;
    warm->learnStep();

    EXPECT_FLOAT_EQ (warm->effectiveKeepWarm, 1.0f);
    EXPECT_LT (cold->correctionDb[4], -5.0f);
    // The same boomy balance with and without keep-warm: the low-mid cut must shrink by more than
    // 4 dB.
    EXPECT_GT (warm->correctionDb[4], cold->correctionDb[4] + 4.0f);
    EXPECT_GT (warm->correctionDb[4], -3.0f); // the floor is -1.5 dB before the solve spreads it
}

TEST (EqLearner, EnvironmentCurvesNeedExactlyTwentyFourValues)
{
    auto csv = [] (int n, float v)
    {
        std::string s;
        // Appended, not `"," + number`: GCC 12 reports a false -Wstringop-overflow on that insert.
        for (int i = 0; i < n; ++i)
            s.append (i ? "," : "").append (std::to_string (v));
        return s;
    };
    struct Case
    {
        const char* name;
        std::string value;
        bool replaces;
    };
    // The last list has the right count, 24, and is turned down only because its final entry is
    // not a finite number.
    const Case cases[] = { { "23 values", csv (23, 1.5f), false },
                           { "25 values", csv (25, 1.5f), false },
                           { "24 values", csv (24, 1.5f), true },
                           { "24 with a non-number", csv (23, 1.5f) + ",inf", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedEnv core ("KAVRO_ORVAN_CORE", c.value.c_str());
        ScopedEnv ref ("KAVRO_ORVAN_REF", c.value.c_str());
        EqLearner l;
        l.prepare (48000.0, false);
        for (int h = 0; h < EqLearner::kCurvePoints; ++h)
        {
            // A list is taken whole or not at all: after a wrong one each point still equals the
            // built-in curve.
            EXPECT_FLOAT_EQ (l.coreCurve[(size_t) h], c.replaces ? 1.5f : EqLearner::defaultCoreCurve()[(size_t) h]);
            EXPECT_FLOAT_EQ (l.referenceCurve[(size_t) h],
                             c.replaces ? 1.5f : EqLearner::defaultReferenceCurve()[(size_t) h]);
        }
        if (c.replaces) // equal curves: a flat target, up to the ISO grid's unevenness
            for (int j = 0; j < EqLearner::kBands; ++j)
                EXPECT_NEAR (l.targetDb[(size_t) j], 0.0f, 1.0f);
    }
}

TEST (EqLearner, KeepWarmDeviationSwitch)
{
    struct Case
    {
        const char* value;
        bool byDeviation;
        float low, high;
    };
    // The low limit of the pair "3,3" is kept, and the high one is moved up to 3.1 so the range
    // has some width. A single number switches the deviation mode on but leaves both limits at 2.5
    // and 4 dB.
    const Case cases[] = { { "off", false, 2.5f, 4.0f }, { "3,3", true, 3.0f, 3.1f }, { "1.5, 5", true, 1.5f, 5.0f },
                           { "3", true, 2.5f, 4.0f },    { "", true, 2.5f, 4.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ScopedEnv kw ("KAVRO_KW_DEV", c.value);
        EqLearner l;
        l.prepare (48000.0, false);
        EXPECT_EQ (l.keepWarmByDeviation, c.byDeviation);
        EXPECT_FLOAT_EQ (l.keepWarmLowDb, c.low);
        EXPECT_FLOAT_EQ (l.keepWarmHighDb, c.high);
    }
}
} // namespace trobe::eq_learner_test

namespace trobe::eq_learner_test
{
TEST (EqLearner, OutputDoesNotDependOnTheBlockSize)
{
    // The correction runs as a wavefront inside each call: how a stream is cut into blocks
    // (one sample, odd sizes, more than one internal chunk) must not change the result.
    const auto input = [] {
        std::mt19937 rng (21);
        std::normal_distribution<float> n (0.0f, 0.2f);
        std::vector<float> x (48000 * 2);
        float s = 0.0f;
        for (auto& v : x)
        {
            s = 0.95f * s + 0.05f * n (rng) * 8.0f;
            v = s;
        }
        return x;
    }();
    auto reference = std::make_unique<EqLearner>();
    reference->prepare (48000.0, false);
    reference->setAmounts (1.0f, 1.0f, 2.0f, -1.0f, 3.0f, 0.5f, 0.5f);
    auto expected = input;
    // The reference gets one sample per call, the finest possible cut, and the larger blocks are
    // then measured against it.
    for (size_t i = 0; i < expected.size(); ++i)
        reference->process (expected.data() + i, 1);
    ASSERT_GT (std::abs (reference->correctionDb[10]), 0.1f); // the correction is really working

    for (int block : { 7, 64, 300, 1000 })
    {
        SCOPED_TRACE (block);
        auto l = std::make_unique<EqLearner>();
        l->prepare (48000.0, false);
        l->setAmounts (1.0f, 1.0f, 2.0f, -1.0f, 3.0f, 0.5f, 0.5f);
        auto x = input;
        // The final call may be short: 96000 samples in blocks of 7 leave 2 over.
        for (size_t i = 0; i < x.size(); i += (size_t) block)
            l->process (x.data() + i, (int) std::min<size_t> ((size_t) block, x.size() - i));
        // The tolerance is nearly absolute for small samples and grows with larger ones, because
        // the grouping of float operations may differ slightly between block sizes.
        for (size_t i = 0; i < x.size(); i += 11)
            ASSERT_NEAR (x[i], expected[i], 1e-5f * (1.0f + std::abs (expected[i]))) << i;
    }
}

TEST (EqLearner, DecimatedAnalysisLearnsWhatTheFullRateLearns)
{
    // A take of sung phrases (about half a minute, breaths and "s" included) through a learner
    // that analyses the lower bands at a half and a quarter of the rate and through one that
    // analyses every band at the full rate: the learned curve and the solved correction stay
    // together all along, and the corrected voice stays within 0.5 dB in every third-octave band.
    struct Case
    {
        const char* name;
        double rate;
        float tame, mud, keepWarm;
    };
    const Case cases[] = {
        { "48 kHz", 48000.0, 0.5f, 0.0f, 0.0f },
        { "44.1 kHz, mud and keep-warm", 44100.0, 0.8f, 0.6f, 0.5f },
        { "96 kHz", 96000.0, 0.5f, 0.3f, 0.0f },
    };
    const int major[] = { 0, 2, 4, 5, 7, 9, 11 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsig::VoiceOptions o;
        o.sampleRate = c.rate;
        o.notes = testsig::scaleMelody (55.0f, major, 64, 9);
        o.seed = 4;
        const auto take = testsig::sungVoice (o).audio;
        ASSERT_GT (take.size(), (size_t) (25.0 * c.rate));

        std::unique_ptr<EqLearner> learners[2];
        std::vector<float> out[2] = { take, take };
        for (int k = 0; k < 2; ++k)
        {
            learners[k] = std::make_unique<EqLearner>();
            // The switch is set before prepare(), while the learner is still unconfigured. Learner
            // 0 analyses at the full rate and learner 1 decimates.
            learners[k]->decimatedAnalysis = k == 1;
            learners[k]->prepare (c.rate, false);
            learners[k]->setAmounts (0.8f, c.tame, 1.0f, 0.5f, 1.0f, c.mud, c.keepWarm);
        }
        auto& full = *learners[0];
        auto& decimated = *learners[1];
        float curveApart = 0.0f, correctionApart = 0.0f;
        // Half a second rounded down to whole blocks, or the remainder test below would rarely hit
        // zero: at 44.1 kHz, 22050 samples become 172 blocks, 22016 samples.
        const int block = 128, check = (int) (0.5 * c.rate) / block * block;
        // A rest shorter than one block at the end stays unprocessed in both outputs, so it adds
        // no difference.
        for (int start = 0; start + block <= (int) take.size(); start += block)
        {
            for (int k = 0; k < 2; ++k)
                learners[k]->process (out[k].data() + start, block);
            // Curves are compared only after a full second of singing, once there is a learned
            // balance to speak of.
            if ((start + block) % check != 0 || full.learnedSeconds < 1.0f)
                continue;
            float a[EqLearner::kBands], b[EqLearner::kBands];
            full.bandLevelsDb (a);
            decimated.bandLevelsDb (b);
            for (int j = 0; j < EqLearner::kBands; ++j)
            {
                // The largest gap at any checkpoint is kept, so the two learners must agree while
                // they learn and not just at the end.
                curveApart = std::max (curveApart, std::abs (a[j] - b[j]));
                correctionApart = std::max (correctionApart,
                                            std::abs (full.correctionDb[(size_t) j] - decimated.correctionDb[(size_t) j]));
            }
        }
        EXPECT_GT (full.learnedSeconds, 10.0f);
        // Both must also recognise the same passages as singing, or the two curves would rest on
        // different material.
        EXPECT_NEAR (decimated.learnedSeconds, full.learnedSeconds, 0.05f);
        float strongest = 0.0f;
        for (const float db : full.correctionDb)
            strongest = std::max (strongest, std::abs (db));
        EXPECT_GT (strongest, 1.0f); // the correction is really working
        EXPECT_LT (curveApart, 0.25f); // dB; the centre-tuned filters alone gave 1.1 at 48 kHz
        EXPECT_LT (correctionApart, 0.2f);
        double worstHz = 0.0;
        EXPECT_LT (testsig::maxBandDifferenceDb (out[0], out[1], c.rate, 60.0, &worstHz), 0.5) << worstHz << " Hz";
    }
}
} // namespace trobe::eq_learner_test
