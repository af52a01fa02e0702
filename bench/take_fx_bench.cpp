// The take's effect blocks at play time, 48 kHz: the take player's block with every block type
// active (ECHO, LUSH, FILTER, OCTAVE, ROOM, REVERSE swells, GLITCH, PITCH) against the same block
// without effects, and the plan's state lookup alone. Take files go to a temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_signals.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_edits.h"

namespace
{
namespace ts = trobe::testsig;
namespace fx = trobe::fx;
constexpr double kRate = 48000.0;

fx::Block block (int type, double from, double to, float p1 = 0.8f)
{
    fx::Block b;
    b.type = type;
    b.start = (int)(from * kRate);
    b.end = (int)(to * kRate);
    b.p1 = p1;
    b.manual = 1;
    return b;
}

// Every type overlapping 0.5 .. 4.5 s of the take, plus swells into the phrase at 2.65 s.
std::vector<fx::Block> everyType()
{
    auto up = block (fx::Octave, 0.5, 4.5);
    up.p2 = 1.0f;
    auto glitch = block (fx::Glitch, 0.5, 4.5, 1.0f);
    glitch.p2 = 0.7f;
    glitch.p3 = 0.25f;
    return {block (fx::Echo, 0.5, 4.5, 0.3f), block (fx::Lush, 0.5, 4.5), block (fx::Filter, 0.5, 4.5, 1.0f), up,
            block (fx::Room, 0.5, 4.5), block (fx::Reverse, 0.5, 2.65, 0.0f), block (fx::Reverse, 1.0, 2.65, 2.0f),
            glitch, block (fx::Pitch, 3.3, 3.7, 2.0f)};
}

struct Rig
{
    std::unique_ptr<VoixProcessor> proc;
    std::vector<float> voice;
};

Rig& rig (bool effects)
{
    static Rig* rigs = new Rig[2]; // kept to the end: the processors outlive the benchmarks
    auto& r = rigs[effects ? 1 : 0];
    if (r.proc != nullptr) return r;
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("kavro_bench_fx")
                         .getChildFile ("Kavro");
    dir.createDirectory();
    setenv ("KAVRO_DATA_DIR", dir.getFullPathName().toRawUTF8(), 1);
    r.proc = std::make_unique<VoixProcessor> (true);
    auto& t = *r.proc->takeTuner();
    t.prepare (kRate);
    auto* on = r.proc->tree()->getParameter ("fx_on");
    on->setValueNotifyingHost (effects ? 1.0f : 0.0f);
    auto* glitch = r.proc->tree()->getParameter ("fx_glitch");
    glitch->setValueNotifyingHost (glitch->convertTo0to1 (0.7f));
    r.voice = ts::sungPhrase (kRate).audio;
    t.buildTake (r.voice, 0);
    if (effects)
    {
        const int version = t.edits.setFxEvents (everyType());
        for (int i = 0; i < 3000; ++i)
        {
            const auto rendered = t.publishedRender();
            const auto* plan = rendered != nullptr ? rendered->planSlot.current.load() : nullptr;
            if (plan != nullptr && plan->editGeneration == version && !plan->tails.empty()
                && rendered->blocksSignature == fx::eventsSignature (plan) && t.status.load() == 4)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }
    return r;
}

// One 128- or 512-sample block of take playback with every output in use, stepping through the
// stretch where the blocks are active.
void playBlocks (benchmark::State& state, bool effects)
{
    auto& r = rig (effects);
    auto& t = *r.proc->takeTuner();
    const int n = (int)state.range (0);
    std::vector<float> l ((size_t)n), rr ((size_t)n), high ((size_t)n), low ((size_t)n), tl ((size_t)n),
        tr ((size_t)n), g ((size_t)n);
    float* highLayer[1] = {high.data()};
    float* lowLayer[1] = {low.data()};
    const std::int64_t from = (std::int64_t)(0.6 * kRate), to = (std::int64_t)(4.4 * kRate);
    std::int64_t pos = from;
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            l[(size_t)i] = rr[(size_t)i] = r.voice[(size_t)(pos + i)];
        fx::State st;
        t.playBlock (l.data(), rr.data(), n, true, pos, highLayer, lowLayer, nullptr, nullptr, st, nullptr, nullptr,
                     nullptr, nullptr, 0, tl.data(), tr.data(), g.data());
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (st);
        pos = pos + n < to ? pos + n : from;
    }
    state.SetItemsProcessed ((std::int64_t)state.iterations() * n);
}

void BM_TakePlayEveryBlockType (benchmark::State& state)
{
    playBlocks (state, true);
}

void BM_TakePlayNoEffects (benchmark::State& state)
{
    playBlocks (state, false);
}

// The plan's state at a position, in a plan of 200 blocks (a long take's worth).
void BM_FxPlanStateAt (benchmark::State& state)
{
    fx::Plan plan;
    plan.sampleRate = kRate;
    for (int i = 0; i < 200; ++i)
    {
        const auto b = everyType()[(size_t)(i % 9)];
        auto c = b;
        c.start = b.start + i * (int)kRate;
        c.end = b.end + i * (int)kRate;
        plan.blocks.push_back (c);
    }
    std::int32_t pos = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (plan.stateAt (pos, 128));
        pos = (pos + 128) % (200 * (int)kRate);
    }
}
} // namespace

BENCHMARK (BM_TakePlayEveryBlockType)->Arg (128)->Arg (512);
BENCHMARK (BM_TakePlayNoEffects)->Arg (128)->Arg (512);
BENCHMARK (BM_FxPlanStateAt);
