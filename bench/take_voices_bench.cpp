// The generated layers of a three-minute sung take at 48 kHz: the generated choir with 16
// singers (every singer a PSOLA render of the whole take), the same choir in the talk-box
// timbre (synthesiser singers through the take's mouth) and the vox-bass track with and
// without its dropped voice. take_pct: render time as a percentage of the take's duration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "test_signals.h"
#include "vocal/engine/choir_render.h"
#include "vocal/engine/note_finding.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/vbass_track.h"

namespace
{
namespace ts = trobe::testsig;
constexpr double kRate = 48000.0;
constexpr double kSeconds = 180.0;

struct Take
{
    std::vector<float> audio, f0;
    std::vector<double> midi, correction;
    trobe::psola::Analysis analysis;
    std::vector<trobe::tune::Note> notes;
};

const Take& take()
{
    static const Take t = []
    {
        Take k;
        ts::VoiceOptions o;
        o.sampleRate = kRate;
        const auto phrase = ts::defaultPhrase();
        for (double base = 0.0; base + 5.2 <= kSeconds; base += 5.2)
            for (auto n : phrase)
            {
                n.startSec += base;
                o.notes.push_back (n);
            }
        o.tailSec = 0.1;
        k.audio = ts::sungVoice (o).audio;
        k.audio.resize ((size_t)(kSeconds * kRate), 0.0f);
        k.f0 = trobe::tune::trackPitch (k.audio, kRate, trobe::tune::kTakePitchSettings, {});
        k.f0.resize ((size_t)(kSeconds * 100.0) + 1, 0.0f);
        trobe::psola::analyse (k.analysis, k.audio, kRate, k.f0);
        for (const auto hz : k.f0)
            k.midi.push_back (hz > 0.0f ? 12.0 * std::log2 (hz / 440.0) + 69.0 : std::nan (""));
        k.notes = trobe::tune::findNotes (k.midi, 0.06, 0.6);
        const trobe::ScaleMask aMinor{9, 0xAB5, 0.0f};
        k.correction = trobe::tune::noteCorrections (k.midi, k.notes, aMinor, {});
        return k;
    }();
    return t;
}

void reportTakePercent (benchmark::State& state, double ms)
{
    state.counters["take_pct"] = ms / (double)state.iterations() / (kSeconds * 1000.0) * 100.0;
}

void BM_GeneratedChoir (benchmark::State& state)
{
    const auto& t = take();
    trobe::choir::ChoirRenderSettings s;
    s.singers = (int)state.range (0);
    s.talkBox = state.range (1) != 0;
    if (state.range (1) == 2) // every finishing stage of the synth voice at work
    {
        s.svBright = s.svDeEss = s.svGate = s.svWidth = s.svResonance = 0.5f;
        s.svHighCut = 12000.0f;
    }
    s.harmony = 5; // church choir: every section on its own chord tone
    const trobe::ScaleMask aMinor{9, 0xAB5, 0.0f};
    double ms = 0.0;
    for (auto _ : state)
    {
        trobe::choir::ChoirAudio out;
        const auto a = std::chrono::steady_clock::now();
        trobe::choir::render (out, t.analysis, t.audio, t.midi, t.correction, t.notes, aMinor, kRate, s, {}, {}, {});
        ms += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - a).count();
        benchmark::DoNotOptimize (out.left.data());
    }
    reportTakePercent (state, ms);
    state.SetItemsProcessed ((std::int64_t)state.iterations() * (std::int64_t)t.audio.size());
}

void BM_VoxBassTrack (benchmark::State& state)
{
    const auto& t = take();
    const bool dropped = state.range (0) != 0;
    double ms = 0.0;
    for (auto _ : state)
    {
        const auto a = std::chrono::steady_clock::now();
        auto track = trobe::vbass::renderTrack (t.audio, t.audio, t.midi, t.correction, t.analysis, kRate, dropped, 1);
        ms += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - a).count();
        benchmark::DoNotOptimize (track.get());
    }
    reportTakePercent (state, ms);
    state.SetItemsProcessed ((std::int64_t)state.iterations() * (std::int64_t)t.audio.size());
}
} // namespace

// Args: singers, timbre (0 voices, 1 talk box, 2 talk box with brightness match, cut filters,
// width, de-esser and gate).
BENCHMARK (BM_GeneratedChoir)
    ->Args ({16, 0})
    ->Args ({4, 0})
    ->Args ({16, 1})
    ->Args ({4, 1})
    ->Args ({16, 2})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_VoxBassTrack)->Arg (0)->Arg (1)->Iterations (2)->Unit (benchmark::kMillisecond);
