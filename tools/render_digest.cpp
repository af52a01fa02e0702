// render_digest: one FNV-1a 64 hash per render of the paths whose output must not move when
// code is only reshaped, so two builds can be compared with `diff`:
//   cost/<setting>/<skip|full>   the cost benchmark's renders (its settings, 1,500 blocks each)
//   take/<step>/<layer>          an offline take render (cleaning, tuning, both harmonies, vox bass,
//                                choir and its 3-D scene) after each of a row of note and zone edits
//   bounce/<job>/<file>          layer bounces of a take: a layer, the mix in one and in two
//                                segments, a group folder, its mixed file and the stems folder
//   play/<take or role>          an owner playing its take live: a jump back, a stop (listening
//                                from the editor's cursor), on again
//   mix/<role>                   MIX AUTO's learning pass over instances of three roles: what it
//                                measured, and every parameter of its instance afterwards
// Each line: name, length (samples or values), hash. Every input is generated with fixed seeds.
//
//   render_digest [--only cost|take|bounce|mix|play] [--blocks N]  > digest.txt
// --only play runs the phrase owner's live playback alone, for a profiler.

#include "bench/support/cost_rig.h"
#include "take_set.h"
#include "test_isolation.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/render/bounce_head.h"
#include "vocal/render/layer_bounce.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

struct Digest
{
    std::uint64_t h = 14695981039346656037ull;
    std::int64_t count = 0;

    void bytes (const void* data, size_t n) noexcept
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    template <typename T>
    void values (const T* x, size_t n) noexcept
    {
        bytes (x, n * sizeof (T));
        count += (std::int64_t) n;
    }
    void value (float x) noexcept { values (&x, 1); }
};

void print (const std::string& name, const Digest& d)
{
    std::printf ("%-44s %10lld %016llx\n", name.c_str(), (long long) d.count, (unsigned long long) d.h);
    std::fflush (stdout);
}

void printValues (const std::string& name, const std::vector<float>& x)
{
    Digest d;
    d.values (x.data(), x.size());
    print (name, d);
}

void printShared (const std::string& name, const std::shared_ptr<const std::vector<float>>& x)
{
    printValues (name, x != nullptr ? *x : std::vector<float>());
}

// Waits on the worker threads (this thread is the message thread); false after `seconds`.
bool waitFor (const std::function<bool()>& done, LayerBounce* bounce = nullptr, double seconds = 120.0)
{
    for (int i = 0; i < (int) (seconds * 100.0) && ! done(); ++i)
    {
        if (bounce != nullptr)
            bounce->serviceMessageThread();
        juce::Thread::sleep (10);
    }
    return done();
}

