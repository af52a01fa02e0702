#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/link.h"
#include "key/key_processor.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_texts.h"

namespace take_status_test
{
namespace
{
using trobe::TakeTuner;
namespace tt = trobe::taketext;

juce::String utf8 (const char* s)
{
    return juce::String (juce::CharPointer_UTF8 (s));
}

class TakeStatus : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        // Set before the tuner is ready, so no worker cycle runs at all (not even one begun earlier).
        if (idleWorker) tuner->renderAdopted = true;
        tuner->prepare (48000.0);
    }

    void publishView (int root, int mode, int source, const char* name, int held, int centred)
    {
        auto v = std::make_shared<TakeTuner::View>();
        v->scale.root = root;
        v->scaleMode = mode;
        v->keySource = source;
        v->keySourceName = name;
        v->heldNotes = held;
        v->heldNotesShown = centred;
        tuner->publishRender (nullptr, v);
    }

    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
    bool idleWorker = false;
};

// The worker stays idle: a test reads the build requests the tuner leaves for it, which the
// worker would otherwise take first whenever it wins the race (always on a slow enough run).
class TakeCaptureStop : public TakeStatus
{
protected:
    TakeCaptureStop() { idleWorker = true; }
};

// Every status text the tuner sets, in the state it is set in, read in both languages, in a
// window that offers the CAPTURE button; "listening" cases have automatic capture armed.
TEST_F (TakeStatus, EveryTakeStateReadsInEnglishAndFrench)
{
    tuner->captureOffered = true;
    struct Case
    {
        const char* name;
        int code;
        const char* text;
        bool autoListen;
        const char* en;
        const char* fr;
        bool waiting = false; // an imported file waiting for its line-up
    };
    const Case cases[] = {
        {"idle, manual", 0, tt::pressCapture, false, tt::pressCapture, "Clique REC, lance ta voix, puis stop"},
        {"idle, listening", 0, tt::pressCapture, true, "Press play: Tavine listens to your track by itself",
         "Lance la lecture : Tavine écoute ta piste toute seule"},
        {"capturing", 1, tt::capturing, false, tt::capturing, "Capture : lance ta voix, puis stop"},
        {"nothing captured", 0, tt::nothingCaptured, false, tt::nothingCaptured,
         "Rien d'enregistré : clique REC et lance ta voix"},
        {"nothing captured, listening", 0, tt::nothingCaptured, true,
         "Press play: Tavine listens to your track by itself", "Lance la lecture : Tavine écoute ta piste toute seule"},
        {"reading a file", 2, tt::readingFile, true, "Reading your file...", "Lecture de ton fichier…"},
        {"unreadable file", 0, tt::unreadableFile, true, "Could not read this audio file",
         "Impossible de lire ce fichier audio"},
        {"file analysed", 4, tt::fileAnalysed, true, tt::fileAnalysed,
         "Fichier analysé : lance la lecture 2 secondes pour le caler", true},
        {"line-up failed", 0, tt::lineUpFailed, true, tt::lineUpFailed,
         "Calage impossible : j'écoute la piste à la place"},
        {"reading pitch", 2, tt::readingPitch, true, "Reading your pitch...", "Lecture de ta hauteur…"},
        {"separating", 2, tt::separating, true, tt::separating, "Nettoyage : séparation de la voix et du souffle…"},
        {"saved take missing", 0, tt::savedTakeMissing, false, tt::savedTakeMissing,
         "Prise enregistrée introuvable : relance la lecture"},
        {"loading", 2, tt::loadingTake, true, tt::loadingTake, "Chargement de ta prise…"},
        {"rate changed", 5, tt::ready, true, tt::rateChanged, "La fréquence du projet a changé : relance la lecture"},
        {"ready", 4, tt::ready, true, "Ready", "Prête"},
        {"undo", 4, tt::previousRestored, true, tt::previousRestored, "Version précédente retrouvée"},
        {"redo", 4, tt::nextRestored, true, tt::nextRestored, "Version suivante retrouvée"},
        {"analysing", 2, tt::analysingTake, true, tt::analysingTake, "Analyse de ta prise…"},
        {"not saved", 0, tt::takeNotSaved, true, tt::takeNotSaved,
         "Prise non enregistrée : le disque l'a refusée, elle reste jusqu'à la fermeture"},
        {"not saved, disk full", 0, tt::takeNotSavedNoSpace, true, tt::takeNotSavedNoSpace,
         "Prise non enregistrée : le disque est plein (libère de la place), elle reste jusqu'à la fermeture"},
        {"rendering", 3, tt::renderingTake, true, "Rendering your take...", "Rendu de ta prise…"},
        {"rendering again", 3, tt::renderingAgain, true, "Updating your render...", "Mise à jour de ton rendu…"},
        {"file cut", 4, "File cut to its first 8:00 of 40:12: press play for 2 seconds so it lines up by itself", true,
         "File cut to its first 8:00 of 40:12: press play for 2 seconds so it lines up by itself",
         "Fichier coupé à ses 8:00 premières sur 40:12 : lance la lecture 2 secondes pour le caler", true},
        {"out of memory", 4, tt::jobOutOfMemory, true, tt::jobOutOfMemory,
         "Travail sur la prise arrêté : mémoire insuffisante, la prise est inchangée"},
        {"job error", 0, tt::jobError, true, tt::jobError,
         "Travail sur la prise arrêté par une erreur, la prise est inchangée"},
        {"found file", 4, "Found take2.wav: press play for 2 seconds so it lines up by itself", true,
         "Found take2.wav: press play for 2 seconds so it lines up by itself",
         "Trouvé take2.wav : lance la lecture 2 secondes pour le caler", true},
        {"found file with a colon", 4, "Found a: b.wav: press play for 2 seconds so it lines up by itself", true,
         "Found a: b.wav: press play for 2 seconds so it lines up by itself",
         "Trouvé a: b.wav : lance la lecture 2 secondes pour le caler", true},
        {"unknown text", 0, "Something else", true, "Something else", "Something else"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tuner->autoListen = c.autoListen;
        tuner->autoCaptureArmed = c.autoListen ? 1 : 0; // REC armed: playback is captured
        tuner->status = c.code;
        tuner->captureOwnsTimeline = !c.waiting;
        tuner->setStatus (c.text);
        EXPECT_EQ (tuner->statusText (false), utf8 (c.en));
        EXPECT_EQ (tuner->statusText (true), utf8 (c.fr));
        // The last panel line is the status itself, but "TAKE READY" once a placed take is
        // ready; a file waiting for its line-up says what to do, as the take view does.
        const bool ready = c.code == 4 && !c.waiting;
        EXPECT_EQ (tuner->statusLines (true).strings.getLast(), ready ? utf8 ("PRISE PRÊTE") : utf8 (c.fr));
        EXPECT_EQ (tuner->statusLines (false).strings.getLast(), ready ? juce::String ("TAKE READY") : utf8 (c.en));
    }
    EXPECT_EQ (tt::fileCut (480.0, 2412.7),
               "File cut to its first 8:00 of 40:12: press play for 2 seconds so it lines up by itself");
}

// Listening by itself captures nothing until REC arms it or a take exists: until then the
// prompt keeps asking for CAPTURE instead of inviting the user to just press play.
TEST_F (TakeStatus, ListeningPromptOnlyWhilePlaybackIsCaptured)
{
    tuner->captureOffered = true;
    tuner->autoListen = true;
    tuner->autoCaptureArmed = 0;
    tuner->setStatus (tt::pressCapture);
    EXPECT_EQ (tuner->statusText (false), utf8 (tt::pressCapture));
    EXPECT_EQ (tuner->statusText (true), utf8 ("Clique REC, lance ta voix, puis stop"));
    tuner->autoCaptureArmed = 1;
    EXPECT_EQ (tuner->statusText (false), "Press play: Tavine listens to your track by itself");
    tuner->autoCaptureArmed = 0;
    tuner->renderReady = true; // a take the scan extends
    EXPECT_EQ (tuner->statusText (false), "Press play: Tavine listens to your track by itself");
    tuner->renderReady = false;
}

// A window without a CAPTURE button: no prompt asks for it or for singing, and the prompts say
// what happens to the voice instead (live, or nothing while the tuner neither listens nor runs
// live). Only armed automatic capture invites to play.
TEST_F (TakeStatus, PromptsWithoutTheCaptureButton)
{
    struct Case
    {
        const char* name;
        int code;
        const char* text;
        bool autoListen, armed, cleanOff;
        const char* en;
        const char* fr;
    };
    const Case cases[] = {
        {"fresh, listening", 0, tt::pressCapture, true, false, false, tt::noTakeLive,
         "Pas encore de prise : Tavine traite ta voix en direct"},
        {"fresh, cleaning off", 0, tt::pressCapture, false, false, true, tt::noTakeLive,
         "Pas encore de prise : Tavine traite ta voix en direct"},
        {"not listening, cleaning on", 0, tt::pressCapture, false, false, false, tt::noTake, "Pas encore de prise"},
        {"nothing captured", 0, tt::nothingCaptured, true, false, false, tt::noTakeLive,
         "Pas encore de prise : Tavine traite ta voix en direct"},
        {"automatic capture armed", 0, tt::pressCapture, true, true, false, tt::listening,
         "Lance la lecture : Tavine écoute ta piste toute seule"},
        {"armed but not listening", 0, tt::pressCapture, false, true, false, tt::noTake, "Pas encore de prise"},
        {"saved take missing", 0, tt::savedTakeMissing, true, false, false, tt::savedTakeGone,
         "Prise enregistrée introuvable"},
        {"rate changed", 5, tt::ready, true, false, false, tt::rateChangedTakeIdle,
         "La fréquence du projet a changé : cette prise ne peut pas jouer"},
        {"ready", 4, tt::ready, true, false, false, tt::ready, "Prête"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tuner->autoListen = c.autoListen;
        tuner->autoCaptureArmed = c.armed ? 1 : 0;
        tuner->liveMode = c.cleanOff ? 1 : 0;
        tuner->status = c.code;
        tuner->setStatus (c.text);
        EXPECT_EQ (tuner->statusText (false), utf8 (c.en));
        EXPECT_EQ (tuner->statusText (true), utf8 (c.fr));
        for (const bool french : {false, true})
            for (const auto& line : tuner->statusLines (french))
                EXPECT_FALSE (line.contains ("CAPTURE")) << line;
    }
}

// The take was rendered in the key Kavro Key read then (its first seconds on a beat are a guess);
// while Key reads another now, the line says so instead of crediting Key with the old one.
TEST_F (TakeStatus, TheKeyCreditedToKavroKeyIsTheOneItReadsNow)
{
    auto* block = trobe::link::linkView();
    ASSERT_NE (block, nullptr);
    auto& slot = block->slots[3];
    const auto plant = [&slot] (int code, float confidence)
    {
        std::atomic_ref<std::int64_t> (slot.owner).store (77);
        std::atomic_ref<std::int64_t> (slot.heartbeat).store (trobe::link::nowMs());
        std::atomic_ref<std::int32_t> (slot.role).store (trobe::link::roleKey);
        std::strcpy (slot.name, "Beat");
        trobe::link::writeKey (3, code, confidence, 0.0f);
    };
    proc->setKeySource ("Beat");
    tuner->status = 4;
    publishView (9, 1, 1, "Beat", 5, 3); // rendered in A minor
    struct Case
    {
        const char* name;
        int code;
        float confidence;
        const char *en, *fr;
    };
    const Case cases[]{
        {"Key still reads A minor", 21, 0.9f, "KEY A minor · Kavro Key Beat", "GAMME La mineur · Kavro Key Beat"},
        {"Key now reads C major", 0, 1.0f, "KEY A minor · Kavro Key Beat now reads C major, updating",
         "GAMME La mineur · Kavro Key Beat lit maintenant Do majeur, mise à jour"},
        {"Key unsure", 0, 0.1f, "KEY A minor · Kavro Key Beat", "GAMME La mineur · Kavro Key Beat"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plant (c.code, c.confidence);
        EXPECT_EQ (tuner->statusLines (false)[0], utf8 (c.en));
        EXPECT_EQ (tuner->statusLines (true)[0], utf8 (c.fr));
    }
    std::atomic_ref<std::int64_t> (slot.owner).store (0);
    std::atomic_ref<std::int64_t> (slot.heartbeat).store (0);
}

TEST_F (TakeStatus, EveryTextOfTheTableHasItsFrenchForm)
{
    ASSERT_GE (tt::count(), 15);
    for (int i = 0; i < tt::count(); ++i)
    {
        const juce::String en (tt::englishAt (i));
        SCOPED_TRACE (en);
        const auto fr = tt::frenchFor (en);
        EXPECT_TRUE (fr.isNotEmpty());
        EXPECT_NE (fr, en);
        // English ends with three full stops where French has the ellipsis character.
        EXPECT_EQ (en.endsWith ("..."), fr.endsWith (utf8 ("…")));
        EXPECT_FALSE (fr.endsWith ("..."));
    }
}

TEST_F (TakeStatus, PanelLinesFollowTheCaptureAndTheSnapshot)
{
    tuner->autoListen = false;
    tuner->status = 1;
    tuner->capturedFirst = 96000;
    tuner->capturedEnd = 96000 + (std::int64_t)std::llround (12.34 * 48000.0);
    EXPECT_EQ (tuner->statusLines (false)[0], "RECORDING 12.3 s");
    EXPECT_EQ (tuner->statusLines (true)[0], "ENREGISTREMENT 12.3 s");
    tuner->capturedEnd = -1; // nothing written yet
    EXPECT_EQ (tuner->statusLines (false)[0], "RECORDING 0.0 s");

    tuner->status = 4;
    publishView (9, 1, 1, "Beat", 5, 3);
    EXPECT_EQ (tuner->statusLines (false).joinIntoString ("|"),
               utf8 ("KEY A minor · Kavro Key Beat|3/5 held notes centred|TAKE READY"));
    EXPECT_EQ (tuner->statusLines (true).joinIntoString ("|"),
               utf8 ("GAMME La mineur · Kavro Key Beat|3/5 notes tenues recentrées|PRISE PRÊTE"));

    struct Key
    {
        int root, mode, source;
        const char *en, *fr;
    };
    const Key keys[] = {
        {1, 0, 2, "KEY C# major · guessed from your voice", "GAMME Do# majeur · devinée sur ta voix"},
        {2, 2, 0, "KEY D chromatic", "GAMME Ré chromatique"},
        {11, 3, 0, "KEY B custom", "GAMME Si sur mesure"},
        {7, 9, 0, "KEY G major", "GAMME Sol majeur"},
    };
    for (const auto& k : keys)
    {
        SCOPED_TRACE (k.en);
        publishView (k.root, k.mode, k.source, "", 0, 0);
        EXPECT_EQ (tuner->statusLines (false)[0], utf8 (k.en));
        EXPECT_EQ (tuner->statusLines (true)[0], utf8 (k.fr));
    }

    tuner->inputMismatch = true;
    EXPECT_EQ (tuner->statusLines (false)[0], "Track changed since the take was recorded");
    EXPECT_EQ (tuner->statusLines (true)[0], utf8 ("La piste a changé depuis l'enregistrement"));
    tuner->captureOffered = true;
    EXPECT_EQ (tuner->statusLines (false)[0], "Track changed since the take was recorded: press REC again");
    EXPECT_EQ (tuner->statusLines (true)[0], utf8 ("La piste a changé depuis l'enregistrement : reclique REC"));
    tuner->autoListen = true;
    EXPECT_EQ (tuner->statusLines (false)[0], "Track changed: I'll listen again on the next playback");
    EXPECT_EQ (tuner->statusLines (true)[0], utf8 ("La piste a changé : je la réécoute à la prochaine lecture"));
}

// A Kavro Key inserted again is linked before it has heard the beat: the key line keeps the
// voice's guess and says what it waits for; once Kavro Key reads a key, or is gone, it stops saying so.
TEST_F (TakeStatus, AGuessSaysItWaitsForALinkedKavroKeyToHearTheBeat)
{
    auto key = std::make_unique<KeyProcessor>();
    key->setPlayConfigDetails (2, 2, 48000.0, 480);
    key->prepareToPlay (48000.0, 480);
    key->setUserLinkName ("Beat");
    ASSERT_GE (key->ownLinkSlot(), 0);
    proc->setKeySource ("Beat");
    publishView (1, 0, 2, "", 0, 0);
    EXPECT_TRUE (tuner->keySourceWaits());
    EXPECT_EQ (tuner->statusLines (false)[0], "KEY C# major · guessed from your voice until Kavro Key hears the beat");
    EXPECT_EQ (tuner->statusLines (true)[0],
               utf8 ("GAMME Do# majeur · devinée sur ta voix en attendant que Kavro Key entende la prod"));

    trobe::link::writeKey (key->ownLinkSlot(), 9, 0.8f, 0.0f);
    EXPECT_FALSE (tuner->keySourceWaits()) << "Kavro Key reads the beat's key";
    trobe::link::writeKey (key->ownLinkSlot(), -1, 0.0f, 0.0f);
    EXPECT_TRUE (tuner->keySourceWaits());
    key.reset();
    EXPECT_FALSE (tuner->keySourceWaits()) << "no Kavro Key, nothing to wait for";
    EXPECT_EQ (tuner->statusLines (false)[0], "KEY C# major · guessed from your voice");
}

// The half second is counted in captured host samples at the tuner's rate.
TEST_F (TakeCaptureStop, BuildsOnlyMoreThanHalfASecond)
{
    tuner->autoListen = false;
    tuner->captureOffered = true;
    tuner->captureReady = true; // no eight-minute buffer for this test
    struct Case
    {
        const char* name;
        double rate, seconds;
        bool withView, punch;
        int code;
    };
    const Case cases[] = {
        {"0.48 s, no take", 48000.0, 0.48, false, false, 0},
        {"exactly 0.5 s", 48000.0, 0.5, false, false, 0},
        {"0.6 s", 48000.0, 0.6, false, true, 1},
        {"0.52 s at 44.1 kHz", 44100.0, 0.52, false, true, 1},
        {"0.4 s over a take", 48000.0, 0.4, true, false, 4}, // the snapshot stays from here on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tuner->prepare (c.rate);
        if (c.withView) publishView (0, 0, 0, "", 0, 0);
        tuner->punchRequest = false;
        tuner->setCapture (true);
        EXPECT_TRUE (tuner->captureArmed.load());
        EXPECT_EQ (tuner->status.load(), 1);
        EXPECT_EQ (tuner->capturedFirst.load(), -1);
        EXPECT_EQ (tuner->statusText (false), "Capturing: play your vocal, then stop");
        tuner->capturedFirst = 48000;
        tuner->capturedEnd = 48000 + (std::int64_t) std::lround (c.seconds * c.rate);
        tuner->setCapture (false);
        EXPECT_FALSE (tuner->captureArmed.load());
        EXPECT_EQ (tuner->punchRequest.exchange (false), c.punch);
        EXPECT_EQ (tuner->status.load(), c.code);
        if (!c.punch) EXPECT_EQ (tuner->statusText (false), "Nothing recorded: press REC and play your vocal");
    }
    // A stop without a running capture changes nothing.
    tuner->setStatus ("Ready");
    tuner->setCapture (false);
    EXPECT_EQ (tuner->statusText (false), "Ready");
}

TEST_F (TakeStatus, CaptureOverATakeReplacesIt)
{
    tuner->captureReady = true;
    tuner->relocateSuggested = true;
    tuner->setCapture (true);
    EXPECT_FALSE (tuner->captureReplacesTake.load());
    EXPECT_TRUE (tuner->relocateSuggested.load());
    tuner->setCapture (false);

    tuner->importAligning = true;
    tuner->inputMismatch = true;
    tuner->setCapture (true);
    EXPECT_TRUE (tuner->captureReplacesTake.load());
    EXPECT_FALSE (tuner->relocateSuggested.load());
    EXPECT_FALSE (tuner->inputMismatch.load());
    tuner->setCapture (false);
}

TEST (TakeOverview, PeaksPerColumnNormalisedBySquareRoot)
{
    std::vector<float> x (100, 0.0f);
    x[3] = -0.5f;
    x[10] = 0.125f;
    const auto v = TakeTuner::overviewPeaks (x.data(), x.size());
    ASSERT_EQ (v.size(), 116u);
    EXPECT_FLOAT_EQ (v[3], 1.0f);
    EXPECT_FLOAT_EQ (v[10], 0.5f);
    for (size_t i = 100; i < 116; ++i)
        EXPECT_EQ (v[i], 0.0f);
    EXPECT_TRUE (TakeTuner::overviewPeaks (nullptr, 0).empty());

    // A long take: each column samples every d-th value of its c samples.
    std::vector<float> y (116 * 960, 0.01f);
    y[5 * 960 + 40] = 1.0f; // on the column's grid (d = 20)
    y[7 * 960 + 41] = 1.0f; // between grid points: not seen
    const auto w = TakeTuner::overviewPeaks (y.data(), y.size());
    EXPECT_FLOAT_EQ (w[5], 1.0f);
    EXPECT_FLOAT_EQ (w[7], 0.1f);
    EXPECT_FLOAT_EQ (w[0], 0.1f);
}

TEST_F (TakeStatus, OverviewLastsWhileATakeIsBuilt)
{
    EXPECT_TRUE (tuner->analysisOverview().empty());
    std::vector<float> samples (48000, 0.0f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double)i / 48000.0);
    std::atomic<bool> seen{false};
    std::thread watcher (
        [&]
        {
            for (int i = 0; i < 2000 && !seen; ++i)
            {
                if (tuner->analysisOverview().size() == 116) seen = true;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
    ASSERT_TRUE (tuner->buildTake (samples, 0));
    watcher.join();
    EXPECT_TRUE (seen.load());
    EXPECT_TRUE (tuner->analysisOverview().empty());
}
// With a take ready, a new pass heard while the transport runs is what the panel's last line
// says, as the take view's "listening" line does; a stopped transport or a pass barely begun
// leaves "TAKE READY".
TEST_F (TakeStatus, ThePanelSaysListeningWhileANewPassIsHeard)
{
    struct Case
    {
        const char* name;
        bool playing;
        double heardSeconds;
        const char *en, *fr;
    };
    const Case cases[] = {
        {"playing, 3.9 s heard", true, 3.9, "Listening to your track", "J'écoute ta piste"},
        {"playing, 40 ms heard", true, 0.04, "TAKE READY", "PRISE PRÊTE"},
        {"stopped after 3.9 s", false, 3.9, "TAKE READY", "PRISE PRÊTE"},
    };
    tuner->autoListen = true;
    tuner->autoCaptureArmed = 1;
    tuner->status = 4;
    tuner->setStatus (tt::listening);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tuner->playing = c.playing;
        tuner->heardFirst = 48000;
        tuner->heardEnd = 48000 + (std::int64_t) (c.heardSeconds * 48000.0);
        EXPECT_EQ (tuner->statusLines (false).strings.getLast(), utf8 (c.en));
        EXPECT_EQ (tuner->statusLines (true).strings.getLast(), utf8 (c.fr));
        if (c.en == juce::String ("Listening to your track"))
            EXPECT_EQ (tuner->statusText (false), utf8 (c.en)) << "the status text agrees";
    }
    tuner->playing = false;
}
} // namespace
} // namespace take_status_test
