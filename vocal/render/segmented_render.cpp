#include "vocal/render/layer_bounce.h"

#include "foundation/build_speed.h"
#include "platform/env.h"
#include "platform/worker_thread.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
struct OutputSpec
{
    int source = -1; // -1 main output, -2 the mixed group, else a processor layer
    int variant = 0;
};

float blockMagnitude (const float* l, const float* r, int n) noexcept
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::max (std::abs (l[i]), std::abs (r[i])));
    return m;
}

juce::String fixed (double v, int decimals)
{
    return juce::String (v, decimals);
}

// Milestones of a render for its journal line (hi-res ms).
struct RenderTimes
{
    double start = 0.0, ready = 0.0, rendered = 0.0, done = 0.0;
};
} // namespace

// The state a render's steps share: what the job renders, its segments and its part files.
struct LayerBounce::RenderPlan
{
    LayerBounce* bounce = nullptr;
    std::vector<std::unique_ptr<Segment>> segments;
    std::vector<std::unique_ptr<VoixProcessor>>* instances = nullptr;
    const Job* job = nullptr;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t takeStart = 0, takeLength = 0, takeEnd = 0, begin = 0, endLimit = 0;
    int latency = 0, crossfade = 16;
    std::int64_t preRoll = 0;
    bool eqLearning = false, group = false;
    int layer = -1, mode = 0;
    std::vector<int> groupLayers;
    std::vector<OutputSpec> outputs;
    std::vector<std::unique_ptr<PartFile>> parts;
    std::atomic<bool> stop{false};

    // The owner closed or a segment stopped the render.
    bool stopAsked() const { return bounce->shouldStop() || stop.load(); }

    // Until every instance's tuner has published its render and finished its choir and scene
    // passes, and took over the owner's render (or 400 ms passed since all were ready): empty then,
    // else "stop", "notake" or "timeout" (3 minutes after t0, ms).
    juce::String waitForTuners (double t0);
    // Spans, latency and layer choice of the job from the take's start and the first instance.
    void measure (std::int64_t takeStart);
    // One segment per instance at most, cut in the take's quiet stretches.
    void cutSegments (float leadDb);
    // The files the job writes: one per source (the output, the group mixed or each of its layers)
    // and per variant (mid and side are two files).
    void chooseOutputs();
    juce::String partName (const OutputSpec& spec) const;
    // The folder and a part file per output; false (nothing left behind) when one failed.
    bool openParts (const juce::File& output, bool folderOutput);
    // The segments on their own threads, the first on this one, and the progress watcher.
    void renderSegments();
    // False with the first segment's error ("stop" when each only stopped); the loudest peak and
    // the furthest written sample in any case.
    bool collectSegments (juce::String& error, float& peak, std::int64_t& length) const;
    // Each join crossfades the earlier segment's tail into the later one's head (raised cosine).
    bool joinSegments();
    // Headers of the written parts and their renames over the targets; false (the renamed files
    // deleted) on failure. Parts never written are dropped.
    bool finishParts (std::int64_t length, juce::Array<juce::File>& files, std::int64_t& bytes);
    juce::String journalLine (const RenderTimes& times, std::int64_t length, int fileCount, std::int64_t bytes) const;
};

int LayerBounce::segmentCount (const Job& job, bool tookOverTake) const
{
    if (!tookOverTake || trobe::platform::envString ("KAVRO_BOUNCE_ONE").isNotEmpty()) return 1;
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    const auto tuner = ownerTuner();
    if (tuner == nullptr || !tuner->currentTake (take, start) || take == nullptr) return 1;
    const auto f = (std::int64_t) ((double)take->samples.size() / std::max (job.sampleRate, 1000.0) / 45.0);
    if (f <= 0) return 1;
    int g = std::min (juce::SystemStats::getNumCpus() / 4, 4);
    if (g < 2) g = 1;
    return (int)std::min<std::int64_t> (g, f);
}