void setPlain (VoixProcessor& p, const char* id, float v)
{
    if (auto* param = p.tree()->getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    else
        std::fprintf (stderr, "no parameter %s\n", id);
}

// ---- the cost benchmark's settings ----------------------------------------------------------

void costRenders (int blocks)
{
    namespace cb = trobe::costbench;
    for (const auto& s : cb::settings)
        for (const bool skip : { true, false })
        {
            cb::Rig rig (s, skip);
            Digest d;
            for (int b = 0; b < blocks; ++b)
            {
                rig.step();
                for (int ch = 0; ch < 2; ++ch)
                    d.values (rig.buf.getReadPointer (ch), (size_t) cb::block);
            }
            print (std::string ("cost/") + s.name + (skip ? "/skip" : "/full"), d);
        }
}

// ---- a take render with edits ----------------------------------------------------------------

constexpr double kRate = 48000.0;
constexpr std::int64_t kTakeStart = 96000; // 2 s into the song

// Three phrases of the plain singer of the take set, with eight clicks at the voice's level.
std::vector<float> clickedTake()
{
    auto take = ts::takeSet (1)[1];
    const auto clean = ts::setTakeVoice (take);
    auto x = clean.audio;
    ts::addSetClicks (clean, x, 8, -14.0f, -6.0f, 17);
    return x;
}

void printRender (const std::string& step, const TakeTuner& tuner)
{
    const auto r = tuner.publishedRender();
    if (r == nullptr)
    {
        std::printf ("%s: no render\n", step.c_str());
        return;
    }
    const auto name = "take/" + step + "/";
    printValues (name + "lead", r->lead);
    printValues (name + "high", r->high);
    printValues (name + "low", r->low);
    printShared (name + "choir_l", r->choirLeft);
    printShared (name + "choir_r", r->choirRight);
    printShared (name + "removed_breath", r->removedBreath);
    printShared (name + "removed_clicks", r->removedClicks);
    printShared (name + "removed_noise", r->removedNoise);
    Digest bass;
    if (r->bass != nullptr)
        for (const auto* v : { &r->bass->note, &r->bass->bass, &r->bass->octaveOffset, &r->bass->level,
                               &r->bass->confidence, &r->bass->bandLevels, &r->bass->droppedLeft,
                               &r->bass->droppedRight })
            bass.values (v->data(), v->size());
    print (name + "bass", bass);
    Digest stems;
    for (int k = 0; k < r->stemTracks.voices; ++k)
        stems.values (r->stemTracks.track[(size_t) k], (size_t) r->stemTracks.length[(size_t) k]);
    stems.value (r->stemTracks.scale);
    print (name + "scene_stems", stems);
    if (const auto v = tuner.view())
    {
        Digest view;
        for (const auto* c : { &v->pitch, &v->tuned, &v->drawn, &v->leadPeaks, &v->leadRms, &v->inputPeaks })
            view.values (c->data(), c->size());
        for (const auto& n : v->notes)
            view.bytes (&n.first, sizeof (n.first) * 2);
        for (const auto& g : v->regions)
        {
            view.values (&g.kind, 1);
            view.values (&g.start, 2);
            view.values (&g.count, 1);
            view.value (g.kept ? 1.0f : 0.0f);
            view.value (g.value);
        }
        view.values (&v->heldNotes, 1);
        view.values (&v->clicksRepaired, 1);
        view.value (v->breathSeconds);
        print (name + "view", view);
    }
}

// role 0 (Lead): the whole row of edits; role 4 (Choir): the take split into its scene's stems,
// built and after one note move.
void takeRenders (int role)
{
    VoixProcessor proc (true);
    auto& t = *proc.takeTuner();
    t.prepare (kRate);
    setPlain (proc, "role", (float) role);
    const std::string prefix = role == 4 ? "choir_role/" : "";
    for (const auto* id : { "tune_on", "high_on", "low_on", "vb_on", "choir_on", "s3_on" })
        setPlain (proc, id, 1.0f);
    setPlain (proc, "breaths", -12.0f);
    if (! t.buildTake (clickedTake(), kTakeStart))
    {
        std::printf ("take: not built\n");
        return;
    }
    t.renderTake();
    printRender (prefix + "built", t);
    const auto v = t.view();
    if (v == nullptr || v->notes.size() < 6)
    {
        std::printf ("take: too few notes\n");
        return;
    }
    const auto notes = v->notes;
    const auto middleOf = [] (const trobe::tune::Note& n) { return (n.first + n.last) / 2; };
    const auto& mid = notes[notes.size() / 2];
    const auto& next = notes[notes.size() / 2 + 1];
    const auto samplesPerFrame = 0.01 * kRate;
    const auto frameAt = [&] (int frame) { return kTakeStart + (std::int64_t) std::llround (frame * samplesPerFrame); };
    struct Step
    {
        const char* name;
        std::function<void()> edit;
    };
    const Step steps[] = {
        { "move_up", [&] { t.edits.setNotePitch (middleOf (mid), (float) std::round (mid.centre) + 3.0f, 0.0f); } },
        { "move_first", [&] { t.edits.setNotePitch (middleOf (notes.front()), (float) std::round (notes.front().centre) - 2.0f, 0.0f); } },
        { "undo", [&] { t.stepHistory (true); } },
        { "redo", [&] { t.stepHistory (false); } },
        { "draw", [&] { t.edits.drawPitch ({ { middleOf (mid) - 5, (float) mid.centre + 1.0f }, { next.first + 3, (float) mid.centre - 1.0f } }); } },
        { "note_fx",
          [&]
          {
              trobe::NoteEdit e;
              e.amount5 = -6.0f;
              t.edits.setNoteFx (middleOf (next), e);
          } },
        { "level_zone", [&] { t.edits.drawZone (frameAt (mid.first), frameAt (next.last), 0, -12.0f); } },
        { "repair_zone", [&] { t.edits.drawZone (frameAt (notes[1].first), frameAt (notes[2].last), 1, 1.0f); } },
        { "breath_level", [&] { t.edits.setMod (0, frameAt (0), frameAt (notes[3].last), -30.0f); } },
        { "keep", [&] { t.edits.addKeep (frameAt (notes[4].first), frameAt (notes[5].last)); } },
        { "untune", [&] { t.edits.untuneNote (middleOf (notes[2])); } },
        { "cleared", [&] { t.edits.clearNoteEdits(); } },
    };
    for (const auto& s : steps)
    {
        s.edit();
        t.renderTake();
        printRender (prefix + s.name, t);
        if (role == 4)
            break;
    }
}

// ---- bounces ---------------------------------------------------------------------------------

// A playing instance with a rendered take (worker-rendered, as a bounce finds it).
struct Owner
{
    explicit Owner (int role, const std::function<void (VoixProcessor&)>& setUp = {},
                    std::vector<float> take = ts::sungPhrase (kRate).audio)
    {
        setPlain (*p, "role", (float) role);
        p->setRateAndBufferSizeDetails (kRate, 512);
        p->prepareToPlay (kRate, 512);
        setPlain (*p, "eq_on", 0.0f);
        if (setUp)
            setUp (*p);
        ok = p->takeTuner()->buildTake (std::move (take), kTakeStart) && waitFor ([this] { return idle(); });
        if (! ok)
            std::printf ("owner: the take did not render\n");
    }

    bool idle() const
    {
        const auto& t = *p->takeTuner();
        return t.status.load() == 4 && t.renderReady.load() && t.publishedRender() != nullptr
               && t.choirProgress.load() < 0.0f && t.sceneProgress.load() < 0.0f && ! t.fullRenderRequest.load()
               && ! t.edits.fullRenderRequest.load() && ! t.edits.liveFxRequest.load() && t.renderRequests() == 0;
    }

    std::unique_ptr<VoixProcessor> p = std::make_unique<VoixProcessor>();
    bool ok = false;
};

void printFile (const std::string& name, const juce::File& f)
{
    juce::MemoryBlock data;
    Digest d;
    if (f.loadFileAsData (data))
        d.values (static_cast<const std::uint8_t*> (data.getData()), data.getSize());
    print (name, d);
}

struct Bounce
{
    const char* name;
    int key, instances; // more than one instance: that many segments where the take allows
};

void bounceRenders (Owner& o, const char* set, std::initializer_list<Bounce> bounces)
{
    if (! o.ok)
        return;
    auto& b = *o.p->layerBounce();
    for (const auto& c : bounces)
    {
        auto job = b.makeJob (c.key);
        job.segments = c.instances;
        std::vector<std::unique_ptr<VoixProcessor>> instances;
        for (int i = 0; i < c.instances; ++i)
            instances.push_back (b.makeOfflineInstance (job));
        const auto output = LayerBounce::exportsFolder().getChildFile (juce::String ("digest_") + c.name
                                                                         + (LayerBounce::isFolderOutput (c.key) ? "" : ".wav"));
        const auto outcome = b.render (instances, job, output);
        const auto name = std::string ("bounce/") + set + "/" + c.name;
        if (! outcome.ok)
        {
            std::printf ("%s: failed (%s)\n", name.c_str(), outcome.error.toRawUTF8());
            continue;
        }
        auto files = outcome.files;
        files.sort();
        for (const auto& f : files)
            printFile (name + "/" + f.getFileName().toStdString(), f);
    }
}

// The owner plays its take live at the host position: through the take, a jump back, a stop
// (the stopped transport's listen path) and on again, fed the take as its input.
void playback (Owner& o, const char* set)
{
    if (! o.ok)
        return;
    std::shared_ptr<const TakeTuner::Take> take;
    std::int64_t start = 0;
    if (! o.p->takeTuner()->currentTake (take, start) || take == nullptr)
        return;
    BounceHead head;
    head.sampleRate = kRate;
    o.p->setPlayHead (&head);
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    struct Span
    {
        double fromSec, seconds;
        bool playing;
    };
    const Span spans[] = { { 0.0, 8.0, true }, { 3.0, 2.0, true }, { 5.0, 1.0, false }, { 5.0, 2.0, true } };
    Digest d;
    for (const auto& span : spans)
    {
        head.position = (std::int64_t) (span.fromSec * kRate);
        head.playing = span.playing;
        if (! span.playing)
            o.p->takeTuner()->listenPosition.store (head.position); // the editor's cursor
        for (int b = 0; b < (int) (span.seconds * kRate / 512.0); ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto k = head.position + i - start;
                const float v = k >= 0 && k < (std::int64_t) take->samples.size() ? take->samples[(size_t) k] : 0.0f;
                buf.setSample (0, i, v);
                buf.setSample (1, i, v);
            }
            o.p->processBlock (buf, midi);
            for (int ch = 0; ch < 2; ++ch)
                d.values (buf.getReadPointer (ch), 512);
            if (span.playing)
                head.position += 512;
        }
    }
    o.p->setPlayHead (nullptr);
    print (std::string ("play/") + set, d);
}

