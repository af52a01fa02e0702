// MIX AUTO's mix-learning pass: the take rendered offline through a private copy of the owner,
// measured into a portrait, a de-esser calibration, a Passages amount and, when asked, a
// corrected output level. prepareMixInstance: message thread; learnMix: the MIX AUTO worker.
#include "vocal/render/layer_bounce.h"

#include "foundation/build_speed.h"
#include "vocal/mixauto/portrait_meter.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace
{
double hiResSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void setPlainOn (VoixProcessor& p, const char* id, float plain)
{
    auto* param = p.tree() != nullptr ? p.tree()->getParameter (id) : nullptr;
    if (param != nullptr)
        param->setValueNotifyingHost (param->convertTo0to1 (param->getNormalisableRange().snapToLegalValue (plain)));
}

juce::String one (float v)
{
    return juce::String ((double)v, 1, false);
}

// The pass's steps, each with the seconds since it began, and the journal line that ends it.
// Every step reads the clock once: a test's clock steps on at each reading.
struct PassLog
{
    PassLog (double (*clockToUse)(), float& outputDb, juce::String& statusWord)
        : clock (clockToUse), began (clockToUse()), output (outputDb), status (statusWord)
    {
    }

    double elapsed() const { return clock() - began; }

    void step (const juce::String& text)
    {
        const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
        steps << one ((float)(clock() - began)) << " s  " << text << dot;
    }

    // Ends the pass: the status word (empty on success) and the journal line. Returns ok.
    bool finish (bool ok, const juce::String& reason)
    {
        status = ok ? juce::String() : reason;
        const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") + "  " + trackName + "  " +
                          steps + (ok ? "OK Sortie " + one (output) : "ECHEC " + reason) + "\r\n";
        LayerBounce::appendJournal (LayerBounce::mixJournal(), line, false);
        return ok;
    }

    double (*clock)();
    double began;
    float& output;
    juce::String& status;
    juce::String trackName, steps;
};

// The offline instance rendering the chosen blocks of the take (both channels) at their place
// on the timeline.
struct PassRender
{
    PassRender (VoixProcessor& p, BounceHead& h, const std::vector<float>& take, std::int64_t start, int blockSize)
        : instance (p), head (h), x (take), n ((std::int64_t)take.size()), takeStart (start), bs (blockSize)
    {
    }

    void renderAt (size_t k)
    {
        buffer.clear();
        const auto offset = list[k];
        const int count = (int)std::min<std::int64_t> (bs, n - offset);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, x.data() + offset, count);
        head.position = takeStart + offset;
        midi.clear();
        instance.processBlock (buffer, midi);
        cursor = (k + 1) % list.size();
    }

    VoixProcessor& instance;
    BounceHead& head;
    const std::vector<float>& x;
    std::int64_t n, takeStart;
    int bs;
    std::vector<std::int64_t> list; // block offsets in the take
    juce::AudioBuffer<float> buffer{2, bs};
    juce::MidiBuffer midi;
    size_t cursor = 0; // the block after the last one rendered
};

// How long a take's work may stand still (s, stretched in the sanitizers' builds) before a pass
// waiting for it gives up: a busy machine slows a render down, it does not stop it.
constexpr double kStalledSeconds = 60.0;

// Where a tuner's work stands: it moved when its status, its finished renders, the take it holds,
// its choir or scene progress, or the checks its worker makes while it renders changed.
struct TakeWork
{
    // Seconds since the work last moved, at `now` (the pass's seconds).
    double stillFor (const trobe::TakeTuner& t, double now)
    {
        const std::array<double, 7> m{(double)t.status.load(),
                                      (double)t.rendersDone.load(),
                                      (double)t.choirRenders.load(),
                                      (double)t.builds.load(),
                                      (double)t.choirProgress.load(),
                                      (double)t.sceneProgress.load(),
                                      (double)t.workChecks.load (std::memory_order_relaxed)};
        if (movedAt < 0.0 || m != mark)
        {
            mark = m;
            movedAt = now;
        }
        return now - movedAt;
    }

