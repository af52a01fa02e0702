// Diagnostics logging from the audio thread: must stay well under a microsecond and never
// block, whether the ring has room, is full, or the log is off.
#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include "foundation/diag_log.h"

namespace
{
struct BenchLog
{
    // Marker in a temporary folder; the "log file" is /dev/null, which the writer refuses, so
    // draining costs no disk and the ring can be emptied between timed runs.
    explicit BenchLog (bool on)
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kavro_bench", "");
        dir.createDirectory();
        auto marker = dir.getChildFile ("kavro_diag.on");
        if (on) marker.replaceWithText ("");
        log = std::make_unique<kavro::diag::Log> (marker, juce::File ("/dev/null"), false);
    }
    ~BenchLog()
    {
        log.reset();
        dir.deleteRecursively();
    }
    juce::File dir;
    std::unique_ptr<kavro::diag::Log> log;
};

void recordWithRoom (benchmark::State& state)
{
    BenchLog b (true);
    int n = 0;
    for (auto _ : state)
    {
        b.log->record (0x3f1b, "Lead / Tavine", "BYPASS", 1.0f, 0.0f);
        if (++n == 4000)
        {
            state.PauseTiming();
            b.log->writePending();
            n = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed (state.iterations());
}

void recordRingFull (benchmark::State& state)
{
    static BenchLog* shared = nullptr;
    if (state.thread_index() == 0)
    {
        shared = new BenchLog (true);
        for (int i = 0; i < 5000; ++i)
            shared->log->record (1, "fill", "FILL", 0.0f, 0.0f);
    }
    for (auto _ : state)
        shared->log->record (0x3f1b, "Lead / Tavine", "SON", -12.0f, 3.0f);
    state.SetItemsProcessed (state.iterations());
    if (state.thread_index() == 0)
    {
        state.counters["dropped"] = (double)shared->log->droppedCount();
        delete shared;
        shared = nullptr;
    }
}

void recordLogOff (benchmark::State& state)
{
    BenchLog b (false);
    for (auto _ : state)
        b.log->record (0x3f1b, "Lead / Tavine", "BYPASS", 1.0f, 0.0f);
    state.SetItemsProcessed (state.iterations());
}

void logMidiBlock (benchmark::State& state)
{
    BenchLog b (true);
    juce::MidiBuffer midi;
    for (int i = 0; i < state.range (0); ++i)
        midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8)90)
                                  : juce::MidiMessage::controllerEvent (1, 1, i & 127),
                       i);
    int n = 0;
    for (auto _ : state)
    {
        kavro::diag::logMidi (*b.log, "Lead / Tavine", 0x3f1b, midi);
        if (++n == 64)
        {
            state.PauseTiming();
            b.log->writePending();
            n = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
} // namespace

BENCHMARK (recordWithRoom);
BENCHMARK (recordRingFull)->Threads (1)->Threads (4);
BENCHMARK (recordLogOff);
BENCHMARK (logMidiBlock)->Arg (8)->Arg (32);
