/*
 * Times three parts of the output path per audio block at 48 kHz: the tremolo alone, the ensemble
 * colour together with the listen capture, and a whole VoixProcessor block with or without extra
 * output features. Each benchmark prepares its objects once, outside the timed loop, and draws its
 * input from the same fixed-seed noise. Items are samples, so throughput can be compared between
 * block sizes.
 */
#include <benchmark/benchmark.h>

#include "vocal/processor/mixing/ensemble_colour.h"
#include "vocal/processor/mixing/listen_capture.h"
#include "vocal/processor/stages/tremolo_stage.h"
#include "vocal/processor/voix_processor.h"

#include <cmath>
#include <vector>

// The output stage's own records per block, and the whole block with every output feature on
// beside the default character.

namespace
{
constexpr double kRate = 48000.0;

std::vector<float> noise (int n)
{
    // The fixed seed gives each run the same signal. nextFloat lies between 0 and 1, so the
    // samples stay within -0.1 to 0.1, centred on zero.
    juce::Random rng (99);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = 0.2f * (rng.nextFloat() - 0.5f);
    return x;
}

void BM_TremoloStage (benchmark::State& state)
{
    const int block = (int) state.range (0);
    trobe::TremoloStage t;
    t.prepare (kRate, block);
    trobe::TremoloStage::Settings s;
    s.on = true;
    s.depthDb = 12.0f;
    s.rate = 3;
    trobe::TremoloStage::Clock clock;
    // Two beats a second, which is 120 BPM: a 512-sample block moves the clock on by about 0.0213
    // beats.
    clock.beatsPerSample = 2.0 / kRate;
    const auto in = noise (block);
    std::vector<float> l (in), r (in);
    for (auto _ : state)
    {
        // setUp gets the beat position of the block's first sample; the clock advances only
        // afterwards, so successive blocks join without a gap.
        t.setUp (s, clock, block);
        clock.beats += clock.beatsPerSample * block;
        for (int i = 0; i < block; ++i)
            t.process (l[(size_t) i], r[(size_t) i], i);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_TremoloStage)->Arg (64)->Arg (512);

void BM_EnsembleColourAndCapture (benchmark::State& state)
{
    const int block = (int) state.range (0);
    trobe::EnsembleColour c;
    c.prepare (kRate);
    c.set ({ 1.0f, -2.0f, 2.0f, 3.0f, -4.0f }, 140.0f);
    trobe::ListenCapture capture;
    capture.prepare (kRate);
    trobe::MixState mix;
    mix.captureState = 1;
    const auto in = noise (block);
    for (auto _ : state)
    {
        capture.begin (mix, true);
        for (int i = 0; i < block; ++i)
        {
            // The right channel is the negated left, so the pair has no mid part, only side. Fresh
            // copies for each sample keep one iteration's output out of the next.
            float l = in[(size_t) i], r = -in[(size_t) i];
            // Runs before the colour, so the capture is handed the uncoloured pair.
            capture.process (l, r, l, r, false, mix);
            c.process (l, r);
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
        // Clearing the count ahead of finish keeps later iterations measuring a running capture
        // instead of one that has ended.
        capture.steps = 0; // never finishes
        capture.finish (mix);
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_EnsembleColourAndCapture)->Arg (64)->Arg (512);

// Takes v in the parameter's own units and maps it to the 0 to 1 range that setValueNotifyingHost
// expects. An id the tree does not know is skipped silently.
void setPlain (VoixProcessor& p, const char* id, float v)
{
    if (auto* param = p.tree()->getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (v));
}

// Arg 1: 0 default character, 1 with tremolo, colour, smart de-esser with listening, guard,
// levelling and the capture on.
void BM_ProcessBlockOutputFeatures (benchmark::State& state)
{
    const int block = (int) state.range (0);
    VoixProcessor p;
    p.prepareToPlay (kRate, block);
    if (state.range (1) != 0)
    {
        // Only the first entry has to name std::pair: the list's element type is deduced from it,
        // and the braced entries after it convert to that type.
        for (const auto& [id, value] : { std::pair { "trem_on", 1.0f }, { "trem_depth", 12.0f },
                                         { "mix_col_pres", 3.0f }, { "mix_col_low", -4.0f }, { "mix_ds_h", 0.6f },
                                         { "mix_ds_s", 0.8f }, { "mix_ds_live", 1.0f }, { "lvl_ride", 0.5f },
                                         { "guard", 1.0f } })
            setPlain (p, id, value);
        p.mixState().captureState = 1;
    }
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    const auto in = noise (block);
    for (auto _ : state)
    {
        // processBlock works in place, so the input is copied in again each time; otherwise a
        // block would process its own previous output.
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, in.data(), block);
        p.processBlock (buf, midi);
        benchmark::DoNotOptimize (buf.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}
// Both settings run at each block size, so the features' cost is the difference between two rows
// of equal size.
BENCHMARK (BM_ProcessBlockOutputFeatures)->Args ({ 64, 0 })->Args ({ 64, 1 })->Args ({ 512, 0 })->Args ({ 512, 1 });
} // namespace