    std::array<double, 7> mark{};
    double movedAt = -1.0;
};

// Waits for the offline tuner to hold the take's render, and its follow-up work to end, for as
// long as that work moves: empty, or the word the pass fails with.
juce::String waitForTakeRender (trobe::TakeTuner* tuner, const std::atomic<bool>& abort, int pollMs, PassLog& log)
{
    double idleSince = -1.0;
    TakeWork work;
    for (;;)
    {
        if (abort.load()) return "stop";
        const int st = tuner != nullptr ? tuner->status.load() : 5;
        if (st == 5) return "notake";
        const double now = log.elapsed();
        const double still = work.stillFor (*tuner, now);
        const bool ready = st == 4 && tuner->publishedRender() != nullptr;
        const bool idle = tuner->choirProgress.load() < 0.0f && tuner->sceneProgress.load() < 0.0f;
        if (ready)
        {
            idleSince = idle ? (idleSince < 0.0 ? now : idleSince) : -1.0;
            if (idleSince >= 0.0 && now - idleSince > 0.4) break;
            if (!idle && still > 15.0 * trobe::build::slowdown)
            {
                log.step (
                    juce::String (juce::CharPointer_UTF8 ("ch\xc5\x93ur pas pr\xc3\xaat, on mesure sans attendre")));
                break;
            }
        }
        else
        {
            idleSince = -1.0;
        }
        if (still > kStalledSeconds * trobe::build::slowdown) return "timeout";
        juce::Thread::sleep (pollMs);
    }
    return {};
}

// The offline copy plays the render the owner settles on once it has seen what the run changed,
// so that the same song and settings are heard the same way whatever the timing: the owner's
// worker answers the pass's settle ticket, then its render is adopted. A copy that cannot adopt
// it (the owner's work stands still unfinished for 20 s, or its take cannot be shared) renders
// the take itself, as a bounce does; `unsettled` and the journal say which. Empty, or "stop".
juce::String adoptSettledRender (const trobe::TakeTuner& source, trobe::TakeTuner& copy, std::uint32_t ticket,
                                 const std::atomic<bool>& abort, int pollMs, PassLog& log, bool& unsettled)
{
    unsettled = false;
    if (! copy.renderAdopted.load (std::memory_order_acquire))
        return {}; // renders its own take (the bounce's reload switch)
    TakeWork work;
    for (;;)
    {
        if (abort.load()) return "stop";
        if (source.settled (ticket))
        {
            if (copy.adoptRender (source)) return {};
            break;
        }
        if (work.stillFor (source, log.elapsed()) > 20.0 * trobe::build::slowdown)
        {
            unsettled = true;
            break;
        }
        juce::Thread::sleep (pollMs);
    }
    if (copy.publishedRender() != nullptr)
    {
        log.step (juce::String (juce::CharPointer_UTF8 ("prise pas stabilis\xc3\xa9" "e, on garde la pr\xc3\xa9" "c\xc3\xa9" "dente")));
        return {};
    }
    log.step (unsettled ? juce::String (juce::CharPointer_UTF8 ("prise pas stabilis\xc3\xa9" "e, rendue ici"))
                        : juce::String ("prise rendue ici"));
    copy.renderAdopted.store (false, std::memory_order_release); // its worker renders the take
    return {};
}

