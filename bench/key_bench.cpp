#include <benchmark/benchmark.h>

#include "key/harmony_tracker.h"
#include "key/key_processor.h"
#include "beat_signals.h"

#include <ctime>
#include <cmath>
#include <random>

namespace
{
// CPU time of this thread: the worst block without the scheduler's preemptions in it.
double threadCpuMicros()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1.0e6 + (double) ts.tv_nsec * 1.0e-3;
}

struct Playing : juce::AudioPlayHead
{
    std::int64_t sample = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setIsPlaying (true);
        p.setTimeInSamples (sample);
        p.setBpm (120.0);
        p.setPpqPosition ((double) sample / 48000.0 * 2.0);
        return p;
    }
};

// Kavro Key's block at 48 kHz on a playing beat; the worst block includes the chord
// follower's transform, which runs on the audio thread once every 2048 decimated samples.
void keyProcessBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    KeyProcessor p;
    Playing head;
    p.setPlayConfigDetails (2, 2, 48000.0, block);
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, block);

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    juce::AudioBuffer<float> source (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, noise (rng) + 0.3f * (float) std::sin (0.0575 * i));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int offset = 0;
    double worst = 0.0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, offset, block);
        offset = (offset + block) % (source.getNumSamples() - block);
        const auto t0 = threadCpuMicros();
        p.processBlock (buffer, midi);
        worst = std::max (worst, threadCpuMicros() - t0);
        head.sample += block;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["worst_block_cpu_us"] = worst;
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (keyProcessBlock)->Arg (64)->Arg (512);

// One hop of the shared analysis thread with 16 trackers (16 Kavro Key instances).
void harmonyTrackerHop (benchmark::State& state)
{
    std::vector<std::unique_ptr<trobe::HarmonyTracker>> trackers;
    for (int i = 0; i < 16; ++i)
    {
        trackers.push_back (std::make_unique<trobe::HarmonyTracker>());
        trackers.back()->prepare (48000.0, false);
    }
    std::vector<float> hop (trobe::HarmonyTracker::hop);
    for (size_t i = 0; i < hop.size(); ++i)
        hop[i] = 0.3f * (float) (std::sin (0.0576 * (double) i) + std::sin (0.0862 * (double) i));
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& t : trackers)
            for (auto x : hop)
                t->feed (x);
        state.ResumeTiming();
        for (auto& t : trackers)
            benchmark::DoNotOptimize (t->analyse());
    }
    state.SetItemsProcessed (state.iterations() * 16);
}
BENCHMARK (harmonyTrackerHop)->Unit (benchmark::kMicrosecond);

// The tracker's whole cost on a beat (minor chords, a sawtooth bass, drums) at 48 kHz, every
// frame analysed as in an offline render: items are samples, so the rate reads as audio per second.
void harmonyTrackerBeat (benchmark::State& state)
{
    namespace ts = trobe::testsig;
    ts::BeatOptions o;
    o.sampleRate = 48000.0;
    o.chords = { ts::triad (57, true, 4), ts::triad (62, true, 4), ts::triad (64, false, 4), ts::triad (57, true, 4) };
    o.bass = ts::BassTone::saw;
    const auto audio = ts::beat (o);
    trobe::HarmonyTracker t;
    t.prepare (48000.0, false);
    for (auto _ : state)
    {
        for (size_t i = 0; i < audio.size(); ++i)
        {
            t.feed (audio[i]);
            if ((i + 1) % trobe::HarmonyTracker::hop == 0)
                benchmark::DoNotOptimize (t.analyse());
        }
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) audio.size());
}
BENCHMARK (harmonyTrackerBeat)->Unit (benchmark::kMillisecond);
} // namespace
