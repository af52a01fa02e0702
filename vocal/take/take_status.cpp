// The take tuner's words: status text in either language, the status lines of the panel, the
// CAPTURE button and the peak overview the first-run wizard draws during an analysis.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/texts.h"
#include "vocal/take/key_credit.h"
#include "vocal/take/take_texts.h"

namespace trobe
{
namespace
{
const std::array<Txt, 12> kNotes{{
    {"C", "Do"},
    {"C#", "Do#"},
    {"D", "Ré"},
    {"D#", "Ré#"},
    {"E", "Mi"},
    {"F", "Fa"},
    {"F#", "Fa#"},
    {"G", "Sol"},
    {"G#", "Sol#"},
    {"A", "La"},
    {"A#", "La#"},
    {"B", "Si"},
}};

juce::String utf8 (const char* s)
{
    return juce::String (juce::CharPointer_UTF8 (s));
}

juce::String modeWord (int mode, bool french)
{
    switch (mode)
    {
    case 3:
        return Txt{"custom", "sur mesure"}.text (french);
    case 2:
        return Txt{"chromatic", "chromatique"}.text (french);
    case 1:
        return Txt{"minor", "mineur"}.text (french);
    default:
        return Txt{"major", "majeur"}.text (french);
    }
}
const Txt kListeningNow{"Listening to your track", "J'écoute ta piste"};

// The take view's rule for "listening": the transport runs and more than 50 ms of it was heard
// by a tuner that listens by itself.
bool hearsTheTrackNow (const TakeTuner& t)
{
    const auto first = t.heardFirst.load (std::memory_order_acquire);
    const auto end = t.heardEnd.load (std::memory_order_acquire);
    return t.autoListen.load (std::memory_order_relaxed) && t.playing.load (std::memory_order_acquire) && first >= 0 &&
           (double)(end - first) > 0.05 * t.sampleRate();
}
} // namespace

juce::String TakeTuner::statusMessageText (bool french) const
{
    juce::String text;
    {
        const juce::ScopedLock sl (statusLock);
        text = statusMessage;
    }
    if (french)
        if (auto fr = taketext::frenchFor (text); fr.isNotEmpty()) return fr;
    return text;
}

TakeTuner::StatusReading TakeTuner::readStatus() const
{
    // The code and its text as published together (setStatus), and the notes beside them.
    const juce::ScopedLock sl (statusLock);
    StatusReading now;
    now.code = status.load (std::memory_order_acquire);
    now.text = statusMessage;
    now.unsaved = unsavedNote.load (std::memory_order_acquire);
    now.noFixFile = fixFileNote.load (std::memory_order_acquire);
    return now;
}

juce::String TakeTuner::statusText (bool french) const
{
    return statusText (readStatus(), french);
}

juce::String TakeTuner::statusText (const StatusReading& now, bool french) const
{
    // A render refused for its rate says why, whatever the last step said.
    juce::String text = now.code == 5 ? juce::String (taketext::rateChanged) : now.text;
    // A take whose file was refused says so from then on, not "Ready" nor the work on it; one
    // saved without its fix file says so when it is ready.
    if (now.unsaved != nullptr && (text == taketext::analysingTake || text == taketext::renderingTake ||
                                   text == taketext::renderingAgain || text == taketext::ready))
        text = now.unsaved;
    else if (now.noFixFile != nullptr && text == taketext::ready)
        text = now.noFixFile;
    // Every prompt says what the tuner really does now and names only what the window offers: it
    // invites the user to just press play once playback is really captured (REC armed, or a take
    // the scan extends).
    const bool offered = captureOffered.load (std::memory_order_relaxed);
    if (text == taketext::pressCapture || text == taketext::nothingCaptured || text == taketext::listening)
    {
        if (autoListen.load (std::memory_order_relaxed) &&
            (autoCaptureArmed.load (std::memory_order_acquire) != 0 || hasTake()))
        {
            // Heard while the transport runs: no longer an invitation to press play, the same
            // as the take view's "listening" line.
            if (hearsTheTrackNow (*this)) return kListeningNow.text (french);
            text = taketext::listening;
        }
        else if (!offered)
            text = isWaitingForTake() || liveMode.load (std::memory_order_relaxed) != 0 ? taketext::noTakeLive
                                                                                        : taketext::noTake;
    }
    else if (!offered && text == taketext::savedTakeMissing)
        text = taketext::savedTakeGone;
    else if (!offered && text == taketext::rateChanged)
        text = taketext::rateChangedTakeIdle;
    if (!french) return text;
    if (auto fr = taketext::frenchFor (text); fr.isNotEmpty()) return fr;
    if (text.startsWith ("Found ") && text.contains (": press play"))
    {
        const auto name =
            text.fromFirstOccurrenceOf ("Found ", false, false).upToLastOccurrenceOf (": press play", false, false);
        return utf8 ("Trouvé ") + name + " : lance la lecture 2 secondes pour le caler";
    }
    return text;
}

juce::StringArray TakeTuner::statusLines (bool french) const
{
    juce::StringArray out;
    const auto now = readStatus();
    const auto code = now.code;
    if (code == 1) out.add (Txt{"RECORDING ", "ENREGISTREMENT "}.text (french) + juce::String (capturedSeconds(), 1) + " s");
    if (inputMismatch.load (std::memory_order_acquire))
        out.add (taketext::trackChanged (autoListen.load (std::memory_order_relaxed),
                                         captureOffered.load (std::memory_order_relaxed), french));
    if (const auto v = view())
    {
        const auto root = ((v->scale.root % 12) + 12) % 12;
        auto line = Txt{"KEY ", "GAMME "}.text (french) + kNotes[(size_t)root].text (french) + " " +
                    modeWord (v->scaleMode, french);
        const auto plain = [this] (const char* id)
        {
            const auto* value = tree.getRawParameterValue (id);
            return value != nullptr ? (int)value->load (std::memory_order_relaxed) : 0;
        };
        if (v->keySource == 1)
        {
            line << utf8 (" · Kavro Key ") << v->keySourceName;
            // The take keeps the key Key read when its render began; Key's first seconds on a beat
            // are a guess it then revises, and a take's render takes a while: once Key reads
            // another key, the line says so rather than credit Key with one it no longer reads.
            const auto now = linkedKey();
            float cents = 0.0f;
            const bool automatic = plain ("key") == 0 && plain ("scale") == 0;
            if (automatic && now.name == v->keySourceName
                && usableKeyReading (now.found, now.tonic, now.confidence, now.auxValue, cents)
                && (now.tonic != root || now.minor != (v->scaleMode == 1)))
                line << Txt{" now reads ", " lit maintenant "}.text (french) << kNotes[(size_t)now.tonic].text (french) << " "
                     << modeWord (now.minor ? 1 : 0, french) << Txt{", updating", ", mise à jour"}.text (french);
        }
        else if (v->keySource == 2)
        {
            line << Txt{" · guessed from your voice", " · devinée sur ta voix"}.text (french);
            // A Kavro Key just inserted is linked before it has heard the beat: the guess stands till then.
            if (keySourceWaits())
                line << Txt{" until Kavro Key hears the beat", " en attendant que Kavro Key entende la prod"}.text (
                    french);
        }
        // A mode picked by hand is credited to the hand, not to where the root comes from.
        if (keycredit::modePickedApart (v->keySource, plain ("scale")))
            line << utf8 (" · ") << keycredit::modeByHand (v->scaleMode, french);
        out.add (line);
        out.add (juce::String (v->heldNotesShown) + "/" + juce::String (v->heldNotes) +
                 Txt{" held notes centred", " notes tenues recentrées"}.text (french));
    }
    // An imported file waiting for its line-up plays nothing yet: its own text says what to do
    // (press play, and how much of a long file was kept), as the take view does. While a new pass
    // is heard, the ready take is not the news: the line says what the take view says.
    const bool placed = captureOwnsTimeline.load (std::memory_order_acquire);
    if (code == 4 && placed && hearsTheTrackNow (*this) &&
        (hasTake() || autoCaptureArmed.load (std::memory_order_acquire) != 0))
        out.add (kListeningNow.text (french));
    else
        out.add (code == 4 && placed && now.unsaved == nullptr && now.noFixFile == nullptr
                     ? Txt{"TAKE READY", "PRISE PRÊTE"}.text (french)
                     : statusText (now, french));
    return out;
}

void TakeTuner::setCapture (bool on)
{
    if (on)
    {
        if (savedId().isNotEmpty()) pushUndo (false);
        if (!captureReady.load (std::memory_order_acquire))
            ensureCaptureBuffer(); // an allocation failure leaves capture off; nothing is written then
        capturedFirst.store (-1, std::memory_order_release);
        capturedEnd.store (-1, std::memory_order_release);
        const bool replaces =
            renderReady.load (std::memory_order_acquire) || savedTakePending.load (std::memory_order_acquire) ||
            takeSpanLength.load (std::memory_order_acquire) > 0 || importAligning.load (std::memory_order_acquire);
        captureReplacesTake.store (replaces, std::memory_order_release);
        if (replaces) relocateSuggested.store (false, std::memory_order_release);
        inputMismatch.store (false, std::memory_order_release);
        setStatus (1, taketext::capturing);
        captureArmed.store (true, std::memory_order_release);
        return;
    }
    if (!captureArmed.exchange (false, std::memory_order_acq_rel)) return;
    const auto half = (std::int64_t) (0.5 * sampleRate());
    if (capturedFirst.load (std::memory_order_acquire) + half < capturedEnd.load (std::memory_order_acquire))
    {
        punchRequest.store (true, std::memory_order_release);
        notify();
        return;
    }
    setStatus (view() != nullptr ? 4 : 0, taketext::nothingCaptured);
}

std::vector<float> TakeTuner::overviewPeaks (const float* samples, std::size_t count)
{
    if (samples == nullptr || count == 0) return {};
    constexpr std::size_t columns = 116;
    const auto n = count;
    auto c = n / columns;
    if (c < 2) c = 1;
    auto d = c / 48;
    if (d < 2) d = 1;
    std::vector<float> values (columns, 0.0f);
    float peak = 0.0f;
    for (std::size_t i = 0; i < columns; ++i)
    {
        const auto end = std::min (c * (i + 1), n);
        float v = 0.0f;
        for (auto k = c * i; k < end; k += d)
            v = std::max (v, std::abs (samples[k]));
        values[i] = v;
        peak = std::max (peak, v);
    }
    peak = std::max (peak, 0.000001f);
    for (auto& v : values)
        v = std::sqrt (v / peak);
    return values;
}

void TakeTuner::setAnalysisOverview (std::vector<float> peaks)
{
    const juce::ScopedLock sl (statusLock);
    overview = std::move (peaks);
}

std::vector<float> TakeTuner::analysisOverview() const
{
    const juce::ScopedLock sl (statusLock);
    return overview;
}
} // namespace trobe
