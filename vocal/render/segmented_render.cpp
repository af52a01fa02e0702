#include "vocal/render/layer_bounce.h"

#include "platform/env.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
// One worker of a render: runs its callable once.
class SegThread : public juce::Thread
{
public:
    explicit SegThread (std::function<void()> f) : juce::Thread ("Kavro Tavine bounce part"), fn (std::move (f)) {}
    ~SegThread() override { stopThread (-1); }
    void run() override { fn(); }

private:
    std::function<void()> fn;
};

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
} // namespace

struct LayerBounce::RenderPlan
{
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
    int mode = 0;
    std::vector<int> groupLayers;
    std::vector<OutputSpec> outputs;
    std::vector<std::unique_ptr<PartFile>> parts;
    std::atomic<bool> stop{false};
};

int LayerBounce::segmentCount (const Job& job, bool tookOverTake) const
{
    if (!tookOverTake || trobe::platform::envString ("KAVRO_BOUNCE_ONE").isNotEmpty()) return 1;
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    if (owner.takeTuner() == nullptr || !owner.takeTuner()->currentTake (take, start) || take == nullptr) return 1;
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
    RenderPlan plan;
    std::int64_t takeStart = 0;
    if (instances.empty() || owner.takeTuner() == nullptr || !owner.takeTuner()->currentTake (plan.take, takeStart) ||
        plan.take == nullptr || plan.take->samples.empty())
    {
        o.error = "notake";
        return o;
    }
    // The take's start comes from its file: the files it places must end within a song's
    // length (its 20-s tail included), refused before anything is written.
    if (takeStart >
        songSamples (job.sampleRate) - (std::int64_t)plan.take->samples.size() - (std::int64_t) (20 * job.sampleRate))
    {
        o.error = "toolong";
        return o;
    }
    const double t0 = juce::Time::getMillisecondCounterHiRes();

    // Readiness of every instance's tuner.
    double readySince = -1.0;
    for (;;)
    {
        if (threadShouldExit())
        {
            o.error = "stop";
            return o;
        }
        bool allReady = true, allShared = true;
        for (auto& p : instances)
        {
            const auto* t = p->takeTuner();
            if (t->status.load() == 5)
            {
                o.error = "notake";
                return o;
            }
            allReady = allReady && t->publishedRender() != nullptr && t->status.load() == 4 && t->renderReady.load() &&
                       t->choirProgress.load() < 0.0f && t->sceneProgress.load() < 0.0f;
            allShared = allShared && t->renderAdopted.load();
        }
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (allReady && allShared) break;
        if (allReady)
        {
            if (readySince < 0.0)
                readySince = now;
            else if (now - readySince > 400.0)
                break;
        }
        else
            readySince = -1.0;
        if (now - t0 > 180000.0)
        {
            o.error = "timeout";
            return o;
        }
        progress = 0.15f * (float)std::min ((now - t0) / 5000.0, 1.0);
        wait (20);
    }
    const double tReady = juce::Time::getMillisecondCounterHiRes();

    auto& first = *instances.front();
    plan.instances = &instances;
    plan.job = &job;
    plan.sampleRate = job.sampleRate;
    plan.blockSize = job.blockSize;
    plan.takeStart = takeStart;
    plan.takeLength = (std::int64_t)plan.take->samples.size();
    plan.takeEnd = takeStart + plan.takeLength;
    plan.begin = std::max<std::int64_t> (0, takeStart - (std::int64_t)job.sampleRate);
    plan.endLimit = plan.takeEnd + (std::int64_t) (20 * job.sampleRate);
    plan.latency = std::max (0, first.getLatencySamples());
    plan.crossfade = std::max (16, (int)(job.sampleRate * 0.03));
    plan.preRoll = (std::int64_t) (job.sampleRate * 12);
    plan.eqLearning = first.paramValue ("eq_on") > 0.5f;
    const int layer = jobLayerOf (job.key);
    plan.mode = modeOf (job.key);
    plan.group = layer >= 6 && layer <= 11 && first.layerTaps() != nullptr;
    plan.groupLayers = layersOf (layer);

    if (plan.endLimit + plan.latency > maxFrames)
    {
        o.error = "toolong";
        return o;
    }

    // Segments.
    const auto bounds = segmentBounds (plan.take->samples.data(), plan.takeLength, takeStart, plan.begin,
                                       job.sampleRate, owner.takeTuner()->leadLevelDb.load(), (int)instances.size());
    for (size_t i = 0; i < bounds.size(); ++i)
    {
        auto s = std::make_unique<Segment>();
        s->start = bounds[i];
        s->end = i + 1 < bounds.size() ? bounds[i + 1] : -1;
        plan.segments.push_back (std::move (s));
    }

    // Output files.
    std::vector<int> sources;
    if (plan.group && plan.mode == 0)
        sources = plan.groupLayers;
    else if (plan.group && plan.mode == 1)
        sources = {-2};
    else if (plan.group && plan.mode >= 2)
        sources = {plan.mode - 2};
    else
        sources = {-1};
    const int variant = variantOf (job.key);
    for (int s : sources)
    {
        if (variant == 3)
        {
            plan.outputs.push_back ({s, 1});
            plan.outputs.push_back ({s, 2});
        }
        else
            plan.outputs.push_back ({s, variant});
    }
    const bool folderOutput = plan.outputs.size() >= 2;
    if (folderOutput ? !output.createDirectory().wasOk() : !output.getParentDirectory().createDirectory().wasOk())
    {
        o.error = "write";
        return o;
    }
    for (size_t f = 0; f < plan.outputs.size(); ++f)
    {
        juce::File target = output;
        if (folderOutput)
        {
            const auto& spec = plan.outputs[f];
            juce::String partName;
            if (spec.source >= 0)
            {
                const auto* taps = first.layerTaps();
                partName = taps != nullptr ? VoixProcessor::layerName (spec.source, taps->choirRoleLanes)
                                           : VoixProcessor::layerName (spec.source);
            }
            else
            {
                const int m = plan.mode;
                const int l = m >= 2 ? groupOf (m - 2) : layer;
                partName = layerName (jobKey (l, m >= 2 ? 0 : m, 0, false));
            }
            if (spec.variant == 1)
                partName << "_Mid";
            else if (spec.variant == 2)
                partName << "_Side";
            target =
                output.getChildFile (juce::File::createLegalFileName (namePrefix (job.trackName) + partName) + ".wav");
        }
        auto part = std::make_unique<PartFile>();
        const bool made = openPartFile (*part, target, job.sampleRate);
        plan.parts.push_back (std::move (part));
        if (!made)
        {
            removePartFiles (plan.parts, output, folderOutput);
            o.error = "write";
            return o;
        }
    }
    const auto fail = [&] (const juce::String& word)
    {
        removePartFiles (plan.parts, output, folderOutput);
        o.ok = false;
        o.files.clear();
        o.error = word;
        return o;
    };

    // Segment workers and the progress watcher.
    std::vector<std::unique_ptr<SegThread>> workers;
    for (int k = 1; k < (int)plan.segments.size(); ++k)
    {
        workers.push_back (std::make_unique<SegThread> ([this, &plan, k] { renderSegment (plan, k); }));
        workers.back()->startThread (juce::Thread::Priority::low);
    }
    SegThread watcher (
        [this, &plan]
        {
            while (!plan.stop.load())
            {
                float sum = 0.0f;
                for (auto& s : plan.segments)
                    sum += s->progress.load();
                progress = 0.25f + 0.75f * sum / (float)plan.segments.size();
                juce::Thread::sleep (40);
            }
        });
    watcher.startThread (juce::Thread::Priority::low);
    renderSegment (plan, 0);
    for (auto& w : workers)
        w->stopThread (-1);
    workers.clear();
    plan.stop = true;
    watcher.stopThread (-1); // it sees plan.stop within 40 ms
    const double tRendered = juce::Time::getMillisecondCounterHiRes();

    // Collect.
    juce::String error;
    bool anyFailure = false;
    float peak = 0.0f;
    std::int64_t length = 0;
    for (auto& s : plan.segments)
    {
        if (!s->ok)
        {
            anyFailure = true;
            if (error.isEmpty() && s->error != "stop") error = s->error;
        }
        peak = std::max (peak, s->peak);
        length = std::max (length, s->writtenEnd);
    }
    if (anyFailure) return fail (error.isNotEmpty() ? error : juce::String ("stop"));

    // Crossfaded joins.
    const int C = plan.crossfade;
    for (size_t i = 1; i < plan.segments.size(); ++i)
    {
        auto& a = *plan.segments[i - 1];
        auto& b = *plan.segments[i];
        for (size_t f = 0; f < plan.outputs.size(); ++f)
        {
            std::vector<float> l ((size_t)C), r ((size_t)C);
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
                if (!writePartFrames (writer, *plan.parts[f], b.start, l.data(), r.data(), C) || !writer.close())
                    return fail ("write");
            }
        }
    }
    if (peak < 0.00001f) return fail ("empty");

    // Finish the files.
    std::int64_t bytes = 0;
    for (size_t f = 0; f < plan.outputs.size(); ++f)
    {
        auto& part = *plan.parts[f];
        if (!part.written.load())
        {
            part.temp.reset();
            continue;
        }
        const auto& target = part.target;
        if (!finishPartFile (part.path, job.sampleRate, length))
        {
            for (const auto& done : o.files)
                done.deleteFile();
            return fail ("write");
        }
        if (!replaceTarget (part))
        {
            for (const auto& done : o.files)
                done.deleteFile();
            return fail ("write");
        }
        bytes += target.getSize();
        o.files.add (target);
    }
    if (o.files.isEmpty()) return fail ("empty");

    const double tDone = juce::Time::getMillisecondCounterHiRes();
    juce::String line;
    line << juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") << "  " << layerName (job.key) << "  morceau "
         << fixed ((double)length / job.sampleRate, 1) << " s" << juce::String::fromUTF8 (" \xc2\xb7 prise ")
         << fixed ((double)plan.takeLength / job.sampleRate, 1) << " s"
         << juce::String::fromUTF8 (" \xc2\xb7 pr\xc3\xa9paration ") << fixed ((tReady - t0) / 1000.0, 2);
    if (first.takeTuner()->renderAdopted.load()) line << " (reprise)";
    if (first.holdsCopiedEq()) line << juce::String::fromUTF8 (" \xc2\xb7 \xc3\xa9galiseur repris");
    line << juce::String::fromUTF8 (" s \xc2\xb7 rendu ") << fixed ((tRendered - tReady) / 1000.0, 2) << " s en "
         << (int)plan.segments.size() << juce::String::fromUTF8 (" morceau(x) \xc2\xb7 fichiers ")
         << fixed ((tDone - tRendered) / 1000.0, 2) << juce::String::fromUTF8 (" s \xc2\xb7 ") << o.files.size()
         << " WAV, " << megabytesText (bytes)
         << juce::String::fromUTF8 (" Mo \xc3\xa9"
                                    "crits\r\n");
    appendJournal (wavJournal(), line, true);
    progress = 1.0f;
    o.ok = true;
    return o;
}

