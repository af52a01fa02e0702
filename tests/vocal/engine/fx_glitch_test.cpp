/*
 * Checks, one sample at a time, which lead sample a glitch block plays and at what gain. Each test
 * builds a block for one of four modes, numbered 0 to 3 in p1, and asks for the source and gain at
 * chosen positions. No audio is rendered: the answers depend only on the block, the position, the
 * take's start on the host timeline, the beat length and the sample rate.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vocal/engine/fx_plan.h"

namespace fx_glitch_test
{
namespace
{
namespace fx = trobe::fx;
constexpr double kFs = 48000.0;
constexpr double kBeat = 24000.0; // samples per beat at 120 BPM

fx::Block glitch (int mode, double duty, double sliceBeats, int start, int end, int id = 1)
{
    fx::Block b;
    b.type = fx::Glitch;
    b.p1 = (float)mode;
    b.p2 = (float)duty;
    b.p3 = (float)sliceBeats;
    b.start = start;
    b.end = end;
    b.id = id;
    return b;
}

// The -7 values cannot come from a real answer, so a test can tell outputs left alone from outputs
// written.
struct Answer
{
    bool acts = false;
    std::int32_t source = -7;
    float gain = -7.0f;
};

// Position a counts from the take's start. The slice grid counts from host sample 0, so the place
// on the grid is takeStart + a.
Answer ask (const fx::Block& b, std::int32_t a, double takeStart = 0.0)
{
    Answer r;
    r.acts = fx::glitchSource (b, a, takeStart, kBeat, kFs, r.source, r.gain);
    return r;
}

TEST (GlitchSource, ActsFromTheBlockStartToItsHandBack)
{
    const auto b = glitch (0, 1.0, 0.5, 48000, 96000);
    const auto before = ask (b, 47999);
    EXPECT_FALSE (before.acts);
    EXPECT_EQ (before.source, -7) << "outputs untouched";
    EXPECT_TRUE (ask (b, 48000).acts);
    // The block keeps acting for 192 samples, 4 ms at 48 kHz, past its end; 191 is the last such
    // offset.
    EXPECT_TRUE (ask (b, 96000 + 191).acts);
    EXPECT_FALSE (ask (b, 96000 + 192).acts);
}

TEST (GlitchSource, FullDutyChopPassesEverythingAndEndsClean)
{
    const auto b = glitch (0, 1.0, 0.25, 10000, 60000);
    for (std::int32_t a : {10000, 20000, 59990, 59999, 60000, 60100})
    {
        const auto r = ask (b, a);
        EXPECT_EQ (r.source, a) << a;
        EXPECT_FLOAT_EQ (r.gain, 1.0f) << a;
    }
}

TEST (GlitchSource, ChopGatesEachSliceOnTheHostGrid)
{
    // Half-beat slices (12000 samples) counted from host sample 0; the take starts at host 3000.
    const auto b = glitch (0, 0.5, 0.5, 0, 96000);
    // Position 15500 is host sample 18500, which is 6500 into the second slice and past its
    // 6000-sample open half. Host 12096 is 96 samples into the 192-sample fade, hence 0.5.
    const double start = 3000.0;
    EXPECT_FLOAT_EQ (ask (b, 1000, start).gain, 1.0f) << "first slice, open part";
    EXPECT_EQ (ask (b, 12000 + 6500 - 3000, start).gain, 0.0f) << "second half of a slice is gated";
    EXPECT_NEAR (ask (b, 12000 + 96 - 3000, start).gain, 0.5f, 1e-3f) << "4-ms fade in after the first slice";
}

TEST (GlitchSource, RepeatReplaysThePreviousSlice)
{
    // With one-beat slices, slices 0 and 2 play themselves and slice 1 replays slice 0.
    const auto b = glitch (1, 1.0, 1.0, 0, 4 * 24000);
    EXPECT_EQ (ask (b, 1000).source, 1000);
    EXPECT_EQ (ask (b, 24000 + 1000).source, 1000) << "the second slice plays the samples 24000 earlier";
    EXPECT_EQ (ask (b, 48000 + 1000).source, 48000 + 1000);
}

TEST (GlitchSource, DropoutsNeverHitTheFirstSliceAndRepeatForTheSameId)
{
    // A quarter-beat slice is 6000 samples, so the block covers 20 slices, the first entered 100
    // samples late.
    const auto b = glitch (2, 0.5, 0.25, 100, 20 * 6000, 5);
    for (std::int32_t a = 100; a < 6000; a += 7)
        ASSERT_FLOAT_EQ (ask (b, a).gain, 1.0f) << a;
    int silent = 0;
    for (std::int32_t a = 6000; a < 19 * 6000; a += 11)
    {
        const auto r = ask (b, a);
        silent += r.gain == 0.0f ? 1 : 0;
        // Asking twice must give the same gain: a dropout follows from the block and position, not
        // from a generator that advances with each call.
        ASSERT_EQ (r.gain, ask (b, a).gain);
    }
    EXPECT_GT (silent, 0) << "some slices drop out";
    auto other = b;
    other.id = 6;
    int differs = 0;
    for (std::int32_t a = 6000; a < 19 * 6000; a += 11)
        differs += ask (other, a).gain != ask (b, a).gain ? 1 : 0;
    EXPECT_GT (differs, 0) << "another id, another pattern";
}

TEST (GlitchSource, DutyDefaultsAndLimits)
{
    // Duty 0 acts as 0.65 and 0.1 as 0.25: the gate closes at that share of the slice.
    const auto zero = glitch (0, 0.0, 1.0, 0, 96000);
    // The gate closes at 0.65 x 24000 = 15600. The probes at 15360 and 15840 lie 240 samples to
    // either side, more than the 192-sample fade.
    EXPECT_GT (ask (zero, (std::int32_t)(0.64 * 24000)).gain, 0.0f);
    EXPECT_EQ (ask (zero, (std::int32_t)(0.66 * 24000)).gain, 0.0f);
    const auto tiny = glitch (0, 0.1, 1.0, 0, 96000);
    EXPECT_GT (ask (tiny, (std::int32_t)(0.24 * 24000)).gain, 0.0f);
    EXPECT_EQ (ask (tiny, (std::int32_t)(0.26 * 24000)).gain, 0.0f);
}

TEST (GlitchSource, StutterRepeatsTheEndInQuarterSlicesAndRises)
{
    // A slice is 24000 samples, so a piece is 6000. Position end - 1000 is 5000 into the last
    // piece and plays end + 5000; end - 7000 is 5000 into the piece before it and plays the same
    // sample.
    const auto b = glitch (3, 1.0, 1.0, 0, 10 * 24000);
    const std::int32_t end = 10 * 24000;
    // Right before the end: pieces of a quarter slice that replay the lead from the block's end.
    const auto near = ask (b, end - 1000);
    EXPECT_EQ (near.source, end + (6000 - 1000));
    const auto piece = ask (b, end - 6000 - 1000);
    EXPECT_EQ (piece.source, end + (6000 - 1000)) << "the next piece back starts over";
    // Gain rises from 0.45 at the start to 1 at the end (same place in a full slice).
    const auto first = ask (b, 24000 + 12000);
    const auto last = ask (b, end - 3 * 24000 + 12000);
    // Sample 36000 is 0.15 of the way through the block, so the expected gain is 0.45 + 0.55 x
    // 0.15 = 0.5325.
    EXPECT_NEAR (first.gain / (0.45f + 0.55f * (1.0f - (float)(end - 36000) / end)), 1.0f, 1e-3f);
    EXPECT_GT (last.gain, first.gain);
    // After the end the lead fades back in over 4 ms.
    EXPECT_EQ (ask (b, end).gain, 0.0f);
    EXPECT_NEAR (ask (b, end + 96).gain, 0.5f, 1e-3f);
}
} // namespace
} // namespace fx_glitch_test
