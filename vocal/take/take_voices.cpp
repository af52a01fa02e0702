// The generated layers of a render: the vox-bass track and the generated choir. Take worker.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/spin_lock.h"
#include "vocal/engine/choir_render.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/engine/vbass_track.h"
#include "vocal/voices/choir_engine.h"

namespace trobe
{
namespace
{
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;
constexpr std::uint64_t fnvStart = 0x14650fb0739d0383ull;

// KAVRO_ANCIEN_RENDU (any non-empty value): the older render, which renders the vox bass and
// keeps a choir only while they are switched on.
bool oldRenderSwitch()
{
    static const bool on = []
    {
        const char* v = std::getenv ("KAVRO_ANCIEN_RENDU");
        return v != nullptr && *v != 0;
    }();
    return on;
}

struct Hash
{
    std::uint64_t h = fnvStart;
    void mix (std::int64_t v) noexcept { h = (h ^ (std::uint64_t)v) * fnvPrime; }
    void mixRounded (double v) noexcept { mix (std::isfinite (v) ? (std::int64_t)std::llround (v) : 0); }
};

// Plain parameter values by ID, the fallback when the layout has no such parameter.
struct ParamReader
{
    const TakeTuner& tuner;
    double operator() (const char* id, double fallback) const { return tuner.plainParam (id, fallback); }
    bool has (const char* id) const { return tuner.hasParam (id); }
};

// Vox bass: always rendered (the player shows it when switched on), unless the old render asks
// for it only while on. False when it is not rendered. The lead's measures are taken again only
// where the lead changed.
bool renderVoxBass (const ParamReader& value, TakeTuner::Render& r, const TakeTuner::VoiceInputs& in, double fs,
                    const std::atomic<bool>& everOn, vbass::LeadMeasures& measures)
{
    if (!value.has ("vb_on")) return false;
    const bool on = value ("vb_on", 0.0) > 0.5;
    if (oldRenderSwitch() && !on) return false;
    const bool dropped = (int)value ("vb_form", 0.0) != 0 && (on || everOn.load (std::memory_order_acquire));
    r.bass = vbass::renderTrack (r.lead, in.work, in.take.midi, in.correction, in.take.psola, fs, dropped,
                                 (int)value ("vb_reg", 1.0), &measures, in.leadChanged);
    return true;
}

choir::ChoirRenderSettings choirSettings (const ParamReader& value)
{
    choir::ChoirRenderSettings s;
    s.singers = choirSingerCount ((int)value ("ch_singers", 3.0));
    s.harmony = std::clamp ((int)value ("ch_harmony", 5.0), 0, 7);
    s.words = std::clamp ((int)value ("ch_words", 1.0), 0, 2);
    s.human = (float)value ("ch_human", 0.5);
    s.tone = (float)value ("ch_tone", 0.0);
    s.vibratoCents = (float)value ("ch_vib", 14.0);
    s.detuneCents = (float)value ("ch_detune", 8.0);
    s.glideMs = (float)value ("ch_glide", 50.0);
    s.timingMs = (float)value ("ch_timing", 15.0);
    s.breath = (float)value ("ch_breath", 0.5);
    const char* const sectionIds[4] = {"ch_s", "ch_a", "ch_t", "ch_b"};
    for (int k = 0; k < 4; ++k)
        s.sections[k] = value (sectionIds[k], 1.0) > 0.5;
    s.talkBox = (int)value ("ch_talk", 0.0) == 1;
    s.tbSynth = (float)value ("ch_tb_synth", 0.5);
    s.tbMouth = (float)value ("ch_tb_mouth", 0.6);
    s.tbConsonants = (float)value ("ch_tb_cons", 0.35);
    s.svRobot = (float)value ("ch_sv_robot", 0.0);
    s.svNote = (float)std::round ((value ("ch_sv_oct", 2.0) - 2.0) * 12.0 + value ("ch_sv_shift", 0.0));
    s.svWave = (int)value ("ch_sv_wave", 0.0);
    s.svBright = (float)value ("ch_sv_bright", 0.0);
    s.svResonance = (float)value ("ch_sv_res", 0.0);
    s.svDeEss = (float)value ("ch_sv_deess", 0.0);
    s.svGate = (float)value ("ch_sv_gate", 0.0);
    s.svWidth = (float)value ("ch_sv_width", 0.0);
    s.svWarble = (float)value ("ch_sv_warble", 0.0);
    s.svLowCut = (float)value ("ch_sv_hp", 90.0);
    s.svHighCut = (float)value ("ch_sv_lp", 20000.0);
    return s;
}

// Chords the host played under the take (chord code per frame), when the choir follows them;
// empty when it does not or none was heard.
std::vector<int> hostChords (TakeTuner& tuner, const TakeTuner::Take& take, double fs)
{
    std::vector<int> chords;
    if (tuner.chordsWanted.load (std::memory_order_acquire) != 0)
    {
        float coverage = 0.0f;
        chords = tuner.chordTrack (take.start, (int)take.midi.size(), fs, &coverage);
        tuner.harmonyCoverage.store (coverage, std::memory_order_relaxed);
        if (std::none_of (chords.begin(), chords.end(), [] (int c) { return c >= 0; })) chords.clear();
    }
    return chords;
}

// The choir's settings into its key; the talk box's voice only when it is not neutral.
void mixSettings (Hash& h, const choir::ChoirRenderSettings& s)
{
    for (const int v : {s.singers, s.harmony, s.words})
        h.mix (v);
    h.mixRounded (s.human * 1000.0);
    h.mixRounded ((s.tone + 20.0) * 100.0);
    for (const bool on : s.sections)
        h.mix (on ? 3 : 5);
    for (const float v : {s.vibratoCents, s.detuneCents, s.glideMs, s.timingMs, s.breath})
        h.mixRounded (1000.0 * v);
    if (!s.talkBox) return;
    h.mix (0x7a1b0b);
    for (const float v : {s.tbSynth, s.tbMouth, s.tbConsonants})
        h.mixRounded (1000.0 * v);
    const bool neutral = s.svRobot == 0.0f && s.svNote == 0.0f && s.svWave == 0 && s.svBright == 0.0f &&
                         std::abs (s.svLowCut - 90.0f) < 0.01f && s.svHighCut >= 19999.0f && s.svResonance == 0.0f &&
                         s.svDeEss == 0.0f && s.svGate == 0.0f && s.svWidth == 0.0f && s.svWarble == 0.0f;
    if (neutral) return;
    h.h = (h.h ^ 0x5e7c0deull) * fnvPrime;
    h.mix (s.svWave);
    for (const float v : {s.svRobot, s.svNote, s.svBright, s.svLowCut, s.svHighCut, s.svResonance, s.svDeEss, s.svGate,
                          s.svWidth, s.svWarble})
        h.mixRounded (1000.0 * v);
}

// The choir's inputs into its key: the chords (every fifth frame), the take's place and key, the
// lead's correction and every 61st sample of the work signal.
void mixInputs (Hash& h, const std::vector<int>& chords, const TakeTuner::VoiceInputs& in)
{
    for (size_t i = 0; i < chords.size(); i += 5)
        h.mix (chords[i] + 7);
    h.mix ((std::int64_t)in.work.size());
    h.mix (in.take.start);
    h.mix (in.key.root);
    h.mix (in.key.mask);
    h.mixRounded (10.0 * in.key.tuningCents);
    for (const auto c : in.correction)
        h.mixRounded (1000.0 * c);
    for (size_t i = 0; i < in.work.size(); i += 61)
    {
        if (i % (61u << 14) == 0) tune::throwIfAborted(); // every page of a take-long signal
        std::int32_t bits = 0;
        std::memcpy (&bits, &in.work[i], sizeof bits);
        h.mix (bits);
    }
}

// The recorded choir MIDI notes under the take, in frames and by start, mixed into the key.
void gatherChoirNotes (const TakeTuner& tuner, const TakeTuner::Take& take, double fs, Hash& h,
                       std::vector<TakeTuner::ChoirNote>& notes)
{
    const auto frames = (int)take.midi.size();
    TakeTuner::ChoirNoteSink sink{take.start, 1.0 / (0.01 * fs), (double)frames, h.h, notes};
    {
        const juce::ScopedLock sl (tuner.midiLock);
        tuner.collectChoirNotes (take.start, take.start + std::llround (frames * 0.01 * fs), sink);
    }
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const TakeTuner::ChoirNote& a, const TakeTuner::ChoirNote& b) { return a.start < b.start; });
}
} // namespace

