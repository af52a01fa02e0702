#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/take/take_edits.h"
#include "vocal/take/take_files.h"

// Edit lists for the state and history tests. Values are exact at the decimals the state
// keeps, so a round trip gives them back unchanged.
namespace trobe::takestatetest
{
inline fx::Block block (std::int32_t type, std::int32_t start, std::int32_t end, std::int32_t id)
{
    fx::Block b;
    b.type = type;
    b.start = start;
    b.end = end;
    b.p1 = 0.25f;
    b.p2 = -0.5f;
    b.p3 = 0.125f;
    b.p4 = 1.0f;
    b.level = 0.75f;
    b.beats = 0.5f;
    b.id = id;
    b.manual = (std::uint8_t) (id % 2);
    b.noDuck = 1.0f;
    b.formant = -3.5f;
    return b;
}

inline TakeEdits::Lists sampleLists()
{
    TakeEdits::Lists l;
    l.zones = {{48000, 96000}, {144000, 150000}};
    l.keeps = {{200000, 201000}};
    l.mods = {{3, 48000, 96000, -12.5f}, {4, 144000, 150000, 0.5f}, {0, 300000, 310000, -30.0f}};
    l.pitchEdits = {{120, 64.25}, {300, 59.0}};
    l.drawn = {{400, 61.5f}, {401, 61.75f}, {402, 62.0f}};
    l.noteFx = {{120, {0.5f, 1.0f, 1.5f, 12.5f, -3.25f}}};
    l.fxEvents = {block (fx::Echo, 0, 48000, 1), block (fx::Reverse, 96000, 120000, 2)};
    l.fxHandEdited = true;
    l.fxSignature = 123456;
    l.editsBase = 48000;
    return l;
}

struct EditCase
{
    const char* name;
    TakeEdits::Lists lists;
};

inline std::vector<EditCase> editCases()
{
    std::vector<EditCase> cases;
    cases.push_back ({"no edits", {}});
    cases.push_back ({"every list", sampleLists()});
    {
        TakeEdits::Lists l;
        l.zones = {{0, 441}, {441, 100000}};
        l.mods = {{4, 0, 441, 1.0f}, {3, 441, 100000, -47.875f}, {1, 5, 6, 0.25f}};
        l.keeps = {{9, 8}, {1, 2}}; // stored order, no check of the ends
        cases.push_back ({"zones of both kinds and adjustments", l});
    }
    {
        TakeEdits::Lists l;
        l.pitchEdits = {{-5, 60.0}, {0, 127.5}};
        l.drawn = {{-3, 40.25f}, {0, 41.0f}};
        l.noteFx = {{-5, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}, {8, {1.0f, 0.0f, 1.0f, -50.5f, 6.0f}}};
        l.editsBase = 0;
        cases.push_back ({"frame edits before the take's start", l});
    }
    {
        TakeEdits::Lists l;
        for (std::int32_t type = fx::Echo; type <= fx::Pitch; ++type)
            l.fxEvents.push_back (block (type, type * 1000, type * 1000 + 999, type + 1));
        l.fxHandEdited = true;
        l.fxSignature = -7;
        cases.push_back ({"hand-edited blocks of every type", l});
    }
    {
        TakeEdits::Lists l;
        l.zones = {{(std::int64_t)1 << 33, ((std::int64_t)1 << 33) + 480}};
        l.editsBase = ((std::int64_t)1 << 33) - 96000;
        l.pitchEdits = {{1 << 20, 70.0}};
        cases.push_back ({"positions past 32 bits", l});
    }
    return cases;
}

// Blocks not edited by hand are never saved: they read back as none.
inline void expectSameLists (const TakeEdits::Lists& got, const TakeEdits::Lists& want)
{
    EXPECT_EQ (got.zones, want.zones);
    EXPECT_EQ (got.keeps, want.keeps);
    EXPECT_EQ (got.mods, want.mods);
    ASSERT_EQ (got.pitchEdits.size(), want.pitchEdits.size());
    for (size_t i = 0; i < got.pitchEdits.size(); ++i)
    {
        EXPECT_EQ (got.pitchEdits[i].frame, want.pitchEdits[i].frame);
        EXPECT_DOUBLE_EQ (got.pitchEdits[i].target, want.pitchEdits[i].target);
    }
    EXPECT_EQ (got.drawn, want.drawn);
    ASSERT_EQ (got.noteFx.size(), want.noteFx.size());
    for (size_t i = 0; i < got.noteFx.size(); ++i)
    {
        const auto &g = got.noteFx[i].edit, &w = want.noteFx[i].edit;
        EXPECT_EQ (got.noteFx[i].frame, want.noteFx[i].frame);
        EXPECT_EQ ((std::vector<float>{g.amount1, g.amount2, g.amount3, g.amount4, g.amount5}),
                   (std::vector<float>{w.amount1, w.amount2, w.amount3, w.amount4, w.amount5}));
    }
    EXPECT_EQ (got.editsBase, want.editsBase);
    EXPECT_EQ (got.fxHandEdited, want.fxHandEdited);
    EXPECT_EQ (got.fxSignature, want.fxSignature);
    const auto& blocks = want.fxHandEdited ? want.fxEvents : std::vector<fx::Block>{};
    ASSERT_EQ (got.fxEvents.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto &g = got.fxEvents[i], &w = blocks[i];
        EXPECT_EQ ((std::vector<double>{(double)g.type, (double)g.start, (double)g.end, g.p1, g.p2, g.p3, g.p4, g.level,
                                        g.beats, (double)g.id, (double)g.manual, g.noDuck, g.formant}),
                   (std::vector<double>{(double)w.type, (double)w.start, (double)w.end, w.p1, w.p2, w.p3, w.p4, w.level,
                                        w.beats, (double)w.id, (double)w.manual, w.noDuck, w.formant}));
    }
}
// In the child: caps the address space at its present size plus 256 MB, runs `body`, exits 0.
[[noreturn]] inline void runCapped (const std::function<void()>& body)
{
    long pages = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld", &pages) != 1) pages = 0;
        std::fclose (f);
    }
    const auto limit = (rlim_t)pages * 4096 + ((rlim_t)256 << 20);
    rlimit r{};
    r.rlim_cur = r.rlim_max = limit;
    setrlimit (RLIMIT_AS, &r);
    body();
    std::_Exit (0);
}

// Runs `body` in a child process (a fresh run of this test) whose address space may grow by
// at most 256 MB, so an allocation sized from a damaged count fails there instead of passing
// unnoticed on a machine with memory to spare. The sanitizers reserve far more address space,
// so under them the body runs here.
inline void withinMemoryLimit (const std::function<void()>& body)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    body();
#else
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (runCapped (body), ::testing::ExitedWithCode (0), "");
#endif
}

} // namespace trobe::takestatetest
