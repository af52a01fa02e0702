/*
 * Renders a synthetic sung phrase through a list of module groups and judges each result for
 * invalid values, overload, silence and processing load. The shared object starts a timer, whose
 * callback claims the single run and launches a worker thread. That thread asks for an instance
 * through the Exchange slots, the message thread builds it, the worker renders and judges it, then
 * hands it back for deletion. The report ends in static texts and atomics, then in a journal file.
 * Closing depends on order: stop the worker, detach the object from the slots, then empty them.
 */
#include "vocal/render/tavine_self_check.h"

#include "platform/data_folder.h"
#include "platform/env.h"
#include "platform/locked_temp_file.h"
#include "platform/regular_file.h"
#include "platform/write_stall.h"
#include "vocal/processor/voix_processor.h"

#include <cmath>
#include <cstring>
#include <mutex>

juce::CriticalSection TavineSelfCheck::resultLock;
juce::String TavineSelfCheck::resultTextFr, TavineSelfCheck::resultTextEn;
std::atomic<float> TavineSelfCheck::measuredCpu { -1.0f };
std::atomic<int> TavineSelfCheck::state { 0 };
std::atomic<bool> TavineSelfCheck::started { false };
std::atomic<int> TavineSelfCheck::live { 0 };

namespace
{
std::mutex sharedMutex;
// Weak, so this pointer never keeps the check alive: once the last holder lets go, the next
// shared() call builds a new object.
std::weak_ptr<TavineSelfCheck> sharedCheck;
constexpr const char* kVersionText = "1.1.2";

juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// The test head: 100 BPM in 4/4 from the song's start.
struct Head : public juce::AudioPlayHead
{
    double sampleRate = TavineSelfCheck::rate;
    std::int64_t position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // Quarter notes elapsed: at 3 s (132,300 samples) this gives 5.0, so the last bar start
        // below is floor (5 / 4) * 4 = 4.
        const double q = (double) position / sampleRate * 100.0 / 60.0;
        info.setIsPlaying (true);
        info.setBpm (100.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (position);
        info.setPpqPosition (q);
        info.setPpqPositionOfLastBarStart (std::floor (q / 4.0) * 4.0);
        return info;
    }
};
} // namespace

// ---- groups and the phrase -------------------------------------------------------------------

const std::vector<const char*>& TavineSelfCheck::moduleSwitches()
{
    // applyGroup turns all of these off before it sets a group's own switches. No group turns
    // clean_on back on, so it stays off throughout the test.
    static const std::vector<const char*> ids { "clean_on", "tune_on", "eq_on",    "core_on", "rev_on",
                                                "dly_on",   "space_on", "high_on", "low_on",  "choir_on",
                                                "vb_on",    "fx_on",    "dbl_on",  "trem_on", "mod_on" };
    return ids;
}

const std::vector<TavineSelfCheck::Group>& TavineSelfCheck::groups()
{
    // Each entry holds the English name, the French name and the switches to set; core_on is part
    // of every group. The last entry has a special role, since runGroups takes the reported load
    // from the final group of its list. Some literals are split, as in "\xc3\xa9" "cho", because a
    // hex escape would otherwise swallow following characters that are also hex digits, here the
    // c.
    static const std::vector<Group> list {
        { "Voice", "Vizu", { { "eq_on", 1 }, { "core_on", 1 } } },
        { "TUNE", "TUNE", { { "eq_on", 1 }, { "core_on", 1 }, { "tune_on", 1 } } },
        { "-12 / +12", utf8 ("\xe2\x88\x92" "12 / +12"), { { "core_on", 1 }, { "low_on", 1 }, { "high_on", 1 } } },
        { "Choir", utf8 ("Ch\xc5\x93ur"), { { "core_on", 1 }, { "choir_on", 1 } } },
        { "Zuz Ezuv", "Zuz Ezuv", { { "core_on", 1 }, { "vb_on", 1 } } },
        { "Reverb + echo", utf8 ("R\xc3\xa9verbe + \xc3\xa9" "cho"),
          { { "core_on", 1 }, { "rev_on", 1 }, { "dly_on", 1 }, { "space_on", 1 } } },
        { "Creative", utf8 ("Cr\xc3\xa9" "atif"), { { "core_on", 1 }, { "fx_on", 1 } } },
        { "Double", "Double", { { "core_on", 1 }, { "dbl_on", 1 } } },
        { "Tremolo", utf8 ("Tr\xc3\xa9molo"), { { "core_on", 1 }, { "trem_on", 1 } } },
        { "Fuzz/Mod", "Fuzz/Mod", { { "core_on", 1 }, { "mod_on", 1 }, { "mod_fuzz", 0.5f } } },
        { "Everything", "Tout ensemble",
          { { "eq_on", 1 }, { "core_on", 1 }, { "tune_on", 1 }, { "low_on", 1 }, { "high_on", 1 }, { "choir_on", 1 },
            { "vb_on", 1 }, { "rev_on", 1 }, { "dly_on", 1 }, { "space_on", 1 }, { "fx_on", 1 }, { "dbl_on", 1 },
            { "trem_on", 1 }, { "mod_on", 1 } } },
    };
    return list;
}

