#include "hand_play_head.h"
#include "platform/worker_thread.h"
#include "scoped_env.h"
#include "test_isolation.h"
#include "test_signals.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/render/tavine_self_check.h"
#include "foundation/buffer_releaser.h"
#include "vocal/take/edit_state_text.h"
#include "vocal/take/take_edits.h"
#include "vocal/take/take_files.h"
#include "vocal/take/take_texts.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>

// Loading a saved take (file read, analysis with the crackle search, first render) of 3 and 8
// minutes at 48 kHz, and closing the instance while such a load runs. "s_per_take_s" is the
// load's seconds per second of take: an 8-minute take should cost no more per second than a
// 3-minute one. "close_ms" is how long the closing thread waits; "peak_mb" the process's peak
// resident size so far.
namespace
{
constexpr double kFs = 48000.0;
const juce::String kId = "00112233445566778899aabbccddeeff";

struct DataFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("take_load_bench", "");
    trobe::test::ScopedEnv env { "KAVRO_DATA_DIR", root.getChildFile ("Kavro").getFullPathName().toStdString() };
    // Live instances claim link slots: in this process's own blocks, not the machine's.
    trobe::test::ScopedEnv shm { "KAVRO_SHM_PREFIX", trobe::test::privateShmPrefix() };
    ~DataFolder()
    {
        trobe::test::unlinkLinkBlocks();
        root.deleteRecursively();
    }
};

DataFolder& dataFolder()
{
    static DataFolder d;
    return d;
}

// The default phrase over and over (about 5 s each), `seconds` long.
std::vector<float> repeatedPhrase (double seconds)
{
    trobe::testsig::VoiceOptions o;
    o.sampleRate = kFs;
    for (double offset = 0.0; offset + 5.0 < seconds; offset += 5.2)
        for (auto n : trobe::testsig::defaultPhrase())
        {
            n.startSec += offset;
            o.notes.push_back (n);
        }
    auto audio = trobe::testsig::sungVoice (o).audio;
    audio.resize ((size_t) (seconds * kFs), 0.0f);
    return audio;
}

// The repeated phrase with a quiet room floor, written as the take file of kId; the fix file is
// removed so that the crackle search runs.
void writeTake (int minutes)
{
    dataFolder();
    static int written = 0;
    if (written != minutes)
    {
        const double seconds = 60.0 * minutes;
        auto audio = repeatedPhrase (seconds);
        const auto floor = trobe::testsig::pinkNoise (kFs, seconds, -66.0f, 5);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] += floor[i];
        trobe::TakeRecord t;
        t.sampleRate = kFs;
        t.start = 0;
        t.samples = std::move (audio);
        t.f0.assign ((size_t) (seconds * 100.0) + 2, 0.0f);
        trobe::takefile::writeTake (trobe::takefile::takePath (kId), t);
        written = minutes;
    }
    trobe::takefile::fixPath (kId).deleteFile();
}

double peakMb()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return (double) u.ru_maxrss / 1024.0;
}

// The tuner opens the take of kId as a saved session names it.
void restoreSavedTake (trobe::TakeTuner& tuner)
{
    juce::ValueTree s ("KavroOrvan");
    s.setProperty ("take_id", kId, nullptr);
    tuner.restoreState (s);
}

