#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/locked_temp_file.h"
#include "platform/owner_lease.h"
#include "platform/worker_thread.h"
#include "vocal/mixauto/de_ess_calibration.h"
#include "vocal/mixauto/mix_records.h"
#include "vocal/render/bounce_head.h"

class VoixProcessor;
namespace trobe
{
class TakeTuner;
}

// The owner's layer bounce: layers, groups or the whole mix of the take to 24-bit WAV files,
// rendered on the thread "Kavro Tavine bounce" through private offline copies of the owner.
// Owned by a normal processor, and shared with the bounce thread and MIX AUTO's pass: a close
// (close()) that finds the thread stuck in a system call (a part file on a stalled drive) leaves
// it to end by itself, which then reaches nothing of the owner. The public operations run on the
// message thread (the panel's layer buttons); the render runs on the bounce thread and its
// segment workers.
class LayerBounce : public std::enable_shared_from_this<LayerBounce>, private juce::AsyncUpdater
{
public:
    // Job keys: -2 none; -1..11 a job layer alone; 256 and above pack layer + 1 (bits 0-7), mode
    // (bits 8-15: 0 each part of a group in its own file, 1 the group mixed, m >= 2 processor layer
    // m - 2 alone) and variant (bits 16-17: 0 stereo, 1 mid, 2 side, 3 mid and side); the dry take
    // is bit 20 alone.
    static constexpr int noKey = -2;
    static constexpr int dryKey = 1 << 20;
    static constexpr int numProcessorLayers = 29;

    struct Job
    {
        int key = noKey;
        std::uint64_t signature = 0;
        std::uint32_t editGeneration = 0, muteGeneration = 0;
        std::uint64_t snapshotId = 0;
        std::int64_t tempoKey = 0;
        juce::MemoryBlock state;
        double sampleRate = 44100.0, tempo = 120.0, beatsPerBar = 4.0;
        int blockSize = 512;
        juce::String trackName;
        int segments = 1;
    };

    struct Result
    {
        std::uint64_t signature = 0;
        juce::Array<juce::File> files;
        juce::File folder;
        juce::String error;
        bool kept = false;
        int generation = 0;
        std::uint32_t editGeneration = 0, muteGeneration = 0;
        std::uint64_t snapshotId = 0;
        std::int64_t tempoKey = 0;
    };

    // One render's outcome: an empty error on success, else "notake", "timeout", "stop",
    // "write", "empty" or "toolong" (the output would not fit a WAV file).
    struct Outcome
    {
        bool ok = false;
        juce::String error;
        juce::Array<juce::File> files;
    };

    explicit LayerBounce (VoixProcessor& owner);
    // The owner's close, message thread: stops the bounce thread (its waits check the stop
    // signal) without waiting for a system call it is stuck in, deletes the offline instances
    // and every produced file that was not dragged out. Once.
    void close();
    // Any thread (the bounce thread's, when it lets go last).
    ~LayerBounce() override;
    // The owner's take tuner while the owner lives, else null. Any thread but the audio thread.
    std::shared_ptr<trobe::TakeTuner> ownerTuner() const;

    // ---- keys (pure) ----
    static int jobKey (int layer, int mode, int variant, bool dry) noexcept;
    static bool isValidKey (int key) noexcept;
    static int jobLayerOf (int key) noexcept;
    static int modeOf (int key) noexcept { return key >= 256 && key != dryKey ? (key >> 8) & 0xff : 0; }
    static int variantOf (int key) noexcept { return key >= 256 && key != dryKey ? (key >> 16) & 3 : 0; }
    static std::vector<int> layersOf (int group);
    static int groupOf (int processorLayer) noexcept;
    static int soloLayerOf (int group) noexcept;
    // The job layer whose mute parameter an offline instance clears and solos, -1 for none.
    static int soloedLayerOf (int jobLayer) noexcept;
    static bool usesLayerTaps (int jobLayer) noexcept { return jobLayer >= 6 && jobLayer <= 11; }
    static bool isFolderOutput (int key) noexcept;
    // "Dry", a processor layer's name, or the job layer's word, with "_Mixed", "_Mid", "_Side"
    // or "_MidSide" added.
    static juce::String layerName (int key);