// Gain of a harmonic at x Hz: three bell-shaped peaks plus a floor of 0.02, so no harmonic
// vanishes entirely. A peak falls to half its height one width from its centre: the first gives 1
// at 700 Hz and 0.5 at 830 Hz.
double TavineSelfCheck::resonance (double x) noexcept
{
    const auto peak = [x] (double centre, double width) { return 1.0 / (1.0 + std::pow ((x - centre) / width, 2.0)); };
    return peak (700.0, 130.0) + 0.6 * peak (1200.0, 150.0) + 0.25 * peak (2600.0, 250.0) + 0.02;
}

// Builds notes of about 0.35 s separated by 0.08 s of silence. At 0.43 s per note, 4 s holds nine
// full notes and the beginning of a tenth. The output and the mask get their full size up front,
// so after an early stop they still match in length.
std::vector<float> TavineSelfCheck::makeTestVoice (std::vector<std::uint8_t>& voiced,
                                                   const std::function<bool()>& shouldStop)
{
    constexpr double R = rate;
    const auto N = (std::int64_t) (4.0 * R);
    const auto d = (std::int64_t) (0.35 * R);
    const auto P = d + (std::int64_t) (0.08 * R);
    const auto burst = (std::int64_t) (0.02 * R), edge = (std::int64_t) (0.05 * R);
    static const double F[] = { 196, 220, 246.94, 293.66, 246.94, 220, 196, 220, 246.94, 196 };
    std::vector<float> out ((size_t) N, 0.0f);
    voiced.assign ((size_t) N, 0);
    double phase = 0.0;
    // A fixed seed gives the same noise on each run, so results can be compared from one run to
    // the next.
    std::uint64_t lcg = 1234;
    for (std::int64_t i = 0; i < N; ++i)
    {
        if ((i & 4095) == 0 && shouldStop && shouldStop())
            break;
        // o is the index of the current note and r the sample offset inside it; offsets from d
        // onward belong to the gap and stay at zero.
        const auto o = i / P, r = i % P;
        if (r >= d)
            continue;
        // Vibrato at 5.5 Hz, at most 1/60 of an octave (20 cents) either way: 196 Hz swings up to
        // about 198.3 Hz.
        const double f = F[o % 10] * std::pow (2.0, std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * (double) i / R) / 60.0);
        // The phase is accumulated rather than computed from i * f, so that a changing frequency
        // causes no jumps. Dropping whole turns is inaudible because the harmonics are integer
        // multiples of this phase.
        phase += f / R;
        phase -= std::floor (phase);
        double sum = 0.0;
        // Harmonics stop below 0.45 of the sample rate (19,845 Hz) to avoid aliasing. With these
        // notes the limit of 30 is reached first: the highest note's 30th harmonic is near 8,900
        // Hz.
        for (int j = 1; j * f < 0.45 * R && j <= 30; ++j)
            sum += std::sin (j * 2.0 * juce::MathConstants<double>::pi * phase) * resonance (j * f) / j;
        // Fades in over 20 ms and out over the last 30 ms. At r = 441 the fade-in factor is 441 /
        // 882 = 0.5.
        const double env = std::min (1.0, (double) (d - r) / (0.03 * R)) * std::min (1.0, (double) r / (0.02 * R));
        double s = env * sum * 0.12;
        if (r < burst)
        {
            // A 48-bit linear congruential step; the upper 32 bits become u in [0, 1), then noise
            // within ±0.04. It is added after the envelope, so it sounds at once while the tone is
            // still fading in.
            lcg = (lcg * 25214903917ull + 11) & ((1ull << 48) - 1);
            const double u = std::min (0.9999999, (double) (lcg >> 16) / 4294967296.0);
            s += (2.0 * u - 1.0) * 0.04;
        }
        out[(size_t) i] = (float) s;
        // Only the middle of a note counts as voiced, 50 ms away from each end, so fades and the
        // noise burst do not weigh on the level that judge measures.
        voiced[(size_t) i] = r > edge && r < d - edge ? 1 : 0;
    }
    return out;
}

