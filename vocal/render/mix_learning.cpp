// MIX AUTO's mix-learning pass: the take rendered offline through a private copy of the owner,
// measured into a portrait, a de-esser calibration, a Passages amount and, when asked, a
// corrected output level. prepareMixInstance: message thread; learnMix: the MIX AUTO worker.
#include "vocal/render/layer_bounce.h"

#include "vocal/mixauto/portrait_meter.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>

namespace
{
double hiResSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

void setPlainOn (VoixProcessor& p, const char* id, float plain)
{
    auto* param = p.tree() != nullptr ? p.tree()->getParameter (id) : nullptr;
    if (param != nullptr)
        param->setValueNotifyingHost (param->convertTo0to1 (param->getNormalisableRange().snapToLegalValue (plain)));
}

juce::String one (float v) { return juce::String ((double) v, 1, false); }
} // namespace

std::unique_ptr<VoixProcessor> LayerBounce::prepareMixInstance()
{
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    auto* tuner = owner.takeTuner();
    if (tuner == nullptr || ! tuner->currentTake (take, start) || take == nullptr || take->samples.empty())
        return nullptr;
    mixJob = std::make_unique<Job> (makeJob (-1));
    return makeOfflineInstance (*mixJob);
}

bool LayerBounce::learnMix (VoixProcessor& instance, float targetDb, float ceilingDb, const std::atomic<bool>& abort,
                            float& output, juce::String& status, bool correctLevel, trobe::mixmap::Portrait& portrait,
                            float& passages)
{
    auto clock = mixClock != nullptr ? mixClock : &hiResSeconds;
    const double began = clock();
    juce::String steps;
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    auto logStep = [&] (const juce::String& text) { steps << one ((float) (clock() - began)) << " s  " << text << dot; };
    const Job job = mixJob != nullptr ? *mixJob : Job {};
    auto logMix = [&] (bool ok, const juce::String& reason) {
        status = ok ? juce::String() : reason;
        const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") + "  " + job.trackName + "  "
                          + steps + (ok ? "OK Sortie " + one (output) : "ECHEC " + reason) + "\r\n";
        appendJournal (mixJournal(), line, false);
        return ok;
    };

    mixDeEss = {};
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t takeStart = 0;
    auto* ownTuner = owner.takeTuner();
    if (ownTuner == nullptr || ! ownTuner->currentTake (take, takeStart) || take == nullptr || take->samples.empty())
        return logMix (false, "notake");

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
    } detach { instance };

    // Wait for the offline tuner to hold the take's render, and its follow-up work to end.
    auto* tuner = instance.takeTuner();
    double readySince = -1.0, idleSince = -1.0;
    for (;;)
    {
        if (abort.load())
            return logMix (false, "stop");
        const int st = tuner != nullptr ? tuner->status.load() : 5;
        if (st == 5)
            return logMix (false, "notake");
        const double now = clock() - began;
        const bool ready = st == 4 && tuner->publishedRender() != nullptr;
        const bool idle = tuner->choirProgress.load() < 0.0f && tuner->sceneProgress.load() < 0.0f;
        if (ready)
        {
            if (readySince < 0.0)
                readySince = now;
            idleSince = idle ? (idleSince < 0.0 ? now : idleSince) : -1.0;
            if (idleSince >= 0.0 && now - idleSince > 0.4)
                break;
            if (now - readySince > 15.0)
            {
                logStep (juce::String (juce::CharPointer_UTF8 ("ch\xc5\x93ur pas pr\xc3\xaat, on mesure sans attendre")));
                break;
            }
        }
        else
        {
            idleSince = -1.0;
        }
        if (now > 30.0)
            return logMix (false, "timeout");
        juce::Thread::sleep (mixPollMs);
    }
    logStep (juce::String (juce::CharPointer_UTF8 ("prise pr\xc3\xaate")));

    // Blocks to render: the active ones and their neighbours.
    const int bs = std::max (1, job.blockSize);
    const double rate = job.sampleRate;
    const auto& x = take->samples;
    const auto n = (std::int64_t) x.size();
    const auto blocks = (n + bs - 1) / bs;
    std::vector<std::uint8_t> active ((size_t) blocks, 0);
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        double s = 0.0;
        const auto end = std::min (n, (b + 1) * bs);
        for (auto i = b * bs; i < end; ++i)
            s += (double) x[(size_t) i] * x[(size_t) i];
        active[(size_t) b] = s / bs > 1e-5 ? 1 : 0;
    }
    std::vector<std::int64_t> list; // block offsets in the take
    for (std::int64_t b = 0; b < blocks; ++b)
        if (active[(size_t) b] || (b > 0 && active[(size_t) (b - 1)]) || (b + 1 < blocks && active[(size_t) (b + 1)]))
            list.push_back (b * bs);
    if (list.size() <= 7)
        return logMix (false, "short");

    juce::AudioBuffer<float> buffer (2, bs);
    juce::MidiBuffer midi;
    size_t cursor = 0;
    auto renderAt = [&] (size_t k) {
        buffer.clear();
        const auto offset = list[k];
        const int count = (int) std::min<std::int64_t> (bs, n - offset);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, x.data() + offset, count);
        head.position = takeStart + offset;
        midi.clear();
        instance.processBlock (buffer, midi);
        cursor = (k + 1) % list.size();
    };

    setPlainOn (instance, "lvl_ride", 0.0f);
    if (! instance.holdsCopiedEq())
    {
        const auto warm = std::min<size_t> ((size_t) (rate * 20.0 / bs), list.size());
        for (size_t k = 0; k < warm; ++k)
        {
            if (abort.load())
                return logMix (false, "stop");
            renderAt (k);
        }
        logStep ("appris");
    }
    else
    {
        logStep (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9galiseur repris")));
    }

    trobe::mixmap::PortraitMeter meter;
    meter.prepare (rate);
    for (const auto* id : { "mix_ds_h", "mix_ds_s", "mix_ds_live" })
        setPlainOn (instance, id, 0.0f);
    std::vector<float> mono;
    mono.reserve ((size_t) (52.0 * rate));
    std::vector<float> dry ((size_t) bs);

    const int g = std::max (1, (int) (2.0 * rate / bs));
    const int groups = (int) ((list.size() + (size_t) g - 1) / (size_t) g);
    const int most = std::max (1, (int) (rate * 50.0 / bs) / g);
    for (int m = 0; m < groups; ++m)
    {
        if (groups > most && (m + 1) * most / groups == m * most / groups)
            continue;
        for (size_t k = (size_t) m * (size_t) g; k < std::min (list.size(), (size_t) (m + 1) * (size_t) g); ++k)
        {
            if (abort.load())
                return logMix (false, "stop");
            const auto offset = list[k];
            const int count = (int) std::min<std::int64_t> (bs, n - offset);
            std::fill (dry.begin(), dry.end(), 0.0f);
            std::copy (x.begin() + offset, x.begin() + offset + count, dry.begin());
            renderAt (k);
            meter.process (buffer.getReadPointer (0), buffer.getReadPointer (1), dry.data(), bs);
            for (int i = 0; i < bs; ++i)
                mono.push_back ((buffer.getSample (0, i) + buffer.getSample (1, i)) * 0.5f);
        }
        if (clock() - began > 40.0)
        {
            logStep (juce::String (juce::CharPointer_UTF8 ("portrait coup\xc3\xa9 (temps)")));
            break;
        }
    }
    portrait = meter.portrait (tuner != nullptr ? tuner->medianPitch.load() : 0.0f);

    const int role = std::clamp ((int) instance.paramValue ("role"), 0, 4);
    if (! abort.load())
    {
        mixDeEss = trobe::mixmap::calibrateDeEsser (mono, rate, role);
        if (mixDeEss.valid)
        {
            const auto& d = mixDeEss;
            juce::String text (juce::CharPointer_UTF8 ("d\xc3\xa9-esseur : sifflantes "));
            const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
            text << one (d.sibilanceBefore) << arrow << one (d.sibilanceAfter) << " dB (cible " << one (d.sibilanceTarget)
                 << ", " << juce::roundToInt (d.sibDepth * 100.0f) << juce::String (juce::CharPointer_UTF8 (" % \xc3\xa0 "))
                 << juce::roundToInt (d.sibHz) << juce::String (juce::CharPointer_UTF8 (" Hz), duret\xc3\xa9 "))
                 << one (d.harshnessBefore) << arrow << one (d.harshnessAfter) << " (cible " << one (d.harshnessTarget) << ", "
                 << juce::roundToInt (d.harshDepth * 100.0f) << juce::String (juce::CharPointer_UTF8 (" % \xc3\xa0 "))
                 << juce::roundToInt (d.harshHz) << " Hz)";
            logStep (text);
        }
    }

    const float spread = portrait.valid ? portrait.values[trobe::mixmap::Portrait::spreadAt] : -1.0f;
    passages = trobe::mixmap::passagesAmount (role, spread);
    setPlainOn (instance, "lvl_ride", passages);
    logStep (juce::String (juce::CharPointer_UTF8 ("portrait : \xc3\xa9" "cart des passages ")) + one (spread) + " dB sur "
             + juce::String ((int) portrait.values[trobe::mixmap::Portrait::phraseCountAt]) + juce::String (juce::CharPointer_UTF8 (" phrases, c\xc3\xb4t\xc3\xa9s "))
             + juce::String ((double) portrait.sideShare(), 2, false) + ", pente " + one (portrait.tilt())
             + juce::String (juce::CharPointer_UTF8 (" dB \xe2\x86\x92 Passages ")) + juce::String (juce::roundToInt (passages * 100.0f)) + " %");

    output = instance.paramValue ("sortie");
    if (! correctLevel)
        return logMix (true, {});

    auto& live = instance.mixState();
    for (int k = 1; k <= 2; ++k)
    {
        live.captureReset.store (1);
        live.captureProgress.store (0.0f);
        live.captureState.store (1, std::memory_order_release);
        const auto budget = 4 * list.size() + 8;
        size_t rendered = 0;
        while (live.captureState.load (std::memory_order_acquire) != 2)
        {
            if (abort.load())
                return logMix (false, "stop");
            if (clock() - began > 60.0)
                return logMix (false, "timeout");
            if (rendered++ >= budget)
                return logMix (false, "short");
            renderAt (cursor);
        }
        const float h = live.peak995Db.load(), m = live.meanOutDb.load();
        float c = std::clamp (targetDb - m, -12.0f, 12.0f);
        bool limited = false;
        if (c + h > ceilingDb)
        {
            c = ceilingDb - h;
            limited = true;
        }
        logStep ("passage " + juce::String (k) + " : sortie " + one (m) + " dB, correction " + one (c));
        if (std::abs (c) < 0.3f)
            break;
        output = trobe::mixmap::roundTo (std::clamp (output + c, -18.0f, 6.0f), 0.1f);
        setPlainOn (instance, "sortie", output);
        if (limited || std::abs (c) < 1.5f)
            break;
    }
    return logMix (true, {});
}
