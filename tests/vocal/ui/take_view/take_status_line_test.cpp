#include <gtest/gtest.h>

#include "vocal/ui/take_view/take_status_line.h"

namespace take_status_line_test
{
using trobe::ui::chooseStatusLine;
using trobe::ui::noTakeMessage;
using trobe::ui::StatusTone;
using trobe::ui::TakeStatusInputs;

// The first matching row wins: each case also holds the conditions of every later row, so a
// row checked out of order shows up as the wrong text.
TEST (TakeStatusLine, FirstMatchingRowWins)
{
    struct Case
    {
        const char* what;
        TakeStatusInputs in;
        bool clean;
        const char* en;
        const char* fr;
        StatusTone tone;
    };
    auto all = [] (TakeStatusInputs in)
    {
        in.relocating = in.recArmed = in.waitingForTake = in.autoCapture = in.hasTakeOrCapture = in.trackChanged = true;
        in.playing = true;
        in.state = 2;
        in.tunerText = "Analysing your take...";
        return in;
    };
    TakeStatusInputs capturing = all ({});
    capturing.capturing = true;
    capturing.capturedSeconds = 12.34;
    TakeStatusInputs relocating = all ({});
    relocating.state = 4; // analysed, waiting for its line-up
    // A vocal file still analysed: the tuner's own text, the one the status bar shows.
    TakeStatusInputs fileAnalysing{};
    fileAnalysing.relocating = fileAnalysing.hasTake = fileAnalysing.hasTakeOrCapture = true;
    fileAnalysing.state = 2;
    fileAnalysing.tunerText = juce::String::fromUTF8 ("Analyse de ta prise…");
    TakeStatusInputs armed = all ({});
    armed.relocating = false;
    TakeStatusInputs waiting = armed;
    waiting.recArmed = false;
    TakeStatusInputs listening = waiting;
    listening.waitingForTake = false;
    listening.listenedSeconds = 3.31;
    // The transport stopped over the voice it heard: never "listening" then.
    TakeStatusInputs handedOver = listening;
    handedOver.playing = false;
    handedOver.handOver = true;
    handedOver.state = 0;
    TakeStatusInputs stoppedTuned = handedOver;
    stoppedTuned.handOver = false;
    stoppedTuned.trackChanged = false;
    stoppedTuned.state = 4;
    TakeStatusInputs changedAuto = listening;
    changedAuto.listenedSeconds = 0.0;
    TakeStatusInputs changed = changedAuto;
    changed.autoCapture = false;
    TakeStatusInputs rendering{};
    rendering.state = 3;
    rendering.tunerText = "Rendering";
    TakeStatusInputs ready{};
    ready.state = 4;
    TakeStatusInputs rate{};
    rate.state = 5;
    rate.tunerText = "Sample rate changed since the take was recorded: this take cannot play";
    const Case cases[]{
        {"capturing", capturing, false, "RECORDING  ·  12.3 s  ·  stop to tune",
         "ENREGISTREMENT  ·  12.3 s  ·  stop pour accorder", StatusTone::hot},
        {"file waits to be lined up", relocating, false, "FILE ANALYSED  ·  PLAY 2 SECONDS TO LINE IT UP",
         "FICHIER ANALYSÉ  ·  LANCE LA LECTURE 2 SECONDES POUR LE CALER", StatusTone::warm},
        {"file still analysed", fileAnalysing, false, "ANALYSE DE TA PRISE…", "ANALYSE DE TA PRISE…",
         StatusTone::accentLight},
        {"REC armed, no take: the host JUCE knows, else a general word", armed, false,
         "REC ARMED  ·  PRESS PLAY IN YOUR DAW", "REC ARMÉ  ·  LANCE LA LECTURE DANS TON LOGICIEL", StatusTone::hot},
        {"waiting for a take", waiting, false, "NO TAKE YET  ·  CLICK REC TO RECORD YOUR VOCAL",
         "PAS ENCORE DE PRISE  ·  CLIQUE REC POUR ENREGISTRER TA VOIX", StatusTone::warm},
        {"listening", listening, false, "LISTENING TO YOUR TRACK  ·  3.3 s", "J'ÉCOUTE TA PISTE  ·  3.3 s",
         StatusTone::hot},
        {"stopped, the voice heard handed over", handedOver, false, "ANALYSING YOUR TAKE…", "ANALYSE DE TA PRISE…",
         StatusTone::accentLight},
        {"stopped over a tuned take", stoppedTuned, false, "TUNE  ·  TAKE TUNED", "TUNE  ·  PRISE ACCORDÉE",
         StatusTone::module},
        {"track changed, listening on", changedAuto, false, "TRACK CHANGED: I'LL LISTEN AGAIN ON THE NEXT PLAYBACK",
         "LA PISTE A CHANGÉ : JE LA RÉÉCOUTE À LA PROCHAINE LECTURE", StatusTone::warm},
        {"track changed", changed, false, "TRACK CHANGED: PRESS REC AGAIN", "LA PISTE A CHANGÉ : RECLIQUE REC",
         StatusTone::warm},
        {"rendering shows no time", rendering, false, "RENDERING", "RENDERING", StatusTone::accentLight},
        {"ready in CLEAN", ready, true, "CLEAN  ·  TAKE CLEANED", "CLEAN  ·  PRISE NETTOYÉE", StatusTone::module},
        {"ready in TUNE", ready, false, "TUNE  ·  TAKE TUNED", "TUNE  ·  PRISE ACCORDÉE", StatusTone::module},
        {"rate error", rate, false, "SAMPLE RATE CHANGED SINCE THE TAKE WAS RECORDED: THIS TAKE CANNOT PLAY",
         "SAMPLE RATE CHANGED SINCE THE TAKE WAS RECORDED: THIS TAKE CANNOT PLAY", StatusTone::warm},
        {"idle", TakeStatusInputs{}, false, "", "", StatusTone::soft},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto en = chooseStatusLine (c.in, c.clean, false, 0.0);
        EXPECT_EQ (en.text, juce::String::fromUTF8 (c.en));
        EXPECT_EQ (en.tone, c.tone);
        EXPECT_EQ (chooseStatusLine (c.in, c.clean, true, 0.0).text, juce::String::fromUTF8 (c.fr));
    }
}

// While analysing, the time left counts down from the stamp on the same clock; under 1.5 s it
// says it is almost done, for a second past the estimate at most; an estimate that ran out, or
// none, adds nothing.
TEST (TakeStatusLine, AnalysisTimeLeft)
{
    struct Case
    {
        double eta, elapsedMs;
        const char* en;
        const char* fr;
    };
    const Case cases[]{
        {20.0, 8000.0, "ANALYSING  ·  ≈ 12 S", "ANALYSE  ·  ≈ 12 S"},
        {20.0, 18600.0, "ANALYSING  ·  ALMOST DONE", "ANALYSE  ·  PRESQUE FINI"},
        {20.0, 20500.0, "ANALYSING  ·  ALMOST DONE", "ANALYSE  ·  PRESQUE FINI"},
        {20.0, 21500.0, "ANALYSING", "ANALYSE"},
        {20.0, 60000.0, "ANALYSING", "ANALYSE"},
        {0.0, 0.0, "ANALYSING", "ANALYSE"},
    };
    for (const auto& c : cases)
    {
        TakeStatusInputs in;
        in.state = 2;
        in.etaSeconds = c.eta;
        in.etaStamp = 1000.0;
        for (const bool french : {false, true})
        {
            in.tunerText = french ? "analyse" : "analysing";
            EXPECT_EQ (chooseStatusLine (in, false, french, 1000.0 + c.elapsedMs).text,
                       juce::String::fromUTF8 (french ? c.fr : c.en))
                << c.eta << " s expected, " << c.elapsedMs << " ms gone";
        }
    }
}

// The message that fills the box before any take: the busy and lining-up texts can't be
// clicked; the invitations open the file chooser.
TEST (TakeStatusLine, NoTakeMessages)
{
    struct Case
    {
        bool relocating, autoCapture, recArmed;
        int state;
        const char* starts;
        bool clickable;
        int maxLines;
    };
    const Case cases[]{
        {true, true, true, 0, "Your vocal is ready.", false, 3},
        {true, true, false, 2, "Tavine is analysing", false, 3},
        {false, false, false, 3, "Tavine is analysing", false, 3},
        {false, true, true, 0, "REC armed: press play", true, 6},
        {false, true, false, 0, "1.  Click REC", true, 6},
        {false, false, true, 0, "1.  Click REC", true, 6},
    };
    for (const auto& c : cases)
    {
        TakeStatusInputs in;
        in.relocating = c.relocating;
        in.autoCapture = c.autoCapture;
        in.recArmed = c.recArmed;
        in.state = c.state;
        const auto m = noTakeMessage (in, false);
        EXPECT_TRUE (m.text.startsWith (c.starts)) << m.text;
        EXPECT_EQ (m.clickable, c.clickable) << c.starts;
        EXPECT_EQ (m.maxLines, c.maxLines) << c.starts;
        EXPECT_NE (noTakeMessage (in, true).text, m.text) << "French differs: " << c.starts;
    }
}
} // namespace take_status_line_test