// Keeps one decimal and swaps the point for a comma in French: 12.34 becomes "12.3" or "12,3".
juce::String TavineSelfCheck::formatNumber (double value, bool french)
{
    auto s = juce::String (value, 1);
    return french ? s.replaceCharacter ('.', ',') : s;
}

// ---- one group ---------------------------------------------------------------------------------

void TavineSelfCheck::setParam (VoixProcessor& p, const char* id, float plain)
{
    // An unknown id is skipped silently. The host call expects a normalised 0..1 value, hence the
    // conversion from the plain one.
    if (auto* param = p.tree()->getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Only the listed module switches are reset. An extra parameter such as mod_fuzz would carry over
// to the next group if an instance were reused, so each group needs a fresh one.
void TavineSelfCheck::applyGroup (VoixProcessor& p, const Group& g)
{
    for (const auto* id : moduleSwitches())
        setParam (p, id, 0.0f);
    for (const auto& s : g.switches)
        setParam (p, s.id, s.value);
}

bool TavineSelfCheck::renderGroup (VoixProcessor& p, const std::vector<float>& voice, juce::AudioBuffer<float>& out,
                                   double& seconds, const std::function<bool()>& shouldStop)
{
    const int N = (int) voice.size();
    // One extra second lets delayed output and tails come through: 176,400 + 44,100 = 220,500
    // samples, rendered as 430 full blocks and a last one of 340.
    const int L = N + (int) rate;
    out.setSize (2, L, false, true, false);
    // The caller reuses this buffer from group to group; clearing it means a render cut short
    // leaves silence after the stop, not the previous group's sound.
    out.clear();
    Head head;
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    seconds = 0.0;
    bool complete = true;
    for (int pos = 0; pos < L; pos += block)
    {
        if (shouldStop())
        {
            complete = false;
            break;
        }
        const int n = std::min (block, L - pos);
        buffer.setSize (2, n, false, false, true);
        // Processing happens in place, so the buffer still holds the last output here; without
        // this it would be fed back in as input once the voice has ended.
        buffer.clear();
        // Number of phrase samples in this block. At pos = 176,128 it is 272, leaving the rest of
        // the block silent; in the tail N - pos is negative and clamps to 0, and the voice pointer
        // is then not used.
        const int inVoice = std::clamp (N - pos, 0, n);
        for (int ch = 0; ch < 2; ++ch)
            if (inVoice > 0)
                buffer.copyFrom (ch, 0, voice.data() + pos, inVoice);
        head.position = pos;
        // Only processBlock is timed; preparing the input and copying the output stay out of the
        // load figure.
        const auto t0 = juce::Time::getHighResolutionTicks();
        p.processBlock (buffer, midi);
        seconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, pos, buffer, ch, 0, n);
    }
    // The head is a local variable, so the processor must drop its pointer before this function
    // returns, after an interrupted render too.
    p.setPlayHead (nullptr);
    return complete;
}

TavineSelfCheck::GroupResult TavineSelfCheck::judge (const juce::AudioBuffer<float>& out,
                                                     const std::vector<std::uint8_t>& voiced, int latency,
                                                     double seconds)
{
    GroupResult g;
    double peak = 0.0, energy = 0.0;
    std::int64_t count = 0;
    const auto N = (std::int64_t) voiced.size();
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        const float* x = out.getReadPointer (ch);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &x[i], 4);
            // All exponent bits set means infinity or NaN. Testing the bits holds up even under
            // fast-math options that let a compiler assume such values never occur. The sample is
            // skipped so that it cannot spoil the peak and energy sums.
            if ((bits & 0x7f800000u) == 0x7f800000u)
            {
                g.invalid = true;
                continue;
            }
            peak = std::max (peak, (double) std::abs (x[i]));
            // Shifts the output back by the latency to line it up with the mask: with a latency of
            // 1,000, output sample 5,000 is checked against mask entry 4,000.
            const auto at = (std::int64_t) i - latency;
            if (at >= 0 && at < N && voiced[(size_t) at] != 0)
            {
                energy += (double) x[i] * x[i];
                ++count;
            }
        }
    }
    g.peakDb = peak > 0.0 ? std::max (20.0 * std::log10 (peak), -120.0) : -120.0;
    // Mean power over the voiced samples of all channels together. The tiny offset keeps log10
    // away from zero, so digital silence gives -200 dB; with no voiced sample at all the level is
    // -120 dB. Both fall below the silence limit.
    g.voicedDb = count > 0 ? 10.0 * std::log10 (energy / (double) count + 1e-20) : -120.0;
    // Percent of real time: 0.5 s spent on the 5 s render gives 10.
    g.load = seconds * 100.0 / ((double) out.getNumSamples() / rate);
    // The order matters: invalid samples were left out of the levels, so they are reported first.
    // The peak limit of +6 dB is an amplitude of about 2, and the silence limit of -60 dB an RMS
    // of 0.001.
    if (g.invalid)
    {
        g.problemFr = "valeurs folles";
        g.problemEn = "invalid values";
    }
    else if (g.peakDb > 6.0)
    {
        g.problemFr = utf8 ("le son explose (cr\xc3\xaate +") + formatNumber (g.peakDb, true) + " dB)";
        g.problemEn = "the sound blows up (peak +" + formatNumber (g.peakDb, false) + " dB)";
    }
    else if (g.voicedDb < -60.0)
    {
        g.problemFr = "silence";
        g.problemEn = "silence";
    }
    return g;
}