std::vector<std::int64_t> LayerBounce::segmentBounds (const float* x, std::int64_t length, std::int64_t takeStart,
                                                      std::int64_t begin, double sampleRate, float activeDb, int n)
{
    std::vector<std::int64_t> bounds{begin};
    const auto takeEnd = takeStart + length;
    const int hop = std::max (1, (int)(sampleRate * 0.01));
    const auto frames = length / hop;
    const double threshold = activeDb <= -90.0f ? 0.0000001 : std::pow (10.0, ((double)activeDb - 30.0) / 10.0);
    std::vector<std::uint8_t> quiet ((size_t)std::max<std::int64_t> (0, frames));
    for (std::int64_t f = 0; f < frames; ++f)
    {
        double sum = 0.0;
        for (int i = 0; i < hop; ++i)
        {
            const double v = x[f * hop + i];
            sum += v * v;
        }
        quiet[(size_t)f] = sum / hop < threshold ? 1 : 0;
    }
    for (int i = 1; i < n; ++i)
    {
        const auto ideal = begin + (takeEnd - begin) * i / n;
        const auto centre = (ideal - takeStart) / hop;
        const auto lo = std::max<std::int64_t> (0, centre - 1000), hi = std::min<std::int64_t> (centre + 1000, frames);
        std::int64_t chosen = ideal, bestDistance = -1;
        for (std::int64_t f = lo; f < hi; ++f)
        {
            if (quiet[(size_t)f] == 0 || (f > 0 && f > lo && quiet[(size_t)(f - 1)] != 0)) continue;
            // a run starting here (or at the window's start), continuing past the window if it does
            auto runStart = f;
            while (runStart > 0 && quiet[(size_t)(runStart - 1)] != 0 && f == lo)
                --runStart;
            auto runEnd = f;
            while (runEnd < frames && quiet[(size_t)runEnd] != 0)
                ++runEnd;
            if (runEnd - runStart >= 25)
            {
                const auto candidate = takeStart + hop * ((runStart + runEnd) / 2);
                const auto distance = std::abs (candidate - ideal);
                if (bestDistance < 0 || distance < bestDistance)
                {
                    bestDistance = distance;
                    chosen = candidate;
                }
            }
            f = runEnd;
        }
        if (chosen > bounds.back() + (std::int64_t) (15 * sampleRate) &&
            chosen < takeEnd - (std::int64_t) (10 * sampleRate))
            bounds.push_back (chosen);
    }
    return bounds;
}

LayerBounce::Outcome LayerBounce::render (std::vector<std::unique_ptr<VoixProcessor>>& instances, const Job& job,
                                          const juce::File& output)
{
    Outcome o;
    const auto refuse = [&o] (const char* word)
    {
        o.error = word;
        return o;
    };
    RenderPlan plan;
    std::int64_t takeStart = 0;
    const auto tuner = ownerTuner();
    if (instances.empty() || tuner == nullptr || !tuner->currentTake (plan.take, takeStart) || plan.take == nullptr ||
        plan.take->samples.empty())
        return refuse ("notake");
    // The take's start comes from its file: the files it places must end within a song's
    // length (its 20-s tail included), refused before anything is written.
    if (takeStart >
        songSamples (job.sampleRate) - (std::int64_t)plan.take->samples.size() - (std::int64_t) (20 * job.sampleRate))
        return refuse ("toolong");
    RenderTimes times;
    times.start = juce::Time::getMillisecondCounterHiRes();
    plan.bounce = this;
    plan.instances = &instances;
    plan.job = &job;
    o.error = plan.waitForTuners (times.start);
    if (o.error.isNotEmpty()) return o;
    times.ready = juce::Time::getMillisecondCounterHiRes();

    plan.measure (takeStart);
    if (plan.endLimit + plan.latency > maxFrames) return refuse ("toolong");
    plan.cutSegments (tuner->leadLevelDb.load());
    plan.chooseOutputs();
    const bool folderOutput = plan.outputs.size() >= 2;
    if (!plan.openParts (output, folderOutput)) return refuse ("write");
    const auto fail = [&] (const juce::String& word)
    {
        removePartFiles (plan.parts, output, folderOutput);
        o.ok = false;
        o.files.clear();
        o.error = word;
        return o;
    };

    plan.renderSegments();
    times.rendered = juce::Time::getMillisecondCounterHiRes();
    juce::String error;
    float peak = 0.0f;
    std::int64_t length = 0;
    if (!plan.collectSegments (error, peak, length)) return fail (error);
    // A render the close found blocked in a write (a stalled drive) writes nothing more.
    if (shouldStop()) return fail ("stop");
    if (!plan.joinSegments()) return fail ("write");
    if (peak < 0.00001f) return fail ("empty");
    std::int64_t bytes = 0;
    if (shouldStop()) return fail ("stop");
    if (!plan.finishParts (length, o.files, bytes)) return fail ("write");
    if (o.files.isEmpty()) return fail ("empty");

    times.done = juce::Time::getMillisecondCounterHiRes();
    appendJournal (wavJournal(), plan.journalLine (times, length, o.files.size(), bytes), true);
    progress = 1.0f;
    o.ok = true;
    return o;
}