// A phrase with reverbs, delay, both harmonies and the choir: layers, groups, mid/side and stems.
// A 36-s take: the mix and the stems in two segments, joins included.
void bounceRenders()
{
    {
        Owner o (0,
                 [] (VoixProcessor& p)
                 {
                     for (const auto* id : { "rev_on", "dly_on", "high_on", "low_on", "choir_on", "vb_on" })
                         setPlain (p, id, 1.0f);
                 });
        bounceRenders (o, "phrase",
                       { { "lead", 0, 1 },
                         { "mix", -1, 1 },
                         { "reverb_group", 7, 1 },
                         { "reverb_mixed", LayerBounce::jobKey (7, 1, 0, false), 1 },
                         { "lead_mid_side", LayerBounce::jobKey (0, 0, 3, false), 1 },
                         { "stems", 11, 1 } });
        playback (o, "phrase");
    }
    ts::VoiceOptions v;
    v.sampleRate = kRate;
    for (double base = 0.0; base + 5.2 <= 36.0; base += 5.2)
        for (auto n : ts::defaultPhrase())
        {
            n.startSec += base;
            v.notes.push_back (n);
        }
    v.tailSec = 0.1;
    Owner o (
        0, [] (VoixProcessor& p) { setPlain (p, "rev_on", 1.0f); }, ts::sungVoice (v).audio);
    bounceRenders (o, "long", { { "mix_1_segment", -1, 1 }, { "mix_2_segments", -1, 2 }, { "stems_2_segments", 11, 2 } });
}