// ---- the run -----------------------------------------------------------------------------------

TavineSelfCheck::Report TavineSelfCheck::runGroups (const std::vector<Group>& list, const Source& take,
                                                    const Sink& giveBack, const std::function<bool()>& shouldStop)
{
    Report report;
    std::vector<std::uint8_t> voiced;
    const auto voice = makeTestVoice (voiced, shouldStop);
    juce::AudioBuffer<float> out;
    for (int g = 0; g < (int) list.size() && ! shouldStop(); ++g)
    {
        auto p = take (g);
        if (p == nullptr)
            break;
        double seconds = 0.0;
        const bool complete = renderGroup (*p, voice, out, seconds, shouldStop);
        // The latency must be read before the next line moves the instance away.
        const int latency = std::max (0, p->getLatencySamples());
        giveBack (std::move (p));
        // An incomplete render is not judged, because its unrendered remainder could pass for
        // silence.
        if (! complete || shouldStop())
        {
            report.interrupted = true;
            break;
        }
        auto result = judge (out, voiced, latency, seconds);
        // Only the first problem reaches the report's body; later ones remain in their own
        // GroupResult and show up in the journal.
        if (! result.ok() && report.bodyEn.isEmpty())
        {
            report.bodyFr = list[(size_t) g].nameFr + " : " + result.problemFr;
            report.bodyEn = list[(size_t) g].nameEn + ": " + result.problemEn;
        }
        if (g == (int) list.size() - 1)
            report.lastLoad = (float) result.load;
        report.groups.push_back (std::move (result));
    }
    // Catches a stop that ended the loop through its condition or made take return null.
    if (shouldStop())
        report.interrupted = true;
    return report;
}

