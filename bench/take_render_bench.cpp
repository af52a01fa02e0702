// Rendering a three-minute sung take at 48 kHz through the take tuner: the full render (goal:
// under 2 % of the take's duration, reported as take_pct) and the time from a note-correction
// change to the newly published lead, worker poll included. Take files go to a temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_signals.h"
#include "vocal/processor/voix_processor.h"

namespace
{
namespace ts = trobe::testsig;
constexpr double kRate = 48000.0;
constexpr double kSeconds = 180.0;

// Only whole repeats of the 5.2 s phrase are added. For 180 s that is 34, ending at 176.8 s, since
// a 35th would end at 182 s.
std::vector<float> sungTake (double seconds)
{
    ts::VoiceOptions o;
    o.sampleRate = kRate;
    const auto phrase = ts::defaultPhrase();
    for (double base = 0.0; base + 5.2 <= seconds; base += 5.2)
        for (auto n : phrase)
        {
            n.startSec += base;
            o.notes.push_back (n);
        }
    o.tailSec = 0.1;
    auto s = ts::sungVoice (o);
    // Pads with silence or cuts to the exact length, 8,640,000 samples for 180 s, so the
    // percentage rests on a known duration.
    s.audio.resize ((size_t)(seconds * kRate), 0.0f);
    return std::move (s.audio);
}

VoixProcessor& processorWithTake()
{
    // Built on the first call and then shared by both benchmarks, so the take is synthesised once.
    // It is never deleted.
    static VoixProcessor* p = []
    {
        const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("kavro_bench")
                             .getChildFile ("Kavro");
        dir.createDirectory();
        // Set before the processor is constructed, so that whatever reads the variable from then
        // on gets the temporary folder.
        setenv ("KAVRO_DATA_DIR", dir.getFullPathName().toRawUTF8(), 1);
        auto* proc = new VoixProcessor (true);
        proc->takeTuner()->prepare (kRate);
        proc->takeTuner()->buildTake (sungTake (kSeconds), 0);
        return proc;
    }();
    return *p;
}

void BM_TakeFullRender (benchmark::State& state)
{
    auto& t = *processorWithTake().takeTuner();
    double ms = 0.0;
    for (auto _ : state)
    {
        const auto a = std::chrono::steady_clock::now();
        t.renderTake();
        ms += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - a).count();
        benchmark::DoNotOptimize (t.publishedRender());
    }
    // Mean render time over the take's 180,000 ms: 5,400 ms over 3 iterations is 1,800 ms each, or
    // 1 %.
    state.counters["take_pct"] = ms / (double)state.iterations() / (kSeconds * 1000.0) * 100.0;
}

void BM_NoteEditToPublishedLead (benchmark::State& state)
{
    auto& p = processorWithTake();
    auto& t = *p.takeTuner();
    auto* correction = p.tree()->getParameter ("correction");
    int i = 0;
    for (auto _ : state)
    {
        // Read before the change. Read afterwards, it could already include the new render, and
        // the loop would wait for another.
        const int before = t.rendersDone.load();
        // Alternates 0.8 and 1.0, so successive iterations always change the value.
        correction->setValueNotifyingHost ((++i % 2) != 0 ? 0.8f : 1.0f);
        while (t.rendersDone.load() == before)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
} // namespace

BENCHMARK (BM_TakeFullRender)->Unit (benchmark::kMillisecond)->Iterations (3);
// This thread mostly sleeps while it waits, so its CPU time would miss the delay; wall time counts
// it.
BENCHMARK (BM_NoteEditToPublishedLead)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