// Every layer the render makes on: choir, high and low layers with formant shifts (their unvoiced
// formant pass), vox bass and the effect plan.
void layersOn (VoixProcessor& proc)
{
    const auto set = [&] (const char* id, float plain)
    {
        if (auto* p = proc.tree()->getParameter (id)) p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    for (const auto* id : {"choir_on", "high_on", "low_on", "vb_on", "fx_on"})
        set (id, 1.0f);
    set ("high_form", 6.0f);
    set ("low_form", -4.0f);
}

void BM_LoadTake (benchmark::State& state)
{
    const int minutes = (int) state.range (0);
    double seconds = 0.0;
    for (auto _ : state)
    {
        writeTake (minutes);
        VoixProcessor proc (true);
        auto& tuner = *proc.takeTuner();
        tuner.prepare (kFs);
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (tuner.loadTakeFile (kId));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime (took.count());
        seconds += took.count();
    }
    state.counters["s_per_take_s"] = seconds / (double) state.iterations() / (60.0 * minutes);
    state.counters["peak_mb"] = peakMb();
}
BENCHMARK (BM_LoadTake)->Arg (3)->Arg (8)->Unit (benchmark::kSecond)->UseManualTime()->Iterations (1);

// The file read alone (header, values checked, samples and pitch track).
void BM_ReadTakeFile (benchmark::State& state)
{
    const int minutes = (int) state.range (0);
    writeTake (minutes);
    for (auto _ : state)
    {
        trobe::TakeRecord t;
        benchmark::DoNotOptimize (trobe::takefile::readTake (trobe::takefile::takePath (kId), t));
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * (std::int64_t) (60.0 * minutes * kFs));
}
BENCHMARK (BM_ReadTakeFile)->Arg (3)->Arg (8)->Unit (benchmark::kMillisecond);

// The largest edit state a project may hold (every list at its cap, zones and adjustments
// over a 30-second take): restored and rendered once ("settle_s"), then saved ("save_ms").
void BM_SettleLargestState (benchmark::State& state)
{
    namespace es = trobe::editstate;
    const int n = es::kMaxItems;
    juce::MemoryOutputStream zones, mods, pitch, drawn, fx;
    for (int i = 0; i < n; ++i)
    {
        const auto sep = i > 0 ? ";" : "";
        const std::int64_t a = 96000 + (std::int64_t) i * 5, b = a + 480 + i % 1000;
        zones << sep << (juce::int64) a << "-" << (juce::int64) b;
        mods << sep << (i % 5) << ":" << (juce::int64) a << "-" << (juce::int64) b << ":" << (i % 2 == 0 ? "-12.000" : "0.500");
        pitch << sep << i % 3000 << ":64.00";
        drawn << sep << i << ":62.50";
        fx << sep << i % 3000 << ":0.500,20.0,1.200,10.0,-3.00";
    }
    juce::ValueTree edits ("KavroOrvan");
    edits.setProperty ("zones", zones.toString(), nullptr);
    edits.setProperty ("keeps", zones.toString(), nullptr);
    edits.setProperty ("mod_adj", mods.toString(), nullptr);
    edits.setProperty ("note_edits", pitch.toString(), nullptr);
    edits.setProperty ("drawn", drawn.toString(), nullptr);
    edits.setProperty ("note_fx", fx.toString(), nullptr);
    edits.setProperty ("edits_base", 0, nullptr);
    dataFolder();
    double saveMs = 0.0;
    for (auto _ : state)
    {
        VoixProcessor proc (true);
        auto& tuner = *proc.takeTuner();
        tuner.prepare (kFs);
        auto voice = trobe::testsig::sungPhrase (kFs).audio;
        std::vector<float> take;
        while (take.size() < (size_t) (30 * kFs))
            take.insert (take.end(), voice.begin(), voice.end());
        tuner.buildTake (take, 96000);
        const auto t0 = std::chrono::steady_clock::now();
        tuner.restoreState (edits);
        tuner.renderTake();
        const auto t1 = std::chrono::steady_clock::now();
        juce::ValueTree saved ("KavroOrvan");
        tuner.storeExtras (saved);
        const std::chrono::duration<double> settle = t1 - t0, save = std::chrono::steady_clock::now() - t1;
        state.SetIterationTime (settle.count());
        saveMs = 1000.0 * save.count();
    }
    state.counters["save_ms"] = saveMs;
}
BENCHMARK (BM_SettleLargestState)->Unit (benchmark::kSecond)->UseManualTime()->Iterations (1);

// A punch-in over a state of `Arg` zones, keeps and adjustments (a zone every 0.1 s), replacing
// one span in four: how long the edit lock is held while the replaced edits go.
void BM_PunchDropsEdits (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto hop = (std::int64_t) (0.1 * kFs);
    for (auto _ : state)
    {
        state.PauseTiming();
        trobe::TakeEdits edits { kFs };
        trobe::TakeEdits::Lists l;
        std::vector<trobe::TakeEdits::Span> replaced;
        for (int i = 0; i < n; ++i)
        {
            const auto a = (std::int64_t) i * hop, b = a + hop / 2;
            l.zones.push_back ({ a, b });
            l.keeps.push_back ({ a, b });
            l.mods.push_back ({ 3 + i % 2, a, b, 0.5f });
            l.mods.push_back ({ 0, a, b + hop / 4, -6.0f });
            if (i % 4 == 0)
                replaced.push_back ({ a + hop / 8, a + hop / 4 });
        }
        l.editsBase = 0;
        edits.restore (l);
        state.ResumeTiming();
        edits.dropEditsIn (replaced);
        benchmark::DoNotOptimize (edits.snapshot().mods.size());
    }
    state.SetItemsProcessed ((std::int64_t) state.iterations() * n);
}
BENCHMARK (BM_PunchDropsEdits)->Arg (2048)->Arg (16384)->Arg (1 << 18)->Unit (benchmark::kMillisecond);

// Waits the benchmark's argument in ms (-1: until the render is out, ten minutes at most), then
// closes the instance; the seconds the close took, also the iteration's time.
double waitThenClose (benchmark::State& state, std::unique_ptr<VoixProcessor> proc)
{
    const auto& tuner = *proc->takeTuner();
    if (state.range (0) >= 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (state.range (0)));
    else
        for (int i = 0; i < 30000 && (! tuner.renderReady.load() || tuner.status.load() != 4); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const auto t0 = std::chrono::steady_clock::now();
    proc.reset();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime (took.count());
    return took.count();
}

// Arg: milliseconds into the worker's load of an 8-minute take before the instance closes; -1:
// once the take is loaded and its render is out (the take and render buffers are all held then).
void BM_CloseDuringLoad (benchmark::State& state)
{
    double worst = 0.0;
    for (auto _ : state)
    {
        writeTake (8);
        auto proc = std::make_unique<VoixProcessor> (true);
        auto& tuner = *proc->takeTuner();
        tuner.prepare (kFs);
        restoreSavedTake (tuner);
        worst = std::max (worst, waitThenClose (state, std::move (proc)));
    }
    state.counters["close_ms"] = 1000.0 * worst;
}
BENCHMARK (BM_CloseDuringLoad)
    ->Arg (0)
    ->Arg (1000)
    ->Arg (3000)
    ->Arg (8000)
    ->Arg (20000)
    ->Arg (33000)
    ->Arg (38000)
    ->Arg (45000)
    ->Arg (-1)
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (1);

// Arg: milliseconds into the worker's build of an 8-minute capture (pitch tracking, breath
// separation, the take and fix files, the analysis and the first render) before the instance
// closes; -1: once its render is out. "close_ms" is how long the closing thread waits.
void BM_CloseDuringBuild (benchmark::State& state)
{
    dataFolder();
    static const auto voice = repeatedPhrase (480.0);
    double worst = 0.0;
    for (auto _ : state)
    {
        auto proc = std::make_unique<VoixProcessor> (true);
        auto& tuner = *proc->takeTuner();
        tuner.prepare (kFs);
        tuner.requestBuild (voice, 0);
        worst = std::max (worst, waitThenClose (state, std::move (proc)));
    }
    state.counters["close_ms"] = 1000.0 * worst;
}
BENCHMARK (BM_CloseDuringBuild)
    ->Arg (0)
    ->Arg (2000)
    ->Arg (8000)
    ->Arg (15000)
    ->Arg (25000)
    ->Arg (35000)
    ->Arg (42000)
    ->Arg (50000)
    ->Arg (-1)
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (1);

// Arg: milliseconds into the first render of an 8-minute saved take (its analysis done, every
// layer on) before the instance closes. "close_ms" is how long the closing thread waits,
// "rendering" whether the render still ran when the close began (1) or was out (0).
void BM_CloseDuringRender (benchmark::State& state)
{
    double worst = 0.0, rendering = 0.0;
    for (auto _ : state)
    {
        writeTake (8);
        auto proc = std::make_unique<VoixProcessor> (true);
        layersOn (*proc);
        auto& tuner = *proc->takeTuner();
        tuner.prepare (kFs);
        restoreSavedTake (tuner);
        for (int i = 0; i < 120000 && tuner.status.load() != 3; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::this_thread::sleep_for (std::chrono::milliseconds (state.range (0)));
        rendering = tuner.status.load() == 3 ? 1.0 : 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        proc.reset();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime (took.count());
        worst = std::max (worst, took.count());
    }
    state.counters["close_ms"] = 1000.0 * worst;
    state.counters["rendering"] = rendering;
}
BENCHMARK (BM_CloseDuringRender)
    ->Arg (0)
    ->Arg (300)
    ->Arg (1000)
    ->Arg (2500)
    ->Arg (5000)
    ->Arg (8000)
    ->Arg (12000)
    ->Arg (18000)
    ->Arg (25000)
    ->Arg (35000)
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations (1);

// processBlock as a host's audio thread calls it, one 512-sample block every 10.7 ms with the
// transport playing, while the worker loads an `Arg`-minute saved take and makes its first
// render with every layer on, then publishes it. The audio thread only tries the publish lock
// and never frees what it let go, so no call waits on the worker: "worst_ms" is the longest
// call from the load's start to 2 s after the publication, "near_publish_ms" the longest within
// 250 ms of it, "blocks" the calls timed.
void BM_BlockAcrossPublication (benchmark::State& state)
{
    constexpr int n = 512;
    const auto period = std::chrono::duration<double> (n / kFs);
    double worst = 0.0, nearPublish = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        writeTake ((int)state.range (0));
        VoixProcessor proc (true);
        layersOn (proc);
        trobe::test::HandPlayHead head;
        proc.setPlayHead (&head);
        proc.prepareToPlay (kFs, n);
        auto& tuner = *proc.takeTuner();
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        const auto t0 = std::chrono::steady_clock::now();
        restoreSavedTake (tuner);
        std::vector<std::pair<double, double>> calls; // (seconds since t0 at the call's start, ms it took)
        calls.reserve (1 << 17);
        double published = -1.0;
        auto next = t0;
        for (std::int64_t b = 0; calls.size() < calls.capacity(); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.2f * std::sin (0.031f * (float)(b * n + i)));
            const auto a = std::chrono::steady_clock::now();
            proc.processBlock (buffer, midi);
            const auto z = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (buffer.getSample (0, 0));
            head.sample += n;
            const double at = std::chrono::duration<double> (a - t0).count();
            calls.emplace_back (at, 1e3 * std::chrono::duration<double> (z - a).count());
            if (published < 0.0 && tuner.renderReady.load() && tuner.status.load() == 4) published = at;
            if (published >= 0.0 && at > published + 2.0) break;
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        for (const auto& [at, ms] : calls)
        {
            worst = std::max (worst, ms);
            if (published >= 0.0 && std::abs (at - published) <= 0.25) nearPublish = std::max (nearPublish, ms);
        }
        blocks = (std::int64_t)calls.size();
        if (published < 0.0) state.SkipWithError ("the render was not published in time");
        proc.setPlayHead (nullptr);
    }
    state.counters["worst_ms"] = worst;
    state.counters["near_publish_ms"] = nearPublish;
    state.counters["blocks"] = (double)blocks;
}
BENCHMARK (BM_BlockAcrossPublication)->Arg (3)->Arg (8)->Unit (benchmark::kSecond)->UseManualTime()->Iterations (1);

// Closing an instance at every stage of an 8-minute saved take's life, every layer on: the file
// read ("load"), the analysis with the crackle search, the first render, its publication (the
// choir and scene passes that follow it), the automatic second render, and idle. Arg: the stage;
// the instance is closed at several delays into it, each a fresh instance. "close_ms" is the
// longest close of the stage, "closes" how many were made in it (a close that found the tuner
// already past the stage counts for no stage), and every close is printed with where it fell.
enum class LifeStage
{
    load,
    analysis,
    firstRender,
    publication,
    secondRender,
    idle,
    past
};

const char* stageName (LifeStage s)
{
    static const char* const names[] = {"load", "analysis", "first render", "publication", "second render", "idle", "past"};
    return names[(int) s];
}

// Where the tuner stands now (an instance that loads a saved take and renders it twice).
LifeStage stageNow (const trobe::TakeTuner& tuner)
{
    const auto done = tuner.rendersDone.load();
    const auto code = tuner.status.load();
    if (done == 0)
    {
        if (code == 3) return LifeStage::firstRender;
        const auto text = tuner.statusMessageText (false);
        if (text == trobe::taketext::analysingTake || (code == 4 && tuner.view() != nullptr)) return LifeStage::analysis;
        return LifeStage::load;
    }
    if (done == 1) return code == 3 ? LifeStage::secondRender : LifeStage::publication;
    return tuner.renderIdle() ? LifeStage::idle : LifeStage::secondRender;
}

// Delays (ms) into each stage at which an instance closes.
const std::vector<int>& stageDelays (LifeStage s)
{
    static const std::vector<int> delays[] = {
        {0, 200, 500},          // load
        {0, 3000, 9000},        // analysis
        {0, 3000, 10000},       // first render
        {0, 100, 600, 1500},    // publication
        {0, 300, 1500, 4000},   // second render
        {0, 1000},              // idle
    };
    return delays[(int) s];
}

double threadCpuMs();

// A live instance, as a host makes one: its self-check runs (started 100 ms after it, every
// instance anew), its layer bounce and capture buffer exist, and the loaded take is copied into
// the capture buffer after its first render.
std::unique_ptr<VoixProcessor> liveInstance()
{
    static trobe::test::ScopedEnv soon ("KAVRO_SELFCHECK_MS", "100");
    static trobe::test::ScopedEnv on ("KAVRO_NO_SELFCHECK", nullptr);
    TavineSelfCheck::started = false;
    auto proc = std::make_unique<VoixProcessor> (false);
    proc->setRateAndBufferSizeDetails (kFs, 512);
    proc->prepareToPlay (kFs, 512);
    return proc;
}

// The message thread's work for a while: the self-check's instances and timers.
void serveMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The longest stretch of a thread's own CPU time between two of its abort checks, on any
// thread with an abort slot (the take worker, the self-check, the layer bounce), with where it
// starts and ends: a close waits for such a thread's next check.
struct LongestStretch
{
    static inline std::mutex lock;
    static inline double cpuMs = 0.0;
    static inline std::string between;
    static inline thread_local double lastCpu = -1.0;
    static inline thread_local std::source_location lastAt;

    static void check (const std::source_location& at)
    {
        const double now = threadCpuMs();
        if (lastCpu >= 0.0 && now - lastCpu > cpuMs)
        {
            const std::lock_guard<std::mutex> g (lock);
            if (now - lastCpu > cpuMs)
            {
                cpuMs = now - lastCpu;
                between = place (lastAt) + " -> " + place (at);
            }
        }
        lastCpu = threadCpuMs(); // the lock and the text are not the pass's work
        lastAt = at;
    }

    static std::string place (const std::source_location& at)
    {
        return std::string (juce::File (at.file_name()).getFileName().toRawUTF8()) + ":" + std::to_string (at.line());
    }

    static void reset()
    {
        const std::lock_guard<std::mutex> g (lock);
        cpuMs = 0.0;
        between.clear();
    }
};

// The close of a live instance at every stage: "close_ms" is the longest close's wall time,
// "own_cpu_ms" the most CPU the closing thread spent in one, "waited_cpu_ms" the most CPU the
// threads a close waited for spent between its stop signal and their end (or the end of its
// wait), "outlived" the closes that left a thread running (none without a stalled drive).
// "stretch_ms" is the longest CPU stretch between two abort checks of one thread from the
// instance's start to its close, over the stage's closes (printed with where it fell).
void BM_CloseAtEveryStage (benchmark::State& state)
{
    const auto stage = (LifeStage) state.range (0);
    writeTake (8);
    // The crackle search runs at the analysis stage only; later stages load its fix file.
    const bool searchCrackles = stage <= LifeStage::analysis;
    double worst = 0.0, worstOwn = 0.0, worstWaited = 0.0, worstStretch = 0.0;
    std::string worstBetween;
    int closes = 0;
    const int outlivedBefore = trobe::platform::WorkerThread::detachedCloses();
    trobe::tune::watchAbortChecks (&LongestStretch::check);
    for (auto _ : state)
    {
        for (const int delay : stageDelays (stage))
        {
            if (searchCrackles) trobe::takefile::fixPath (kId).deleteFile();
            LongestStretch::reset();
            auto proc = liveInstance();
            layersOn (*proc);
            auto& tuner = *proc->takeTuner();
            restoreSavedTake (tuner);
            // Ten minutes at most to reach the stage.
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes (10);
            while (stageNow (tuner) < stage && std::chrono::steady_clock::now() < until)
                serveMessages (1);
            const auto delayEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (delay);
            while (std::chrono::steady_clock::now() < delayEnd)
                serveMessages (1);
            const auto at = stageNow (tuner);
            const bool checking = TavineSelfCheck::state.load() == 1;
            const double waited0 = trobe::platform::WorkerThread::closeWaitCpuMs();
            const double own0 = threadCpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            proc.reset();
            const double ms = 1e3 * std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            const double own = threadCpuMs() - own0;
            const double waited = trobe::platform::WorkerThread::closeWaitCpuMs() - waited0;
            double stretch = 0.0;
            std::string between;
            {
                const std::lock_guard<std::mutex> g (LongestStretch::lock);
                stretch = LongestStretch::cpuMs;
                between = LongestStretch::between;
            }
            std::printf ("  %-13s +%5d ms: closed in %-13s %7.1f ms wall %6.1f ms own cpu %6.1f ms waited cpu %6.1f ms "
                         "stretch%s\n",
                         stageName (stage), delay, stageName (at), ms, own, waited, stretch,
                         checking ? " (self-check running)" : "");
            if (at == stage)
            {
                worst = std::max (worst, ms);
                worstOwn = std::max (worstOwn, own);
                worstWaited = std::max (worstWaited, waited);
                if (stretch > worstStretch)
                {
                    worstStretch = stretch;
                    worstBetween = between;
                }
                ++closes;
            }
            // Whatever a close handed over (the buffer releaser, the message thread) is done
            // before the next instance, so that it does not weigh on that one's close.
            trobe::BufferReleaser::shared().drain();
            serveMessages (50);
        }
        state.SetIterationTime (worst / 1e3);
    }
    trobe::tune::watchAbortChecks (nullptr);
    std::printf ("  %-13s longest stretch %.1f ms: %s\n", stageName (stage), worstStretch, worstBetween.c_str());
    state.SetLabel (stageName (stage));
    state.counters["close_ms"] = worst;
    state.counters["own_cpu_ms"] = worstOwn;
    state.counters["waited_cpu_ms"] = worstWaited;
    state.counters["stretch_ms"] = worstStretch;
    state.counters["closes"] = closes;
    state.counters["outlived"] = trobe::platform::WorkerThread::detachedCloses() - outlivedBefore;
}
BENCHMARK (BM_CloseAtEveryStage)->DenseRange (0, 5)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);

// The audio thread's heaviest blocks: processBlock as a host calls it (512 samples every 10.7 ms,
// transport playing over the take) while an 8-minute saved take with every layer on loads, is
// analysed, rendered, published and rendered again, `Arg` seconds of play from the load's start
// (and at least until the second render is out). Each call is
// timed in the audio thread's own CPU time, with its page faults and context switches; the ten
// costliest are printed with the tuner's stage, whether the block picked up a new render and
// whether a crossfade from the last one ran. "worst_cpu_ms" is the costliest,
// "worst_of_block" that against the block's length.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * (double) t.tv_sec + 1e-6 * (double) t.tv_nsec;
}

