/*
 * Queues bounces of the mix, its layers and groups and the dry take, and renders them one at a
 * time on a worker thread. request() files a job with a signature of the owner's state, run()
 * takes it from the front of the queue, and storeOutcome() records the files under the job's key.
 * Offline processors are built and destroyed on the message thread: instancesFor() posts a job and
 * waits, handleAsyncUpdate() fills `ready`, and used processors return through `disposal`. `lock`
 * guards the queue, the results and these lists. close() revokes access to the owner, so it must
 * run while the owner still lives.
 */
#include "vocal/render/layer_bounce.h"

#include "platform/env.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Processor layers of groups 6..11, in file order.
const std::vector<int> kGroupLayers[] = {
    { 16, 17, 1, 4, 14, 18 },
    { 9, 10, 11, 12, 13 },
    { 20, 21 },
    { 22, 23, 24, 25, 26, 27 },
    { 5, 6, 7, 8 },
    { 0, 5, 6, 7, 8, 2, 3, 20, 21, 22, 23, 24, 25, 26, 27, 9, 10, 11, 12, 13, 15, 19, 16, 17, 1, 4, 14, 18, 28 },
};

// A variable set to an empty text counts as not set.
bool envSet (const char* name) { return trobe::platform::envString (name).isNotEmpty(); }
} // namespace

LayerBounce::LayerBounce (VoixProcessor& o) : owner (o) {}

void LayerBounce::close()
{
    // Only the first call does the work; the destructor calls again in any case.
    if (closing.exchange (true, std::memory_order_acq_rel))
        return;
    worker.signalStop();
    // Wakes a thread that waits in instancesFor(), so it need not sit out its 50 ms.
    handOff.signal();
    // The threads reach the owner only through the lease (ownerTuner): none does once this returns.
    ownerLease.revoke();
    // Every wait of the bounce thread checks its stop signal and a render stops between blocks:
    // it ends within the close's wait, unless a system call holds it (a part file on a stalled
    // drive). It then ends by itself on what it shares of this object.
    worker.close();
    std::vector<std::unique_ptr<VoixProcessor>> doomed;
    {
        const juce::ScopedLock sl (lock);
        // Set under the lock: from here askMessageThread() posts nothing, and storeOutcome()
        // deletes what a late render delivers.
        closed = true;
        // Processors are moved out here and destroyed below, after the lock is released.
        doomed = std::move (ready);
        for (auto& p : disposal)
            doomed.push_back (std::move (p));
        disposal.clear();
        for (auto& [key, r] : results)
            clearResult (r);
    }
    // Comes after `closed` is set, so no new update can be posted behind it.
    cancelPendingUpdate();
    doomed.clear();
}

LayerBounce::~LayerBounce()
{
    close(); // one its owner never closed
    // What a thread that outlived the close handed back since: processors die on the message
    // thread, where one can still be reached.
    auto doomed = std::make_shared<std::vector<std::unique_ptr<VoixProcessor>>>();
    {
        const juce::ScopedLock sl (lock);
        *doomed = std::move (ready);
        for (auto& p : disposal)
            doomed->push_back (std::move (p));
        disposal.clear();
    }
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // The callback must be copyable, hence the shared pointer around a vector of unique ones. On
    // the message thread itself, or without a message manager, the processors die as this function
    // returns.
    if (! doomed->empty() && mm != nullptr && ! mm->isThisTheMessageThread())
        juce::MessageManager::callAsync ([doomed] { doomed->clear(); });
}

// Null once close() has revoked the lease. The shared pointer keeps the tuner alive after the loan
// itself has ended.
std::shared_ptr<trobe::TakeTuner> LayerBounce::ownerTuner() const
{
    const auto lent = ownerLease.borrow();
    return lent ? owner.sharedTakeTuner() : nullptr;
}

// Call with the lock held: otherwise close() could set `closed` and cancel updates between the
// test and the trigger.
void LayerBounce::askMessageThread()
{
    if (! closed)
        triggerAsyncUpdate();
}

// ---- keys ----------------------------------------------------------------------------------

