#include <benchmark/benchmark.h>

#include "vocal/processor/voix_processor.h"

// The whole processBlock of a normal instance with the default character, as a host runs it.

namespace
{
// A voice-like fixed-seed input: a sawtooth-rich tone with a slow vibrato plus a little noise.
juce::AudioBuffer<float> makeInput (double rate, int samples)
{
    juce::AudioBuffer<float> in (2, samples);
    juce::Random rng (1234);
    double phase = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const auto hz = 220.0 * (1.0 + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * i / rate));
        phase += hz / rate;
        phase -= std::floor (phase);
        const auto x = (float) (0.25 * (2.0 * phase - 1.0)) + 0.01f * (rng.nextFloat() - 0.5f);
        in.setSample (0, i, x);
        in.setSample (1, i, x);
    }
    return in;
}

void BM_ProcessBlock (benchmark::State& state)
{
    const double rate = 48000.0;
    const int block = (int) state.range (0);
    VoixProcessor p;
    p.prepareToPlay (rate, block);
    const auto input = makeInput (rate, (int) rate);
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        if (pos + block > input.getNumSamples())
            pos = 0;
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, input, ch, pos, block);
        pos += block;
        p.processBlock (buf, midi);
        benchmark::DoNotOptimize (buf.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["cpu_pct"] = p.cpuLoad();
}
BENCHMARK (BM_ProcessBlock)->Arg (128)->Arg (64)->Arg (512);
} // namespace