// What the choir pass needs after publication. The render may hand its vectors on to the
// published render or the view, so the job keeps copies.
struct TakeTuner::ChoirJob
{
    std::shared_ptr<const Take> takeOwner;
    const Take& take;
    std::vector<float> work;
    std::vector<double> correction;
    std::vector<tune::Note> notes;
    KeyChoice key;
    choir::ChoirRenderSettings settings;
    std::uint64_t hash = 0; // of every input: the choir cache's key
    std::vector<ChoirNote> midiNotes;
    std::vector<int> chords;
};

std::shared_ptr<TakeTuner::ChoirJob> TakeTuner::renderGeneratedLayers (Render& r, const VoiceInputs& in)
{
    const ParamReader value{*this};
    const double fs = sampleRate();
    if (renderVoxBass (value, r, in, fs, bassEverOn, renderReuse.bassMeasures))
        bassFramesMeasured.store ((int)renderReuse.bassMeasures.framesMeasured, std::memory_order_relaxed);
    else
        renderReuse.bassMeasures.valid = false;

    // The choir: its settings, the chords it follows, and its key, of every input.
    const bool choirOn =
        value.has ("choir_on") && (value ("choir_on", 0.0) > 0.5 || choirEverOn.load (std::memory_order_acquire));
    if (!choirOn)
    {
        if (oldRenderSwitch()) choirCache = {};
        return nullptr;
    }
    auto job = std::shared_ptr<ChoirJob> (
        new ChoirJob{r.take, in.take, {}, in.correction, in.notes, in.key, choirSettings (value), 0, {}, {}});
    auto& s = job->settings;
    choirHarmony = hostChords (*this, in.take, fs);
    job->chords = choirHarmony;
    if (!job->chords.empty()) s.chordTimeline = &job->chords;
    Hash h;
    mixSettings (h, s);
    mixInputs (h, job->chords, in);
    if (s.harmony == 7) gatherChoirNotes (*this, in.take, fs, h, job->midiNotes);
    h.mix ((std::int64_t)job->midiNotes.size() + 0xC0FFEE);
    h.mix (1);
    job->hash = h.h;

    // The previous choir keeps playing until the new one is ready.
    if (choirCache.left != nullptr && choirCache.left->size() == in.work.size() &&
        choirCache.takeStart == in.take.start)
    {
        r.choirLeft = choirCache.left;
        r.choirRight = choirCache.right;
    }
    if (choirCache.left != nullptr && choirCache.key == job->hash) return nullptr;
    job->work = tune::copyChecked (in.work);
    return job;
}