int LayerBounce::jobKey (int layer, int mode, int variant, bool dry) noexcept
{
    if (dry)
        return dryKey;
    variant = std::clamp (variant, 0, 3);
    mode = std::max (0, mode);
    // From mode 2 on, the mode names a processor layer and the caller's layer is replaced: mode 11
    // is processor layer 9, which lies in group 7, so the key is 8 + 2816 = 2824.
    if (mode >= 2)
        layer = groupOf (mode - 2);
    else if (mode == 1 && (layer < 6 || layer > 11))
        mode = 0;
    layer = std::clamp (layer, -1, 11);
    // The plain case is the bare layer, -1 to 11. Any other has a mode or variant bit and is at
    // least 256, so the two ranges can't meet.
    if (mode == 0 && variant == 0)
        return layer;
    return layer + 1 + (std::min (mode, 255) << 8) + (variant << 16);
}

// Undoes both forms of jobKey(): 3 stays 3, and 263 has 7 in its low byte, which is layer 6.
int LayerBounce::jobLayerOf (int key) noexcept
{
    if (key == dryKey)
        return -1;
    return key < 256 ? key : (key & 0xff) - 1;
}

bool LayerBounce::isValidKey (int key) noexcept
{
    if (key == dryKey)
        return true;
    if (key < 256)
        return key >= -1 && key <= 11;
    // only the bits a key can carry
    if ((key & ~0x3ffff) != 0)
        return false;
    // The low byte could hold up to 255, but only 0 to 12 are layers: 511 would be layer 254 and
    // is refused.
    const int layer = jobLayerOf (key);
    return layer >= -1 && layer <= 11;
}

std::vector<int> LayerBounce::layersOf (int group)
{
    if (group < 6 || group > 11)
        return {};
    return kGroupLayers[group - 6];
}

// Group 11 is left out of the search because its list also holds the layers of the smaller groups.
// Layers 0 and 15 are in none of those and go to group 6; what remains, such as 19 or 28, falls to
// 11.
int LayerBounce::groupOf (int processorLayer) noexcept
{
    for (int g = 6; g <= 10; ++g)
        for (int l : kGroupLayers[g - 6])
            if (l == processorLayer)
                return g;
    return processorLayer == 0 || processorLayer == 15 ? 6 : 11;
}

// Groups 6, 7 and 10 are rendered with layer 0 soloed; -1 means no solo.
int LayerBounce::soloLayerOf (int group) noexcept
{
    switch (group)
    {
        case 8: return 4;
        case 9: return 5;
        case 11: return -1;
        default: return 0;
    }
}

int LayerBounce::soloedLayerOf (int jobLayer) noexcept
{
    if (jobLayer >= 0 && jobLayer <= 5)
        return jobLayer;
    if (jobLayer >= 6 && jobLayer <= 10)
        return soloLayerOf (jobLayer);
    return -1;
}

// A group in mode 0 gives one file per layer, so it needs a folder, and variant 3 needs one for
// any layer. Key 263 is group 6 in mode 1 and gives a single file.
bool LayerBounce::isFolderOutput (int key) noexcept
{
    if (key == dryKey)
        return false;
    const int layer = jobLayerOf (key);
    return (layer >= 6 && layer <= 11 && modeOf (key) == 0) || variantOf (key) == 3;
}

juce::String LayerBounce::layerName (int key)
{
    if (key == dryKey)
        return "Dry";
    static const char* const words[] = { "Mix",    "Lead",    "+12",    "-12",    "Space",   "Choir",  "VoxBass",
                                          "Creative", "Reverb", "Choir", "VoxBass", "Choir3D", "Stems" };
    // Words are shifted by one so that layer -1 finds "Mix". Key 263 reads "Creative_Mixed", key
    // 131074 "+12_Side".
    const int mode = modeOf (key), variant = variantOf (key);
    juce::String name = mode >= 2 ? VoixProcessor::layerName (mode - 2)
                                  : juce::String (words[std::clamp (jobLayerOf (key), -1, 11) + 1]);
    if (mode == 1)
        name << "_Mixed";
    static const char* const variants[] = { "", "_Mid", "_Side", "_MidSide" };
    return name + variants[variant];
}

// ---- the buttons' operations ---------------------------------------------------------------