    // ---- the layer buttons' operations (message thread) ----
    std::uint64_t jobSignature (int key) const;
    Job makeJob (int key) const;
    // Queues a render of `key` unless its files are current; urgent (click, drag) jumps the queue.
    void request (int key, bool urgent);
    int stateOf (int key) const;
    juce::String messageOf (int key) const;
    juce::Array<juce::File> filesOf (int key) const;
    juce::Array<juce::File> lastFilesOf (int key) const;
    float progressOf (int key) const;
    // The files are about to be dragged to the host: never delete them.
    void keepFiles (int key);
    bool isBusy() const noexcept { return currentKey.load (std::memory_order_acquire) != noKey; }
    VoixProcessor& processor() const noexcept { return owner; }

    // ---- offline instances ----
    // Message thread: a private copy of the owner set up for the job (take, EQ, solo, timelines).
    // It plays the owner's render when that is finished; otherwise it renders the take itself,
    // unless `waitForOwner` keeps its worker idle for a render adopted later (MIX AUTO's pass,
    // whose copy learns its EQ from that render rather than taking the owner's).
    std::unique_ptr<VoixProcessor> makeOfflineInstance (const Job& job, bool waitForOwner = false) const;
    // Bounce thread: `count` instances built by the message thread; empty when asked to stop.
    std::vector<std::unique_ptr<VoixProcessor>> instancesFor (const Job& job, int count);
    // Message thread, posted by the bounce thread: deletes given-back instances, builds one.
    void serviceMessageThread() { handleUpdateNowIfNeeded(); }

    // ---- files (Part of the render; public for the panel and the tests) ----
    static juce::File exportsFolder();
    juce::File outputFile (const Job& job) const;
    static juce::String namePrefix (const juce::String& trackName);
    static constexpr std::uint64_t maxDataBytes = 4294967280ull;
    static constexpr std::int64_t maxFrames = (std::int64_t) ((0xffffffffull - 36) / 6);
    // A song's length at `sampleRate`: no file a take's start places ends beyond it.
    static std::int64_t songSamples (double sampleRate) noexcept;
    static bool writeWavHeader (std::FILE* file, double sampleRate, std::int64_t frames);
    static std::array<std::uint8_t, 44> wavHeader (double sampleRate, std::int64_t frames);
    static std::int32_t toPcm24 (float x) noexcept;
    static bool finishPartFile (const juce::File& path, double sampleRate, std::int64_t frames);

    // A file being rendered: a locked temporary beside its target, so that a sweep can tell the
    // leftovers of a killed process from the files a live one is writing.
    struct PartFile
    {
        juce::File path, target;
        std::unique_ptr<trobe::platform::LockedTempFile> temp;
        std::atomic<bool> written { false };
    };
    // Creates the part file of `target` with an empty WAV header.
    static bool openPartFile (PartFile& part, const juce::File& target, double sampleRate);
    // Renames the finished part file over its target.
    static bool replaceTarget (PartFile& part);
    // Removes the part files no live writer holds, in the folder and in its folders one level
    // down (a group's output), and such a folder the sweep leaves empty. Returns how many files.
    static int removeAbandonedParts (const juce::File& folder);
    // One segment's open handle on one part file.
    struct PartWriter
    {
        PartWriter() = default;
        ~PartWriter() { close(); }
        bool close();
        std::FILE* file = nullptr;
        std::vector<std::uint8_t> bytes;
        JUCE_DECLARE_NON_COPYABLE (PartWriter)
    };
    static bool writePartFrames (PartWriter& writer, PartFile& part, std::int64_t position, const float* left,
                                 const float* right, int count);
    static void removePartFiles (std::vector<std::unique_ptr<PartFile>>& parts, const juce::File& output,
                                 bool folderOutput);
    static void clearResult (Result& result);
    Outcome copyDryTake (const Job& job, const juce::File& output);

    // Journal lines (journal_wav.txt in the exports folder).
    static juce::File wavJournal() { return exportsFolder().getChildFile ("journal_wav.txt"); }
    static void appendJournal (const juce::File& file, const juce::String& line, bool sizeRule);
    static juce::String megabytesText (std::int64_t bytes);

