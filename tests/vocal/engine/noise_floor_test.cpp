/*
 * Checks which 5-ms blocks of a synthetic take the noise-floor reduction turns down and which it
 * leaves alone. The helper builds the take, derives the lane from its known truth, separates the
 * breath and marks the breaths. The tests hand audio, lane and breath mask to the reduction and
 * read one gain per block, where 1 means untouched and 0 silenced.
 */
#include <gtest/gtest.h>

#include "take_faults.h"
#include "vocal/engine/breath_finder.h"
#include "vocal/engine/breath_separation.h"
#include "vocal/engine/noise_floor.h"

namespace
{
namespace clean = trobe::clean;
namespace ts = trobe::testsig;

using trobe::testfaults::laneOf;

struct Analysed
{
    ts::Signal sig;
    std::vector<float> lane;
    clean::BreathMask mask;
};

// The burst goes in before the breath separation, so the mask is made from the same audio the
// reduction later sees. The lane comes from the truth and so does not react to the burst. A time
// of zero or less adds none.
Analysed analysed (double noiseBurstAt = -1.0)
{
    Analysed a{trobe::testfaults::roomTake (48000.0), {}, {}};
    if (noiseBurstAt > 0.0)
    {
        const auto burst = ts::whiteNoise (48000.0, 0.01, -40.0f, 4);
        const auto at = (size_t)(noiseBurstAt * 48000.0);
        for (size_t i = 0; i < burst.size(); ++i)
            a.sig.audio[at + i] += burst[i];
    }
    a.lane = laneOf (a.sig.truth);
    const auto sep = clean::separateBreath (a.sig.audio, 48000.0, a.lane, {}, {});
    a.mask = clean::findBreaths (a.sig.audio, sep.breath, 48000.0, a.lane);
    return a;
}
} // namespace

TEST (NoiseFloor, TheRoomIsFoundBetweenPhrasesAndSingingAndBreathsStay)
{
    const auto a = analysed();
    const auto gains = clean::reduceNoiseFloor (a.sig.audio, 48000.0, a.lane, a.mask);
    ASSERT_EQ (gains.size(), a.sig.audio.size() / 240);
    int lowered = 0;
    for (size_t k = 0; k < gains.size(); ++k)
    {
        // A block counts as voiced by its middle sample: block 2 covers samples 480 to 719 and is
        // read at 600.
        const bool voiced = a.sig.truth.voiced ((std::int64_t)k * 240 + 120);
        if (voiced || a.mask[k] != 0) ASSERT_EQ (gains[k], 1.0f) << "block " << k;
        lowered += gains[k] < 0.01f ? 1 : 0;
    }
    // The pause between the two phrases, away from its breath, is pure room.
    for (double t = 4.65; t < 4.9; t += 0.005)
        EXPECT_EQ (gains[(size_t)(t / 0.005)], 0.0f) << t;
    EXPECT_GT (lowered, 40);
}

TEST (NoiseFloor, ANoiseFarFromSingingIsLoweredOneNearItStays)
{
    struct Case
    {
        double at;
        bool lowered;
    };
    for (const auto& c : {Case{4.85, true}, Case{4.58, false}})
    {
        SCOPED_TRACE (c.at);
        const auto a = analysed (c.at);
        const auto gains = clean::reduceNoiseFloor (a.sig.audio, 48000.0, a.lane, a.mask);
        // The 10-ms burst is two blocks long; from 4.85 s this index falls around block 971, still
        // inside it.
        const auto k = (size_t)((c.at + 0.005) / 0.005);
        EXPECT_EQ (gains[k] < 0.5f, c.lowered);
    }
}

TEST (NoiseFloor, TooLittleTakeOrSingingLeavesEverything)
{
    const auto noise = ts::pinkNoise (48000.0, 0.99, -50.0f, 2);
    auto g = clean::reduceNoiseFloor (noise, 48000.0, std::vector<float> (99, 200.0f), {});
    EXPECT_TRUE (std::all_of (g.begin(), g.end(), [] (float v) { return v == 1.0f; }));
    const auto longer = ts::pinkNoise (48000.0, 3.0, -50.0f, 2);
    std::vector<float> lane (300, 0.0f);
    std::fill (lane.begin() + 100, lane.begin() + 149, 200.0f); // 0.49 s voiced
    g = clean::reduceNoiseFloor (longer, 48000.0, lane, {});
    EXPECT_TRUE (std::all_of (g.begin(), g.end(), [] (float v) { return v == 1.0f; }));
}
