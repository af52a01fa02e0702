#include <benchmark/benchmark.h>

#include "vocal/automation/auto_rec.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The automation recorder under a heavy song: playback of 300 lanes of 10,000 points each into
// Tavine's parameters per audio block, the recorder's 33 ms tick with 50 host copies of 50,000
// points being captured, and how many audio blocks find the lanes busy while long edits run on
// the message thread. Per-block times are reported as p50, p99 and max (microseconds).

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0, tempo = 120.0;

// 300 lanes of `points` points every quarter beat; the values wander, so every lane writes
// its parameter on every block (the worst case: a steady lane writes nothing).
void fillLanes (AutoRec& rec, int laneCount, int points)
{
    juce::Random rng (7);
    for (int lane = 0, filled = 0; lane < rec.laneCount() && filled < laneCount; ++lane, ++filled)
    {
        std::vector<AutoRec::Point> pts ((size_t) points);
        float v = rng.nextFloat();
        for (int i = 0; i < points; ++i)
        {
            v = std::clamp (v + (rng.nextFloat() - 0.5f) * 0.2f, 0.0f, 1.0f);
            pts[(size_t) i] = { 0.25 * i, v, (float) (i % 3) };
        }
        rec.setLanePoints (lane, std::move (pts), false);
    }
}

void reportPercentiles (benchmark::State& state, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort (us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min (us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

void BM_AutomationPlayback (benchmark::State& state)
{
    const int block = (int) state.range (0);
    VoixProcessor p (true);
    auto& rec = *p.autoRec();
    fillLanes (rec, 300, 10000);
    const auto beatsPerBlock = block / sampleRate * tempo / 60.0;
    double beat = 100.0;
    std::vector<double> us;
    us.reserve (1 << 20);
    for (auto _ : state)
    {
        const auto t = Clock::now();
        rec.processBlock (beat, true, tempo, false);
        us.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t).count());
        beat += beatsPerBlock;
        if (beat > 2400.0)
            beat = 100.0;
    }
    state.SetItemsProcessed (state.iterations() * block);
    reportPercentiles (state, us);
    state.counters["skipped"] = rec.skippedBlocks.load();
}
BENCHMARK (BM_AutomationPlayback)->Arg (32)->Arg (128);

// The tick with 50 lanes capturing host copies of 50,000 points; Arg 1 adds one host change
// per lane per tick, as a host automating all 50 would.
void BM_RecorderTick (benchmark::State& state)
{
    const bool changes = state.range (0) != 0;
    VoixProcessor p (true);
    auto& rec = *p.autoRec();
    rec.armed = true;
    std::vector<int> active;
    for (int lane = 0; lane < rec.laneCount() && (int) active.size() < 50; ++lane)
        if (rec.lanes[(size_t) lane].recordable)
            active.push_back (lane);
    const auto start = rec.now();
    for (int lane : active)
        for (int i = 0; i < 50000; ++i)
            rec.recordHostPoint ({ lane, 0.5f + 0.4f * std::sin (0.01f * (float) i), 0.05 * i }, start);
    double beat = 10.0;
    std::vector<double> us;
    us.reserve (1 << 20);
    for (auto _ : state)
    {
        beat += 0.066;
        if (beat > 2400.0)
            beat = 10.0;
        rec.processBlock (beat, true, tempo, false);
        for (int lane : active) // the host keeps talking, so its copies stay
            rec.live (lane).hostMessageMs = rec.now();
        if (changes)
            for (int lane : active)
                rec.stampedQueue.push ({ lane, 0.5f, beat });
        const auto t = Clock::now();
        rec.timerCallback();
        us.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t).count());
    }
    reportPercentiles (state, us);
}
BENCHMARK (BM_RecorderTick)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// A simulated audio thread plays 128-sample blocks in real time (2.67 ms apart) while the
// message thread runs one kind of long edit over the 300 full lanes again and again; reports
// how many blocks found the lanes busy and were skipped, out of how many.
void BM_BlocksSkippedDuringEdits (benchmark::State& state)
{
    const int kind = (int) state.range (0);
    VoixProcessor p (true);
    auto& rec = *p.autoRec();
    fillLanes (rec, 300, 10000);
    juce::ValueTree saved ("KavroOrvan");
    rec.writeState (saved);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&]
                       {
                           const auto period = std::chrono::microseconds ((long) (128.0 / sampleRate * 1.0e6));
                           auto next = Clock::now();
                           double beat = 100.0;
                           while (! stop.load())
                           {
                               rec.processBlock (beat, true, tempo, false);
                               ++blocks;
                               beat += 128.0 / sampleRate * 2.0;
                               next += period;
                               std::this_thread::sleep_until (next);
                           }
                       });

    const auto skippedBefore = rec.skippedBlocks.load();
    const auto blocksBefore = blocks.load();
    int flip = 0;
    for (auto _ : state)
    {
        switch (kind)
        {
            case 0: // an undo step after every lane changed: a full copy of 300 x 10,000 points
                for (int lane = 0; lane < 300; ++lane)
                    rec.lanes[(size_t) lane].frozenValid = false;
                rec.pushUndo();
                break;
            case 1: // undo and redo of a whole-store change
                if (++flip % 2 != 0)
                    rec.clearAll();
                else
                    rec.undo();
                break;
            case 2: { // saving the state
                juce::ValueTree state ("KavroOrvan");
                rec.writeState (state);
                benchmark::DoNotOptimize (state.getNumChildren());
                break;
            }
            case 3: // loading the state
                rec.readState (saved);
                break;
            default: // the lane editor retaking its copy
                benchmark::DoNotOptimize (rec.snapshot().size());
                break;
        }
    }
    stop = true;
    audio.join();
    state.counters["blocks"] = (double) (blocks.load() - blocksBefore);
    state.counters["skipped"] = (double) (rec.skippedBlocks.load() - skippedBefore);
}
BENCHMARK (BM_BlocksSkippedDuringEdits)
    ->ArgName ("edit")
    ->DenseRange (0, 4)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (20);
} // namespace
