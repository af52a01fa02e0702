/*
 * Times VoixProcessor::processBlock at 48 kHz, walking block by block through one second of input
 * made before the timed loop. The loop's cost therefore includes copying each block in, but not
 * generating it.
 */
#include <benchmark/benchmark.h>

#include "bench/support/voice_input.h"
#include "vocal/processor/voix_processor.h"

// The whole processBlock of a normal instance with the default character, as a host runs it.

namespace
{
juce::AudioBuffer<float> makeInput (double rate, int samples)
{
    return trobe::bench::voiceInput (rate, samples, 220.0, 1234, false);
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
        // Wraps before a block would read past the end: 48000 samples hold 93 blocks of 512, and
        // the remaining 384 are left out.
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