// ---- MIX AUTO's learning pass ----------------------------------------------------------------

// The pass's clock: a quarter second a look until 2 s, then a millisecond a look, so the wait for
// the owner's settled render ends however many looks it takes and no other time limit is reached;
// each pass starts it again.
double clockNow = 0.0;
double settlingClock()
{
    clockNow += clockNow < 2.0 ? 0.25 : 0.001;
    return clockNow;
}

void mixPasses()
{
    const std::pair<const char*, int> roles[] = { { "lead", 0 }, { "backs", 1 }, { "choir", 4 } };
    for (const auto& [name, role] : roles)
    {
        Owner o (role);
        if (! o.ok)
            continue;
        auto& bounce = *o.p->layerBounce();
        bounce.mixClock = &settlingClock;
        bounce.mixPollMs = 1;
        clockNow = 0.0;
        auto instance = bounce.prepareMixInstance();
        if (instance == nullptr)
        {
            std::printf ("mix/%s: no instance\n", name);
            continue;
        }
        std::atomic<bool> abort { false };
        float output = 0.0f, passages = -1.0f;
        juce::String status;
        trobe::mixmap::Portrait portrait;
        const bool ok = bounce.learnMix (*instance, -23.6f, -1.0f, abort, output, status, true, portrait, passages);
        Digest d;
        d.value (ok ? 1.0f : 0.0f);
        d.value (output);
        d.value (passages);
        d.value (portrait.valid ? 1.0f : 0.0f);
        d.values (portrait.values.data(), portrait.values.size());
        const auto& m = bounce.mixDeEss;
        for (const float v : { m.valid ? 1.0f : 0.0f, m.sibilanceBefore, m.harshnessBefore, m.sibilanceAfter,
                               m.harshnessAfter, m.sibilanceTarget, m.harshnessTarget, m.harshDepth, m.sibDepth,
                               m.harshHz, m.sibHz, m.harshThresholdDb, m.sibThresholdDb, m.presenceLoss, m.airLoss,
                               m.sibWidth })
            d.value (v);
        print (std::string ("mix/") + name + "/measures" + (status.isEmpty() ? "" : " " + status.toStdString()), d);
        Digest params;
        for (auto* param : instance->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            {
                const auto id = ranged->getParameterID().toStdString();
                params.bytes (id.data(), id.size());
                params.value (ranged->getValue());
            }
        print (std::string ("mix/") + name + "/parameters", params);
        instance.reset();
        playback (o, name);
    }
}
} // namespace

int main (int argc, char** argv)
{
    trobe::test::isolateTestProgram();
    juce::ScopedJuceInitialiser_GUI juce;
    std::string only;
    int blocks = 1500;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--blocks" && i + 1 < argc)
            blocks = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: render_digest [--only cost|take|bounce|mix|play] [--blocks N]\n");
            return 2;
        }
    }
    const auto wants = [&] (const char* part) { return only.empty() || only == part; };
    if (wants ("cost"))
        costRenders (blocks);
    if (wants ("take"))
        for (const int role : { 0, 4 })
            takeRenders (role);
    if (wants ("bounce"))
        bounceRenders();
    if (only == "play") // the live playback alone, for a profiler
    {
        Owner o (0,
                 [] (VoixProcessor& p)
                 {
                     for (const auto* id : { "rev_on", "dly_on", "high_on", "low_on", "choir_on", "vb_on" })
                         setPlain (p, id, 1.0f);
                 });
        playback (o, "phrase");
    }
    if (wants ("mix"))
        mixPasses();
    return 0;
}
