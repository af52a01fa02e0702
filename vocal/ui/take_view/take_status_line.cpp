#include "vocal/ui/take_view/take_status_line.h"

#include "ui/host_word.h"
#include "ui/plates.h"
#include "vocal/take/take_texts.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/take_view/take_status_texts.h"

#include <cmath>

namespace trobe::ui
{
namespace
{
juce::String seconds (double s)
{
    return juce::String (s, 1);
}
} // namespace

TakeStatusInputs readStatusInputs (const TakeTuner& tuner, bool french)
{
    TakeStatusInputs in;
    in.capturing = tuner.isCapturing();
    in.capturedSeconds = tuner.capturedSeconds();
    in.relocating = !tuner.captureOwnsTimeline.load (std::memory_order_acquire);
    const auto first = tuner.heardFirst.load (std::memory_order_acquire);
    const auto end = tuner.heardEnd.load (std::memory_order_acquire);
    const double rate = tuner.sampleRate();
    if (first >= 0 && end > first && rate > 0.0) in.listenedSeconds = (double)(end - first) / rate;
    in.playing = tuner.playing.load (std::memory_order_acquire);
    in.handOver = tuner.punchRequest.load (std::memory_order_acquire);
    in.recArmed = tuner.autoCaptureArmed.load (std::memory_order_acquire) != 0;
    in.hasTake = tuner.hasTake();
    in.hasTakeOrCapture = tuner.hasTakeOrCapture();
    in.waitingForTake = tuner.isWaitingForTake();
    in.autoCapture = tuner.autoListen.load (std::memory_order_acquire);
    in.trackChanged = tuner.inputMismatch.load (std::memory_order_acquire);
    in.liveOnly = tuner.liveMode.load (std::memory_order_acquire) != 0;
    // The code and its text from one reading: a step published between two reads would pair
    // one step's code with the next one's text.
    const auto now = tuner.readStatus();
    in.state = now.code;
    in.etaSeconds = tuner.expectedSeconds.load (std::memory_order_relaxed);
    in.etaStamp = tuner.analysisStartMs.load (std::memory_order_relaxed);
    in.tunerText = tuner.statusText (now, french);
    const auto& english = now.text;
    in.fileCut = taketext::isFileCut (english) || english == taketext::fileUnfinished;
    // A render after its analysis is the take being tuned, whatever the tuner's text says.
    if (in.state == 3 && (english == taketext::ready || english == taketext::renderingTake))
        in.tunerText = statustext::tuningTake.text (french);
    return in;
}

TakeStatusLine chooseStatusLine (const TakeStatusInputs& in, bool cleanShown, bool french, double nowMs)
{
    namespace t = statustext;
    if (in.capturing)
        return {t::capturing[0].text (french) + seconds (in.capturedSeconds) + t::capturing[1].text (french),
                StatusTone::hot};
    // A file still being read or analysed says what the tuner does, as the status bar does; once
    // analysed it asks for the playback that lines it up.
    const bool busy = in.state == 2 || in.state == 3;
    if (in.relocating && in.listenedSeconds < 0.05 && !busy)
        return {in.fileCut ? upperFr (in.tunerText) : t::fileAnalysed.text (french), StatusTone::warm};
    if (in.recArmed && !in.hasTake && in.listenedSeconds < 0.05)
        return {upperFr (withHost (t::recArmed.text (french), french)), StatusTone::hot};
    if (in.waitingForTake) return {t::noTakeYet.text (french), StatusTone::warm};
    // Listening is said only while the transport runs; once it stops, what was heard is built.
    if (in.autoCapture && in.hasTakeOrCapture && in.listenedSeconds > 0.05 && in.playing)
        return {t::listening.text (french) + seconds (in.listenedSeconds) + " s", StatusTone::hot};
    if (in.handOver && !in.playing && in.state != 2 && in.state != 3)
        return {t::analysingTake.text (french), StatusTone::accentLight};
    if (in.trackChanged && in.autoCapture) return {t::trackChangedListen.text (french), StatusTone::warm};
    if (in.trackChanged) return {t::trackChangedCapture.text (french), StatusTone::warm};
    if (in.state == 2 || in.state == 3)
    {
        auto text = upperFr (in.tunerText);
        if (in.state == 2 && in.etaSeconds > 0.0)
        {
            // An estimate that ran out says nothing more rather than "almost done" for good.
            const double left = in.etaSeconds - (nowMs - in.etaStamp) * 0.001;
            if (left > 1.5)
                text << "  ·  " << juce::String::fromUTF8 ("≈ ") + juce::String (std::lround (left)) + " S";
            else if (left > -1.0)
                text << "  ·  " << t::almostDone.text (french);
        }
        return {text, StatusTone::accentLight};
    }
    if (in.state == 4) return {(cleanShown ? t::takeCleaned : t::takeTuned).text (french), StatusTone::module};
    if (in.state == 5) return {upperFr (in.tunerText), StatusTone::warm};
    return {{}, StatusTone::soft};
}

NoTakeMessage noTakeMessage (const TakeStatusInputs& in, bool french)
{
    namespace t = statustext;
    const bool busy = in.state == 2 || in.state == 3;
    if (in.relocating || busy)
        return {(in.relocating && !busy ? t::vocalReady : t::analysing).text (french), false, 3};
    if (in.autoCapture && in.recArmed) return {withHost (t::boxRecArmed.text (french), french), true, 6};
    if (in.autoCapture) return {withHost (t::boxAutomatic.text (french), french), true, 6};
    return {t::boxCapture.text (french), true, 6};
}

juce::String liveOnlyMessage (bool french)
{
    return statustext::liveOnly.text (french);
}
} // namespace trobe::ui