void BM_HeaviestBlocks (benchmark::State& state)
{
    constexpr int n = 512;
    const auto period = std::chrono::duration<double> (n / kFs);
    struct Block
    {
        double at = 0.0, cpuMs = 0.0, wallMs = 0.0;
        long minorFaults = 0, majorFaults = 0, switches = 0;
        LifeStage stage = LifeStage::load;
        bool pickedUp = false, fading = false;
    };
    std::vector<Block> heaviest;
    double worst = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        writeTake (8);
        VoixProcessor proc (true);
        layersOn (proc);
        trobe::test::HandPlayHead head;
        proc.setPlayHead (&head);
        proc.prepareToPlay (kFs, n);
        auto& tuner = *proc.takeTuner();
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        const auto t0 = std::chrono::steady_clock::now();
        restoreSavedTake (tuner);
        std::vector<Block> all;
        all.reserve (1 << 17);
        double idleSince = -1.0;
        auto next = t0;
        for (std::int64_t b = 0; all.size() < all.capacity(); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.2f * std::sin (0.031f * (float) (b * n + i)));
            const int held = tuner.heldIds[0].load();
            rusage u0 {}, u1 {};
            getrusage (RUSAGE_THREAD, &u0);
            const double c0 = threadCpuMs();
            const auto a = std::chrono::steady_clock::now();
            proc.processBlock (buffer, midi);
            const auto z = std::chrono::steady_clock::now();
            const double c1 = threadCpuMs();
            getrusage (RUSAGE_THREAD, &u1);
            benchmark::DoNotOptimize (buffer.getSample (0, 0));
            head.sample += n;
            Block k;
            k.at = std::chrono::duration<double> (a - t0).count();
            k.cpuMs = c1 - c0;
            k.wallMs = 1e3 * std::chrono::duration<double> (z - a).count();
            k.minorFaults = u1.ru_minflt - u0.ru_minflt;
            k.majorFaults = u1.ru_majflt - u0.ru_majflt;
            k.switches = (u1.ru_nvcsw - u0.ru_nvcsw) + (u1.ru_nivcsw - u0.ru_nivcsw);
            k.stage = stageNow (tuner);
            k.pickedUp = tuner.heldIds[0].load() != held;
            k.fading = tuner.heldIds[1].load() >= 0;
            all.push_back (k);
            if (idleSince < 0.0 && k.stage == LifeStage::idle) idleSince = k.at;
            if (idleSince >= 0.0 && k.at > (double) state.range (0)) break;
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        if (idleSince < 0.0) state.SkipWithError ("the second render did not end in time");
        std::sort (all.begin(), all.end(), [] (const Block& x, const Block& y) { return x.cpuMs > y.cpuMs; });
        heaviest.assign (all.begin(), all.begin() + (std::ptrdiff_t) std::min<size_t> (10, all.size()));
        worst = heaviest.empty() ? 0.0 : heaviest.front().cpuMs;
        blocks = (std::int64_t) all.size();
        proc.setPlayHead (nullptr);
    }
    std::printf ("  %8s %8s %8s %6s %6s %5s  %-13s %s\n", "at_s", "cpu_ms", "wall_ms", "minflt", "majflt", "csw",
                 "stage", "pickup/fade");
    for (const auto& k : heaviest)
        std::printf ("  %8.2f %8.2f %8.2f %6ld %6ld %5ld  %-13s %s%s\n", k.at, k.cpuMs, k.wallMs, k.minorFaults,
                     k.majorFaults, k.switches, stageName (k.stage), k.pickedUp ? "pickup " : "",
                     k.fading ? "fade" : "");
    state.counters["worst_cpu_ms"] = worst;
    state.counters["worst_of_block"] = worst / (1e3 * n / kFs);
    state.counters["blocks"] = (double) blocks;
}
BENCHMARK (BM_HeaviestBlocks)->Arg (300)->Unit (benchmark::kSecond)->UseManualTime()->Iterations (1);

