// Offline rendering: bouncing every layer of a three-minute sung take to WAV files (the "Stems"
// group, one file per layer; goal: under 10 % of the take's duration, reported as take_pct,
// segments included) and one full run of the DSP self-check over its eleven groups. Files go to
// a temporary data folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_signals.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/render/layer_bounce.h"
#include "vocal/render/tavine_self_check.h"

namespace
{
namespace ts = trobe::testsig;
// Both constants feed take_pct: kRate fixes how many samples the take holds, and kSeconds is the
// duration the bounce time is divided by.
constexpr double kRate = 48000.0;
constexpr double kSeconds = 180.0;

// Both users call this before they construct a processor, so the variables are in place by then;
// the final 1 makes setenv replace any value inherited from the shell.
void useTemporaryDataFolder()
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro_render_bench").getChildFile ("Kavro");
    dir.createDirectory();
    setenv ("KAVRO_DATA_DIR", dir.getFullPathName().toRawUTF8(), 1);
    setenv ("KAVRO_NO_SELFCHECK", "1", 1);
}

// Only whole 5.2 s phrases are laid down: for 180 s that is 34 copies ending at 176.8 s, and the
// resize fills the rest with silence up to exactly 8,640,000 samples.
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
    s.audio.resize ((size_t) (seconds * kRate), 0.0f);
    // The explicit move matters because a member of a local is not moved implicitly; without it
    // the whole take would be copied.
    return std::move (s.audio);
}

// A playing instance whose three-minute take is rendered and settled.
VoixProcessor& ownerWithTake()
{
    // The lambda runs on the first call only, and the processor is never deleted, so no destructor
    // runs during static destruction.
    static VoixProcessor* p = []
    {
        useTemporaryDataFolder();
        auto* proc = new VoixProcessor (false);
        proc->setRateAndBufferSizeDetails (kRate, 512);
        proc->prepareToPlay (kRate, 512);
        auto& t = *proc->takeTuner();
        t.buildTake (sungTake (kSeconds), 96000);
        // Polls every 10 ms for at most 60,000 rounds, about ten minutes. One round must find the
        // status at 4, the render ready, both progress values negative and neither full-render
        // request pending.
        for (int i = 0; i < 60000; ++i)
        {
            if (t.status.load() == 4 && t.renderReady.load() && t.choirProgress.load() < 0.0f
                && t.sceneProgress.load() < 0.0f && ! t.fullRenderRequest.load() && ! t.edits.fullRenderRequest.load())
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return proc;
    }();
    return *p;
}

void BM_BounceEveryLayer (benchmark::State& state)
{
    auto& owner = ownerWithTake();
    auto& bounce = *owner.layerBounce();
    const auto job = bounce.makeJob (11);
    double ms = 0.0;
    int segments = 0, files = 0;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<VoixProcessor>> instances;
        // The first instance has to exist before the rest, because the segment count is worked out
        // from its renderAdopted value; one instance per segment follows.
        instances.push_back (bounce.makeOfflineInstance (job));
        segments = bounce.segmentCount (job, instances.front()->takeTuner()->renderAdopted.load());
        for (int i = 1; i < segments; ++i)
            instances.push_back (bounce.makeOfflineInstance (job));
        const auto out = bounce.outputFile (job);
        // Only render() falls between the two clock reads, so building instances and deleting
        // files stay out of take_pct, though the benchmark's own time includes them.
        const auto a = std::chrono::steady_clock::now();
        const auto outcome = bounce.render (instances, job, out);
        ms += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - a).count();
        files = outcome.files.size();
        if (! outcome.ok)
            state.SkipWithError (outcome.error.toRawUTF8());
        // Runs after a failed render too, since SkipWithError does not leave the loop body.
        out.deleteRecursively();
    }
    // Mean milliseconds per pass over the take's milliseconds: 9,000 ms against 180,000 ms gives
    // 5.
    state.counters["take_pct"] = ms / (double) state.iterations() / (kSeconds * 1000.0) * 100.0;
    state.counters["segments"] = segments;
    state.counters["files"] = files;
}

void BM_SelfCheckRun (benchmark::State& state)
{
    useTemporaryDataFolder();
    const auto& groups = TavineSelfCheck::groups();
    for (auto _ : state)
    {
        // The first callback builds and prepares a fresh processor before applying the group's
        // settings; the second takes ownership and destroys the processor as it returns; the third
        // answers false every time.
        const auto report = TavineSelfCheck::runGroups (
            groups,
            [&] (int g)
            {
                auto p = std::make_unique<VoixProcessor> (true);
                p->setRateAndBufferSizeDetails (TavineSelfCheck::rate, TavineSelfCheck::block);
                p->prepareToPlay (TavineSelfCheck::rate, TavineSelfCheck::block);
                TavineSelfCheck::applyGroup (*p, groups[(size_t) g]);
                return p;
            },
            [] (std::unique_ptr<VoixProcessor>) {}, [] { return false; });
        benchmark::DoNotOptimize (report.lastLoad);
        state.counters["load_pct"] = report.lastLoad;
    }
}
} // namespace

BENCHMARK (BM_BounceEveryLayer)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (BM_SelfCheckRun)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
