#include "test_signals.h"
#include "vocal/engine/breath_finder.h"
#include "vocal/engine/breath_separation.h"
#include "vocal/engine/crackle.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/pops.h"
#include "vocal/take/render_cleaning.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <string>

#include <sys/resource.h>

// The take cleaning on a 3-minute sung take at 48 kHz, once per run (each pass takes seconds).
// "x_realtime" reads as seconds of take per second of work: its inverse is the share of the
// take's duration the pass needs.
namespace
{
constexpr double kFs = 48000.0;
constexpr double kSeconds = 180.0;

struct LongTake
{
    std::vector<float> samples;
    std::vector<float> lane; // Hz per 10 ms
};

// The default phrase over and over (about 5 s each) with a quiet room floor, plus clicks.
LongTake longTake (double clicksPerSecond)
{
    trobe::testsig::VoiceOptions o;
    o.sampleRate = kFs;
    for (double offset = 0.0; offset + 5.0 < kSeconds; offset += 5.2)
        for (auto n : trobe::testsig::defaultPhrase())
        {
            n.startSec += offset;
            o.notes.push_back (n);
        }
    auto s = trobe::testsig::sungVoice (o);
    s.audio.resize ((size_t) (kSeconds * kFs), 0.0f);
    s.truth.f0Hz.resize (s.audio.size(), 0.0f);
    const auto floor = trobe::testsig::pinkNoise (kFs, kSeconds, -66.0f, 5);
    for (size_t i = 0; i < s.audio.size(); ++i)
        s.audio[i] += floor[i];
    trobe::testsig::addClicks (s.audio, kFs, (int) (clicksPerSecond * kSeconds), -12.0f, 9, 1.0 / (clicksPerSecond * 2.0));
    LongTake t;
    t.samples = std::move (s.audio);
    for (size_t k = 0; k * 480 < s.truth.f0Hz.size(); ++k)
        t.lane.push_back (s.truth.f0Hz[std::min (k * 480 + 240, s.truth.f0Hz.size() - 1)]);
    return t;
}

const LongTake& sparseTake()
{
    static const LongTake t = longTake (2.0);
    return t;
}

void reportRealtime (benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter (kSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed ((std::int64_t) state.iterations() * (std::int64_t) (kSeconds * kFs));
}

void crackleDetection (benchmark::State& state)
{
    const auto& t = sparseTake();
    for (auto _ : state)
        benchmark::DoNotOptimize (trobe::clean::findCrackle (t.samples, kFs));
    reportRealtime (state);
}

// Clicks just under the 12 a second above which the time-domain stage stands down.
void crackleDetectionDense (benchmark::State& state)
{
    static const LongTake t = longTake (11.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (trobe::clean::findCrackle (t.samples, kFs));
    reportRealtime (state);
}

// What a take build and its analysis run when cleaning is on: the split, crackles, pops, breaths.
void takeAnalysis (benchmark::State& state)
{
    const auto& t = sparseTake();
    for (auto _ : state)
    {
        const auto sep = trobe::clean::separateBreath (t.samples, kFs, t.lane, {}, {});
        auto fixes = trobe::clean::findCrackle (t.samples, kFs);
        const auto pops = trobe::clean::findClicks (t.samples, kFs);
        const auto mask = trobe::clean::findBreaths (t.samples, sep.breath, kFs, t.lane);
        benchmark::DoNotOptimize (fixes);
        benchmark::DoNotOptimize (pops);
        benchmark::DoNotOptimize (mask);
    }
    reportRealtime (state);
}

// The render's cleaning stage with the analysis done: crackle amounts, breath lowering on the
// two layers, two repair zones, a level zone and the noise floor.
void renderCleaningStage (benchmark::State& state)
{
    const auto& t = sparseTake();
    const auto sep = trobe::clean::separateBreath (t.samples, kFs, t.lane, {}, {});
    const auto fixes = trobe::clean::findCrackle (t.samples, kFs);
    const auto mask = trobe::clean::findBreaths (t.samples, sep.breath, kFs, t.lane);
    trobe::CleanInput in;
    in.samples = &t.samples;
    in.voice = &sep.voice;
    in.breath = &sep.breath;
    in.breaths = &mask;
    in.fixes = &fixes;
    in.f0 = &t.lane;
    in.sampleRate = kFs;
    in.cleaning = true;
    in.settings.cleanOn = 1.0f;
    in.settings.clicks = -60.0f;
    in.settings.breaths = -12.0f;
    in.settings.bgLevel = -30.0f;
    in.zones = { { 480000, 500000, 1, 1.0f }, { 2400000, 2430000, 1, 0.5f }, { 3000000, 3100000, 0, -6.0f } };
    for (auto _ : state)
        benchmark::DoNotOptimize (trobe::runCleaningStage (in));
    reportRealtime (state);
}
// A take of `seconds` sung in a scale melody from `tonic` (MIDI) over a quiet floor, with two
// clicks a second.
std::vector<float> melodyTake (double seconds, float tonic, std::uint64_t seed)
{
    static constexpr int major[] = {0, 2, 4, 5, 7, 9, 11};
    trobe::testsig::VoiceOptions o;
    o.sampleRate = kFs;
    o.seed = seed;
    for (double offset = 0.0; offset < seconds; offset += 16.0)
        for (auto n : trobe::testsig::scaleMelody (tonic, major, 30, seed))
            if (n.startSec + offset + n.lengthSec < seconds)
            {
                n.startSec += offset;
                o.notes.push_back (n);
            }
    auto s = trobe::testsig::sungVoice (o);
    s.audio.resize ((size_t) (seconds * kFs), 0.0f);
    const auto floor = trobe::testsig::pinkNoise (kFs, seconds, -66.0f, seed + 1);
    for (size_t i = 0; i < s.audio.size(); ++i)
        s.audio[i] += floor[i];
    trobe::testsig::addClicks (s.audio, kFs, (int) (2.0 * seconds), -12.0f, seed + 2, 0.25);
    return std::move (s.audio);
}

// The crackle search on a 30-s and an 8-minute take: the long one should cost its duration's share.
// "peak_rss_mb" is the process's peak (run one length per process, --benchmark_filter=.../480);
// "take_mb" is the take itself, held twice over (the caller's and the search's working copy).
void crackleSearchPerSecond (benchmark::State& state)
{
    const double seconds = (double) state.range (0);
    const auto x = melodyTake (seconds, 57.0f, 21);
    double cpu = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::clock();
        benchmark::DoNotOptimize (trobe::clean::findCrackle (x, kFs));
        cpu += (double) (std::clock() - t0) / CLOCKS_PER_SEC;
    }
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / seconds / (double) state.iterations();
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = (double) usage.ru_maxrss / 1024.0;
    state.counters["take_mb"] = (double) (x.size() * sizeof (float)) / (1024.0 * 1024.0);
}

// What a take build and its analysis cost per second of a low (MIDI 45-57) and a high (64-76)
// voice: pitch, the voice/breath split, crackles, pops and breaths; and the split alone.
void takeAnalysisPerSecond (benchmark::State& state)
{
    const bool low = state.range (0) == 0;
    const bool splitOnly = state.range (1) != 0;
    constexpr double seconds = 60.0;
    const auto x = melodyTake (seconds, low ? 45.0f : 64.0f, 31);
    auto lane = trobe::tune::trackPitch (x, kFs, trobe::tune::kTakePitchSettings, {});
    lane.resize (x.size() / 480 + 2, 0.0f);
    double cpu = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::clock();
        if (splitOnly)
            benchmark::DoNotOptimize (trobe::clean::separateBreath (x, kFs, lane, {}, {}));
        else
        {
            auto f0 = trobe::tune::trackPitch (x, kFs, trobe::tune::kTakePitchSettings, {});
            f0.resize (x.size() / 480 + 2, 0.0f);
            const auto sep = trobe::clean::separateBreath (x, kFs, f0, {}, {});
            auto fixes = trobe::clean::findCrackle (x, kFs);
            const auto pops = trobe::clean::findClicks (x, kFs);
            const auto mask = trobe::clean::findBreaths (x, sep.breath, kFs, f0);
            benchmark::DoNotOptimize (fixes);
            benchmark::DoNotOptimize (pops);
            benchmark::DoNotOptimize (mask);
        }
        cpu += (double) (std::clock() - t0) / CLOCKS_PER_SEC;
    }
    state.SetLabel (std::string (low ? "low voice" : "high voice") + (splitOnly ? ", split only" : ""));
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / seconds / (double) state.iterations();
}
} // namespace

BENCHMARK (crackleSearchPerSecond)->Arg (30)->Arg (480)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (takeAnalysisPerSecond)
    ->Args ({0, 0})
    ->Args ({1, 0})
    ->Args ({0, 1})
    ->Args ({1, 1})
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime();
BENCHMARK (crackleDetection)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (crackleDetectionDense)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (takeAnalysis)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (renderCleaningStage)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