    // ---- MIX AUTO's mix-learning pass (mix_learning.cpp) ----
    // Message thread: an offline instance for the pass over the current take, or null without
    // a take. The pass job it was made for is kept for learnMix.
    std::unique_ptr<VoixProcessor> prepareMixInstance();
    // MIX AUTO's worker: renders the take through `instance` and learns portrait, de-esser and
    // Passages; with `correctLevel` it also measures the output and corrects sortie. Returns
    // false with a status word ("notake", "stop", "timeout", "short") on failure.
    bool learnMix (VoixProcessor& instance, float targetDb, float ceilingDb, const std::atomic<bool>& abort,
                   float& output, juce::String& status, bool correctLevel, trobe::mixmap::Portrait& portrait,
                   float& passages);
    // The last pass's de-esser calibration (written by learnMix only).
    trobe::mixmap::DeEssMeasure mixDeEss;
    // Where the last pass's level correction ended, and the limit that held it (learnMix only).
    trobe::mixmap::PassLevel mixLevel;
    // The last pass heard a take the owner was still rendering after the wait (learnMix only).
    bool mixTakeUnsettled = false;
    static juce::File mixJournal() { return exportsFolder().getChildFile ("journal_mix.txt"); }
    // Seconds since a pass began (the worker's clock; tests plant their own).
    double (*mixClock)() = nullptr;
    // Wait between polls of the offline tuner (ms); tests shorten it.
    int mixPollMs = 20;

    // ---- the render ----
    struct Segment
    {
        std::int64_t start = 0, end = -1;
        std::vector<std::vector<float>> headL, headR, tailL, tailR; // per output file, C samples
        std::int64_t writtenEnd = 0;
        float peak = 0.0f;
        std::atomic<float> progress { 0.0f };
        juce::String error;
        bool ok = true;
    };
    struct RenderPlan;
    int segmentCount (const Job& job, bool tookOverTake) const;
    // Bounds of n segments over the take (timeline samples), the first one `begin`.
    static std::vector<std::int64_t> segmentBounds (const float* take, std::int64_t length, std::int64_t takeStart,
                                                    std::int64_t begin, double sampleRate, float activeDb, int n);
    Outcome render (std::vector<std::unique_ptr<VoixProcessor>>& instances, const Job& job, const juce::File& output);
    // The owner closed: a render in progress stops. Any thread.
    bool shouldStop() const noexcept { return closing.load (std::memory_order_acquire); }

private:
    void run();
    void handleAsyncUpdate() override;
    // Asks the message thread for an update, unless the owner closed (lock held).
    void askMessageThread();
    void storeOutcome (const Job& job, const Outcome& outcome, const juce::File& output);
    bool allFilesExist (const Result& r) const;
    bool tunerIdle() const;
    void renderSegment (RenderPlan& plan, int k);

    VoixProcessor& owner;
    mutable juce::CriticalSection lock;
    std::vector<Job> queue;
    std::map<int, Result> results;
    std::atomic<int> currentKey { noKey };
    std::uint64_t currentSignature = 0;
    std::atomic<float> progress { 0.0f };
    int finishedKey = noKey; // the last job that succeeded, guarded by lock: it reports 100 %

    // Hand-off of offline instances (guarded by lock, but the event).
    std::unique_ptr<Job> pendingJob;
    int wantedCount = 0;
    std::vector<std::unique_ptr<VoixProcessor>> ready, disposal;
    juce::WaitableEvent handOff;

    std::unique_ptr<Job> mixJob; // the pass job of the last prepareMixInstance (message thread)
    std::uint32_t mixSettleTicket = 0; // the owner's settle ticket asked for that pass

    trobe::platform::WorkerThread worker { "Kavro Tavine bounce" };
    trobe::platform::OwnerLease ownerLease; // what the threads may reach of `owner`
    std::atomic<bool> closing { false };
    bool closed = false; // under lock: nothing more is asked of the message thread

    JUCE_DECLARE_NON_COPYABLE (LayerBounce)
};
