// Whole plug-ins as a host runs them: the built bundles through JUCE's VST3 hosting, a sung
// phrase in blocks of 64 and 512 samples at 48 kHz. Items are samples, so results read as
// samples per second (48,000/s is real time for one instance).

#include <benchmark/benchmark.h>

#include "plugin_host.h"
#include "test_signals.h"

namespace
{
namespace ts = trobe::testsig;

void hostedBlocks (benchmark::State& state, const char* bundle)
{
    const double rate = 48000.0;
    const int block = (int)state.range (0);
    juce::String error;
    auto plugin = ts::loadPlugin (bundle, rate, block, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    ts::prepare (*plugin, rate, block);
    const auto phrase = ts::toBuffer (ts::sungPhrase (rate, 1).audio, 2);
    const int chans = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buf (chans, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        if (pos + block > phrase.getNumSamples()) pos = 0;
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, phrase, ch, pos, block);
        pos += block;
        plugin->processBlock (buf, midi);
        benchmark::DoNotOptimize (buf.getReadPointer (0));
    }
    state.SetItemsProcessed ((int64_t)state.iterations() * block);
    plugin->releaseResources();
}

void tavine (benchmark::State& s)
{
    hostedBlocks (s, TAVINE_VST3);
}
void kavroKey (benchmark::State& s)
{
    hostedBlocks (s, KAVRO_KEY_VST3);
}
} // namespace

BENCHMARK (tavine)->Arg (64)->Arg (512);
BENCHMARK (kavroKey)->Arg (64)->Arg (512);