std::uint64_t LayerBounce::jobSignature (int key) const
{
    constexpr std::uint64_t P = 1000003;
    const auto tuner = ownerTuner();
    const auto view = tuner != nullptr ? tuner->view() : nullptr;
    const auto snapshot = (std::uint64_t) reinterpret_cast<std::uintptr_t> (view.get());
    // The dry take depends on the take alone, so edits, mutes and tempo don't make it stale.
    if (key == dryKey)
        return snapshot * P + (std::uint64_t) (std::int64_t) key;
    std::uint64_t g = owner.editGeneration();
    const int layer = jobLayerOf (key);
    // Mutes count only for the mix and group 11; other jobs stay current when one changes.
    if (layer == -1 || layer == 11)
        g = g * P + owner.muteGeneration();
    // Tempo counts in hundredths of a BPM: 120.004 and 120 both give 12000, while 120.01 gives
    // 12001 and a new render.
    const auto tempoKey = (std::uint64_t) (std::int64_t) std::round (owner.transport.publishedTempo.load() * 100.0);
    return ((snapshot + g * P) * P + tempoKey) * P + (std::uint64_t) (std::int64_t) (key + 2);
}

// Copies all that the render needs, so later edits in the owner don't reach a queued job. The
// generations are stored beside the signature because the signature can't tell which of them
// changed.
LayerBounce::Job LayerBounce::makeJob (int key) const
{
    Job job;
    job.key = key;
    job.signature = jobSignature (key);
    job.editGeneration = owner.editGeneration();
    job.muteGeneration = owner.muteGeneration();
    const auto view = owner.takeTuner() != nullptr ? owner.takeTuner()->view() : nullptr;
    job.snapshotId = (std::uint64_t) reinterpret_cast<std::uintptr_t> (view.get());
    job.tempo = owner.transport.publishedTempo.load();
    job.tempoKey = (std::int64_t) std::round (job.tempo * 100.0);
    job.beatsPerBar = owner.transport.publishedBeatsPerBar.load();
    owner.getStateInformation (job.state);
    const double rate = owner.getSampleRate();
    // An owner not yet prepared may report no usable rate; 1000 Hz or less falls back to 44100.
    job.sampleRate = rate > 1000.0 ? rate : 44100.0;
    job.blockSize = 512;
    job.trackName = VoixProcessor::textBeforeDot (owner.linkName());
    return job;
}

bool LayerBounce::allFilesExist (const Result& r) const
{
    // No files counts as missing, so an entry that request() has just created doesn't pass for a
    // finished one.
    if (r.files.isEmpty())
        return false;
    for (const auto& f : r.files)
        if (f.getFullPathName().isEmpty() || ! f.existsAsFile())
            return false;
    return true;
}

// Looks for equal work first, then builds the job outside the lock, so the worker isn't held up
// while the owner writes its state. The second half goes by the job's own signature, since the
// state may have moved on in between.
void LayerBounce::request (int key, bool urgent)
{
    if (! isValidKey (key))
        return;
    const auto signature = jobSignature (key);
    {
        const juce::ScopedLock sl (lock);
        auto& r = results[key];
        // A result whose files were deleted is rendered again. After an error, hovering doesn't
        // start the same job over and over; a click or drag may.
        if (r.signature == signature && (allFilesExist (r) || (r.error.isNotEmpty() && ! urgent)))
            return;
        if (currentKey.load() == key && currentSignature == signature)
            return;
        for (const auto& j : queue)
            if (j.key == key && j.signature == signature)
                return;
    }
    auto job = makeJob (key);
    {
        const juce::ScopedLock sl (lock);
        auto& r = results[key];
        // Logs only a repeat: at least one render of this key succeeded, and its state differs
        // now.
        if (r.generation >= 1 && r.signature != job.signature)
        {
            juce::StringArray changed;
            const int layer = jobLayerOf (key);
            if (r.editGeneration != job.editGeneration)
                changed.add (juce::CharPointer_UTF8 ("r\xc3\xa9glage"));
            // Same condition as in jobSignature(). The literal below is split because the "c"
            // after the escape is a hex digit and would be read as part of it.
            if (r.muteGeneration != job.muteGeneration && (layer == -1 || layer == 11))
                changed.add (juce::CharPointer_UTF8 ("\xc3\xa9" "coute / couper"));
            if (r.snapshotId != job.snapshotId)
                changed.add ("prise");
            if (r.tempoKey != job.tempoKey)
                changed.add ("tempo");
            const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") + "  " + layerName (key)
                              + "  refait : " + changed.joinIntoString (", ")
                              + (urgent ? " (glisser/clic)" : " (survol)") + "\r\n";
            appendJournal (wavJournal(), line, false);
        }
        // Drops queued jobs of an older state, so at most one job per key waits.
        queue.erase (std::remove_if (queue.begin(), queue.end(), [key] (const Job& j) { return j.key == key; }),
                     queue.end());
        if (urgent)
            queue.insert (queue.begin(), std::move (job));
        else
            queue.push_back (std::move (job));
        // An old message would otherwise still show while the new job waits.
        r.error.clear();
    }
    if (closing.load (std::memory_order_acquire))
        return;
    // The thread holds this object too: a close never frees what it comes back to.
    if (! worker.isRunning())
        worker.start ([self = shared_from_this()] { self->run(); });
    // Ends the worker's one-second idle wait.
    worker.notify();
}