juce::String LayerBounce::RenderPlan::waitForTuners (double t0)
{
    double readySince = -1.0;
    for (;;)
    {
        if (bounce->shouldStop()) return "stop";
        bool allReady = true, allShared = true;
        for (auto& p : *instances)
        {
            const auto* t = p->takeTuner();
            if (t->status.load() == 5) return "notake";
            allReady = allReady && t->publishedRender() != nullptr && t->status.load() == 4 && t->renderReady.load() &&
                       t->choirProgress.load() < 0.0f && t->sceneProgress.load() < 0.0f;
            allShared = allShared && t->renderAdopted.load();
        }
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (allReady && allShared) return {};
        if (allReady)
        {
            if (readySince < 0.0)
                readySince = now;
            else if (now - readySince > 400.0)
                return {};
        }
        else
            readySince = -1.0;
        if (now - t0 > 180000.0 * trobe::build::slowdown) return "timeout";
        bounce->progress = 0.15f * (float)std::min ((now - t0) / 5000.0, 1.0);
        trobe::platform::WorkerThread::waitFor (20);
    }
}

void LayerBounce::RenderPlan::measure (std::int64_t start)
{
    auto& first = *instances->front();
    sampleRate = job->sampleRate;
    blockSize = job->blockSize;
    takeStart = start;
    takeLength = (std::int64_t)take->samples.size();
    takeEnd = takeStart + takeLength;
    begin = std::max<std::int64_t> (0, takeStart - (std::int64_t)job->sampleRate);
    endLimit = takeEnd + (std::int64_t) (20 * job->sampleRate);
    latency = std::max (0, first.getLatencySamples());
    crossfade = std::max (16, (int)(job->sampleRate * 0.03));
    preRoll = (std::int64_t) (job->sampleRate * 12);
    eqLearning = first.paramValue ("eq_on") > 0.5f;
    layer = jobLayerOf (job->key);
    mode = modeOf (job->key);
    group = layer >= 6 && layer <= 11 && first.layerTaps() != nullptr;
    groupLayers = layersOf (layer);
}

void LayerBounce::RenderPlan::cutSegments (float leadDb)
{
    const auto bounds =
        segmentBounds (take->samples.data(), takeLength, takeStart, begin, sampleRate, leadDb, (int)instances->size());
    for (size_t i = 0; i < bounds.size(); ++i)
    {
        auto s = std::make_unique<Segment>();
        s->start = bounds[i];
        s->end = i + 1 < bounds.size() ? bounds[i + 1] : -1;
        segments.push_back (std::move (s));
    }
}

void LayerBounce::RenderPlan::chooseOutputs()
{
    std::vector<int> sources;
    if (group && mode == 0)
        sources = groupLayers;
    else if (group && mode == 1)
        sources = {-2};
    else if (group && mode >= 2)
        sources = {mode - 2};
    else
        sources = {-1};
    const int variant = variantOf (job->key);
    for (int s : sources)
    {
        if (variant == 3)
        {
            outputs.push_back ({s, 1});
            outputs.push_back ({s, 2});
        }
        else
            outputs.push_back ({s, variant});
    }
}

