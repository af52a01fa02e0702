#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "vocal/processor/voix_processor.h"

// The whole lead chain at 48 kHz per block size: a fresh processor (the default character as it
// starts) and the same with every module on. Counters: us per block and the share of one core
// that takes in real time at 48 kHz (pct_core), and each stage's mean time per block (us) from
// the frame's own stage timers.
// Goals on one core of the CI machine: default under 4 % of one core, every module on under 15 %.

namespace
{
// A voice-like fixed-seed input: a sawtooth-rich tone with a slow vibrato, breathy noise and
// phrase gaps, so gates, duckers and tails all move.
juce::AudioBuffer<float> makeInput (double rate, int samples)
{
    juce::AudioBuffer<float> in (2, samples);
    juce::Random rng (4321);
    double phase = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        phase += 196.0 * (1.0 + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t)) / rate;
        phase -= std::floor (phase);
        const bool sung = std::fmod (t, 1.0) < 0.8; // 0.8 s phrase, 0.2 s gap
        const auto x = (sung ? (float) (0.25 * (2.0 * phase - 1.0)) : 0.0f) + 0.01f * (rng.nextFloat() - 0.5f);
        in.setSample (0, i, x);
        in.setSample (1, i, x);
    }
    return in;
}

void switchEveryModuleOn (VoixProcessor& p)
{
    for (const auto* id : { "rev_on", "dly_on", "dbl_on", "mod_on", "high_on", "low_on", "choir_on", "vb_on", "fx_on",
                            "space_on" })
        if (auto* param = p.tree()->getParameter (id))
            param->setValueNotifyingHost (1.0f);
}

void runChain (benchmark::State& state, bool everyModule)
{
    const double rate = 48000.0;
    const int block = (int) state.range (0);
    setenv ("KAVRO_PROF", "1", 1); // the frame's stage timers read it at construction
    VoixProcessor p;
    unsetenv ("KAVRO_PROF");
    if (everyModule)
        switchEveryModuleOn (p);
    p.prepareToPlay (rate, block);
    const auto input = makeInput (rate, 4 * (int) rate);
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    int pos = 0;
    auto run = [&]
    {
        if (pos + block > input.getNumSamples())
            pos = 0;
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, input, ch, pos, block);
        pos += block;
        p.processBlock (buf, midi);
    };
    // One second first, so settings, tails and meters are in their running state.
    for (int done = 0; done < (int) rate; done += block)
        run();
    const auto before = p.stageTimes();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize (buf.getReadPointer (0));
    }
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed (state.iterations() * block);
    const auto& after = p.stageTimes();
    const int blocks = after.blocks - before.blocks;
    if (blocks > 0)
        for (int s = 0; s < VoixProcessor::numStages; ++s)
        {
            std::string name = s < 10 ? "0" : ""; // appended: GCC 12 misreads a prefixed string
            name += std::to_string (s);
            name += " ";
            name += VoixProcessor::stageName (s);
            name += " us";
            state.counters[name] = (after.totalUs[(size_t) s] - before.totalUs[(size_t) s]) / blocks;
        }
    if (state.iterations() > 0)
    {
        const double usPerBlock = seconds * 1.0e6 / (double) state.iterations();
        state.counters["us_per_block"] = usPerBlock;
        state.counters["pct_core"] = 100.0 * usPerBlock / (block * 1.0e6 / rate);
    }
    state.counters["cpu_pct"] = p.cpuLoad(); // the processor's own smoothed measure
}

void BM_LeadChainDefault (benchmark::State& state) { runChain (state, false); }
void BM_LeadChain (benchmark::State& state) { runChain (state, true); }
BENCHMARK (BM_LeadChainDefault)->Arg (64)->Arg (128)->Arg (512);
BENCHMARK (BM_LeadChain)->Arg (64)->Arg (128)->Arg (512);
} // namespace