void LayerBounce::renderSegment (RenderPlan& plan, int k)
{
    auto& S = *plan.segments[(size_t)k];
    if (k >= (int)plan.instances->size()) return;
    auto& P = *(*plan.instances)[(size_t)k];
    const bool last = S.end < 0;
    const auto& x = plan.take->samples;
    const int B = plan.blockSize;
    const int C = plan.crossfade;
    const size_t files = plan.outputs.size();

    BounceHead head;
    head.sampleRate = plan.sampleRate;
    head.tempo = plan.job->tempo;
    head.beatsPerBar = plan.job->beatsPerBar;
    head.position = 0;
    head.playing = true;
    P.setPlayHead (&head);
    // The head lives on this stack: the instance forgets it however the segment ends.
    struct HeadGuard
    {
        VoixProcessor& p;
        ~HeadGuard() { p.setPlayHead (nullptr); }
    } guard{P};
    juce::AudioBuffer<float> buffer (2, B);
    juce::MidiBuffer midi;

    const auto fillTake = [&] (std::int64_t pos, int n)
    {
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const auto t = pos + i - plan.takeStart;
            const float v = t >= 0 && t < plan.takeLength ? x[(size_t)t] : 0.0f;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
    };

    // EQ warm-up: the learned EQ hears the take first, as the live instance did.
    if (!P.holdsCopiedEq() && plan.eqLearning)
    {
        const auto stopAt =
            plan.takeStart + std::min<std::int64_t> ((std::int64_t) (20 * plan.sampleRate), plan.takeLength);
        for (auto p = plan.takeStart; p < stopAt && !threadShouldExit() && !plan.stop.load(); p += B)
        {
            const int n = (int)std::min<std::int64_t> (B, stopAt - p);
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += (double)x[(size_t)(p - plan.takeStart + i)] * x[(size_t)(p - plan.takeStart + i)];
            if (sum / n < 0.0000001) continue;
            fillTake (p, n);
            head.position = p;
            P.processBlock (buffer, midi);
        }
        head.playing = false;
        head.position = 0;
        std::int64_t quiet = 0, done = 0;
        while (quiet < (std::int64_t) (plan.sampleRate * 0.5) && done < (std::int64_t) (14 * plan.sampleRate) &&
               !threadShouldExit() && !plan.stop.load())
        {
            fillTake (0, B);
            P.processBlock (buffer, midi);
            done += B;
            quiet =
                blockMagnitude (buffer.getReadPointer (0), buffer.getReadPointer (1), B) < 0.000001f ? quiet + B : 0;
        }
        head.playing = true;
    }

    const auto renderStart = k == 0 ? plan.begin : std::max (plan.begin, S.start - plan.preRoll);
    const auto renderEnd = last ? plan.endLimit + plan.latency : S.end + C + plan.latency;
    const auto goal = last ? plan.takeEnd + (std::int64_t) (3 * plan.sampleRate) : renderEnd;
    if (plan.group && P.layerTaps() != nullptr)
    {
        P.layerTaps()->residualEnergy = 0.0;
        P.layerTaps()->outputEnergy = 0.0;
    }
    for (size_t f = 0; f < files; ++f)
    {
        S.headL.emplace_back ((size_t)C, 0.0f);
        S.headR.emplace_back ((size_t)C, 0.0f);
        S.tailL.emplace_back ((size_t)C, 0.0f);
        S.tailR.emplace_back ((size_t)C, 0.0f);
    }
    std::vector<PartWriter> writers (files);
    std::vector<float> srcL ((size_t)B), srcR ((size_t)B), mixL ((size_t)B), mixR ((size_t)B);
    std::int64_t silence = 0;

    for (auto e = renderStart; e < renderEnd; e += B)
    {
        if (threadShouldExit() || plan.stop.load())
        {
            plan.stop = true;
            S.error = "stop";
            S.ok = false;
            break;
        }
        const int count = (int)std::min<std::int64_t> (renderEnd - e, B);
        fillTake (e, count);
        head.position = e;
        P.processBlock (buffer, midi);

        const auto o = e - plan.latency;
        const auto from = std::max (o, S.start);
        auto to = o + count;
        if (!last) to = std::min (to, S.end);
        const auto* taps = P.layerTaps();

        if (plan.group && plan.mode == 1 && taps != nullptr)
        {
            std::fill (mixL.begin(), mixL.begin() + count, 0.0f);
            std::fill (mixR.begin(), mixR.begin() + count, 0.0f);
            for (int l : plan.groupLayers)
                for (int i = 0; i < count; ++i)
                {
                    mixL[(size_t)i] += taps->readLane (l, 0)[i];
                    mixR[(size_t)i] += taps->readLane (l, 1)[i];
                }
        }

        for (size_t f = 0; f < files; ++f)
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
            if (to > from)
            {
                const int off = (int)(from - o), n = (int)(to - from);
                if (blockMagnitude (srcL.data() + off, srcR.data() + off, n) > 0.0f &&
                    !writePartFrames (writers[f], *plan.parts[f], from, srcL.data() + off, srcR.data() + off, n))
                {
                    S.error = "write";
                    S.ok = false;
                    return;
                }
            }
            for (int i = 0; i < count; ++i)
            {
                const auto pos = o + i;
                if (k > 0 && pos >= S.start && pos < S.start + C)
                {
                    S.headL[f][(size_t)(pos - S.start)] = srcL[(size_t)i];
                    S.headR[f][(size_t)(pos - S.start)] = srcR[(size_t)i];
                }
                if (!last && pos >= S.end && pos < S.end + C)
                {
                    S.tailL[f][(size_t)(pos - S.end)] = srcL[(size_t)i];
                    S.tailR[f][(size_t)(pos - S.end)] = srcR[(size_t)i];
                }
            }
        }
        const float magnitude = blockMagnitude (buffer.getReadPointer (0), buffer.getReadPointer (1), count);
        if (to > from)
        {
            S.writtenEnd = std::max (S.writtenEnd, to);
            S.peak = std::max (S.peak, magnitude);
        }
        S.progress = (float)std::clamp (
            (double)(e - renderStart) / (double)std::max<std::int64_t> (1, goal - renderStart), 0.0, 1.0);
        if (last && e > plan.takeEnd + plan.latency)
        {
            silence = magnitude < 0.00003f ? silence + count : 0;
            if (silence > (std::int64_t)plan.sampleRate) break;
        }
    }
    for (auto& w : writers)
        if (!w.close() && S.ok)
        {
            S.error = "write";
            S.ok = false;
        }
}
