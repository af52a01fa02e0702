#include <gtest/gtest.h>

#include "take_faults.h"

#include "test_signals.h"
#include "vocal/engine/breath_separation.h"

#include <cmath>

namespace
{
namespace clean = trobe::clean;
namespace ts = trobe::testsig;

using trobe::testfaults::laneOf;

double energyDb (const std::vector<float>& x, std::int64_t a, std::int64_t b)
{
    double s = 0.0;
    for (auto i = a; i < b; ++i)
        s += (double)x[(size_t)i] * x[(size_t)i];
    return 10.0 * std::log10 (s / (double)(b - a) + 1e-30);
}
} // namespace

TEST (BreathSeparation, PitchLookupInterpolatesAndHoldsNearVoicedFrames)
{
    const std::vector<float> lane{0.0f, 100.0f, 200.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 300.0f};
    struct Case
    {
        double seconds, expect;
    };
    const Case cases[] = {
        {0.010, 100.0},                   // on a frame
        {0.015, 100.0 * std::sqrt (2.0)}, // geometric between two voiced frames
        {0.024, 200.0},                   // only the first voiced, u < 0.5
        {0.034, 200.0},                   // held within the radius
        {0.062, 0.0},                     // nothing voiced within 30-40 ms
        {0.085, 300.0},                   // the next voiced frame is near
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_NEAR (clean::f0At (lane, c.seconds, 0.03), c.expect, 1e-6);
    }
    EXPECT_EQ (clean::f0At ({}, 0.5, 0.03), 0.0);
}

TEST (BreathSeparation, LayersSumBackToTheTakeAndTheVowelLeavesLittleBehind)
{
    const auto sig = ts::sungPhrase (48000.0);
    const auto lane = laneOf (sig.truth);
    for (int passes : {0, 2}) // as the take build calls it, and with the pitch refined from the phases
    {
        SCOPED_TRACE (passes);
        clean::SeparationSettings settings;
        settings.refinePasses = passes;
        int calls = 0;
        const auto sep = clean::separateBreath (sig.audio, 48000.0, lane, settings, [&] { ++calls; });
        ASSERT_EQ (sep.voice.size(), sig.audio.size());
        ASSERT_EQ (sep.breath.size(), sig.audio.size());
        EXPECT_GT (calls, 3) << "the cancel check runs per voiced run";
        for (size_t i = 0; i < sig.audio.size(); ++i)
            ASSERT_NEAR (sep.voice[i] + sep.breath[i], sig.audio[i], 1e-6f) << i;

        // Inside each note body the breath layer is far below the take; in a breath it is the take.
        for (const auto& note : sig.truth.notes)
        {
            const auto a = note.onset + 4800, b = note.end - 2400;
            if (b - a < 4800) continue;
            EXPECT_LT (energyDb (sep.breath, a, b), energyDb (sig.audio, a, b) - 15.0) << note.onset;
        }
        const auto& br = sig.truth.breaths.front();
        const auto mid = (br.start + br.end) / 2;
        EXPECT_EQ (sep.voice[(size_t)mid], 0.0f);
        EXPECT_EQ (sep.breath[(size_t)mid], sig.audio[(size_t)mid]);
    }
}

TEST (BreathSeparation, NothingVoicedLeavesEverythingInTheBreathLayer)
{
    const auto noise = ts::pinkNoise (48000.0, 0.5, -30.0f, 9);
    for (const auto& lane : {std::vector<float>{}, std::vector<float> (50, 0.0f)})
    {
        const auto sep = clean::separateBreath (noise, 48000.0, lane, {}, {});
        EXPECT_EQ (sep.breath, noise);
        EXPECT_TRUE (std::all_of (sep.voice.begin(), sep.voice.end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (BreathSeparation, OneMissingFrameIsBridgedAndRunsFadeAtTheirEdges)
{
    const double fs = 48000.0;
    const auto tone = ts::sine (fs, 200.0, 0.5, 0.3f);
    std::vector<float> lane (50, 0.0f);
    lane[20] = 200.0f;
    lane[22] = 200.0f; // one unvoiced frame between two voiced ones
    const auto sep = clean::separateBreath (tone, fs, lane, {}, {});
    std::int64_t first = -1, last = -1;
    for (size_t i = 0; i < sep.voice.size(); ++i)
        if (sep.voice[i] != 0.0f)
        {
            if (first < 0) first = (std::int64_t)i;
            last = (std::int64_t)i;
        }
    // One run, held 40 ms before frame 20 and 30 ms past frame 22.
    EXPECT_NEAR ((double)first / fs, 0.16, 0.001);
    EXPECT_NEAR ((double)last / fs, 0.26, 0.001);
    for (auto i = first; i <= last; ++i)
        ASSERT_NE (sep.voice[(size_t)i], 0.0f) << "a gap inside the run at " << i;
    EXPECT_LT (std::abs (sep.voice[(size_t)first]), 0.01f) << "faded in";
    EXPECT_LT (std::abs (sep.voice[(size_t)last]), 0.01f) << "faded out";
}