juce::String LayerBounce::RenderPlan::partName (const OutputSpec& spec) const
{
    juce::String name;
    if (spec.source >= 0)
    {
        const auto* taps = instances->front()->layerTaps();
        name = taps != nullptr ? VoixProcessor::layerName (spec.source, taps->choirRoleLanes)
                               : VoixProcessor::layerName (spec.source);
    }
    else
    {
        const int l = mode >= 2 ? groupOf (mode - 2) : layer;
        name = layerName (jobKey (l, mode >= 2 ? 0 : mode, 0, false));
    }
    if (spec.variant == 1)
        name << "_Mid";
    else if (spec.variant == 2)
        name << "_Side";
    return name;
}

bool LayerBounce::RenderPlan::openParts (const juce::File& output, bool folderOutput)
{
    if (folderOutput ? !output.createDirectory().wasOk() : !output.getParentDirectory().createDirectory().wasOk())
        return false;
    for (const auto& spec : outputs)
    {
        auto target = output;
        if (folderOutput)
            target = output.getChildFile (
                juce::File::createLegalFileName (namePrefix (job->trackName) + partName (spec)) + ".wav");
        auto part = std::make_unique<PartFile>();
        const bool made = openPartFile (*part, target, job->sampleRate);
        parts.push_back (std::move (part));
        if (!made)
        {
            removePartFiles (parts, output, folderOutput);
            return false;
        }
    }
    return true;
}

void LayerBounce::RenderPlan::renderSegments()
{
    using trobe::platform::WorkerThread;
    // The segment workers share this render's fate: the render waits for each (a close stops
    // them between blocks); the bounce thread is what a close leaves running if one is stuck.
    std::vector<std::unique_ptr<WorkerThread>> workers;
    for (int k = 1; k < (int)segments.size(); ++k)
    {
        workers.push_back (std::make_unique<WorkerThread> ("Kavro Tavine bounce part"));
        if (!workers.back()->start ([this, k] { bounce->renderSegment (*this, k); }))
        {
            segments[(size_t)k]->ok = false; // no thread to be had: the render fails as a write would
            segments[(size_t)k]->error = "write";
        }
    }
    WorkerThread watcher ("Kavro Tavine bounce part");
    watcher.start (
        [this]
        {
            while (!stop.load())
            {
                float sum = 0.0f;
                for (auto& s : segments)
                    sum += s->progress.load();
                bounce->progress = 0.25f + 0.75f * sum / (float)segments.size();
                WorkerThread::waitFor (40);
            }
        });
    bounce->renderSegment (*this, 0);
    for (auto& w : workers)
        w->join();
    workers.clear();
    stop = true;
    watcher.join(); // its wait ends on the stop signal
}

bool LayerBounce::RenderPlan::collectSegments (juce::String& error, float& peak, std::int64_t& length) const
{
    bool anyFailure = false;
    for (auto& s : segments)
    {
        if (!s->ok)
        {
            anyFailure = true;
            if (error.isEmpty() && s->error != "stop") error = s->error;
        }
        peak = std::max (peak, s->peak);
        length = std::max (length, s->writtenEnd);
    }
    if (anyFailure && error.isEmpty()) error = "stop";
    return !anyFailure;
}

bool LayerBounce::RenderPlan::joinSegments()
{
    const int C = crossfade;
    std::vector<float> l ((size_t)C), r ((size_t)C);
    for (size_t i = 1; i < segments.size(); ++i)
    {
        const auto& a = *segments[i - 1];
        const auto& b = *segments[i];
        for (size_t f = 0; f < outputs.size(); ++f)
        {
            float m = 0.0f;
            for (int k = 0; k < C; ++k)
            {
                const float w = (float)(0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * k / C));
                l[(size_t)k] = w * b.headL[f][(size_t)k] + (1.0f - w) * a.tailL[f][(size_t)k];
                r[(size_t)k] = w * b.headR[f][(size_t)k] + (1.0f - w) * a.tailR[f][(size_t)k];
                m = std::max (m, std::max (std::abs (l[(size_t)k]), std::abs (r[(size_t)k])));
            }
            if (m > 0.0f)
            {
                PartWriter writer;
                if (!writePartFrames (writer, *parts[f], b.start, l.data(), r.data(), C) || !writer.close())
                    return false;
            }
        }
    }
    return true;
}

