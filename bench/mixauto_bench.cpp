#include "vocal/dsp/filters/biquad.h"
#include "vocal/mixauto/chain_dips.h"
#include "vocal/mixauto/de_ess_calibration.h"
#include "vocal/mixauto/mix_plans.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/render/bounce_head.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// Phrases of a buzzy vowel followed by an "s" near 7 kHz and a short silence.
std::vector<float> sibilantTake (double seconds)
{
    std::mt19937 rng (11);
    std::normal_distribution<float> g (0.0f, 1.0f);
    trobe::Biquad bp1, bp2;
    bp1.design (trobe::BiquadType::bandPass, kRate, 7100.0, 3.0, 0.0);
    bp2.design (trobe::BiquadType::bandPass, kRate, 7100.0, 3.0, 0.0);
    std::vector<float> x ((size_t)(seconds * kRate));
    const size_t phrase = (size_t)(1.38 * kRate), vowel = (size_t)kRate, s = (size_t)(0.08 * kRate);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const size_t at = i % phrase;
        if (at < vowel)
        {
            double v = 0.0;
            for (int h = 1; h <= 25; ++h)
                v += std::sin (2.0 * 3.141592653589793 * 200.0 * h * (double)i / kRate) / h;
            x[i] = (float)(0.15 * v);
        }
        else if (at < vowel + s)
        {
            x[i] = 0.4f * bp2.process (bp1.process (g (rng)));
        }
    }
    return x;
}

trobe::mixmap::Voice benchVoice (int index)
{
    std::mt19937 rng ((unsigned)index + 1u);
    std::uniform_real_distribution<float> u (-6.0f, 6.0f);
    trobe::mixmap::Voice v;
    v.role = index == 0 ? 0 : 1 + index % 4;
    v.portrait.valid = true;
    for (int b = 0; b < 11; ++b)
        v.portrait.values[(size_t)b] = -30.0f + u (rng);
    v.portrait.values[trobe::mixmap::Portrait::sideShareAt] = 0.1f * (float)(index % 3);
    v.portrait.values[trobe::mixmap::Portrait::pitchAt] = 150.0f + 5.0f * (float)index;
    v.beatTone.valid = index % 2 == 0;
    v.beatTone.frames = 200 + index;
    for (auto& b : v.beatTone.bandsDb)
        b = -20.0f + u (rng);
    // Four minutes of 100-ms frames, each voice singing its own stretches.
    v.mask.resize (2400);
    for (size_t f = 0; f < v.mask.size(); ++f)
        v.mask[f] = ((f / (50 + 7 * (size_t)index)) + (size_t)index) % 3 != 0;
    // Its take's 10-ms steps, sung where the mask is on, ducking fully there.
    for (size_t f = 0; f < v.mask.size(); ++f)
        for (int k = 0; k < 10; ++k)
        {
            v.steps.power.push_back (v.mask[f] != 0 ? 1.0e-3f : 0.0f);
            v.steps.depth.push_back (v.mask[f] != 0 ? 1.0f : 0.0f);
        }
    v.linkAmount = 0.6f;
    v.targetOffset = trobe::mixmap::roleTargetOffset (v.role);
    v.lowOn = index % 2 == 1;
    v.warmth = 2.0f;
    return v;
}
} // namespace