// The texts are written before the state, so a reader who sees 2 or 3 finds the matching texts in
// place. An interrupted run leaves the state at 1, which the destructor turns back to 0; a load
// that was never measured (-1) leaves measuredCpu alone.
void TavineSelfCheck::publish (const Report& report)
{
    {
        const juce::ScopedLock sl (resultLock);
        resultTextFr = report.bodyFr.isEmpty() ? juce::String() : utf8 ("\xe2\x9a\xa0 V\xc3\x89RIFICATION \xc2\xb7 ") + report.bodyFr;
        resultTextEn = report.bodyEn.isEmpty() ? juce::String() : utf8 ("\xe2\x9a\xa0 SELF-CHECK \xc2\xb7 ") + report.bodyEn;
    }
    if (report.lastLoad >= 0.0f)
        measuredCpu.store (report.lastLoad);
    if (! report.interrupted)
        state.store (report.bodyEn.isNotEmpty() ? 3 : 2);
}

juce::String TavineSelfCheck::resultText (bool french)
{
    const juce::ScopedLock sl (resultLock);
    return french ? resultTextFr : resultTextEn;
}

// ---- journal -----------------------------------------------------------------------------------

juce::File TavineSelfCheck::journalFile()
{
    return trobe::platform::dataFolder().getChildFile ("exports").getChildFile ("journal_verif.txt");
}

juce::String TavineSelfCheck::journalRecord (const std::vector<Group>& list, const Report& report, const juce::Time& when)
{
    const auto dot = utf8 (" \xc2\xb7 ");
    juce::String verdict = report.interrupted ? "interrompue"
                           : report.bodyEn.isEmpty() ? juce::String ("tout est bon")
                                                     : utf8 ("PROBL\xc3\x88ME");
    juce::String s = when.formatted ("%Y-%m-%d %H:%M:%S") + "  Tavine " + kVersionText + utf8 ("  \xc2\xb7  ") + verdict + "\n";
    // An interrupted report holds fewer results than the list has groups; they share the same
    // order, so the index pairs each result with its name.
    for (size_t g = 0; g < report.groups.size() && g < list.size(); ++g)
    {
        const auto& r = report.groups[g];
        s << "    " << list[g].nameFr << " : "
          << (r.ok() ? juce::String ("OK") : utf8 ("PROBL\xc3\x88ME (") + r.problemFr + ")") << utf8 (" \xc2\xb7 cr\xc3\xaate ")
          << formatNumber (r.peakDb, true) << " dBFS" << dot << "voix " << formatNumber (r.voicedDb, true) << " dB" << dot
          << "calcul " << formatNumber (r.load, true) << utf8 (" % du temps r\xc3\xa9" "el") << "\n";
    }
    return s + "\n";
}

void TavineSelfCheck::writeJournal (const juce::String& record)
{
    const auto file = journalFile();
    file.getParentDirectory().createDirectory();
    // A FIFO, device or folder under the journal's name is left alone: reading a FIFO would wait
    // for a writer that never comes.
    if (file.exists() && ! trobe::platform::isRegularFile (file))
        return;
    auto old = trobe::platform::readRegularText (file, 1 << 22);
    // Cutting the old text from its end drops the oldest records, since new ones go in front, and
    // bounds the file's growth.
    if (old.length() > 100000)
        old = old.substring (0, 100000);
    const auto text = (record + old).toStdString();
    juce::MemoryBlock bytes;
    for (char c : text)
        if (c != '\r')
            bytes.append (&c, 1);
    using trobe::platform::WorkerThread;
    if (WorkerThread::outlivedClose())
        return;
    // Locked while it is written: one a killed process leaves is swept at the next start.
    trobe::platform::LockedTempFile temp (file);
    if (! temp.isOk())
        return;
    {
        juce::FileOutputStream out (temp.file());
        if (! out.openedOk())
            return;
        trobe::platform::beforeFileWrite();
        if (! out.write (bytes.getData(), bytes.getSize()))
            return;
        // Buffered data may fail only when it is flushed, so the status is checked afterwards; a
        // failure returns before the journal is replaced. The enclosing scope closes the stream
        // ahead of the replacement.
        out.flush();
        if (! out.getStatus().wasOk())
            return;
    }
    // A write that returned after the close gave up on this thread: the journal stays as it was
    // and the temporary goes with `temp`.
    if (! WorkerThread::outlivedClose())
        temp.replaceTarget();
}