void TakeTuner::finishGeneratedLayers (const std::shared_ptr<ChoirJob>& job, std::shared_ptr<const Render> published)
{
    if (job == nullptr || published == nullptr) return;
    const auto& j = *job;
    // A new full render request, the tuner's end or its abort ends the pass between singers.
    const auto stop = [this]
    {
        return fullRenderRequest.load (std::memory_order_acquire) || closing();
    };
    choirProgress.store (0.0f, std::memory_order_relaxed);
    choir::ChoirAudio audio;
    const tune::ReleaseOnUnwind keep (audio.left, audio.right);
    const bool done = choir::render (
        audio, j.take.psola, j.work, j.take.midi, j.correction, j.notes, j.key, sampleRate(), j.settings, stop,
        [this] (float p) { choirProgress.store (p, std::memory_order_relaxed); }, j.midiNotes);
    choirProgress.store (-1.0f, std::memory_order_relaxed);
    if (!done) return;
    choirCache.left = std::make_shared<const std::vector<float>> (std::move (audio.left));
    choirCache.right = std::make_shared<const std::vector<float>> (std::move (audio.right));
    choirCache.key = job->hash;
    choirCache.takeStart = j.take.start;

    {
        // The take was deleted while its choir was sung: the choir stays cached, the take is
        // not brought back.
        const juce::ScopedLock sl (idLock);
        if (switchRequest == clearRequest) return;
    }
    auto copy = published->checkedCopy();
    const tune::ReleaseOnUnwind keepCopy (copy);
    copy->choirLeft = choirCache.left;
    copy->choirRight = choirCache.right;
    {
        SpinGuard g (publishLock);
        copy->id = ++renderCounter;
    }
    // The next render starts from the copy, which has the same layers: the original can go.
    if (lastRender.lock() == published) lastRender = copy;
    publishRender (copy, nullptr);
    choirRenders.fetch_add (1, std::memory_order_acq_rel);
}
} // namespace trobe