// The finish step's plans for range(0) voices (MIX AUTO's largest projects hold 16).
void BM_BuildPlans (benchmark::State& state)
{
    std::vector<trobe::mixmap::Voice> voices;
    for (int i = 0; i < state.range (0); ++i)
        voices.push_back (benchVoice (i));
    for (auto _ : state)
    {
        auto plans = trobe::mixmap::buildPlans (voices);
        benchmark::DoNotOptimize (plans.data());
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_BuildPlans)->Arg (4)->Arg (16)->Unit (benchmark::kMicrosecond);

// A take's 10-ms steps (power and ducking depth) for the finish step, range(0) seconds long:
// message thread, once per instance and run.
void BM_TakeSteps (benchmark::State& state)
{
    const auto take = sibilantTake ((double)state.range (0));
    for (auto _ : state)
    {
        const auto steps = trobe::mixmap::takeSteps (take.data(), (std::int64_t)take.size(), 0, kRate);
        benchmark::DoNotOptimize (steps.depth.data());
    }
    state.SetItemsProcessed (state.iterations() * (int64_t)take.size());
}
BENCHMARK (BM_TakeSteps)->Arg (180)->Unit (benchmark::kMillisecond);

// The de-esser calibration over a take of range(0) seconds (the pass collects at most 50 s).
void BM_CalibrateDeEsser (benchmark::State& state)
{
    const auto take = sibilantTake ((double)state.range (0));
    for (auto _ : state)
    {
        const auto m = trobe::mixmap::calibrateDeEsser (take, kRate, 0);
        benchmark::DoNotOptimize (m.sibDepth);
    }
    state.SetItemsProcessed (state.iterations() * (int64_t)take.size());
}
BENCHMARK (BM_CalibrateDeEsser)->Arg (50)->Arg (180)->Iterations (1)->Unit (benchmark::kSecond);

// ---- A whole MIX AUTO run over the project ----------------------------------------------------

namespace
{
// One Tavine with a 3-minute take (its activity mask feeds the finish) measuring its level live.
struct BenchSinger
{
    static constexpr int block = 480;
    BounceHead head;
    std::unique_ptr<VoixProcessor> p = std::make_unique<VoixProcessor>();
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    float hz;
    std::int64_t t = 0;

    BenchSinger (int index, double songSeconds) : hz (180.0f + 23.0f * (float) index)
    {
        p->setParam ("role", index == 0 ? 0.0f : (float) (1 + index % 4));
        p->setParam ("prod_place", 0.0f);
        head.sampleRate = kRate;
        p->setPlayHead (&head);
        p->prepareToPlay (kRate, block);
        p->setLinkName ("Voice " + juce::String (index));
        auto take = std::make_shared<trobe::TakeRecord>();
        take->sampleRate = kRate;
        take->samples.resize ((size_t) (songSeconds * kRate));
        for (size_t i = 0; i < take->samples.size(); ++i)
            take->samples[i] = voice ((std::int64_t) i);
        p->takeTuner()->publishTake (take, 0, 1.0);
    }
    ~BenchSinger() { p->setPlayHead (nullptr); }

    float voice (std::int64_t i) const
    {
        const double s = (double) i / kRate;
        if (std::fmod (s + 0.3 * hz / 100.0, 2.0) >= 1.5)
            return 0.0f;
        return 0.05f * (float) (std::sin (2.0 * 3.141592653589793 * hz * s) + 0.5 * std::sin (4.0 * 3.141592653589793 * hz * s));
    }

    void play()
    {
        for (int i = 0; i < block; ++i)
            buffer.setSample (0, i, voice (t + i));
        buffer.copyFrom (1, 0, buffer, 0, 0, block);
        p->processBlock (buffer, midi);
        t += block;
        head.position = t;
    }
};
} // namespace

// Run on every instance until each has measured itself on the song (timer ticks every 100 ms of
// audio), the finish over 3-minute activity masks, the reports in both languages, then put back.
// Arg: instances. "peak_rss_mb" is the process's peak: run one size per process for a clean figure.
void BM_FullRun (benchmark::State& state)
{
    const int count = (int) state.range (0);
    setenv ("KAVRO_MIX_LIVE", "1", 1);
    std::vector<std::unique_ptr<BenchSinger>> singers;
    for (int i = 0; i < count; ++i)
        singers.push_back (std::make_unique<BenchSinger> (i, 180.0));
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        VoixProcessor::mixAutoRunAll (false);
        for (int b = 0; b < 18000 && VoixProcessor::mixAutoCounts().listening > 0; ++b)
            for (auto& s : singers)
            {
                s->play();
                ++blocks;
                if (b % 10 == 9)
                    s->p->mixAutoPoll();
            }
        benchmark::DoNotOptimize (VoixProcessor::mixAutoReports (false));
        benchmark::DoNotOptimize (VoixProcessor::mixAutoReports (true));
        VoixProcessor::mixAutoPutBackAll();
    }
    unsetenv ("KAVRO_MIX_LIVE");
    state.SetItemsProcessed (blocks * BenchSinger::block);
    struct rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = (double) usage.ru_maxrss / 1024.0;
}
BENCHMARK (BM_FullRun)->Arg (4)->Arg (16)->Iterations (1)->Unit (benchmark::kMillisecond);