bool LayerBounce::RenderPlan::finishParts (std::int64_t length, juce::Array<juce::File>& files, std::int64_t& bytes)
{
    for (auto& p : parts)
    {
        auto& part = *p;
        if (!part.written.load())
        {
            part.temp.reset();
            continue;
        }
        if (!finishPartFile (part.path, sampleRate, length) || !replaceTarget (part))
        {
            for (const auto& done : files)
                done.deleteFile();
            return false;
        }
        bytes += part.target.getSize();
        files.add (part.target);
    }
    return true;
}

juce::String LayerBounce::RenderPlan::journalLine (const RenderTimes& times, std::int64_t length, int fileCount,
                                                   std::int64_t bytes) const
{
    const auto& first = *instances->front();
    juce::String line;
    line << juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") << "  " << layerName (job->key) << "  morceau "
         << fixed ((double)length / sampleRate, 1) << " s" << juce::String::fromUTF8 (" \xc2\xb7 prise ")
         << fixed ((double)takeLength / sampleRate, 1) << " s"
         << juce::String::fromUTF8 (" \xc2\xb7 pr\xc3\xa9paration ") << fixed ((times.ready - times.start) / 1000.0, 2);
    if (first.takeTuner()->renderAdopted.load()) line << " (reprise)";
    if (first.holdsCopiedEq()) line << juce::String::fromUTF8 (" \xc2\xb7 \xc3\xa9galiseur repris");
    line << juce::String::fromUTF8 (" s \xc2\xb7 rendu ") << fixed ((times.rendered - times.ready) / 1000.0, 2)
         << " s en " << (int)segments.size() << juce::String::fromUTF8 (" morceau(x) \xc2\xb7 fichiers ")
         << fixed ((times.done - times.rendered) / 1000.0, 2) << juce::String::fromUTF8 (" s \xc2\xb7 ") << fileCount
         << " WAV, " << megabytesText (bytes)
         << juce::String::fromUTF8 (" Mo \xc3\xa9"
                                    "crits\r\n");
    return line;
}

namespace
{
// One segment on its instance: the play head, the block buffers and the open part files. The head
// lives here: the instance forgets it however the segment ends.
struct SegmentRun
{
    using Plan = LayerBounce::RenderPlan;

    SegmentRun (Plan& p, int index)
        : plan (p), k (index), segment (*p.segments[(size_t)index]), instance (*(*p.instances)[(size_t)index]),
          last (segment.end < 0), B (p.blockSize), C (p.crossfade), files (p.outputs.size()), buffer (2, B),
          writers (files), srcL ((size_t)B), srcR ((size_t)B), mixL ((size_t)B), mixR ((size_t)B)
    {
        head.sampleRate = plan.sampleRate;
        head.tempo = plan.job->tempo;
        head.beatsPerBar = plan.job->beatsPerBar;
        head.position = 0;
        head.playing = true;
        instance.setPlayHead (&head);
    }
    ~SegmentRun() { instance.setPlayHead (nullptr); }

    void fillTake (std::int64_t pos, int n);
    void warmUpEq();
    void prepareJoins();
    bool renderBlocks();
    void mixGroup (const trobe::StemCapture& taps, int count);
    void takeOutput (size_t f, const trobe::StemCapture* taps, int count);
    bool writeSpan (size_t f, std::int64_t o, std::int64_t from, std::int64_t to);
    void keepJoinSamples (size_t f, std::int64_t o, int count);
    void closeWriters();

    Plan& plan;
    const int k;
    LayerBounce::Segment& segment;
    VoixProcessor& instance;
    const bool last;
    const int B, C;
    const size_t files;
    BounceHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<LayerBounce::PartWriter> writers;
    std::vector<float> srcL, srcR, mixL, mixR;

