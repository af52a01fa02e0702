/*
 * Builds views of a two-second synthetic take with trobe::buildRenderView and checks their
 * regions, curves and counts. Fixture starts out silent and unmarked; a test adds breath blocks,
 * fixes, zones, edits or notes and only then calls view(), which builds a new view from the
 * current state. ofKind() picks the regions of one kind: 0 for breaths, 1 for click clusters, 2
 * for zones. Breath blocks and fixes are entered relative to the take, while keeps, adjustments,
 * zones and the resulting regions lie in host samples, kStart later.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vocal/take/render_view.h"

namespace render_view_test
{
namespace
{
using trobe::TakeEdits;
using trobe::TakeTuner;
constexpr double kFs = 48000.0;
constexpr std::int64_t kStart = 1000; // host sample of the take's first sample
constexpr std::int64_t U = 240;       // samples per 5-ms breath block

struct Fixture
{
    trobe::TakeRecord take;
    std::vector<trobe::tune::Note> notes;
    std::vector<double> correction;
    std::vector<float> lead;
    TakeEdits::Lists edits;
    std::vector<TakeEdits::ZoneInfo> zones;

    Fixture()
    {
        take.sampleRate = kFs;
        take.start = kStart;
        // Three grids have to agree on two seconds: 96000 samples, 200 pitch frames of 480 samples
        // and 400 breath blocks of 240.
        take.samples.assign ((size_t)(2 * kFs), 0.0f);
        take.midi.assign (200, 60.0);
        take.breaths.assign (400, 0);
        correction.assign (200, 0.5);
        lead.assign (take.samples.size(), 0.0f);
    }

    // Both ends are included: blocks 10 to 29 make 20 blocks, or 100 ms.
    void breathBlocks (int first, int last)
    {
        for (int k = first; k <= last; ++k)
            take.breaths[(size_t)k] = 1;
    }

    void fix (std::int32_t start, int length)
    {
        take.fixes.push_back ({start, std::vector<float> ((size_t)length, 0.1f)});
    }

    std::shared_ptr<TakeTuner::View> view (bool tuneOn = true)
    {
        return trobe::buildRenderView (
            {take, notes, correction, lead, &edits, &zones, {0, 0xAB5, 0.0f}, 0, 0, {}, nullptr, tuneOn, true, 3});
    }
};

// Returns copies, so the result stays valid after a temporary view, as in ofKind (*f.view(), 0),
// is gone.
std::vector<TakeTuner::Region> ofKind (const TakeTuner::View& v, int kind)
{
    std::vector<TakeTuner::Region> out;
    for (const auto& r : v.regions)
        if (r.kind == kind) out.push_back (r);
    return out;
}

TEST (RenderView, BreathBlocksJoinOverShortGapsAndShowOnlyLongRegions)
{
    const struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> blocks;
        // Ends are exclusive. Between blocks 29 and 41 lie 11 empty ones (55 ms), between 29 and
        // 43 lie 13 (65 ms); blocks 10 to 19 last only 50 ms and drop out.
        std::vector<std::pair<std::int64_t, std::int64_t>> regions; // take samples
    } cases[] = {
        {"a 55 ms gap joins", {{10, 29}, {41, 60}}, {{10 * U, 61 * U}}},
        {"a 65 ms gap splits", {{10, 29}, {43, 62}}, {{10 * U, 30 * U}, {43 * U, 63 * U}}},
        {"shorter than 60 ms is not shown", {{10, 19}, {100, 130}}, {{100 * U, 131 * U}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        for (const auto& [a, b] : c.blocks)
            f.breathBlocks (a, b);
        const auto breaths = ofKind (*f.view(), 0);
        ASSERT_EQ (breaths.size(), c.regions.size());
        for (size_t i = 0; i < breaths.size(); ++i)
        {
            EXPECT_EQ (breaths[i].start, kStart + c.regions[i].first);
            EXPECT_EQ (breaths[i].end, kStart + c.regions[i].second);
            EXPECT_FALSE (breaths[i].kept);
            // NaN means that no adjustment sets a value for the region.
            EXPECT_TRUE (std::isnan (breaths[i].value));
        }
    }
}

TEST (RenderView, AKeepSplitsABreathRegionAndMarksIt)
{
    Fixture f;
    f.breathBlocks (10, 39);
    // The keep begins inside the breath and runs past its end, which leaves two parts of 15 blocks
    // (75 ms), each long enough to be shown.
    f.edits.keeps = {{kStart + 25 * U, kStart + 200 * U}};
    const auto breaths = ofKind (*f.view(), 0);
    ASSERT_EQ (breaths.size(), 2u);
    EXPECT_EQ (breaths[0].end, kStart + 25 * U);
    EXPECT_FALSE (breaths[0].kept);
    EXPECT_EQ (breaths[1].start, kStart + 25 * U);
    EXPECT_TRUE (breaths[1].kept);
}

TEST (RenderView, ClickFixesClusterWithin40Ms)
{
    Fixture f;
    f.fix (10000, 100);
    // The gap counts from the end of one fix to the start of the next: 1440 samples are 30 ms, the
    // 2400 below are 50 ms.
    f.fix (10000 + 100 + 1440, 100); // 30 ms later: same cluster
    f.fix (30000, 100);
    f.fix (30000 + 100 + 2400, 100); // 50 ms later: its own
    const auto clusters = ofKind (*f.view(), 1);
    ASSERT_EQ (clusters.size(), 3u);
    EXPECT_EQ (clusters[0].start, kStart + 10000);
    EXPECT_EQ (clusters[0].end, kStart + 11640);
    EXPECT_EQ (clusters[0].count, 2);
    EXPECT_EQ (clusters[1].count, 1);
    EXPECT_EQ (clusters[2].start, kStart + 32500);
}

TEST (RenderView, ZonesHideWhatTheyCoverAndRegionsShowTheirAdjustments)
{
    Fixture f;
    f.breathBlocks (10, 39);   // inside a level zone
    f.breathBlocks (100, 129); // with a breath level of -12 dB at its middle
    f.fix (5000, 100);         // inside a repair zone
    f.fix (60000, 100);        // with a repair amount of 0.5
    // The first zone covers blocks 0 to 49, the second take samples 4000 to 6000, so the breath at
    // block 10 and the fix at 5000 get no region of their own.
    f.zones = {{kStart + 0, kStart + 50 * U, 0, -24.0f}, {kStart + 4000, kStart + 6000, 1, 0.8f}};
    // The third entry lies on the fix at 60000 but has kind 0: the cluster has to pass it over and
    // take 0.5 from the entry of kind 1.
    f.edits.mods = {{0, kStart + 110 * U, kStart + 120 * U, -12.0f},
                    {1, kStart + 60000, kStart + 60100, 0.5f},
                    {0, kStart + 60000, kStart + 60100, -3.0f}};
    const auto v = f.view();
    ASSERT_EQ (v->regions.size(), 4u);
    for (size_t i = 1; i < v->regions.size(); ++i)
        EXPECT_LE (v->regions[i - 1].start, v->regions[i].start);
    const auto zones = ofKind (*v, 2);
    ASSERT_EQ (zones.size(), 2u);
    EXPECT_EQ (zones[0].zoneKind, 0);
    EXPECT_FLOAT_EQ (zones[0].value, -24.0f);
    EXPECT_FALSE (zones[0].kept);
    EXPECT_EQ (zones[1].zoneKind, 1);
    const auto breaths = ofKind (*v, 0);
    ASSERT_EQ (breaths.size(), 1u);
    EXPECT_EQ (breaths[0].start, kStart + 100 * U);
    EXPECT_FLOAT_EQ (breaths[0].value, -12.0f);
    const auto clusters = ofKind (*v, 1);
    ASSERT_EQ (clusters.size(), 1u);
    EXPECT_FLOAT_EQ (clusters[0].value, 0.5f);
    // The totals include what the zones hide: 60 breath blocks of 5 ms and both fixes. The 3 for
    // clicksRepaired is the last value view() hands in.
    EXPECT_FLOAT_EQ (v->breathSeconds, 0.005f * 60.0f);
    EXPECT_EQ (v->clicksRepaired, 3);
    EXPECT_EQ (v->crackleCount, 2);
}

TEST (RenderView, CurvesNoteEffectsAndOverviews)
{
    Fixture f;
    trobe::tune::Note a, b;
    a.first = 10;
    a.last = 50;
    a.held = true;
    a.correction = 0.3;
    b.first = 60;
    b.last = 90;
    b.held = true;
    f.notes = {a, b};
    // The second point lies past the take's 200 frames and must not upset the curve.
    f.edits.drawn = {{5, 61.5f}, {250, 70.0f}};
    trobe::NoteEdit scoop;
    scoop.amount2 = 80.0f; // glide (ms)
    // Frame 70 falls in note b (60 to 90), frame 150 in no note, so only b gets the effect.
    f.edits.noteFx = {{70, scoop}, {150, scoop}};
    for (int i = 0; i < 480; ++i)
    {
        // The loudest input sample of frame 1 is negative, so the peak has to come from absolute
        // values. The lead is constant over frame 2, where peak and RMS are therefore both 0.25.
        f.take.samples[(size_t)(480 + i)] = i == 7 ? -0.5f : 0.1f;
        f.lead[(size_t)(960 + i)] = 0.25f;
    }

    const auto v = f.view();
    ASSERT_EQ (v->tuned.size(), 200u);
    // The take's 60 plus the correction of 0.5.
    EXPECT_FLOAT_EQ (v->tuned[3], 60.5f);
    EXPECT_FLOAT_EQ (v->drawn[5], 61.5f);
    EXPECT_TRUE (std::isnan (v->drawn[6]));
    ASSERT_EQ (v->noteEffects.size(), 2u);
    EXPECT_TRUE (v->noteEffects[0].isNeutral());
    EXPECT_FLOAT_EQ (v->noteEffects[1].amount2, 80.0f);
    EXPECT_EQ (v->heldNotes, 2);
    // Both notes are held, but only a was given a correction.
    EXPECT_EQ (v->heldNotesShown, 1);
    EXPECT_EQ (f.view (false)->heldNotesShown, 0) << "nothing is recentred while tuning is off";

    ASSERT_EQ (v->inputPeaks.size(), 200u);
    ASSERT_EQ (v->leadRms.size(), 200u);
    EXPECT_FLOAT_EQ (v->inputPeaks[1], 0.5f);
    EXPECT_FLOAT_EQ (v->inputPeaks[0], 0.0f);
    EXPECT_FLOAT_EQ (v->leadPeaks[2], 0.25f);
    EXPECT_FLOAT_EQ (v->leadRms[2], 0.25f);
    EXPECT_FLOAT_EQ (v->leadRms[3], 0.0f);
}
} // namespace
} // namespace render_view_test
