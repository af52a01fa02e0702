/*
 * Checks how effect blocks are planned from a sung pitch curve, its notes and the level of the
 * beat, then how they are cleaned up, merged and handed over. Constructing a planner already fills
 * its blocks; finish then forces them into renderable ranges, mergeManualEvents combines them with
 * stored ones, and a plan takes the planner over by move. The helpers write curves and beat levels
 * as short lists of spans, so the expected block edges can be worked out by hand from frame
 * numbers of 480 samples.
 */
#include <gtest/gtest.h>

#include "vocal/engine/fx_plan.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace fx_plan_test
{
namespace
{
namespace fx = trobe::fx;
constexpr double kFs = 48000.0;
// Marks an unvoiced frame in a pitch curve.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct VoicedRun
{
    int first, last; // voiced frames, inclusive
};

// Frames outside the runs stay NaN, that is unvoiced. Runs are written without a bounds check, so
// last must be below frames.
std::vector<double> curveOf (int frames, const std::vector<VoicedRun>& runs)
{
    std::vector<double> c ((size_t)frames, kNaN);
    for (const auto& r : runs)
        for (int f = r.first; f <= r.last; ++f)
            c[(size_t)f] = 60.0;
    return c;
}

struct Level
{
    double from, to; // seconds
    float db;
};

// The beat's level at 50 frames a second: -60 dB unless a span says otherwise.
fx::HostLevel hostLevel (double seconds, const std::vector<Level>& spans)
{
    fx::HostLevel h;
    h.rate = 50.0;
    h.coverage = 1.0f;
    // Spans are half-open and cut down to whole 20-ms frames: 0.0 to 0.81 s gives frames 0 to 39,
    // so the beat really stops at 0.8 s. Where spans overlap, the later one wins.
    h.levelDb.assign ((size_t)(seconds * 50.0), -60.0f);
    for (const auto& s : spans)
        for (int f = (int)(s.from * 50.0); f < (int)(s.to * 50.0) && f < (int)h.levelDb.size(); ++f)
            h.levelDb[(size_t)f] = s.db;
    return h;
}

// The strongest settings, under which the blocks in the hand-worked cases do not depend on random
// draws. At 120 BPM a beat is 0.5 s or 24000 samples.
fx::Settings chaos()
{
    fx::Settings s;
    s.on = true;
    s.style = 3;
    s.amount = 1.0f;
    s.tempo = 120.0;
    return s;
}

std::vector<fx::Block> ofType (const fx::Planner& p, int type)
{
    std::vector<fx::Block> out;
    for (const auto& b : p.blocks)
        if (b.type == type) out.push_back (b);
    return out;
}

// With a count of 0 or a start of -1 the edges are not compared.
struct Expect
{
    int type;
    int count;
    int start = -1, end = -1; // of the first block of the type, -1 when not checked
};
} // namespace

TEST (FxPlan, SmallTakesGetTheBlocksTheirPhrasesAndBeatCallFor)
{
    struct Case
    {
        const char* name;
        int frames;
        std::vector<VoicedRun> runs;
        std::vector<trobe::tune::Note> notes;
        std::vector<Level> beat;
        std::vector<Expect> expect;
    };
    // Chaos at full amount: an echo and a lush after a phrase where the beat stops, a "Phone"
    // filter over a phrase before a louder beat and a reversed swell into a phrase after a drop
    // pass their tests whatever the draws.
    const Case cases[] = {
        {"the beat stops after one phrase",
         200,
         {{20, 80}},
         {},
         {{0.0, 0.81, -10.0f}},
         {{fx::Echo, 1, 35 * 480, 82 * 480}, {fx::Lush, 1, 35 * 480, 82 * 480}, {fx::Reverse, 0}, {fx::Room, 0}}},
        {"a note ending the phrase reaches the tail back 60 frames",
         200,
         {{20, 100}},
         {{30, 100}},
         {{0.0, 1.01, -10.0f}},
         {{fx::Echo, 1, 40 * 480, 102 * 480}}},
        {"29 unvoiced frames do not split a phrase",
         220,
         {{20, 50}, {80, 110}},
         {},
         {{0.0, 1.11, -10.0f}},
         {{fx::Echo, 1, 65 * 480, 112 * 480}}},
        {"30 unvoiced frames do",
         220,
         {{20, 50}, {81, 111}},
         {},
         {{0.0, 1.12, -10.0f}},
         {{fx::Echo, 1, 81 * 480, 113 * 480}}},
        {"a run of 15 frames is no phrase", 200, {{20, 34}}, {}, {{0.0, 0.35, -10.0f}}, {{fx::Echo, 0}, {fx::Lush, 0}}},
        {"a run of 16 frames is one", 200, {{20, 35}}, {}, {{0.0, 0.36, -10.0f}}, {{fx::Echo, 1, 20 * 480, 37 * 480}}},
        {"49 frames are too short to plan", 49, {{5, 45}}, {}, {{0.0, 0.46, -10.0f}}, {{fx::Echo, 0}}},
        {"a louder beat for the next phrase gets the phone filter",
         300,
         {{20, 90}, {200, 270}},
         {},
         {{0.0, 0.91, -30.0f}, {2.0, 2.71, -10.0f}},
         {{fx::Filter, 1, 20 * 480, 92 * 480}}},
        {"a swell into a phrase after a drop ends at the phrase start",
         400,
         {{300, 380}},
         {},
         {{1.0, 3.0, -30.0f}, {3.0, 3.81, -10.0f}},
         {{fx::Reverse, 1, 300 * 480 - 96000, 300 * 480}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The beat runs 2 s longer than the take, so a silence after the last phrase is seen as a
        // stop and not as the end of the data.
        const auto host = hostLevel (c.frames * 0.01 + 2.0, c.beat);
        fx::Planner p (curveOf (c.frames, c.runs), c.notes, kFs, chaos(), &host, nullptr);
        for (const auto& e : c.expect)
        {
            SCOPED_TRACE (e.type);
            const auto blocks = ofType (p, e.type);
            // Has to be an ASSERT, because blocks[0] is read below. A wrong count therefore ends
            // the whole test, and the remaining cases do not run.
            ASSERT_EQ ((int)blocks.size(), e.count);
            if (e.count > 0 && e.start >= 0)
            {
                EXPECT_EQ (blocks[0].start, e.start);
                EXPECT_EQ (blocks[0].end, e.end);
            }
        }
        for (size_t i = 0; i < p.blocks.size(); ++i)
        {
            // Ids follow the order of the start times, counting from 1.
            EXPECT_EQ (p.blocks[i].id, (int)i + 1);
            if (i > 0) EXPECT_LE (p.blocks[i - 1].start, p.blocks[i].start);
            // The planner proposes neither glitch nor pitch blocks in these cases; finish removes
            // a glitch that is not manual and marks a pitch block as manual.
            EXPECT_NE (p.blocks[i].type, fx::Glitch);
            EXPECT_NE (p.blocks[i].type, fx::Pitch);
        }
    }
}

TEST (FxPlan, EchoSettingsFollowTheTempoAndTheSidesAlternate)
{
    // Two phrases, each followed by a stop of the beat: both get the longest echo of the row.
    const auto curve = curveOf (400, {{20, 80}, {200, 260}});
    // The phrases end at frames 80 and 260, and the beat falls silent at about the same times, 0.8
    // s and 2.6 s. The second phrase starts at frame 200, 120 frames after the first ends, which
    // is the 1.2 s used below.
    const auto host = hostLevel (6.0, {{0.0, 0.81, -10.0f}, {2.0, 2.61, -10.0f}});
    fx::Planner p (curve, {}, kFs, chaos(), &host, nullptr);
    const auto echoes = ofType (p, fx::Echo);
    ASSERT_EQ (echoes.size(), 2u);
    for (const auto& e : echoes)
    {
        EXPECT_FLOAT_EQ (e.p1, 0.375f); // 0.75 beats at 120 BPM
        EXPECT_FLOAT_EQ (e.beats, 0.75f);
        // The sign of p2 is the side and its size the distance from the centre, so a negative
        // product of two of them means opposite sides.
        EXPECT_GE (std::abs (e.p2), 0.65f);
    }
    EXPECT_FLOAT_EQ (echoes[0].p3, 0.3f + 0.2f * 0.6f + 0.08f); // 1.2 s to the next phrase
    EXPECT_LT (echoes[0].p2 * echoes[1].p2, 0.0f) << "successive echoes alternate sides";

    auto slow = chaos();
    slow.tempo = 30.0; // below 40 BPM counts as 40: 0.75 beats = 1.125 s
    fx::Planner q (curve, {}, kFs, slow, &host, nullptr);
    const auto slowEchoes = ofType (q, fx::Echo);
    ASSERT_FALSE (slowEchoes.empty());
    EXPECT_FLOAT_EQ (slowEchoes[0].p1, 1.125f);
}

TEST (FxPlan, BeatStatisticsAreKeptWithCreativeModeOffAndIgnoredWithLowCoverage)
{
    auto host = hostLevel (4.0, {{0.0, 2.0, -10.0f}});
    // Far below any real level, this stands for a frame without a measurement. It must come out as
    // -1 and not as 0, which means a quiet beat.
    host.levelDb[3] = -1000.0f;
    auto off = chaos();
    off.on = false;
    fx::Planner p (curveOf (300, {{20, 80}}), {}, kFs, off, &host, nullptr);
    EXPECT_TRUE (p.blocks.empty());
    ASSERT_EQ (p.beatLevel.size(), host.levelDb.size());
    // The top level here is -10 dB, so the scale runs from -46 dB at 0 to -10 dB at 1. A level of
    // -60 dB would fall below 0 and is held there.
    EXPECT_EQ (p.beatLevel[3], -1.0f);
    EXPECT_FLOAT_EQ (p.beatLevel[0], 1.0f);   // top - 36 .. top maps to 0..1
    EXPECT_FLOAT_EQ (p.beatLevel[150], 0.0f); // -60 is far below
    EXPECT_EQ (p.beatCoverage, 1.0f);

    host.coverage = 0.29f;
    fx::Planner q (curveOf (300, {{20, 80}}), {}, kFs, chaos(), &host, nullptr);
    EXPECT_TRUE (q.beatLevel.empty());
    // The rate is still taken over although the levels are dropped for low coverage.
    EXPECT_EQ (q.beatRate, 50.0);
    EXPECT_EQ (q.stops + q.rises, 0);
}

TEST (FxPlan, SameInputsSamePlanAndTheSeedChangesTheDraws)
{
    std::vector<VoicedRun> runs;
    // Voiced runs of 71, 81 or 91 frames start every 130 frames, which leaves at least 39 unvoiced
    // frames between them. That is above the 30 that split a phrase, so there are 12 phrases. The
    // last ends at frame 1540, inside the 1700.
    for (int k = 0; k < 12; ++k)
        runs.push_back ({20 + k * 130, 20 + k * 130 + 70 + (k % 3) * 10});
    std::vector<double> curve ((size_t)1700, kNaN);
    for (const auto& r : runs)
        for (int f = r.first; f <= r.last; ++f)
            curve[(size_t)f] = 57.0 + (r.first % 7);
    auto s = chaos();
    // Below full amount the random draws decide which blocks appear, so a change of seed can show.
    s.amount = 0.6f;
    // Captures s by reference, so lowering s.amount further down changes what later calls plan.
    auto blocksOf = [&] (int seed)
    {
        auto t = s;
        t.seed = seed;
        fx::Planner p (curve, {}, kFs, t, nullptr, nullptr);
        return p.blocks;
    };
    // Comparing raw bytes takes in every field of a block, including ones added later, with no
    // list to keep up to date.
    auto same = [] (const std::vector<fx::Block>& a, const std::vector<fx::Block>& b)
    {
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(),
                                                   [] (const fx::Block& x, const fx::Block& y)
                                                   { return std::memcmp (&x, &y, sizeof (fx::Block)) == 0; });
    };
    EXPECT_TRUE (same (blocksOf (5), blocksOf (5)));
    EXPECT_FALSE (same (blocksOf (5), blocksOf (6)));
    EXPECT_FALSE (blocksOf (5).empty());
    s.amount = 0.0f;
    EXPECT_TRUE (blocksOf (5).empty());
}

TEST (FxPlan, FinishMakesAnyBlockSafeToRender)
{
    struct Case
    {
        const char* name;
        fx::Block in;
        bool kept;
        // Level, formant and the other fields missing from the comparisons below are not checked.
        fx::Block out; // fields compared when kept
    };
    auto block = [] (int type, int start, int end, float p1, float p2, float p3, bool manual, int id = 1)
    {
        fx::Block b;
        b.type = type;
        b.start = start;
        b.end = end;
        b.p1 = p1;
        b.p2 = p2;
        b.p3 = p3;
        b.manual = manual ? 1 : 0;
        b.id = id;
        return b;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"planned glitch removed", block (fx::Glitch, 0, 100, 1, 0.5f, 0.5f, false), false, {}},
        {"manual glitch gets gate and slice", block (fx::Glitch, 0, 100, 1, 0, 0, true), true,
         block (fx::Glitch, 0, 100, 1, 0.65f, 0.5f, true)},
        {"block past the take end", block (fx::Room, 50000, 49000, 0.5f, 0, 0, false), true,
         block (fx::Room, 48000, 48001, 0.5f, 0, 0, false)},
        {"pitch rounds and becomes manual", block (fx::Pitch, 0, 10, 2.5f, 0, 0, false), true,
         block (fx::Pitch, 0, 10, 3, 0, 0, true)},
        {"pitch that is not a number", block (fx::Pitch, 0, 10, nan, 0, 0, false), true,
         block (fx::Pitch, 0, 10, 0, 0, 0, true)},
        {"unknown type is a room", block (42, 0, 10, 0.5f, 0, 0, false), true,
         block (fx::Room, 0, 10, 0.5f, 0, 0, false)},
        {"echo delay from its beats",
         [&]
         {
             auto b = block (fx::Echo, 0, 10, 9, -3, 5, false);
             b.beats = 1.5f;
             return b;
         }(),
         true,
         [&]
         {
             auto b = block (fx::Echo, 0, 10, 0.75f, -1, 1.6f, false);
             b.beats = 1.5f;
             return b;
         }()},
        {"reverse colour and rate", block (fx::Reverse, 0, 10, 7, 0, -1, false), true,
         block (fx::Reverse, 0, 10, 3, 0, 0.5f, false)},
        {"id 0 takes the next free one", block (fx::Room, 0, 10, 0.5f, 0, 0, false, 0), true,
         block (fx::Room, 0, 10, 0.5f, 0, 0, false, 8)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An empty curve plans nothing, so the blocks can be set by hand and finish is tested
        // alone.
        fx::Planner p ({}, {}, kFs, {}, nullptr, nullptr);
        // The companion with id 7 lets the search below find the block under test by its different
        // id. It also makes 8 the next free id for the block that comes in with 0.
        p.blocks = {c.in, block (fx::Lush, 0, 5, 0.5f, 0, 0, false, 7)};
        // The arguments are the tempo and the take's length in samples. An echo of 1.5 beats at
        // 120 BPM gets a delay of 0.75 s whatever p1 held, while its p2 of -3 is limited to -1 and
        // its p3 of 5 to 1.6. A block from 50000 to 49000 is pulled back to 48000 and kept one
        // sample long.
        p.finish (120.0, 48000);
        const auto it = std::find_if (p.blocks.begin(), p.blocks.end(), [] (const fx::Block& b) { return b.id != 7; });
        if (!c.kept)
        {
            // A removed block leaves only the companion, so the search runs to the end. The
            // iterator must not be read then, hence the continue.
            EXPECT_EQ (it, p.blocks.end());
            continue;
        }
        ASSERT_NE (it, p.blocks.end());
        EXPECT_EQ (it->type, c.out.type);
        EXPECT_EQ (it->start, c.out.start);
        EXPECT_EQ (it->end, c.out.end);
        EXPECT_FLOAT_EQ (it->p1, c.out.p1);
        EXPECT_FLOAT_EQ (it->p2, c.out.p2);
        EXPECT_FLOAT_EQ (it->p3, c.out.p3);
        EXPECT_EQ (it->manual, c.out.manual);
        EXPECT_EQ (it->id, c.out.id);
    }
}

TEST (FxPlan, MergeKeepsManualBlocksAndDropsPlannedOnesOfTheSameTypeOverThem)
{
    fx::Planner p ({}, {}, kFs, {}, nullptr, nullptr);
    auto make = [] (int type, int start, int end, int id, bool manual)
    {
        fx::Block b;
        b.type = type;
        b.start = start;
        b.end = end;
        b.id = id;
        b.manual = manual ? 1 : 0;
        return b;
    };
    p.blocks = {make (fx::Echo, 999, 2000, 1, false),   // overlaps the manual echo by one sample
                make (fx::Lush, 0, 1000, 2, false),     // another type over the same span
                make (fx::Echo, 1000, 3000, 3, false)}; // starts where the manual echo ends
    // Block ends are exclusive: the manual echo covers 0 to 999, so a planned echo from 999
    // collides and one from 1000 does not. The stored room is not manual, so it is dropped as a
    // leftover of an earlier plan.
    const std::vector<fx::Block> stored{make (fx::Echo, 0, 1000, 5, true), make (fx::Room, 0, 10, 9, false)};
    const auto merged = fx::mergeManualEvents (stored, p);
    ASSERT_EQ (merged.size(), 3u);
    EXPECT_EQ (merged[0].id, 5);
    EXPECT_EQ (merged[0].manual, 1);
    EXPECT_EQ (merged[1].type, fx::Lush);
    // Planned blocks are renumbered after the highest manual id, 5, giving 6 and 7. The dropped
    // room's id 9 does not push the numbers up.
    EXPECT_EQ (merged[1].id, 6);
    EXPECT_EQ (merged[2].type, fx::Echo);
    EXPECT_EQ (merged[2].start, 1000);
    EXPECT_EQ (merged[2].id, 7);
}

TEST (FxPlan, ThePlanTakesEverythingFromThePlanner)
{
    const auto host = hostLevel (4.0, {{0.0, 0.81, -10.0f}});
    fx::Planner p (curveOf (200, {{20, 80}}), {}, kFs, chaos(), &host, nullptr);
    p.finish (120.0, 200 * 480);
    // Read before the move, since the planner gives up its contents below.
    const auto count = p.blocks.size();
    const auto stops = p.stops;
    const fx::Plan plan (std::move (p));
    EXPECT_EQ (plan.blocks.size(), count);
    EXPECT_EQ (plan.stops, stops);
    EXPECT_EQ (plan.stops, 1);
    EXPECT_EQ (plan.sampleRate, kFs);
    // An emptied source shows that the block list was moved and not copied.
    EXPECT_TRUE (p.blocks.empty());
}
} // namespace fx_plan_test