    JUCE_DECLARE_NON_COPYABLE (SegmentRun)
};

// The mono take at timeline samples [pos, pos + n) into both channels, silence outside it.
void SegmentRun::fillTake (std::int64_t pos, int n)
{
    const auto& x = plan.take->samples;
    buffer.setSize (2, n, false, false, true);
    for (int i = 0; i < n; ++i)
    {
        const auto t = pos + i - plan.takeStart;
        const float v = t >= 0 && t < plan.takeLength ? x[(size_t)t] : 0.0f;
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
}

// The learned EQ hears the take's first 20 s (its silent blocks skipped), as the live instance did;
// then, the transport stopped, silence until the instance rings out (0.5 s quiet, 14 s at most).
void SegmentRun::warmUpEq()
{
    const auto& x = plan.take->samples;
    const auto stopAt =
        plan.takeStart + std::min<std::int64_t> ((std::int64_t) (20 * plan.sampleRate), plan.takeLength);
    for (auto p = plan.takeStart; p < stopAt && !plan.stopAsked(); p += B)
    {
        const int n = (int)std::min<std::int64_t> (B, stopAt - p);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double)x[(size_t)(p - plan.takeStart + i)] * x[(size_t)(p - plan.takeStart + i)];
        if (sum / n < 0.0000001) continue;
        fillTake (p, n);
        head.position = p;
        instance.processBlock (buffer, midi);
    }
    head.playing = false;
    head.position = 0;
    std::int64_t quiet = 0, done = 0;
    while (quiet < (std::int64_t) (plan.sampleRate * 0.5) && done < (std::int64_t) (14 * plan.sampleRate) &&
           !plan.stopAsked())
    {
        fillTake (0, B);
        instance.processBlock (buffer, midi);
        done += B;
        quiet = blockMagnitude (buffer.getReadPointer (0), buffer.getReadPointer (1), B) < 0.000001f ? quiet + B : 0;
    }
    head.playing = true;
}

// The group's energy meters start over, and every file gets its join samples (C each side).
void SegmentRun::prepareJoins()
{
    if (plan.group && instance.layerTaps() != nullptr)
    {
        instance.layerTaps()->residualEnergy = 0.0;
        instance.layerTaps()->outputEnergy = 0.0;
    }
    for (size_t f = 0; f < files; ++f)
    {
        segment.headL.emplace_back ((size_t)C, 0.0f);
        segment.headR.emplace_back ((size_t)C, 0.0f);
        segment.tailL.emplace_back ((size_t)C, 0.0f);
        segment.tailR.emplace_back ((size_t)C, 0.0f);
    }
}

// The segment's blocks from its pre-roll to its end plus the join and the latency (the last one
// until a second of silence after the take). False on a write failure.
bool SegmentRun::renderBlocks()
{
    const auto renderStart = k == 0 ? plan.begin : std::max (plan.begin, segment.start - plan.preRoll);
    const auto renderEnd = last ? plan.endLimit + plan.latency : segment.end + C + plan.latency;
    const auto goal = last ? plan.takeEnd + (std::int64_t) (3 * plan.sampleRate) : renderEnd;
    std::int64_t silence = 0;
    for (auto e = renderStart; e < renderEnd; e += B)
    {
        if (plan.stopAsked())
        {
            plan.stop = true;
            segment.error = "stop";
            segment.ok = false;
            break;
        }
        const int count = (int)std::min<std::int64_t> (renderEnd - e, B);
        fillTake (e, count);
        head.position = e;
        instance.processBlock (buffer, midi);

        // o: the timeline sample of the block's first output; [from, to): what this segment keeps
        const auto o = e - plan.latency;
        const auto from = std::max (o, segment.start);
        auto to = o + count;
        if (!last) to = std::min (to, segment.end);
        const auto* taps = instance.layerTaps();
        if (plan.group && plan.mode == 1 && taps != nullptr) mixGroup (*taps, count);
        for (size_t f = 0; f < files; ++f)
        {
            takeOutput (f, taps, count);
            if (to > from && !writeSpan (f, o, from, to))
            {
                segment.error = "write";
                segment.ok = false;
                return false;
            }
            keepJoinSamples (f, o, count);
        }
        const float magnitude = blockMagnitude (buffer.getReadPointer (0), buffer.getReadPointer (1), count);
        if (to > from)
        {
            segment.writtenEnd = std::max (segment.writtenEnd, to);
            segment.peak = std::max (segment.peak, magnitude);
        }
        segment.progress = (float)std::clamp (
            (double)(e - renderStart) / (double)std::max<std::int64_t> (1, goal - renderStart), 0.0, 1.0);
        if (last && e > plan.takeEnd + plan.latency)
        {
            silence = magnitude < 0.00003f ? silence + count : 0;
            if (silence > (std::int64_t)plan.sampleRate) break;
        }
    }
    return true;
}

// The group's layers summed into mixL and mixR.
void SegmentRun::mixGroup (const trobe::StemCapture& taps, int count)
{
    std::fill (mixL.begin(), mixL.begin() + count, 0.0f);
    std::fill (mixR.begin(), mixR.begin() + count, 0.0f);
    for (int l : plan.groupLayers)
        for (int i = 0; i < count; ++i)
        {
            mixL[(size_t)i] += taps.readLane (l, 0)[i];
            mixR[(size_t)i] += taps.readLane (l, 1)[i];
        }
}

// File f's source (the output, the group's mix or one layer) as stereo, mid or side, into srcL and
// srcR.
void SegmentRun::takeOutput (size_t f, const trobe::StemCapture* taps, int count)
{
    const auto& spec = plan.outputs[f];
    const float *l = buffer.getReadPointer (0), *r = buffer.getReadPointer (1);
    if (spec.source == -2)
    {
        l = mixL.data();
        r = mixR.data();
    }
    else if (spec.source >= 0 && taps != nullptr)
    {
        l = taps->readLane (spec.source, 0);
        r = taps->readLane (spec.source, 1);
    }
    for (int i = 0; i < count; ++i)
    {
        float a = l[i], b = r[i];
        if (spec.variant == 1)
            a = b = (a + b) * 0.5f;
        else if (spec.variant == 2)
        {
            a = (a - b) * 0.5f;
            b = -a;
        }
        srcL[(size_t)i] = a;
        srcR[(size_t)i] = b;
    }
}

// Writes the timeline span [from, to) of the block starting at o into file f, unless silent.
bool SegmentRun::writeSpan (size_t f, std::int64_t o, std::int64_t from, std::int64_t to)
{
    const int off = (int)(from - o), n = (int)(to - from);
    if (blockMagnitude (srcL.data() + off, srcR.data() + off, n) > 0.0f)
        return LayerBounce::writePartFrames (writers[f], *plan.parts[f], from, srcL.data() + off, srcR.data() + off, n);
    return true;
}

// The samples the joins crossfade: the head after the segment's start (not the first segment's),
// the tail after its end (not the last segment's).
void SegmentRun::keepJoinSamples (size_t f, std::int64_t o, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const auto pos = o + i;
        if (k > 0 && pos >= segment.start && pos < segment.start + C)
        {
            segment.headL[f][(size_t)(pos - segment.start)] = srcL[(size_t)i];
            segment.headR[f][(size_t)(pos - segment.start)] = srcR[(size_t)i];
        }
        if (!last && pos >= segment.end && pos < segment.end + C)
        {
            segment.tailL[f][(size_t)(pos - segment.end)] = srcL[(size_t)i];
            segment.tailR[f][(size_t)(pos - segment.end)] = srcR[(size_t)i];
        }
    }
}

void SegmentRun::closeWriters()
{
    for (auto& w : writers)
        if (!w.close() && segment.ok)
        {
            segment.error = "write";
            segment.ok = false;
        }
}
} // namespace

void LayerBounce::renderSegment (RenderPlan& plan, int k)
{
    if (k >= (int)plan.instances->size()) return;
    SegmentRun run (plan, k);
    if (!run.instance.holdsCopiedEq() && plan.eqLearning) run.warmUpEq();
    run.prepareJoins();
    if (run.renderBlocks()) run.closeWriters();
}
