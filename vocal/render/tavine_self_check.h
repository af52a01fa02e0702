#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/worker_thread.h"

class VoixProcessor;

// The process-wide DSP health test: some time after the first vocal instance, a synthetic sung
// phrase goes through eleven groups of modules, each on a fresh offline processor, and every
// output is checked for invalid values, explosions and silence while the processing is timed.
// Each normal processor holds the shared instance for its life; the last holder destroys it.
// Message thread, but the check thread ("Tavine self-check") and the atomics. The check thread
// shares only the instance slots with this object: a close that finds it stuck in a system call
// (the journal on a stalled drive) leaves it to end by itself.
class TavineSelfCheck : private juce::AsyncUpdater, private juce::Timer
{
public:
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;

    struct Switch
    {
        const char* id;
        float value;
    };
    struct Group
    {
        juce::String nameEn, nameFr;
        std::vector<Switch> switches;
    };
    // The eleven groups, in test order; built on first use.
    static const std::vector<Group>& groups();
    // The fifteen module switches cleared before a group's own are set.
    static const std::vector<const char*>& moduleSwitches();

    // What one group's render showed.
    struct GroupResult
    {
        bool invalid = false;
        double peakDb = -120.0, voicedDb = -120.0, load = 0.0; // load: percent of real time
        juce::String problemFr, problemEn;                     // empty when all is well
        bool ok() const { return problemEn.isEmpty(); }
    };
    struct Report
    {
        std::vector<GroupResult> groups; // one per group tested
        bool interrupted = false;
        juce::String bodyFr, bodyEn;     // the first problem, empty when none
        float lastLoad = -1.0f;
    };

    // The process's one self-check, created on first use.
    static std::shared_ptr<TavineSelfCheck> shared();
    static int liveCount() noexcept { return live.load (std::memory_order_relaxed); }

    TavineSelfCheck();
    ~TavineSelfCheck() override;

    // Result texts ("⚠ VÉRIFICATION · ..." / "⚠ SELF-CHECK · ..."), empty when all is well; read
    // both under resultLock.
    static juce::CriticalSection resultLock;
    static juce::String resultTextFr, resultTextEn;
    static juce::String resultText (bool french);
    // Processing time of the last group, percent of real time; -1 until measured.
    static std::atomic<float> measuredCpu;
    static float loadPercent() noexcept { return measuredCpu.load (std::memory_order_relaxed); }
    // 0 not run or stopped, 1 running, 2 all good, 3 problem.
    static std::atomic<int> state;
    // The check has started in this process; it never runs twice.
    static std::atomic<bool> started;

    // The synthetic phrase: trunc(4 * rate) samples and one voiced byte per sample. A tenth of a
    // second of work: `shouldStop` is asked every 4096 samples, and a stop leaves the rest silent.
    static std::vector<float> makeTestVoice (std::vector<std::uint8_t>& voiced,
                                             const std::function<bool()>& shouldStop = {});
    static double resonance (double hz) noexcept;
    static juce::String formatNumber (double value, bool french);
    // Judges one group's output: `out` (two channels, the render length), the voice mask and the
    // instance latency; `seconds` the processing time.
    static GroupResult judge (const juce::AudioBuffer<float>& out, const std::vector<std::uint8_t>& voiced,
                              int latency, double seconds);
    // Renders the phrase and a second of tail through a prepared instance with its group's
    // switches set; false when asked to stop part-way.
    static bool renderGroup (VoixProcessor& p, const std::vector<float>& voice, juce::AudioBuffer<float>& out,
                             double& seconds, const std::function<bool()>& shouldStop);
    // Sets the module switches of a group on a prepared instance.
    static void applyGroup (VoixProcessor& p, const Group& g);
    static void setParam (VoixProcessor& p, const char* id, float plain);

    // The whole run over `list`: `take` supplies the instance of group g (null ends the run),
    // `giveBack` receives it after its render.
    using Source = std::function<std::unique_ptr<VoixProcessor> (int)>;
    using Sink = std::function<void (std::unique_ptr<VoixProcessor>)>;
    static Report runGroups (const std::vector<Group>& list, const Source& take, const Sink& giveBack,
                             const std::function<bool()>& shouldStop);
    // Publishes a report's texts, load and state.
    static void publish (const Report& report);

    // journal_verif.txt: newest record first, old text kept to 100,000 characters. Written through
    // a locked temporary that the next start sweeps; a check thread that outlived its close when
    // its write returns leaves the journal as it was.
    static juce::File journalFile();
    static juce::String journalRecord (const std::vector<Group>& list, const Report& report, const juce::Time& when);
    static void writeJournal (const juce::String& record);

    // The timer's start, once per process (message thread): KAVRO_NO_SELFCHECK disables it;
    // KAVRO_SELFCHECK_MS sets the delay (100 ms at least, 20,000 by default).
    static int startDelayMs();
    void timerCallback() override;
    // Message thread: builds the requested test instance, deletes a finished one.
    void handleAsyncUpdate() override;
    bool isChecking() const { return worker.isRunning(); }
    // Test instances built so far by handleAsyncUpdate.
    int instancesBuilt() const noexcept { return built.load(); }

private:
    // The instance slots, shared by this object and the check thread.
    struct Exchange;
    static void run (const std::shared_ptr<Exchange>& exchange);
    static std::unique_ptr<VoixProcessor> requestInstance (Exchange& exchange, int group);

    std::shared_ptr<Exchange> exchange;
    trobe::platform::WorkerThread worker { "Tavine self-check" };
    std::atomic<int> built { 0 };

    static std::atomic<int> live;

    JUCE_DECLARE_NON_COPYABLE (TavineSelfCheck)
};
