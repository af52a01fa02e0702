/*
 * Checks the de-esser calibration on synthetic singing, from its small parts up to the whole.
 * Percentile, band levels, the sibilance scan and the peak search are tested first, mostly on
 * signals whose frames and levels can be worked out by hand. Full calibrations then run on
 * rendered voices and are held to role targets, step sizes and ranges. The last test drives the
 * depth search directly, feeding it the voiced mask of an earlier scan. Each voice is rendered
 * from a fixed seed, so results repeat from run to run.
 */
#include "scoped_env.h"
#include "test_signals.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/mixauto/de_ess_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace de_ess_calibration_test
{
namespace
{
using trobe::mixmap::FrameMask;

// A sung vowel of one second (harmonics falling 6 dB per octave up to 5 kHz), then an "s" of
// 80 ms (noise through two band-passes at sHz, or a broad one), then 0.3 s of silence; repeated.
struct SibilantVoice
{
    double sampleRate = 48000.0;
    float sDb = -20.0f;
    float sHz = 7100.0f;
    // When set, the first band-pass widens to Q 0.6 and the second is bypassed, which spreads the
    // "s" over several candidate bands.
    bool broad = false;
    int phrases = 7;

    std::vector<float> render() const
    {
        const double fs = sampleRate;
        // The generator is seeded afresh in each render, and the number of draws does not depend
        // on sDb. Two voices that differ only in sDb therefore hold the same noise at different
        // gains, which the louder-"s" comparison needs.
        trobe::testsig::Rng rng (7);
        trobe::Biquad bp1, bp2;
        bp1.design (trobe::BiquadType::bandPass, fs, sHz, broad ? 0.6 : 3.0, 0.0);
        bp2.design (trobe::BiquadType::bandPass, fs, sHz, 3.0, 0.0);
        // At -20 dB this gives 4 x 0.1 = 0.4, at -120 dB 0.000004, which is as good as no "s".
        const double sGain = 4.0 * std::pow (10.0, sDb / 20.0);
        std::vector<float> out;
        for (int p = 0; p < phrases; ++p)
        {
            const double f0 = 180.0 + 15.0 * (p % 5);
            // At 48 kHz these are 48000, 3840 and 14400 samples, together 66240, or exactly 138
            // frames of 480. The scan test finds its place in a phrase from that, so a changed
            // length must be carried over there.
            const int vowel = (int)fs, s = (int)(0.08 * fs), gap = (int)(0.3 * fs);
            double phase[40];
            for (auto& ph : phase)
                ph = rng.uniform() * 6.283185;
            for (int i = 0; i < vowel; ++i)
            {
                // Linear fades of 10 ms at both ends; a hard edge would click and put energy into
                // the sibilance bands.
                const double env = std::min ({1.0, i / (0.01 * fs), (vowel - i) / (0.01 * fs)});
                double x = 0.0;
                // The lowest f0 is 180 Hz, so the 5 kHz limit stops the sum at harmonic 27 and
                // phase[] is never overrun; k < 40 guards it if f0 is lowered.
                for (int k = 1; k * f0 < 5000.0 && k < 40; ++k)
                    x += std::sin (2.0 * M_PI * k * f0 * i / fs + phase[k]) / k;
                out.push_back ((float)(0.15 * env * x));
            }
            for (int i = 0; i < s; ++i)
            {
                const double env = std::sin (M_PI * (i + 0.5) / s);
                const double n = bp1.process (rng.gaussian());
                out.push_back ((float)(env * sGain * (broad ? 2.0 * n : bp2.process ((float)n))));
            }
            out.insert (out.end(), (size_t)gap, 0.0f);
        }
        return out;
    }
};

// Depths come in steps of 0.05, so 20 times a valid depth is a whole number: 0.15 gives 3, while
// 0.17 gives 3.4 and fails. The tolerance absorbs float rounding.
bool isMultipleOf005 (float v)
{
    return std::abs (v * 20.0f - std::round (v * 20.0f)) < 1e-4f;
}

// Compares floats exactly, which works here because the listed frequencies are whole numbers that
// a float holds without rounding.
bool isOneOf (float v, std::initializer_list<float> list)
{
    return std::find (list.begin(), list.end(), v) != list.end();
}

std::vector<float> sine (double fs, double hz, float amplitude, double seconds)
{
    std::vector<float> x ((size_t)(fs * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float)std::sin (2.0 * M_PI * hz * (double)i / fs);
    return x;
}
} // namespace

TEST (DeEssCalibration, PercentileInterpolatesBetweenSortedValues)
{
    // The rank is p / 100 x (n - 1) in the sorted list. Four values at 50 give rank 1.5, halfway
    // between 2 and 3; eleven values at 90 give rank 9, the tenth value. An empty list yields 0
    // and a single value is returned for whatever p.
    const struct
    {
        std::vector<float> values;
        float p, expect;
    } cases[] = {
        {{}, 50.0f, 0.0f},
        {{5.0f}, 90.0f, 5.0f},
        {{4.0f, 1.0f, 3.0f, 2.0f}, 50.0f, 2.5f},
        {{4.0f, 1.0f, 3.0f, 2.0f}, 0.0f, 1.0f},
        {{4.0f, 1.0f, 3.0f, 2.0f}, 100.0f, 4.0f},
        {{11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 90.0f, 10.0f},
        {{0.0f, 10.0f}, 97.0f, 9.7f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (trobe::mixmap::percentile (c.values, c.p), c.expect, 1e-5f) << c.p;
}

TEST (DeEssCalibration, BandFrameLevelsMeasureOneBandPerFrame)
{
    const double fs = 48000.0;
    const auto x = sine (fs, 1000.0, 0.5f, 1.0);
    const int frame = trobe::mixmap::scanFrameLength (fs);
    EXPECT_EQ (frame, 480);
    EXPECT_EQ (trobe::mixmap::scanFrameLength (44100.0), 441);
    EXPECT_EQ (trobe::mixmap::scanFrameLength (22050.0), 221) << "halves away from zero";

    // With 100 samples held back, 47900 remain: 99 whole frames and a rest of 380 samples that
    // gets no level.
    const auto inBand = trobe::mixmap::bandFrameLevels (x.data(), (std::int64_t)x.size() - 100, fs, 300, 3000, frame);
    ASSERT_EQ (inBand.size(), (x.size() - 100) / 480);
    const auto outBand = trobe::mixmap::bandFrameLevels (x.data(), (std::int64_t)x.size(), fs, 5000, 10000, frame);
    // The first ten frames are skipped so that the band filters' onset does not count against the
    // steady level.
    for (size_t f = 10; f < inBand.size(); ++f)
    {
        EXPECT_NEAR (inBand[f], 10.0f * std::log10 (0.125f), 0.3f) << f; // mean square of a 0.5 sine
        EXPECT_LT (outBand[f], -60.0f) << f;
    }
}

TEST (DeEssCalibration, ScanFindsSibilantAndVoicedFrames)
{
    const SibilantVoice voice;
    const auto x = voice.render();
    const auto scan = trobe::mixmap::scanSibilance (x.data(), (std::int64_t)x.size(), 48000.0);
    ASSERT_TRUE (scan.valid);
    ASSERT_EQ (scan.voiced.size(), x.size() / 480);
    // Each phrase is 138 frames: vowel 0..99, "s" 100..107, silence.
    int sibilantInS = 0, sibilantElsewhere = 0, voicedInVowel = 0, voicedElsewhere = 0;
    for (size_t j = 0; j < scan.voiced.size(); ++j)
    {
        // Seven phrases of 138 frames make 966, so the remainder is the position within the
        // phrase.
        const auto at = j % 138;
        const bool inS = at >= 100 && at < 108, inVowel = at < 100;
        (inS ? sibilantInS : sibilantElsewhere) += scan.sibilant[j];
        (inVowel ? voicedInVowel : voicedElsewhere) += scan.voiced[j];
    }
    // There are 7 x 8 = 56 frames of "s" and 700 of vowel. The bounds leave room for the soft
    // start and end of each sound, where the level is too low to be sure of a detection.
    EXPECT_GE (sibilantInS, 40);
    EXPECT_LE (sibilantElsewhere, 10);
    EXPECT_GE (voicedInVowel, 630);
    EXPECT_EQ (voicedElsewhere, 0);
    // No voiced frame was found outside the vowels, so this count is the total: one presence ratio
    // per voiced frame.
    EXPECT_EQ (scan.presenceRatios.size(), (size_t)voicedInVowel);

    // Louder "s", same voice: the sibilance rises by the same amount.
    auto louder = voice;
    louder.sDb += 6.0f;
    const auto y = louder.render();
    const auto scan2 = trobe::mixmap::scanSibilance (y.data(), (std::int64_t)y.size(), 48000.0);
    EXPECT_NEAR (scan2.sibilance - scan.sibilance, 6.0f, 0.5f);

    // One sample short of 200 frames (95999 of 96000), which is too little to scan; the lists then
    // have to stay empty.
    const auto tooShort = trobe::mixmap::scanSibilance (x.data(), 199 * 480 + 479, 48000.0);
    EXPECT_FALSE (tooShort.valid);
    EXPECT_TRUE (tooShort.voiced.empty() && tooShort.sibilant.empty() && tooShort.presenceRatios.empty());
}

TEST (DeEssCalibration, PeakFrequencyPicksTheLoudestCandidate)
{
    const double fs = 48000.0;
    const std::vector<float> candidates{2000, 2240, 2500, 2800, 3150, 3550, 4000, 4500};
    FrameMask first (200, 0), second (200, 0);
    // The masks cover 200 frames, two seconds. Each starts five frames after a change in the
    // signal, at the beginning and after the softer tone ends at frame 100, so that ringing
    // filters do not blur the comparison.
    std::fill (first.begin() + 5, first.begin() + 100, 1);
    std::fill (second.begin() + 105, second.end(), 1);
    {
        SCOPED_TRACE ("one tone");
        const auto x = sine (fs, 3550.0, 0.3f, 2.0);
        std::vector<float> levels;
        EXPECT_EQ (
            trobe::mixmap::peakFrequency (x.data(), (std::int64_t)x.size(), fs, candidates, first, nullptr, &levels),
            3550.0f);
        ASSERT_EQ (levels.size(), candidates.size());
        // Index 5 is 3550 Hz. A 0.3 sine has a mean square of 0.045, and over 480 samples that
        // sums to 21.6, about 13.3 dB.
        EXPECT_NEAR (levels[5], 10.0f * std::log10 (0.045f * 480.0f), 0.3f) << "a frame's energy, averaged over frames";
    }
    {
        SCOPED_TRACE ("relative to mask B");
        // Noise and a 4500 Hz tone throughout; frames 0..99 also hold a softer 2500 Hz tone.
        trobe::testsig::Rng rng (3);
        auto x = sine (fs, 4500.0, 0.14f, 2.0);
        const auto other = sine (fs, 2500.0, 0.1f, 1.0);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += 0.2f * rng.gaussian() + (i < other.size() ? other[i] : 0.0f);
        // Without a second mask the level alone decides, and the 4500 Hz tone at 0.14 beats the
        // one at 0.1.
        EXPECT_EQ (trobe::mixmap::peakFrequency (x.data(), (std::int64_t)x.size(), fs, candidates, first), 4500.0f);
        EXPECT_EQ (trobe::mixmap::peakFrequency (x.data(), (std::int64_t)x.size(), fs, candidates, first, &second),
                   2500.0f)
            << "what both masks' frames share cancels";
    }
    const auto x = sine (fs, 3550.0, 0.3f, 2.0);

    FrameMask few (200, 0);
    std::fill (few.begin() + 20, few.begin() + 24, 1);
    std::vector<float> untouched{1.0f};
    EXPECT_EQ (
        trobe::mixmap::peakFrequency (x.data(), (std::int64_t)x.size(), fs, candidates, few, nullptr, &untouched),
        0.0f);
    EXPECT_EQ (untouched, std::vector<float>{1.0f}) << "fewer than 5 frames leave the level list alone";
}

TEST (DeEssCalibration, ChosenDepthBringsSibilanceToTheRoleTarget)
{
    struct Case
    {
        const char* name;
        SibilantVoice voice;
        int role;
        float target, sibHz;
    };
    const Case cases[] = {
        {"lead, s at 7.1 kHz", {48000.0, -20.0f, 7100.0f}, 0, -4.5f, 7100.0f},
        {"lead, s just above its target", {48000.0, -24.0f, 7100.0f}, 0, -4.5f, 7100.0f},
        {"backs, s at 5 kHz", {48000.0, -20.0f, 5000.0f}, 1, -6.0f, 5000.0f},
        {"ad-libs at 44.1 kHz, s at 6.3 kHz", {44100.0, -22.0f, 6300.0f}, 2, -6.0f, 6300.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = trobe::mixmap::calibrateDeEsser (c.voice.render(), c.voice.sampleRate, c.role);
        ASSERT_TRUE (m.valid);
        EXPECT_FLOAT_EQ (m.sibilanceTarget, c.target);
        EXPECT_FLOAT_EQ (m.harshnessTarget, 9.3f);
        // Above target + 0.2 dB a depth is searched for; the test with nothing to calibrate relies
        // on the other side of the same margin.
        EXPECT_GT (m.sibilanceBefore, c.target + 0.2f);
        EXPECT_FLOAT_EQ (m.sibHz, c.sibHz);
        EXPECT_TRUE (isOneOf (m.harshHz, {2000, 2240, 2500, 2800, 3150, 3550, 4000, 4500})) << m.harshHz;
        EXPECT_GT (m.sibDepth, 0.0f);
        EXPECT_LT (m.sibDepth, 0.6f) << "the target is reachable before full depth";
        EXPECT_TRUE (isMultipleOf005 (m.sibDepth)) << m.sibDepth;
        EXPECT_FLOAT_EQ (m.harshDepth, 0.0f) << "a steady vowel is not harsh";
        // The depth moves in steps of 0.05, so the sibilance can come close to the target but need
        // not meet it exactly.
        EXPECT_NEAR (m.sibilanceAfter, c.target, 1.0f);
        EXPECT_LE (m.airLoss, 0.5f);
        EXPECT_GE (m.sibThresholdDb, -26.0f);
        EXPECT_LE (m.sibThresholdDb, -3.0f);
        EXPECT_GE (m.harshThresholdDb, -24.0f);
        EXPECT_LE (m.harshThresholdDb, -3.0f);
        EXPECT_FLOAT_EQ (m.sibWidth, 0.9f);
    }
}

TEST (DeEssCalibration, NothingToCalibrate)
{
    {
        SCOPED_TRACE ("sibilance already below the target: no trial, after equals before");
        const SibilantVoice voice{48000.0, -32.0f, 7100.0f};
        const auto m = trobe::mixmap::calibrateDeEsser (voice.render(), 48000.0, 0);
        ASSERT_TRUE (m.valid);
        EXPECT_LE (m.sibilanceBefore, m.sibilanceTarget + 0.2f);
        EXPECT_FLOAT_EQ (m.sibDepth, 0.0f);
        EXPECT_FLOAT_EQ (m.harshDepth, 0.0f);
        EXPECT_FLOAT_EQ (m.sibilanceAfter, m.sibilanceBefore);
        EXPECT_FLOAT_EQ (m.harshnessAfter, m.harshnessBefore);
        EXPECT_FLOAT_EQ (m.airLoss, 0.0f);
        EXPECT_FLOAT_EQ (m.presenceLoss, 0.0f);
    }
    const auto defaults = trobe::mixmap::DeEssMeasure{};
    // Compares with the initial values of a fresh result. The target must still be 0, although
    // role 0 would have -4.5, so a rejected input leaves not even its role's target behind.
    const auto isDefault = [&defaults] (const trobe::mixmap::DeEssMeasure& m)
    {
        return !m.valid && m.sibilanceBefore == defaults.sibilanceBefore && m.sibDepth == 0.0f &&
               m.harshDepth == 0.0f && m.sibHz == 8000.0f && m.harshHz == 3300.0f && m.sibThresholdDb == -13.0f &&
               m.harshThresholdDb == -9.0f && m.sibWidth == 0.9f && m.sibilanceTarget == 0.0f;
    };
    {
        SCOPED_TRACE ("shorter than 4 s");
        auto x = SibilantVoice{}.render();
        // One sample less than the four seconds a calibration needs.
        x.resize (4 * 48000 - 1);
        EXPECT_TRUE (isDefault (trobe::mixmap::calibrateDeEsser (x, 48000.0, 0)));
    }
    {
        SCOPED_TRACE ("no sibilance at all");
        const SibilantVoice voice{48000.0, -120.0f, 7100.0f};
        EXPECT_TRUE (isDefault (trobe::mixmap::calibrateDeEsser (voice.render(), 48000.0, 0)));
    }
    {
        SCOPED_TRACE ("no usable rate");
        EXPECT_TRUE (isDefault (trobe::mixmap::calibrateDeEsser (SibilantVoice{}.render(), 0.0, 0)));
        EXPECT_TRUE (isDefault (trobe::mixmap::calibrateDeEsser ({}, 48000.0, 0)));
    }
}

TEST (DeEssCalibration, WideSibilanceOnlyWhenAsked)
{
    SibilantVoice voice{48000.0, -20.0f, 6300.0f, true};
    const auto x = voice.render();
    const struct
    {
        const char* value;
        bool wide;
    } cases[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value == nullptr ? "unset" : c.value);
        // The variable must be in place before the calibration runs, and the object lives for one
        // pass so that a value does not carry over to the next case. Only "1" switches the wide
        // mode on; "yes" counts as off.
        trobe::test::ScopedEnv env ("KAVRO_DS_WIDE", c.value);
        const auto m = trobe::mixmap::calibrateDeEsser (x, 48000.0, 1);
        ASSERT_TRUE (m.valid);
        EXPECT_TRUE (isOneOf (m.sibHz, {4500, 5000, 5600, 6300, 7100, 8000, 9000})) << m.sibHz;
        if (c.wide)
        {
            EXPECT_GT (m.sibWidth, 0.9f);
            EXPECT_LE (m.sibWidth, 1.6f);
        }
        else
        {
            EXPECT_FLOAT_EQ (m.sibWidth, 0.9f);
        }
    }
}

TEST (DeEssCalibration, DepthSearchGivesUpWhenFullDepthHardlyHelps)
{
    const SibilantVoice voice;
    const auto x = voice.render();
    const auto scan = trobe::mixmap::scanSibilance (x.data(), (std::int64_t)x.size(), 48000.0);
    ASSERT_TRUE (scan.valid);
    // The trial is built once, yet the loop below changes m.sibilanceBefore and expects the search
    // to notice. The trial therefore reads m when it is used, and m has to outlive it.
    trobe::mixmap::DeEssMeasure m;
    m.sibHz = 7100.0f;
    m.sibThresholdDb = -15.0f;
    m.sibilanceTarget = -4.5f;
    trobe::mixmap::DeEssTrial trial (x, 48000.0, m, scan.voiced);
    const auto full = trial.run (0.0f, 0.6f);
    ASSERT_TRUE (full.valid);
    // Makes sure the first case below means something: the drop at full depth must be well beyond
    // the 0.4 dB that decides whether to search.
    ASSERT_LT (full.sibilance, scan.sibilance - 2.0f) << "full depth takes several dB off this voice";

    const struct
    {
        const char* name;
        float before;
        bool searched;
    } cases[] = {
        {"the probe lowers the value by more than 0.4 dB", scan.sibilance, true},
        {"by less than 0.4 dB from where the voice started", full.sibilance + 0.3f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // In the second case the voice is said to start just 0.3 dB above what full depth reaches.
        // The gain is under 0.4 dB, so the search returns 0 rather than a deep setting with little
        // effect.
        m.sibilanceBefore = c.before;
        const float depth = trial.searchDepth (0, 0.0f);
        EXPECT_EQ (depth > 0.0f, c.searched) << depth;
        EXPECT_LE (depth, 0.6f);
        EXPECT_TRUE (isMultipleOf005 (depth));
    }
}
} // namespace de_ess_calibration_test