// Offsets of the blocks to render: the active ones and their neighbours. floor: the take's
// sungFloor, 0 when its hiss is unknown; f0: its pitch track (Hz per 10 ms), whose notes are sung
// to their soft ends.
std::vector<std::int64_t> activeBlocks (const std::vector<float>& x, int bs, double floor, const std::vector<float>& f0,
                                        double rate)
{
    const auto n = (std::int64_t)x.size();
    const auto blocks = (n + bs - 1) / bs;
    std::vector<std::uint8_t> active ((size_t)blocks, 0);
    std::vector<double> power ((size_t)blocks, 0.0);
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        double s = 0.0;
        const auto end = std::min (n, (b + 1) * bs);
        for (auto i = b * bs; i < end; ++i)
            s += (double)x[(size_t)i] * x[(size_t)i];
        power[(size_t)b] = s / bs;
    }
    // Sung: within 30 dB of the take's loudest block, whatever level it was recorded at.
    trobe::mixmap::SungGate gate;
    gate.floor = floor;
    gate.loudest = blocks > 0 ? *std::max_element (power.begin(), power.end()) : 0.0;
    const auto notes = trobe::mixmap::noteSteps (f0, 0, rate, bs, (size_t)blocks);
    for (std::int64_t b = 0; b < blocks; ++b)
        active[(size_t)b] = gate.sung (power[(size_t)b], notes[(size_t)b] != 0) ? 1 : 0;
    std::vector<std::int64_t> list;
    for (std::int64_t b = 0; b < blocks; ++b)
        if (active[(size_t)b] || (b > 0 && active[(size_t)(b - 1)]) || (b + 1 < blocks && active[(size_t)(b + 1)]))
            list.push_back (b * bs);
    return list;
}

// The instance's EQ learns over the first 20 s of blocks of the render it plays. False when
// asked to stop.
bool learnEq (PassRender& render, double rate, const std::atomic<bool>& abort, PassLog& log)
{
    const auto warm = std::min<size_t> ((size_t)(rate * 20.0 / render.bs), render.list.size());
    for (size_t k = 0; k < warm; ++k)
    {
        if (abort.load()) return false;
        render.renderAt (k);
    }
    log.step ("appris");
    return true;
}

// Renders two-second groups of blocks spread over the take (50 s at most, 40 s of the pass's
// time at most, stretched in the sanitizers' builds) with the de-esser off, into the portrait
// meter and a mono copy of the output. False when asked to stop.
bool renderPortrait (PassRender& render, double rate, const std::atomic<bool>& abort, PassLog& log,
                     trobe::mixmap::PortraitMeter& meter, std::vector<float>& mono, double floor)
{
    meter.prepare (rate, floor);
    for (const auto* id : {"mix_ds_h", "mix_ds_s", "mix_ds_live"})
        setPlainOn (render.instance, id, 0.0f);
    mono.reserve ((size_t)(52.0 * rate));
    const int bs = render.bs;
    const auto& list = render.list;
    std::vector<float> dry ((size_t)bs);

    const int g = std::max (1, (int)(2.0 * rate / bs));
    const int groups = (int)((list.size() + (size_t)g - 1) / (size_t)g);
    const int most = std::max (1, (int)(rate * 50.0 / bs) / g);
    for (int m = 0; m < groups; ++m)
    {
        if (groups > most && (m + 1) * most / groups == m * most / groups) continue;
        for (size_t k = (size_t)m * (size_t)g; k < std::min (list.size(), (size_t)(m + 1) * (size_t)g); ++k)
        {
            if (abort.load()) return false;
            const auto offset = list[k];
            const int count = (int)std::min<std::int64_t> (bs, render.n - offset);
            std::fill (dry.begin(), dry.end(), 0.0f);
            std::copy (render.x.begin() + offset, render.x.begin() + offset + count, dry.begin());
            render.renderAt (k);
            const auto& buffer = render.buffer;
            meter.process (buffer.getReadPointer (0), buffer.getReadPointer (1), dry.data(), bs);
            for (int i = 0; i < bs; ++i)
                mono.push_back ((buffer.getSample (0, i) + buffer.getSample (1, i)) * 0.5f);
        }
        if (log.elapsed() > 40.0 * trobe::build::slowdown)
        {
            log.step (juce::String (juce::CharPointer_UTF8 ("portrait coup\xc3\xa9 (temps)")));
            break;
        }
    }
    return true;
}

