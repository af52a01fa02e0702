// Offline take engine on a long synthetic sung take at 48 kHz, one core. Each benchmark also
// reports take_pct: its time as a percentage of the take's duration.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "test_signals.h"
#include "vocal/engine/note_finding.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/psola.h"

namespace
{
namespace ts = trobe::testsig;
namespace tune = trobe::tune;
constexpr double kRate = 48000.0;

// Lays down whole phrases only, then pads with silence to the exact length: 180 s holds 34 copies
// ending at 176.8 s, 480 s holds 92 ending at 478.4 s.
std::vector<float> sungTake (double seconds)
{
    ts::VoiceOptions o;
    o.sampleRate = kRate;
    const auto phrase = ts::defaultPhrase();
    const double period = 5.2;
    for (double base = 0.0; base + period <= seconds; base += period)
        for (auto n : phrase)
        {
            n.startSec += base;
            o.notes.push_back (n);
        }
    o.tailSec = 0.1;
    auto s = ts::sungVoice (o);
    s.audio.resize ((size_t)(seconds * kRate), 0.0f);
    return std::move (s.audio);
}

// x is at the sample rate, while f0, midi and correction run on a coarser grid of one frame per
// 480 samples (10 ms).
struct Take
{
    std::vector<float> x, f0;
    std::vector<double> midi, correction;
    trobe::psola::Analysis an;
};

const Take& threeMinutes()
{
    // Built once, on the first call, and shared read-only afterwards. Callers fetch it before
    // their timing loop, so the build is not measured.
    static const Take t = []
    {
        Take k;
        k.x = sungTake (180.0);
        k.f0 = tune::trackPitch (k.x, kRate, tune::kTakePitchSettings, {});
        // Gives the lane a fixed length whatever the tracker returned: 8,640,000 / 480 + 2 =
        // 18,002 frames, with added frames set to 0, which counts as unpitched below.
        k.f0.resize (k.x.size() / 480 + 2, 0.0f);
        // Must come before the conversion and the analysis, since both read the bridged lane.
        tune::bridgePitchGlitches (k.f0);
        // 440 Hz becomes 69 and 220 Hz becomes 57. Frames at 0 become NaN, because their logarithm
        // would be minus infinity.
        for (float f : k.f0)
            k.midi.push_back (f > 0 ? 12 * std::log2 (f / 440.0) + 69 : std::nan (""));
        auto notes = tune::findNotes (k.midi, 0.06, 0.6);
        k.correction = tune::noteCorrections (k.midi, notes, {0, 4095, 0.0f}, {});
        trobe::psola::analyse (k.an, k.x, kRate, k.f0);
        return k;
    }();
    return t;
}

void reportShare (benchmark::State& state, double takeSeconds, size_t samples)
{
    state.SetItemsProcessed ((int64_t)state.iterations() * (int64_t)samples);
    // The library multiplies the value by the iterations, divides by the measured time and inverts
    // the result. For 180 s and two passes taking 7.2 s: 1.8 * 2 / 7.2 = 0.5, inverted to 2, so
    // each 3.6 s pass is 2 % of the take.
    state.counters["take_pct"] = benchmark::Counter (
        takeSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TakePitchTrack (benchmark::State& state)
{
    const auto& t = threeMinutes();
    for (auto _ : state)
        benchmark::DoNotOptimize (tune::trackPitch (t.x, kRate, tune::kTakePitchSettings, {}));
    reportShare (state, 180.0, t.x.size());
}

void BM_TakeNoteFinding (benchmark::State& state)
{
    const auto& t = threeMinutes();
    for (auto _ : state)
    {
        // Bridging edits its argument in place and the shared take is const, hence a copy per
        // pass. The note search reads the prepared midi, not this copy.
        auto f0 = t.f0;
        tune::bridgePitchGlitches (f0);
        auto notes = tune::findNotes (t.midi, 0.06, 0.6);
        auto corr = tune::noteCorrections (t.midi, notes, {0, 2741, 0.0f}, {});
        benchmark::DoNotOptimize (tune::retune (t.midi, {0, 2741, 0.0f}, 0.6, 15, 0.25, 0.5, 40));
        benchmark::DoNotOptimize (corr);
    }
    reportShare (state, 180.0, t.x.size());
}

void BM_TakePsolaAnalyse (benchmark::State& state)
{
    const auto& t = threeMinutes();
    // Declared outside the loop, so later passes analyse into an object that has already been
    // filled once.
    trobe::psola::Analysis an;
    for (auto _ : state)
    {
        trobe::psola::analyse (an, t.x, kRate, t.f0);
        benchmark::DoNotOptimize (an.segments.data());
    }
    reportShare (state, 180.0, t.x.size());
}

void BM_TakePsolaRender (benchmark::State& state)
{
    // Every note moved to the nearest semitone: most segments are re-rendered.
    const auto& t = threeMinutes();
    for (auto _ : state)
        benchmark::DoNotOptimize (trobe::psola::render (t.an, t.x, t.correction, 0.02, 0.0, 1.0f));
    reportShare (state, 180.0, t.x.size());
}

// Resident memory in MB from /proc/self/status ("VmRSS" now, "VmHWM" peak).
double statusMb (const char* key)
{
    std::ifstream in ("/proc/self/status");
    std::string line;
    // Matches the key only at the start of a line. The extra 1 skips the character after the key,
    // atof stops at the unit, and kB become MB: 204800 gives 200. With no matching line or no such
    // file the result is 0.
    while (std::getline (in, line))
        if (line.rfind (key, 0) == 0) return std::atof (line.c_str() + std::strlen (key) + 1) / 1024.0;
    return 0.0;
}

// Peak resident memory of pitch tracking, PSOLA analysis and one render over an 8-minute take.
// The peak is reset once the take exists (Linux clear_refs), so the voice generator's own
// memory does not count; base_MB is what the process held then, the take included.
void BM_EightMinutePeakMemory (benchmark::State& state)
{
    const auto x = sungTake (480.0);
    double base = 0.0, peak = 0.0;
    for (auto _ : state)
    {
        // The temporary stream closes at the end of this statement, so the reset has reached the
        // kernel before the base is read. That base also includes the shared three-minute take if
        // an earlier benchmark built it.
        std::ofstream ("/proc/self/clear_refs") << "5";
        base = statusMb ("VmRSS:");
        auto f0 = tune::trackPitch (x, kRate, tune::kTakePitchSettings, {});
        f0.resize (x.size() / 480 + 2, 0.0f);
        trobe::psola::Analysis an;
        trobe::psola::analyse (an, x, kRate, f0);
        // Uses a constant correction of 1.0 in every frame, so no note search is needed and its
        // memory stays out of the peak.
        const auto y = trobe::psola::render (an, x, std::vector<double> (f0.size(), 1.0), 0.02, 0.0, 1.0f);
        benchmark::DoNotOptimize (y.data());
        peak = statusMb ("VmHWM:");
    }
    state.counters["base_MB"] = base;
    state.counters["peak_MB"] = peak;
}
} // namespace

BENCHMARK (BM_TakePitchTrack)->Unit (benchmark::kMillisecond)->Iterations (2);
// Has no fixed iteration count, unlike its neighbours, so the library picks how often to repeat
// it.
BENCHMARK (BM_TakeNoteFinding)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TakePsolaAnalyse)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_TakePsolaRender)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_EightMinutePeakMemory)->Unit (benchmark::kMillisecond)->Iterations (1);
