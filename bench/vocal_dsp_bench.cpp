/*
 * Measures the processors of the vocal chain one at a time, then the assembled core voice. Most
 * benchmarks build and prepare a processor outside the timed loop and pass runBlocks a lambda that
 * works on the block in place; the processor's own state carries on from one iteration to the
 * next. The two core voice benchmarks have their own loops instead, because they walk through ten
 * seconds of stereo input rather than repeat one block.
 */
#include "vocal/dsp/colour/air_exciter.h"
#include "vocal/dsp/dynamics/compressor.h"
#include "vocal/dsp/dynamics/consonant_tamer.h"
#include "vocal/dsp/core_voice.h"
#include "vocal/dsp/dynamics/de_esser.h"
#include "vocal/dsp/dynamics/ducker.h"
#include "vocal/dsp/space/fdn_reverb.h"
#include "vocal/dsp/lane_width.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/filters/eq_point_filter.h"
#include "vocal/dsp/dynamics/final_de_esser.h"
#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/dynamics/multiband_compressor.h"
#include "vocal/dsp/dynamics/opto_compressor.h"
#include "vocal/dsp/colour/saturator.h"
#include "vocal/dsp/dynamics/soft_limiter.h"
#include "vocal/dsp/colour/tube_stage.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <random>
#include <vector>

// Building blocks of the vocal chain, one mono block at 48 kHz per iteration, as the audio thread
// runs them (flush-to-zero on).
namespace
{
constexpr double kFs = 48000.0;

// Gaussian noise at about 0.2 RMS (-14 dB). The caller's seed fixes the sequence, so repeated runs
// of one build measure the same samples.
std::vector<float> voiceLikeNoise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, 0.2f);
    std::vector<float> x (static_cast<size_t> (n));
    for (auto& v : x)
        v = g (rng);
    return x;
}