// The longest stretches of work between two abort checks of the take worker: a close waits for
// the next check, so these are what a close costs at each point of the build. One build of an
// 8-minute capture (pitch tracking, breath separation, files, analysis with the crackle search,
// first render), each pair of neighbouring checks timed in the worker's own CPU time (waits and
// other threads do not count; "wall" counts them). Arg 1: with every layer on (the choir, the
// formant-shifted harmony layers, vox bass, effects). "worst_ms" is the longest; the longest per
// pair of checks (where the stretch starts and ends) is printed, longest first. Arg 2: the load of
// an 8-minute saved take with every layer on instead of a build; Arg 3: the same in a live
// instance, which copies the loaded take into its capture buffer. Each runs on through the render
// that follows the first one until the worker rests. Checks reached
// through a cancel callback show where the callback was made.
struct CheckGaps
{
    struct Gap
    {
        double cpuMs = 0.0, wallMs = 0.0;
        int count = 0;
    };
    std::map<std::string, Gap> byPair;
    std::string last;
    double lastCpu = -1.0, lastWall = 0.0;

    static double cpuMsNow()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return 1e3 * (double) t.tv_sec + 1e-6 * (double) t.tv_nsec;
    }

    std::thread::id worker; // the first thread to check: the take worker; others are left out

    void check (const std::source_location& at)
    {
        if (worker == std::thread::id()) worker = std::this_thread::get_id();
        if (std::this_thread::get_id() != worker) return;
        const auto here = std::string (juce::File (at.file_name()).getFileName().toRawUTF8()) + ":"
                          + std::to_string (at.line());
        const double cpu = cpuMsNow();
        const double wall = 1e3 * std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
        if (lastCpu >= 0.0)
        {
            auto& g = byPair[last + " -> " + here];
            g.cpuMs = std::max (g.cpuMs, cpu - lastCpu);
            g.wallMs = std::max (g.wallMs, wall - lastWall);
            ++g.count;
        }
        last = here;
        lastCpu = cpu;
        lastWall = wall;
    }
};

