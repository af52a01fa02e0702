/*
 * Runs synthetic takes with known breath positions through the separation and then the breath
 * search, and scores the resulting mask against that truth. A mask entry stands for 5 ms of audio,
 * so the scorer turns sample positions into block indices first. A take too short to judge checks
 * the other end, that nothing gets marked.
 */
#include <gtest/gtest.h>

#include "take_faults.h"
#include "vocal/engine/breath_finder.h"
#include "vocal/engine/breath_separation.h"

#include <cmath>

namespace
{
namespace clean = trobe::clean;
namespace ts = trobe::testsig;

using trobe::testfaults::laneOf;

struct BreathScore
{
    int hits = 0, breaths = 0, falseBlocks = 0, markedBlocks = 0;
};

BreathScore scoreMask (const clean::BreathMask& mask, const ts::Truth& truth)
{
    BreathScore s;
    const auto B = (std::int64_t) (0.005 * truth.sampleRate);
    const auto slack = (std::int64_t) (0.02 * truth.sampleRate);
    s.breaths = (int)truth.breaths.size();
    for (const auto& br : truth.breaths)
    {
        int marked = 0, blocks = 0;
        // Also stops at the mask's end: the mask holds whole blocks only, so a breath may reach
        // past it.
        for (auto k = br.start / B; k < br.end / B && k < (std::int64_t)mask.size(); ++k, ++blocks)
            marked += mask[(size_t)k] != 0 ? 1 : 0;
        // Half is enough: 20 marked blocks of 40 make a hit, 19 do not.
        s.hits += 2 * marked >= blocks ? 1 : 0;
    }
    for (size_t k = 0; k < mask.size(); ++k)
    {
        if (mask[k] == 0) continue;
        ++s.markedBlocks;
        const auto a = (std::int64_t)k * B, b = a + B;
        // Widens the breath by 20 ms on both sides, 960 samples at 48 kHz, so a block that only
        // touches this margin is not counted as false.
        const bool near = std::any_of (truth.breaths.begin(), truth.breaths.end(),
                                       [&] (const ts::Span& br) { return a < br.end + slack && b > br.start - slack; });
        s.falseBlocks += near ? 0 : 1;
    }
    return s;
}
} // namespace

TEST (BreathFinder, BreathsAreMarkedWherePlaced)
{
    for (std::uint64_t seed : {3u, 8u})
    {
        SCOPED_TRACE (seed);
        const auto sig = trobe::testfaults::roomTake (48000.0, seed);
        const auto lane = laneOf (sig.truth);
        const auto sep = clean::separateBreath (sig.audio, 48000.0, lane, {}, {});
        const auto mask = clean::findBreaths (sig.audio, sep.breath, 48000.0, lane);
        EXPECT_EQ (mask.size(), sig.audio.size() / 240);
        const auto s = scoreMask (mask, sig.truth);
        RecordProperty ("breath_hits", s.hits);
        RecordProperty ("breath_false_blocks", s.falseBlocks);
        std::printf ("breaths %d hits %d marked %d false %d\n", s.breaths, s.hits, s.markedBlocks, s.falseBlocks);
        // Without a breath in the truth, the hit count below would match as 0 == 0.
        ASSERT_GT (s.breaths, 0);
        EXPECT_EQ (s.hits, s.breaths);
        EXPECT_EQ (s.falseBlocks, 0);
    }
}

TEST (BreathFinder, ShortTakesGetAnEmptyMask)
{
    const auto noise = ts::pinkNoise (48000.0, 0.199, -40.0f, 1);
    // 0.199 s is 9552 samples, 39 whole blocks; all_of also accepts an empty mask.
    const auto mask = clean::findBreaths (noise, noise, 48000.0, {});
    EXPECT_TRUE (std::all_of (mask.begin(), mask.end(), [] (auto b) { return b == 0; }));
}
