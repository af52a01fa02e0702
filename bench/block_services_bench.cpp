// The processor base's per-block services as a processor runs them around its chain: transport,
// sidechain levels, dry copy, ducking, bypass crossfade and peak history.
#include <benchmark/benchmark.h>

#include <random>

#include "foundation/processor_base.h"

namespace
{
class BenchProcessor : public trobe::ProcessorBase
{
public:
    BenchProcessor()
    {
        productName = "Tavine";
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        addBaseParameters (l);
        setTree (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "KavroOrvan", std::move (l)));
    }
    juce::String productCode() const override { return "BENCH"; }
    const std::vector<FactoryPreset>& factoryPresets() const override { return presets; }
    void prepareToPlay (double fs, int block) override { prepareServices (fs, block); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    std::vector<FactoryPreset> presets;
};

void fillNoise (juce::AudioBuffer<float>& b, std::mt19937& rng, float amp)
{
    std::uniform_real_distribution<float> d (-amp, amp);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, d (rng));
}

// Arg: block size. Ducking on with a live sidechain, the peak history and meters running.
void blockServices (benchmark::State& state)
{
    const int n = (int) state.range (0);
    BenchProcessor p;
    p.prepareToPlay (48000.0, n);
    p.tree()->getParameter ("duck")->setValueNotifyingHost (1.0f);
    std::mt19937 rng (7);
    juce::AudioBuffer<float> in (2, n), sc (2, n), out (2, n);
    fillNoise (in, rng, 0.5f);
    fillNoise (sc, rng, 0.3f);
    for (auto _ : state)
    {
        p.updateTransportAndLink (in, &sc, n);
        out.makeCopyOf (in, true);
        p.captureDry (out, n);
        p.applyDuck (out, n);
        p.applyBypass (out, n);
        p.trackPeaks (out, n);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (blockServices)->Arg (64)->Arg (512);

// Arg: block size. Bypass held on: the crossfade runs every sample.
void bypassCrossfade (benchmark::State& state)
{
    const int n = (int) state.range (0);
    BenchProcessor p;
    p.prepareToPlay (48000.0, n);
    std::mt19937 rng (11);
    juce::AudioBuffer<float> out (2, n);
    fillNoise (out, rng, 0.5f);
    p.captureDry (out, n);
    bool on = false;
    for (auto _ : state)
    {
        on = ! on; // keep the ramp moving
        p.tree()->getParameter ("bypass")->setValueNotifyingHost (on ? 1.0f : 0.0f);
        p.applyBypass (out, n);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (bypassCrossfade)->Arg (64)->Arg (512);
} // namespace