juce::String deEsserText (const trobe::mixmap::DeEssMeasure& d)
{
    juce::String text (juce::CharPointer_UTF8 ("d\xc3\xa9-esseur : sifflantes "));
    const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
    text << one (d.sibilanceBefore) << arrow << one (d.sibilanceAfter) << " dB (cible " << one (d.sibilanceTarget)
         << ", " << juce::roundToInt (d.sibDepth * 100.0f) << juce::String (juce::CharPointer_UTF8 (" % \xc3\xa0 "))
         << juce::roundToInt (d.sibHz) << juce::String (juce::CharPointer_UTF8 (" Hz), duret\xc3\xa9 "))
         << one (d.harshnessBefore) << arrow << one (d.harshnessAfter) << " (cible " << one (d.harshnessTarget) << ", "
         << juce::roundToInt (d.harshDepth * 100.0f) << juce::String (juce::CharPointer_UTF8 (" % \xc3\xa0 "))
         << juce::roundToInt (d.harshHz) << " Hz)";
    return text;
}

juce::String passagesText (const trobe::mixmap::Portrait& portrait, float spread, float passages)
{
    return juce::String (juce::CharPointer_UTF8 ("portrait : \xc3\xa9"
                                                 "cart des passages ")) +
           one (spread) + " dB sur " + juce::String ((int)portrait.values[trobe::mixmap::Portrait::phraseCountAt]) +
           juce::String (juce::CharPointer_UTF8 (" phrases, c\xc3\xb4t\xc3\xa9s ")) +
           juce::String ((double)portrait.sideShare(), 2, false) + ", pente " + one (portrait.tilt()) +
           juce::String (juce::CharPointer_UTF8 (" dB \xe2\x86\x92 Passages ")) +
           juce::String (juce::roundToInt (passages * 100.0f)) + " %";
}

// Rounds of measuring the instance's output over blocks rendered in turn and moving sortie towards
// the target (12 dB a round at most), the peak kept under the ceiling; they end once the level is
// within 1.5 dB or a limit holds it. `held` says which limit held it and the level the voice then
// reaches. Empty, or the word the pass fails with.
juce::String correctOutputLevel (PassRender& render, float targetDb, float ceilingDb, const std::atomic<bool>& abort,
                                 PassLog& log, float& output, trobe::mixmap::PassLevel& held)
{
    auto& live = render.instance.mixState();
    held = {};
    held.targetDb = targetDb;
    bool peakHeld = false;
    for (int k = 1; k <= trobe::mixmap::PassLevel::maxRounds; ++k)
    {
        live.captureReset.store (1);
        live.captureProgress.store (0.0f);
        live.captureState.store (1, std::memory_order_release);
        const auto budget = 4 * render.list.size() + 8;
        size_t rendered = 0;
        while (live.captureState.load (std::memory_order_acquire) != 2)
        {
            if (abort.load()) return "stop";
            if (rendered++ >= budget) return "short";
            render.renderAt (render.cursor);
        }
        const float h = live.peak995Db.load(), m = live.meanOutDb.load();
        float c = std::clamp (targetDb - m, -12.0f, 12.0f);
        bool limited = false;
        if (c + h > ceilingDb)
        {
            c = ceilingDb - h;
            limited = true;
        }
        log.step ("passage " + juce::String (k) + " : sortie " + one (m) + " dB, correction " + one (c));
        held.reachDb = m;
        peakHeld = limited;
        if (std::abs (c) < 0.3f) break;
        const float next = trobe::mixmap::roundTo (std::clamp (output + c, -18.0f, 6.0f), 0.1f);
        held.reachDb = m + (next - output);
        const bool atRange = std::abs (next - output - c) > 0.06f; // more than the rounding
        output = next;
        setPlainOn (render.instance, "sortie", output);
        if (limited || atRange || std::abs (c) < 1.5f) break;
    }
    // A voice more than a step from its target names what held it.
    const float miss = held.reachDb - targetDb;
    if (std::abs (miss) >= 0.5f)
    {
        if (miss < 0.0f && peakHeld)
            held.limit = trobe::mixmap::PassLevel::peak;
        else if (output <= -17.95f && miss > 0.0f)
            held.limit = trobe::mixmap::PassLevel::floor;
        else if (output >= 5.95f && miss < 0.0f)
            held.limit = trobe::mixmap::PassLevel::ceiling;
    }
    return {};
}