// ---- the object ----------------------------------------------------------------------------------

std::shared_ptr<TavineSelfCheck> TavineSelfCheck::shared()
{
    // Held across both the lookup and the creation, so two simultaneous callers cannot each build
    // a check.
    const std::lock_guard<std::mutex> lock (sharedMutex);
    auto p = sharedCheck.lock();
    if (p == nullptr)
    {
        p = std::make_shared<TavineSelfCheck>();
        sharedCheck = p;
    }
    return p;
}

// Returns -1 when disabled, otherwise at least 100. Blank text means 20,000, "250abc" gives 250,
// and "abc" or "-500" give 100.
int TavineSelfCheck::startDelayMs()
{
    if (trobe::platform::envString ("KAVRO_NO_SELFCHECK").isNotEmpty())
        return -1;
    auto text = trobe::platform::envString ("KAVRO_SELFCHECK_MS").trimStart();
    if (text.isEmpty())
        text = "20000";
    // leading digits with an optional sign; none read as 0
    int i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+')
    {
        negative = text[0] == '-';
        ++i;
    }
    std::int64_t v = 0;
    // The bound on v stops the parsing of long numbers: the last step starts below 100,000,000, so
    // the result has at most nine digits and fits an int.
    for (; i < text.length() && juce::CharacterFunctions::isDigit (text[i]) && v < 100000000; ++i)
        v = v * 10 + (text[i] - '0');
    if (negative)
        v = -v;
    return v <= 100 ? 100 : (int) v;
}

struct TavineSelfCheck::Exchange
{
    juce::CriticalSection slots;
    int requestedGroup = -1;
    std::unique_ptr<VoixProcessor> readyInstance, finishedInstance;
    juce::WaitableEvent wake;
    // The object while it lives, under `slots`: the message thread builds and deletes instances
    // through it. Null once it closed: a straggler keeps what it holds and frees it itself.
    TavineSelfCheck* front = nullptr;

    // Asks the message thread for an update; false once the object closed.
    bool ask()
    {
        const juce::ScopedLock sl (slots);
        if (front == nullptr)
            return false;
        front->triggerAsyncUpdate();
        return true;
    }
};

TavineSelfCheck::TavineSelfCheck() : exchange (std::make_shared<Exchange>())
{
    exchange->front = this;
    live.fetch_add (1, std::memory_order_relaxed);
    // Once a run has been claimed, later objects set no timer. An object destroyed before its
    // timer fires leaves the flag clear, so a later one can still run the check.
    if (started.load())
        return;
    const int delay = startDelayMs();
    if (delay > 0)
        startTimer (delay);
}

void TavineSelfCheck::timerCallback()
{
    // A JUCE timer repeats until stopped, and this one must fire only once.
    stopTimer();
    // The atomic exchange both tests and claims the run, so only one caller in the process gets
    // past it.
    if (started.exchange (true))
        return;
    state.store (1);
    // The thread holds the slots, never this object.
    worker.start ([shared = exchange] { run (shared); });
}

TavineSelfCheck::~TavineSelfCheck()
{
    stopTimer();
    // The stop flag goes up before the wake, so a thread woken from its wait already sees it and
    // does not wait again.
    worker.signalStop();
    exchange->wake.signal();
    // The run checks its stop signal between and inside the groups and its waits wake on it: it
    // ends within the close's wait, handing its instance back, unless a system call holds it (the
    // journal on a stalled drive).
    worker.close();
    {
        const juce::ScopedLock sl (exchange->slots);
        exchange->front = nullptr; // nothing more is asked of this object
    }
    // Must follow the clearing of front: requests are made under the same lock and only while
    // front is set, so no new update can appear after this cancel.
    cancelPendingUpdate();
    std::unique_ptr<VoixProcessor> a, b;
    {
        const juce::ScopedLock sl (exchange->slots);
        a = std::move (exchange->readyInstance);
        b = std::move (exchange->finishedInstance);
        int running = 1;
        // Only a state of 1 goes back to 0; a finished verdict of 2 or 3 outlives the object.
        state.compare_exchange_strong (running, 0);
    }
    // The instances are destroyed after the lock is released, so a worker still alive is not kept
    // waiting for the slots.
    a.reset();
    b.reset();
    live.fetch_sub (1, std::memory_order_relaxed);
}