// Counts the successful renders of a key, 0 before the first. It says nothing about whether the
// files are still current.
int LayerBounce::stateOf (int key) const
{
    const juce::ScopedLock sl (lock);
    const auto it = results.find (key);
    return it != results.end() ? it->second.generation : 0;
}

juce::String LayerBounce::messageOf (int key) const
{
    if (! isValidKey (key))
        return {};
    const auto signature = jobSignature (key);
    // The signature is taken before the lock, as in request(). An error that belongs to another
    // state of the owner isn't reported.
    const juce::ScopedLock sl (lock);
    const auto it = results.find (key);
    return it != results.end() && it->second.signature == signature ? it->second.error : juce::String();
}

juce::Array<juce::File> LayerBounce::filesOf (int key) const
{
    if (! isValidKey (key))
        return {};
    const auto signature = jobSignature (key);
    const juce::ScopedLock sl (lock);
    const auto it = results.find (key);
    if (it == results.end() || it->second.signature != signature || ! allFilesExist (it->second))
        return {};
    return it->second.files;
}

// Unlike filesOf(), ignores the signature: the files of the last render are returned even after an
// edit, as long as they all still exist.
juce::Array<juce::File> LayerBounce::lastFilesOf (int key) const
{
    const juce::ScopedLock sl (lock);
    const auto it = results.find (key);
    return it != results.end() && allFilesExist (it->second) ? it->second.files : juce::Array<juce::File>();
}

// Returns -1 for idle, 0 for queued and 0 to 1 while rendering.
float LayerBounce::progressOf (int key) const
{
    if (currentKey.load (std::memory_order_acquire) == key)
        return std::clamp (progress.load(), 0.0f, 1.0f);
    {
        const juce::ScopedLock sl (lock);
        for (const auto& j : queue)
            if (j.key == key)
                return 0.0f;
        if (key == noKey || key != finishedKey)
            return -1.0f;
    }
    // The last finished job stays at 100 % while its files are current; a stale one reads as
    // idle again, so that it can be asked for anew.
    return filesOf (key).isEmpty() ? -1.0f : 1.0f;
}

void LayerBounce::keepFiles (int key)
{
    if (! isValidKey (key))
        return;
    const juce::ScopedLock sl (lock);
    // Makes clearResult() spare the files when a newer render replaces them or the object closes.
    // The mark holds for these files only; storeOutcome() resets it for the next ones.
    results[key].kept = true;
}

// ---- offline instances ----------------------------------------------------------------------