// One capture of the instance's output over blocks rendered in turn: its mean level (dB), or
// nothing when asked to stop or the capture did not end.
std::optional<float> captureLevel (PassRender& render, const std::atomic<bool>& abort)
{
    auto& live = render.instance.mixState();
    live.captureReset.store (1);
    live.captureProgress.store (0.0f);
    live.captureState.store (1, std::memory_order_release);
    const auto budget = 4 * render.list.size() + 8;
    for (size_t rendered = 0; live.captureState.load (std::memory_order_acquire) != 2; ++rendered)
    {
        if (abort.load() || rendered >= budget) return std::nullopt;
        render.renderAt (render.cursor);
    }
    return live.meanOutDb.load();
}

// Renders the two seconds of blocks before `start`, so that a capture from there hears what its
// blocks' past leaves (a reverb's tail) as the capture before it did.
void playUpTo (PassRender& render, size_t start, double rate, const std::atomic<bool>& abort)
{
    const auto size = render.list.size();
    const auto blocks = std::min (size, (size_t)(2.0 * rate / render.bs));
    render.cursor = (start + size - blocks) % size;
    for (size_t k = 0; k < blocks && !abort.load(); ++k)
        render.renderAt (render.cursor);
}

// What the live chain takes from the level the pass heard (the output as it is, `heard` dB) on the
// same blocks: the share (0..1) of the output's power that the shared reverb's sends give, which
// the live chain trims while other voices sing (measured with the sends 60 dB down), and, for a
// voice the plan may pan, the share that a pan narrows (panned hard to its side, where the pan
// leaves no side of what it acts on and keeps its mid's power) and the sends' share there. < 0
// where not measured.
void measureLiveShares (PassRender& render, double rate, bool panned, const std::atomic<bool>& abort, PassLog& log,
                        trobe::mixmap::PassLevel& level)
{
    auto& p = render.instance;
    auto& live = p.mixState();
    const auto start = render.cursor;
    const auto heard = captureLevel (render, abort);
    if (!heard) return;
    auto shareOf = [&] (const std::optional<float>& db)
    { return db ? std::clamp (1.0f - std::pow (10.0f, 0.1f * (*db - *heard)), 0.0f, 1.0f) : -1.0f; };

    live.passSendsDb.store (-60.0f, std::memory_order_relaxed);
    playUpTo (render, start, rate, abort);
    level.wetShare = shareOf (captureLevel (render, abort));
    live.passSendsDb.store (0.0f, std::memory_order_relaxed);
    juce::String text = "envois " + juce::String ((double)level.wetShare, 2, false);
    if (panned)
    {
        const float pan = level.panAt = p.paramValue ("voice_pan");
        setPlainOn (p, "voice_pan", pan < 0.0f ? -1.0f : 1.0f);
        playUpTo (render, start, rate, abort);
        const auto hard = captureLevel (render, abort);
        level.panShare = shareOf (hard);
        if (hard)
        {
            live.passSendsDb.store (-60.0f, std::memory_order_relaxed);
            playUpTo (render, start, rate, abort);
            const auto dry = captureLevel (render, abort);
            live.passSendsDb.store (0.0f, std::memory_order_relaxed);
            if (dry) level.wetShareHard = std::clamp (1.0f - std::pow (10.0f, 0.1f * (*dry - *hard)), 0.0f, 1.0f);
        }
        setPlainOn (p, "voice_pan", pan);
        text << ", panoramique " << juce::String ((double)level.panShare, 2, false) << ", envois en bord "
             << juce::String ((double)level.wetShareHard, 2, false);
    }
    log.step (text);
}
} // namespace

std::unique_ptr<VoixProcessor> LayerBounce::prepareMixInstance()
{
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    auto* tuner = owner.takeTuner();
    if (tuner == nullptr || !tuner->currentTake (take, start) || take == nullptr || take->samples.empty())
        return nullptr;
    // The run has just handed out the key source and the song has just played: the owner may
    // still have a render to make from them. The pass waits for it (learnMix).
    mixSettleTicket = tuner->askSettle();
    mixJob = std::make_unique<Job> (makeJob (-1));
    return makeOfflineInstance (*mixJob, true);
}