// Shared timing loop: process is called as process (samples, count) and must leave its result in
// the samples. The block is refilled from the same input before each call; without that a
// processor would work on its own output, and a compressor or filter would drift towards another
// level than the one meant. The refill is part of the measured time. To the processor the input is
// one block repeated without end.
template <typename Process> void runBlocks (benchmark::State& state, Process&& process)
{
    // Holds until the function returns, so decaying tails inside the processors cannot slip into
    // slow denormal arithmetic and distort the figures.
    juce::ScopedNoDenormals noDenormals;
    const int block = static_cast<int> (state.range (0));
    const auto input = voiceLikeNoise (block, 1);
    std::vector<float> x (input);
    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), x.begin());
        process (x.data(), block);
        benchmark::DoNotOptimize (x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// The reverb as the chain runs it: one call per sample, stereo out folded back into the block.
void BM_FdnReverb (benchmark::State& state)
{
    auto r = std::make_unique<trobe::FdnReverb>();
    r->prepare (kFs);
    r->setParams (1.8f, 1.0f, 9000.0f, 20.0f, 150.0f, 0.5f);
    runBlocks (state,
               [&] (float* x, int n)
               {
                   for (int i = 0; i < n; ++i)
                   {
                       float l = 0.0f, rr = 0.0f;
                       r->process (x[i], l, rr);
                       // Both outputs go into the stored sample, so the compiler cannot drop the
                       // work for either side.
                       x[i] = l - rr;
                   }
               });
}
BENCHMARK (BM_FdnReverb)->Arg (64)->Arg (512);

// The same with the eight lines in two four-float registers (the build for processors without
// eight-float ones); the default runs them in one eight-float register where it can.
void BM_FdnReverbNarrowLanes (benchmark::State& state)
{
    // The lane setting is shared by the whole process, so the old value is kept and put back;
    // otherwise the benchmarks that run later would also be timed with narrow lanes. It is
    // switched before the call because the reverb is built, prepared and run inside it.
    const bool wide = trobe::wideLanes();
    trobe::setWideLanes (false);
    BM_FdnReverb (state);
    trobe::setWideLanes (wide);
}
BENCHMARK (BM_FdnReverbNarrowLanes)->Arg (64)->Arg (512);

// Four reverbs one after another over the block, as the chain's buses run them: their rings
// compete for the caches.
void BM_FdnReverbFour (benchmark::State& state)
{
    std::vector<std::unique_ptr<trobe::FdnReverb>> reverbs;
    for (int k = 0; k < 4; ++k)
    {
        reverbs.push_back (std::make_unique<trobe::FdnReverb>());
        reverbs.back()->prepare (kFs);
        reverbs.back()->setParams (1.8f + (float) k, 1.0f, 9000.0f, 20.0f, 150.0f, 0.5f);
    }
    runBlocks (state,
               [&] (float* x, int n)
               {
                   // Each reverb finishes the whole block before the next one starts, and the next
                   // one takes in its folded output. Swapping the two loops would touch all four
                   // sets of rings on every sample and measure another access pattern.
                   for (auto& r : reverbs)
                       for (int i = 0; i < n; ++i)
                       {
                           float l = 0.0f, rr = 0.0f;
                           r->process (x[i], l, rr);
                           x[i] = l - rr;
                       }
               });
}
BENCHMARK (BM_FdnReverbFour)->Arg (64)->Arg (512);

// The held ducker, one gain per sidechain sample, applied to the block itself.
void BM_Ducker (benchmark::State& state)
{
    trobe::Ducker d;
    d.prepare (kFs);
    d.set (12.0f, -38.0f);
    d.setHold (kFs, 60.0f);
    runBlocks (state,
               [&] (float* x, int n)
               {
                   for (int i = 0; i < n; ++i)
                       x[i] *= d.gain (x[i]);
               });
}
BENCHMARK (BM_Ducker)->Arg (64)->Arg (512);

// A 96 dB/oct cut: the steepest EQ point, eight sections.
void BM_EqPointCut96 (benchmark::State& state)
{
    trobe::Biquad s[trobe::EqPointFilter::maxSections];
    // design fills the array and returns how many sections it used; only those n are run below.
    // Second-order sections give 12 dB per octave each, so eight make 96.
    const int n = trobe::EqPointFilter::design (s, trobe::EqPointType::lowCut, 5, kFs, 120.0, 0.7071, 0.0);
    runBlocks (state,
               [&] (float* x, int len)
               {
                   for (int k = 0; k < n; ++k)
                       s[k].processBlock (x, len);
               });
}
BENCHMARK (BM_EqPointCut96)->Arg (64)->Arg (512);

void BM_Compressor (benchmark::State& state)
{
    trobe::Compressor c;
    c.prepare (kFs);
    c.set (-24.0f, 8.0f, 2.0f, 120.0f, 3.0f);
    runBlocks (state, [&] (float* x, int n) { c.process (x, n); });
}
BENCHMARK (BM_Compressor)->Arg (64)->Arg (512);

// The bus compressor on a stereo pair, gain from the mid.
void BM_CompressorStereoLinked (benchmark::State& state)
{
    trobe::Compressor c;
    c.prepare (kFs);
    c.set (-24.0f, 4.0f, 5.0f, 120.0f, 2.0f);
    std::vector<float> right (static_cast<size_t> (state.range (0)));
    runBlocks (state,
               [&] (float* x, int n)
               {
                   // runBlocks restores only x, so the right channel is written afresh each time.
                   // It is the left inverted at half level: 0.4 on the left gives -0.2 on the
                   // right and a half-sum mid of 0.1, so the mid differs from both channels
                   // without cancelling out.
                   for (int i = 0; i < n; ++i)
                       right[static_cast<size_t> (i)] = -0.5f * x[i];
                   c.processStereoLinked (x, right.data(), n);
               });
}
BENCHMARK (BM_CompressorStereoLinked)->Arg (64)->Arg (512);

void BM_OptoCompressor (benchmark::State& state)
{
    trobe::OptoCompressor c;
    c.prepare (kFs);
    c.set (-24.0f, 3.0f, 2.0f);
    runBlocks (state, [&] (float* x, int n) { c.process (x, n); });
}
BENCHMARK (BM_OptoCompressor)->Arg (64)->Arg (512);

void BM_MultibandCompressor (benchmark::State& state)
{
    trobe::MultibandCompressor mb;
    // Three split frequencies make four bands, which is why the loop below sets bands 0 to 3.
    mb.prepare (kFs, 88.0, 730.0, 5500.0);
    for (int b = 0; b < 4; ++b)
        mb.setBand (b, -20.0f, 8.0f, 5.0f, 20.0f, 0.0f, 3.0f);
    runBlocks (state, [&] (float* x, int n) { mb.process (x, n); });
}
BENCHMARK (BM_MultibandCompressor)->Arg (64)->Arg (512);

void BM_TubeStage (benchmark::State& state)
{
    trobe::TubeStage t;
    // The block size given here is the same range value that runBlocks later passes to process;
    // keep the two equal if either changes.
    t.prepare (kFs, static_cast<int> (state.range (0)));
    t.designEmphasis (kFs, 2.0, 3.0);
    t.setDriveDb (12.0f);
    runBlocks (state, [&] (float* x, int n) { t.process (x, n); });
}
BENCHMARK (BM_TubeStage)->Arg (64)->Arg (512);

// Both curves on the whole signal, as the space bus runs them.
void BM_Saturator (benchmark::State& state)
{
    trobe::Saturator s;
    s.prepare (kFs, static_cast<int> (state.range (0)));
    // The drive is a linear factor, so 6 dB is converted first: 10^(6/20) is about 2.0.
    s.drive = trobe::dbToGain (6.0f);
    s.blend = 0.6f;
    s.amount = 0.7f;
    runBlocks (state, [&] (float* x, int n) { s.process (x, n); });
}
BENCHMARK (BM_Saturator)->Arg (64)->Arg (512);

void BM_SaturatorPreFiltered (benchmark::State& state)
{
    trobe::Saturator s;
    s.prepare (kFs, static_cast<int> (state.range (0)));
    s.drive = trobe::dbToGain (6.0f);
    s.blend = 0.6f;
    // Two things differ from BM_Saturator, the full amount and the pre-filter, so the gap between
    // the two results is not the cost of the filter alone.
    s.amount = 1.0f;
    s.setPreFilter (4500.0f);
    runBlocks (state, [&] (float* x, int n) { s.process (x, n); });
}
BENCHMARK (BM_SaturatorPreFiltered)->Arg (64)->Arg (512);

void BM_AirExciter (benchmark::State& state)
{
    trobe::AirExciter a;
    a.prepare (kFs);
    a.set (0.5f, 0.25f, 1.0f);
    a.setOutputShelf (11000.0, 0.6, 1.5);
    runBlocks (state, [&] (float* x, int n) { a.process (x, n); });
}
BENCHMARK (BM_AirExciter)->Arg (64)->Arg (512);

// The three de-essing stages of the core chain in a row.
void BM_DeEssers (benchmark::State& state)
{
    trobe::DeEsser d;
    trobe::FinalDeEsser f;
    trobe::ConsonantTamer t;
    d.prepare (kFs);
    f.prepare (kFs);
    f.setAmount (0.5f);
    t.prepare (kFs);
    t.amount = 0.5f;
    runBlocks (state,
               [&] (float* x, int n)
               {
                   // The stages run in series on the same samples, so the second and third work on
                   // what the ones before them left.
                   d.process (x, n);
                   f.process (x, n);
                   t.process (x, n);
               });
}
BENCHMARK (BM_DeEssers)->Arg (64)->Arg (512);

void BM_GrainShifter (benchmark::State& state)
{
    trobe::GrainShifter g;
    // The length is in samples: 0.04 s at 48 kHz is 1920.
    g.prepare (static_cast<float> (0.04 * kFs));
    // As a pitch ratio this is about 6 cents up, since 1200 * log2 (1.0035) is 6.05.
    g.ratio = 1.0035f;
    runBlocks (state,
               [&] (float* x, int n)
               {
                   for (int i = 0; i < n; ++i)
                       x[i] = g.process (x[i]);
               });
}
BENCHMARK (BM_GrainShifter)->Arg (64)->Arg (512);

void BM_SoftLimiter (benchmark::State& state)
{
    trobe::SoftLimiter lim;
    lim.prepare (kFs);
    runBlocks (state,
               [&] (float* x, int n)
               {
                   for (int i = 0; i < n; ++i)
                   {
                       // The right sample is taken from the left before the call, at 0.8 of its
                       // level, so the limiter sees two unequal channels.
                       float r = 0.8f * x[i];
                       lim.process (x[i], r);
                   }
               });
}
BENCHMARK (BM_SoftLimiter)->Arg (64)->Arg (512);
// The whole core voice chain with the default character's settings.
trobe::CoreVoiceSettings signatureSettings()
{
    // Fields not set here keep the defaults of CoreVoiceSettings, so a change to those defaults
    // changes the core voice figures too.
    trobe::CoreVoiceSettings s;
    s.air = 0.13f;
    s.optoThr = -12.0f;
    s.grainClean = 1.0f;
    s.keepWarm = 1.0f;
    s.dsThr = -22.0f;
    s.natural = 1.0f;
    s.eqMud = 0.2f;
    return s;
}

// Ten seconds of fixed-seed, voice-band stereo noise: the learner keeps learning and the silence
// gate stays open.
struct StereoInput
{
    std::vector<float> left, right;
    StereoInput()
    {
        const auto n = static_cast<size_t> (kFs * 10);
        left.resize (n);
        right.resize (n);
        std::mt19937 rng (42);
        std::normal_distribution<float> g (0.0f, 0.1f);
        float l = 0.0f, r = 0.0f;
        for (size_t i = 0; i < n; ++i)
        {
            const float common = g (rng);
            // A one-pole low-pass with its corner near 800 Hz at this rate. The shared draw plus
            // 0.3 of a separate one leaves the two channels alike but not equal, with a
            // correlation of about 0.92.
            l = 0.9f * l + 0.1f * (common + 0.3f * g (rng));
            r = 0.9f * r + 0.1f * (common + 0.3f * g (rng));
            // The low-pass brings the level down to about 0.024 RMS; the factor of 3 lifts it to
            // about 0.07.
            left[i] = 3.0f * l;
            right[i] = 3.0f * r;
        }
    }
};

std::unique_ptr<trobe::CoreVoice> makeCore (int block)
{
    // The caller owns the core. It is prepared for the given block size before the settings go in,
    // and process is later called with that same size.
    auto c = std::make_unique<trobe::CoreVoice>();
    c->prepare (kFs, block, false);
    c->updateFromParameters (signatureSettings(), kFs, nullptr);
    return c;
}

// Stereo the way the processor runs it: left and right folded to mono, one main core.
void BM_CoreVoiceStereoFolded (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    // Built once, before the timed loop, and kept for later calls and block sizes, so generating
    // 480,000 samples per channel is never timed.
    static const StereoInput input;
    auto core = makeCore (block);
    std::vector<float> mono (static_cast<size_t> (block));
    juce::ScopedNoDenormals noDenormals;
    size_t pos = 0;
    for (auto _ : state)
    {
        // Starts again when a whole block no longer fits. At 128 the input divides evenly into
        // 3750 blocks; at 512 there are 937, and the last 256 samples are left out. Both channels
        // have the same length, so one check covers them.
        if (pos + static_cast<size_t> (block) > input.left.size())
            pos = 0;
        // The fold is timed with the core. It also overwrites the whole buffer, so the previous
        // output never feeds back in.
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = 0.5f * (input.left[pos + i] + input.right[pos + i]);
        core->process (mono.data(), block, true, true, 1.0f);
        benchmark::DoNotOptimize (mono.data());
        pos += static_cast<size_t> (block);
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_CoreVoiceStereoFolded)->Arg (128)->Arg (512);

// Two independent cores, one per channel: the cost of a true stereo chain.
void BM_CoreVoiceTwoRecords (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    static const StereoInput input;
    // A core keeps state between blocks, so each channel needs its own; sharing one would mix the
    // histories of left and right.
    std::unique_ptr<trobe::CoreVoice> cores[2] = { makeCore (block), makeCore (block) };
    std::vector<float> buf[2] = { std::vector<float> (static_cast<size_t> (block)),
                                  std::vector<float> (static_cast<size_t> (block)) };
    const std::vector<float>* src[2] = { &input.left, &input.right };
    juce::ScopedNoDenormals noDenormals;
    size_t pos = 0;
    for (auto _ : state)
    {
        if (pos + static_cast<size_t> (block) > input.left.size())
            pos = 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy (src[ch]->begin() + static_cast<long> (pos), src[ch]->begin() + static_cast<long> (pos) + block,
                       buf[ch].begin());
            cores[ch]->process (buf[ch].data(), block, true, true, 1.0f);
            benchmark::DoNotOptimize (buf[ch].data());
        }
        pos += static_cast<size_t> (block);
    }
    // Counts stereo frames, not samples per channel, so items per second compare directly with the
    // folded benchmark.
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_CoreVoiceTwoRecords)->Arg (128)->Arg (512);
} // namespace