std::unique_ptr<VoixProcessor> LayerBounce::makeOfflineInstance (const Job& job, bool waitForOwner) const
{
    auto p = std::make_unique<VoixProcessor> (true);
    auto* source = owner.takeTuner();
    auto* tuner = p->takeTuner();
    // Before the state load, so the offline worker never starts on a take of its own.
    if (! envSet ("KAVRO_BOUNCE_RELOAD") && source != nullptr && tuner != nullptr)
    {
        // A render is adopted only while the owner's tuner is idle. When that fails without
        // waitForOwner, the flag is left as it was, and run() reads it to choose the number of
        // segments.
        if (! (tunerIdle() && tuner->adoptRender (*source)) && waitForOwner)
            tuner->renderAdopted.store (true, std::memory_order_release); // idle until one is adopted
    }

    const int layer = jobLayerOf (job.key);
    p->setRateAndBufferSizeDetails (job.sampleRate, job.blockSize);
    p->prepareToPlay (job.sampleRate, job.blockSize);
    // The taps are sized from coreLatency(), read after the first prepare; the second prepare then
    // runs with them in place.
    if (usesLayerTaps (layer) && job.key != dryKey)
    {
        auto taps = std::make_unique<trobe::StemCapture>();
        taps->prepareDsp (job.sampleRate, p->coreLatency() + 16);
        p->setLayerTaps (std::move (taps));
        p->prepareToPlay (job.sampleRate, job.blockSize);
    }
    // The state goes in after the last prepare, as for an instance without taps: a prepare
    // after it would start the stems' chain from other states than the Mix's.
    if (job.state.getSize() > 0)
        p->setStateInformation (job.state.getData(), (int) job.state.getSize());
    // MIX AUTO's copy learns its EQ from the render it plays: the owner's was learned from
    // whatever renders played while the song did, one landing mid-play among them.
    if (! envSet ("KAVRO_BOUNCE_RELEARN") && ! waitForOwner)
        p->copyLearnedEq (owner);

    // Must follow the state load, which would overwrite both parameters.
    const int d = soloedLayerOf (layer);
    if (d >= 0 && job.key != dryKey)
    {
        // Solo takes the layer number plus one, so layer 0 is value 1. The layer's mute is set to
        // 0 too, or a layer muted in the owner's state could render as silence.
        for (const auto* id : { "solo", VoixProcessor::muteParamId (d) })
            if (auto* param = p->tree()->getParameter (id))
                param->setValueNotifyingHost (param->convertTo0to1 (std::strcmp (id, "solo") == 0 ? (float) (d + 1) : 0.0f));
    }
    if (source != nullptr && tuner != nullptr)
        tuner->copyTrackTimelines (*source);
    return p;
}

bool LayerBounce::tunerIdle() const
{
    const auto t = ownerTuner();
    return t != nullptr && t->renderIdle();
}

// The worker's half of the hand-off. Comes back empty when a stop arrives first, so callers must
// check.
std::vector<std::unique_ptr<VoixProcessor>> LayerBounce::instancesFor (const Job& job, int count)
{
    std::vector<std::unique_ptr<VoixProcessor>> out;
    {
        const juce::ScopedLock sl (lock);
        pendingJob = std::make_unique<Job> (job);
        wantedCount = count;
        std::swap (out, ready); // deleted below, outside the lock: stale from an earlier hand-off
    }
    if (! out.empty())
    {
        // Processors die on the message thread only: hand them back.
        const juce::ScopedLock sl (lock);
        for (auto& p : out)
            disposal.push_back (std::move (p));
        out.clear();
    }
    // Reset before asking: a signal left from an earlier hand-off would end the wait before
    // anything was built.
    handOff.reset();
    {
        const juce::ScopedLock sl (lock);
        askMessageThread();
    }
    while (! shouldStop())
    {
        // Waits in steps of 50 ms so that a stop is noticed even when the message thread never
        // answers.
        if (handOff.wait (50))
        {
            const juce::ScopedLock sl (lock);
            std::swap (out, ready);
            break;
        }
    }
    return out;
}