bool LayerBounce::learnMix (VoixProcessor& instance, float targetDb, float ceilingDb, const std::atomic<bool>& abort,
                            float& output, juce::String& status, bool correctLevel, trobe::mixmap::Portrait& portrait,
                            float& passages)
{
    PassLog log (mixClock != nullptr ? mixClock : &hiResSeconds, output, status);
    const Job job = mixJob != nullptr ? *mixJob : Job{};
    log.trackName = job.trackName;

    mixDeEss = {};
    mixLevel = {};
    mixTakeUnsettled = false;
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t takeStart = 0;
    const auto ownTuner = ownerTuner(); // shared: MIX AUTO's pass may outlive the owner's close
    if (ownTuner == nullptr || !ownTuner->currentTake (take, takeStart) || take == nullptr || take->samples.empty())
        return log.finish (false, "notake");

    BounceHead head;
    head.sampleRate = job.sampleRate;
    head.tempo = job.tempo;
    head.beatsPerBar = job.beatsPerBar;
    head.position = 0;
    head.playing = true;
    instance.setPlayHead (&head);
    struct Detach
    {
        VoixProcessor& p;
        ~Detach() { p.setPlayHead (nullptr); }
    } detach{instance};

    auto* tuner = instance.takeTuner();
    if (tuner != nullptr)
        if (const auto failed =
                adoptSettledRender (*ownTuner, *tuner, mixSettleTicket, abort, mixPollMs, log, mixTakeUnsettled);
            failed.isNotEmpty())
            return log.finish (false, failed);
    if (const auto failed = waitForTakeRender (tuner, abort, mixPollMs, log); failed.isNotEmpty())
        return log.finish (false, failed);
    log.step (juce::String (juce::CharPointer_UTF8 ("prise pr\xc3\xaate")));

    const double rate = job.sampleRate;
    PassRender render (instance, head, take->samples, takeStart, std::max (1, job.blockSize));
    const double floor = trobe::mixmap::sungFloor (tuner != nullptr ? tuner->backgroundDb.load() : -100.0f);
    render.list =
        activeBlocks (take->samples, render.bs, floor, take->f0, take->sampleRate > 1000.0 ? take->sampleRate : rate);
    if (render.list.size() <= 7) return log.finish (false, "short");

    setPlainOn (instance, "lvl_ride", 0.0f);
    trobe::mixmap::PortraitMeter meter;
    std::vector<float> mono;
    if (!learnEq (render, rate, abort, log) || !renderPortrait (render, rate, abort, log, meter, mono, floor))
        return log.finish (false, "stop");
    // The pitch the take is sung at: the tracker's can be a subharmonic of a stack of singers.
    const auto pitch = trobe::mixmap::sungPitch (take->samples, take->sampleRate > 1000.0 ? take->sampleRate : rate,
                                                 take->f0, floor);
    portrait = meter.portrait (pitch.hz);
    portrait.onePitch = pitch.onePitch;

    const int role = std::clamp ((int)instance.paramValue ("role"), 0, 4);
    if (!abort.load())
    {
        mixDeEss = trobe::mixmap::calibrateDeEsser (mono, rate, role);
        if (mixDeEss.valid) log.step (deEsserText (mixDeEss));
    }

    const float spread = portrait.valid ? portrait.values[trobe::mixmap::Portrait::spreadAt] : -1.0f;
    passages = trobe::mixmap::passagesAmount (role, spread);
    setPlainOn (instance, "lvl_ride", passages);
    log.step (passagesText (portrait, spread, passages));

    output = instance.paramValue ("sortie");
    if (!correctLevel) return log.finish (true, {});
    const auto failed = correctOutputLevel (render, targetDb, ceilingDb, abort, log, output, mixLevel);
    if (failed.isEmpty() && role != 0) // the Lead's sends are never trimmed, nor is it panned
        measureLiveShares (render, rate, role != 2, abort, log, mixLevel); // the plan pans the backing voices
    return log.finish (failed.isEmpty(), failed);
}