std::unique_ptr<VoixProcessor> TavineSelfCheck::requestInstance (Exchange& x, int group)
{
    using trobe::platform::WorkerThread;
    // Discards a signal left from an earlier update. It has to come before the request, or it
    // could erase the answer to this one.
    x.wake.reset();
    {
        const juce::ScopedLock sl (x.slots);
        x.requestedGroup = group;
    }
    if (! x.ask())
        return nullptr;
    // A wake without an instance (an update that served only a deletion) waits on.
    for (int i = 0; i < 300 && ! WorkerThread::stopping(); ++i)
        if (x.wake.wait (100))
        {
            const juce::ScopedLock sl (x.slots);
            if (x.readyInstance != nullptr)
                return std::move (x.readyInstance);
        }
    // One last look, for an instance that arrived just as the loop ended; if the slot is empty,
    // the caller gets null.
    const juce::ScopedLock sl (x.slots);
    return std::move (x.readyInstance);
}

void TavineSelfCheck::handleAsyncUpdate()
{
    auto& x = *exchange;
    std::unique_ptr<VoixProcessor> finished;
    int group = -1;
    {
        // One update may serve both a deletion and a build. The slots are emptied under a short
        // lock and the slow work is done outside it, so the check thread can still use them.
        const juce::ScopedLock sl (x.slots);
        finished = std::move (x.finishedInstance);
        group = x.requestedGroup;
        x.requestedGroup = -1;
    }
    // The used instance goes before the next one is built, so the two do not occupy memory
    // together.
    finished.reset();
    if (group >= 0 && worker.isRunning() && group < (int) groups().size())
    {
        auto p = std::make_unique<VoixProcessor> (true);
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
        applyGroup (*p, groups()[(size_t) group]);
        ++built;
        // Declared before the lock so that it is destroyed after it: an unclaimed instance is
        // deleted once the slots are free again.
        std::unique_ptr<VoixProcessor> old;
        const juce::ScopedLock sl (x.slots);
        old = std::move (x.readyInstance);
        x.readyInstance = std::move (p);
    }
    // Signalled after the instance is in its slot, and also when nothing was built;
    // requestInstance therefore checks the slot after each wake.
    x.wake.signal();
}

void TavineSelfCheck::run (const std::shared_ptr<Exchange>& exchange)
{
    using trobe::platform::WorkerThread;
    auto& x = *exchange;
    const auto stop = [] { return WorkerThread::stopping(); };
    const auto take = [&x] (int g) -> std::unique_ptr<VoixProcessor>
    {
        auto p = requestInstance (x, g);
        if (p != nullptr)
            WorkerThread::waitFor (300); // let the fresh instance's worker settle; a close wakes it
        return p;
    };
    const auto giveBack = [&x] (std::unique_ptr<VoixProcessor> p)
    {
        // Declared outside the locked scope, so when the object has closed, the instance is freed
        // on this thread after the lock is released.
        std::unique_ptr<VoixProcessor> stale;
        {
            const juce::ScopedLock sl (x.slots);
            // The destructor clears front under this same lock, so while it is held a non-null
            // front cannot be destroyed before the update is triggered.
            if (x.front == nullptr)
            {
                stale = std::move (p); // closed: nobody serves the slots any more
            }
            else
            {
                stale = std::move (x.finishedInstance); // the message thread has not served the last one yet
                x.finishedInstance = std::move (p);
                stale.reset();
                x.front->triggerAsyncUpdate();
            }
        }
    };
    const auto report = runGroups (groups(), take, giveBack, stop);
    if (WorkerThread::outlivedClose())
        return; // what it found is dropped with it
    // Published before the journal is written, so a slow or stalled drive does not delay the
    // result.
    publish (report);
    writeJournal (journalRecord (groups(), report, juce::Time::getCurrentTime()));
}