// Builds one instance per pass and then posts itself again, which lets the message thread handle
// other events in between. With three wanted, the count goes 2, 1, 0 and the third pass signals
// the worker.
void LayerBounce::handleAsyncUpdate()
{
    std::vector<std::unique_ptr<VoixProcessor>> doomed;
    std::unique_ptr<Job> job;
    {
        const juce::ScopedLock sl (lock);
        std::swap (doomed, disposal);
        // A copy, because the worker may replace pendingJob while the instance is being built
        // without the lock.
        if (pendingJob != nullptr && wantedCount > 0)
            job = std::make_unique<Job> (*pendingJob);
    }
    doomed.clear();
    if (job == nullptr)
        return;
    std::unique_ptr<VoixProcessor> instance;
    if (! shouldStop())
        instance = makeOfflineInstance (*job);
    bool done = false;
    {
        const juce::ScopedLock sl (lock);
        if (instance != nullptr)
            ready.push_back (std::move (instance));
        if (--wantedCount <= 0 || shouldStop())
        {
            pendingJob.reset();
            wantedCount = 0;
            done = true;
        }
        else
            askMessageThread();
    }
    // Signalled last, when `ready` already holds every instance the worker will swap out.
    if (done)
        handOff.signal();
}

// ---- the bounce thread -----------------------------------------------------------------------

void LayerBounce::run()
{
    using trobe::platform::WorkerThread;
    // Part files of a process killed mid-render; files another live instance writes stay.
    removeAbandonedParts (exportsFolder());
    while (! shouldStop())
    {
        Job job;
        {
            const juce::ScopedLock sl (lock);
            if (! queue.empty())
            {
                // Leaves the queue and becomes the current job under one lock, so request() and
                // progressOf() never find it in neither place.
                job = std::move (queue.front());
                queue.erase (queue.begin());
                currentSignature = job.signature;
                progress = 0.0f;
                currentKey = job.key;
                finishedKey = noKey;
            }
        }
        // Nothing was taken from the queue, so the job still has its initial key.
        if (job.key == noKey)
        {
            WorkerThread::waitFor (1000);
            continue;
        }

        const auto output = outputFile (job);
        if (job.key == dryKey)
        {
            const auto outcome = copyDryTake (job, output);
            const juce::ScopedLock sl (lock);
            storeOutcome (job, outcome, output);
            currentKey = noKey;
            continue;
        }

        // Gives the owner's tuner up to 5 seconds (250 times 20 ms) to finish, so that its render
        // can be adopted. After that the job goes on regardless.
        for (int i = 0; i < 250 && ! shouldStop() && ! tunerIdle(); ++i)
            WorkerThread::waitFor (20);

        // One instance first: whether it adopted the render decides the segment count, and only
        // then are the others asked for.
        auto instances = instancesFor (job, 1);
        if (instances.empty())
        {
            currentKey = noKey;
            continue;
        }
        job.segments = segmentCount (job, instances.front()->takeTuner()->renderAdopted.load());
        if (job.segments > 1)
            for (auto& p : instancesFor (job, job.segments - 1))
                instances.push_back (std::move (p));

        const auto outcome = render (instances, job, output);
        {
            const juce::ScopedLock sl (lock);
            // Handed back to be destroyed on the message thread; only empty pointers remain in the
            // local vector.
            for (auto& p : instances)
                disposal.push_back (std::move (p));
            storeOutcome (job, outcome, output);
            // Cleared after the outcome is stored and under the same lock, so no reader sees the
            // job as neither running nor done.
            currentKey = noKey;
            askMessageThread();
        }
    }
}

// Call with the lock held. A stopped job changes nothing, so the previous result stays as it was.
void LayerBounce::storeOutcome (const Job& job, const Outcome& outcome, const juce::File& output)
{
    if (outcome.error == "stop")
        return;
    if (closed)
    {
        // Finished by a thread the close left running: its files go as the results did.
        Result late;
        late.files = outcome.files;
        late.folder = isFolderOutput (job.key) ? output : juce::File();
        clearResult (late);
        return;
    }
    auto& r = results[job.key];
    if (outcome.ok)
    {
        finishedKey = job.key;
        // The earlier files are deleted only now that their replacement exists; a failed render
        // doesn't touch them.
        clearResult (r);
        r.files = outcome.files;
        r.folder = isFolderOutput (job.key) ? output : juce::File();
        r.kept = false;
        ++r.generation;
        r.editGeneration = job.editGeneration;
        r.muteGeneration = job.muteGeneration;
        r.snapshotId = job.snapshotId;
        r.tempoKey = job.tempoKey;
    }
    r.signature = job.signature;
    r.error = outcome.ok ? juce::String() : outcome.error;
}