CheckGaps* gaps = nullptr; // the take worker's only, while one benchmark runs

void BM_AbortCheckGaps (benchmark::State& state)
{
    dataFolder();
    static const auto voice = repeatedPhrase (480.0);
    CheckGaps found;
    for (auto _ : state)
    {
        found = {};
        gaps = &found;
        trobe::tune::watchAbortChecks ([] (const std::source_location& at) { gaps->check (at); });
        {
            auto proc = state.range (0) == 3 ? liveInstance() : std::make_unique<VoixProcessor> (true);
            if (state.range (0) != 0) layersOn (*proc);
            auto& tuner = *proc->takeTuner();
            tuner.prepare (kFs);
            const auto t0 = std::chrono::steady_clock::now();
            if (state.range (0) >= 2)
            {
                writeTake (8);
                restoreSavedTake (tuner);
            }
            else
                tuner.requestBuild (voice, 0);
            for (int i = 0; i < 30000 && (! tuner.renderReady.load() || tuner.status.load() != 4); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            // Then the render that follows the first one, until the worker rests (a minute at most).
            for (int i = 0; i < 3000 && (tuner.rendersDone.load() < 2 || ! tuner.renderIdle()); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
            state.SetIterationTime (took.count());
        }
        trobe::tune::watchAbortChecks (nullptr);
        gaps = nullptr;
    }
    std::vector<std::pair<std::string, CheckGaps::Gap>> sorted (found.byPair.begin(), found.byPair.end());
    std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.second.cpuMs > b.second.cpuMs; });
    for (size_t i = 0; i < std::min<size_t> (sorted.size(), 30); ++i)
        std::printf ("  %7.1f ms cpu %7.1f ms wall  x%-7d %s\n", sorted[i].second.cpuMs, sorted[i].second.wallMs,
                     sorted[i].second.count, sorted[i].first.c_str());
    double worstWall = 0.0;
    for (const auto& [pair, gap] : sorted)
        worstWall = std::max (worstWall, gap.wallMs);
    state.counters["worst_ms"] = sorted.empty() ? 0.0 : sorted.front().second.cpuMs;
    state.counters["worst_wall_ms"] = worstWall;
    state.counters["pairs"] = (double) sorted.size();
}
BENCHMARK (BM_AbortCheckGaps)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kSecond)->UseManualTime()->Iterations (1);
} // namespace
