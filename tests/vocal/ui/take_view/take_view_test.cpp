#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/processor/voix_test_rig.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/take_view/synthetic_take.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/take_view/take_view.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
using trobe::ui::TakeView;

class TakeViewTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        proc = std::make_unique<VoixProcessor>();
        tuner = proc->takeTuner();
        laf = std::make_unique<trobe::ui::LookAndFeel>();
        view = std::make_unique<TakeView> (*tuner, *proc->tree());
        view->setLookAndFeel (laf.get());
        view->setSize (1000, 560);
    }

    void TearDown() override
    {
        view.reset();
        laf.reset();
        proc.reset();
        trobe::LanguageCache::instance().forget();
        TempDataDir::TearDown();
    }

    // Polls a condition the worker thread brings about; false when it never came.
    static bool waitFor (const std::function<bool()>& done, int seconds = 60)
    {
        for (int i = 0; i < seconds * 40 && !done(); ++i)
            juce::Thread::sleep (25);
        return done();
    }

    std::unique_ptr<VoixProcessor> proc;
    trobe::TakeTuner* tuner = nullptr;
    std::unique_ptr<trobe::ui::LookAndFeel> laf;
    std::unique_ptr<TakeView> view;
};
} // namespace

// The pages switch tools and buttons the way the main panel expects; the big editor shows its
// own buttons and captions, and leaving it stops the preview and shows the whole take again.
TEST_F (TakeViewTest, PagesToolsAndBigEditor)
{
    bool asked = false, askedFor = false;
    view->onBigEditor = [&] (bool on)
    {
        asked = true;
        askedFor = on;
    };
    view->setModule (0);
    view->setTool (2);
    const bool cleaning = tuner->cleaningAvailable();
    EXPECT_FALSE (view->toolButtons[0].isVisible());
    EXPECT_EQ (view->toolButtons[2].isVisible(), cleaning);
    EXPECT_EQ (view->tool, cleaning ? 2 : 1);
    EXPECT_EQ (view->resetButton.getTooltip().substring (0, 13), "Put CLEAN bac");

    view->setModule (1);
    view->setTool (0);
    EXPECT_TRUE (view->toolButtons[0].getToggleState());
    EXPECT_TRUE (view->toolButtons[1].isVisible());
    EXPECT_FALSE (view->toolButtons[2].isVisible());
    EXPECT_EQ (view->toolButtons[0].getButtonText(), "") << "no captions outside the big editor";
    EXPECT_TRUE (view->getTooltip().startsWith ("Click: open the big editor"));

    view->bigButton.onClick();
    EXPECT_TRUE (asked && askedFor);
    tuner->publishRender (nullptr, trobe::test::syntheticTakeView (30.0));
    view->setBigEditor (true);
    for (auto* b : {&view->backButton, &view->zoomInButton, &view->zoomOutButton, &view->fitButton, &view->followButton,
                    &view->listenButton})
        EXPECT_TRUE (b->isVisible());
    EXPECT_FALSE (view->bigButton.isVisible());
    EXPECT_EQ (view->toolButtons[1].getButtonText(), "Draw");
    EXPECT_EQ (view->backButton.getBounds(), juce::Rectangle<int> (12, 8, 108, 40));
    EXPECT_TRUE (view->showPending) << "no frames painted yet: the show waits for the paint";
    juce::Image image (juce::Image::ARGB, 1000, 560, true);
    {
        juce::Graphics g (image);
        view->paintEntireComponent (g, true);
    }
    EXPECT_EQ (view->frames, 3000);
    EXPECT_NEAR (view->viewEnd - view->viewStart, 1000.0, 1e-9) << "the pending show opened 1000 frames";

    view->setLanguage (true);
    EXPECT_EQ (view->toolButtons[1].getButtonText(), "Dessin");
    EXPECT_EQ (view->backButton.getButtonText(), "Retour");

    tuner->listenPosition.store (96000);
    view->setBigEditor (false);
    EXPECT_TRUE (tuner->listenStop.load()) << "leaving the big editor stops the preview";
    EXPECT_EQ (view->viewEnd, -1.0);
    EXPECT_TRUE (view->bigButton.isVisible());
    EXPECT_FALSE (view->backButton.isVisible());

    // A page switch that only writes the big-mode flag is caught up by the next tick.
    view->bigMode = true;
    view->tick();
    view->bigMode = false;
    view->zoneKind = 2;
    tuner->listenStop = false;
    view->tick();
    EXPECT_TRUE (tuner->listenStop.load());
    EXPECT_EQ (view->zoneKind, -1);

    // A hidden or destroyed view stops the preview it may have started.
    tuner->listenStop = false;
    view->setVisible (true);
    view->setVisible (false);
    EXPECT_TRUE (tuner->listenStop.load());
    tuner->listenStop = false;
    view.reset();
    EXPECT_TRUE (tuner->listenStop.load());
}

// The timer mirrors the capture on REC and clears the armed flag once a take exists; the
// buttons follow the snapshot and the history.
TEST_F (TakeViewTest, TimerMirrorsCaptureAndHistory)
{
    tuner->autoListen = true;
    view->recButton.onClick();
    view->tick();
    EXPECT_TRUE (view->recButton.getToggleState()) << "armed without a take";
    EXPECT_TRUE (view->recButton.getTooltip().startsWith ("REC armed"));
    EXPECT_FALSE (view->clearButton.isEnabled()) << "no snapshot";

    tuner->publishRender (nullptr, trobe::test::syntheticTakeView (10.0));
    tuner->renderReady = true; // as the worker marks a published render
    view->tick();
    EXPECT_EQ (tuner->autoCaptureArmed.load(), 0) << "a take exists: the armed flag goes";
    EXPECT_FALSE (view->recButton.getToggleState());
    EXPECT_TRUE (view->recButton.getTooltip().startsWith ("Re-record a passage"));
    EXPECT_TRUE (view->clearButton.isEnabled());
    EXPECT_FALSE (view->undoButton.isEnabled());

    tuner->edits.drawZone (100000, 150000, 1, 1.0f);
    view->setModule (0);
    view->tick();
    EXPECT_TRUE (view->undoButton.isEnabled());
    EXPECT_TRUE (view->resetButton.isEnabled()) << "CLEAN with a zone";
    view->setModule (1);
    view->tick();
    EXPECT_FALSE (view->resetButton.isEnabled()) << "TUNE without note edits";

    view->autoScanButton.onClick();
    EXPECT_FALSE (tuner->autoListen.load());
    EXPECT_FALSE (view->autoScanButton.getToggleState());

    tuner->listenPosition.store (96000);
    view->tick();
    EXPECT_EQ (view->listenButton.getProperties()["icon"].toString(), "stop");
    EXPECT_TRUE (view->listenButton.getToggleState());
}

// Before any take the box invites a click that opens the file chooser; while a take is being
// analysed, or with CLEAN off, the box is not clickable.
TEST_F (TakeViewTest, EmptyBoxInvitationIsClickableOnlyWhenIdle)
{
    view->setSize (470, 250);
    auto paintOnce = [this]
    {
        juce::Image image (juce::Image::ARGB, 470, 250, true);
        juce::Graphics g (image);
        view->paintEntireComponent (g, true);
    };
    paintOnce();
    EXPECT_EQ (view->frames, 0);
    EXPECT_TRUE (view->hintShown);
    EXPECT_TRUE (view->hintBounds.contains (view->screenBounds.getCentre()));
    tuner->status.store (2);
    paintOnce();
    EXPECT_FALSE (view->hintShown) << "analysing: the box says so and takes no click";
    tuner->status.store (0);
    tuner->liveMode.store (1);
    paintOnce();
    EXPECT_FALSE (view->hintShown) << "CLEAN off";
    EXPECT_TRUE (view->statusText.isEmpty());
    tuner->liveMode.store (0);
}

// A drop takes its first vocal file and remembers its folder; a set without one is refused.
TEST_F (TakeViewTest, DroppedFiles)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("take_view_drop");
    dir.createDirectory();
    const auto voice = dir.getChildFile ("lead.WAV");
    voice.replaceWithText ("not audio: the worker refuses it, the view only posts it");
    EXPECT_FALSE (view->isInterestedInFileDrag ({dir.getChildFile ("notes.mid").getFullPathName(), "x.txt"}));
    const juce::StringArray mixed{dir.getChildFile ("notes.mid").getFullPathName(), voice.getFullPathName()};
    EXPECT_TRUE (view->isInterestedInFileDrag (mixed));
    view->fileDragEnter (mixed, 10, 10);
    EXPECT_TRUE (view->dragHover);
    view->filesDropped (mixed, 10, 10);
    EXPECT_FALSE (view->dragHover);
    EXPECT_EQ (trobe::readSettings().getProperty ("voice_dir", {}).toString(), dir.getFullPathName());
    dir.deleteRecursively();
}

// The big TUNE editor on a synthetic take: toolbar, overview, seconds ruler, scale bands with
// their labels, notes and the tuned curve; then the big CLEAN editor, the small view of the TUNE
// page and the view before any take. Both languages at three zooms, every text inside its box.
// The pictures go to the build tree's snapshots folder.
TEST_F (TakeViewTest, Snapshots)
{
    struct Page
    {
        const char* name;
        bool take, big;
        int module, tool;
        int width, height;                // the main panel's sizes: its big page and its CLEAN and TUNE sections
        const char* cardSwitch = nullptr; // opens a card for the picture
        const char* cardValue = nullptr;
        bool liveOnly = false; // CLEAN off
    };
    const Page pages[]{
        {"empty", false, false, 1, 0, 470, 250},
        {"tune", true, true, 1, 0, 944, 542},
        {"clean", true, true, 0, 2, 944, 542},
        {"small", true, false, 1, 0, 470, 250},
        {"tune_note_card", true, true, 1, 0, 944, 542, "KAVRO_NOTE_CARD", "2"},
        {"clean_zone_card", true, true, 0, 2, 944, 542, "KAVRO_MOD_CARD", "0"},
        {"live_only", false, false, 1, 0, 470, 250, nullptr, nullptr, true},
    };
    const double base = 96000.0;
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS);
    out.createDirectory();
    for (const auto& page : pages)
    {
        if (page.take && view->snapshot == nullptr)
            tuner->publishRender (nullptr, trobe::test::syntheticTakeView (180.0));
        for (const bool french : {false, true})
            for (const float zoom : {0.7f, 1.0f, 1.8f})
            {
                const auto name = juce::String ("take_view_") + page.name + "_" + (french ? "fr" : "en") + "_" +
                                  juce::String (zoom, 1);
                SCOPED_TRACE (name);
                view->setLanguage (french);
                view->setBigEditor (false);
                view->setModule (page.module);
                view->setTool (page.tool);
                view->requestedFrame = 950.0;
                view->setBigEditor (page.big);
                view->selectedFrame = 1000;
                tuner->listenCursor.store (base + 1100.0 * 480.0);
                view->mousePos = {700.0f, 330.0f};
                view->closeNoteCard();
                view->closeZoneCard();
                view->markSwitchServed = view->noteSwitchServed = false;
                for (const char* name : {"KAVRO_NOTE_CARD", "KAVRO_MOD_CARD"})
                    unsetenv (name);
                if (page.cardSwitch != nullptr) setenv (page.cardSwitch, page.cardValue, 1);
                tuner->liveMode.store (page.liveOnly ? 1 : 0);
                view->showToast (french ? trobe::ui::fromUtf8 ("Prise effacée.  \xe2\x97\x80 la retrouve.")
                                        : trobe::ui::fromUtf8 ("Take deleted.  \xe2\x97\x80 brings it back."));

                juce::Image image (juce::Image::ARGB, juce::roundToInt (page.width * zoom),
                                   juce::roundToInt (page.height * zoom), true);
                view->setSize (page.width, page.height);
                trobe::test::GlyphRecorder recorder (image);
                {
                    juce::Graphics g (recorder);
                    g.addTransform (juce::AffineTransform::scale (zoom));
                    view->paintEntireComponent (g, true);
                }
                for (const char* name : {"KAVRO_NOTE_CARD", "KAVRO_MOD_CARD"})
                    unsetenv (name);
                tuner->liveMode.store (0);
                EXPECT_EQ (view->frames, page.take ? 18000 : 0);
                if (page.cardSwitch != nullptr)
                    EXPECT_FALSE ((page.module == 1 ? view->noteCardBounds : view->zoneCardBounds).isEmpty())
                        << "the switch opened its card";
                if (page.big) EXPECT_GT (view->viewStart, 0.0) << "the big editor opened where it was asked";
                juce::FileOutputStream png (out.getChildFile (name + ".png"));
                png.setPosition (0);
                png.truncate();
                EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));

                ASSERT_GT (recorder.glyphs.size(), page.big ? 40u : 20u) << "the view draws its texts";
                const auto faults = trobe::test::textFaults (recorder.glyphs, 1.0f);
                for (size_t i = 0; i < faults.size() && i < 6; ++i)
                    ADD_FAILURE() << faults[i];
                if (page.module == 1 && page.take)
                    EXPECT_TRUE (view->pitchLo < 60.0f && view->pitchHi > 60.0f)
                        << "C4 (Do4) is inside the window, so its band and label are drawn";
            }
    }
}

// End to end in the processor: CAPTURE through the view, a sung phrase on a playing transport,
// stop; the take is built, analysed and rendered, its corrected playback follows the host and
// undo brings the previous take back. The same with automatic capture armed by REC.
TEST_F (TakeViewTest, CaptureToCorrectedPlaybackAndUndo)
{
    constexpr double fs = 48000.0;
    constexpr int block = 512;
    for (const bool automatic : {false, true})
    {
        SCOPED_TRACE (automatic ? "automatic capture armed" : "manual capture");
        view.reset();
        proc = std::make_unique<VoixProcessor>();
        tuner = proc->takeTuner();
        view = std::make_unique<TakeView> (*tuner, *proc->tree());
        view->setSize (1000, 560);
        trobe::test::PlayingHead head;
        proc->setPlayHead (&head);
        proc->prepareToPlay (fs, block);
        ASSERT_TRUE (waitFor ([&] { return tuner->captureBuffer() != nullptr; }));
        tuner->autoListen = automatic;

        juce::AudioBuffer<float> buffer (std::max (2, proc->getTotalNumInputChannels()), block);
        juce::MidiBuffer midi;
        // Plays `voice` from host sample `from` (silence before it) and stops.
        const auto play = [&] (const std::vector<float>& voice, std::int64_t from, std::int64_t to)
        {
            head.playing = true;
            for (head.samples = 0; head.samples < to; head.samples += block)
            {
                buffer.clear();
                for (int i = 0; i < block; ++i)
                {
                    const auto k = head.samples + i - from;
                    const float x = k >= 0 && k < (std::int64_t)voice.size() ? voice[(size_t)k] : 0.0f;
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, x);
                }
                proc->processBlock (buffer, midi);
            }
            head.playing = false;
            buffer.clear();
            proc->processBlock (buffer, midi);
        };

        // First take: REC (arming it in automatic mode), the phrase, stop.
        const auto first = trobe::testsig::sungPhrase (fs, 1).audio;
        view->recButton.onClick();
        EXPECT_EQ (tuner->isCapturing(), !automatic);
        EXPECT_EQ (tuner->autoCaptureArmed.load(), automatic ? 1 : 0);
        if (automatic) EXPECT_EQ (tuner->statusText (false), "Press play: Tavine listens to your track by itself");
        play (first, 48000, 48000 + (std::int64_t)first.size() + 24000);
        ASSERT_TRUE (waitFor ([&] { return tuner->status.load() == 4 && tuner->renderReady.load(); }))
            << tuner->statusText (false);
        view->tick();
        EXPECT_EQ (tuner->autoCaptureArmed.load(), 0);
        const auto firstId = tuner->savedId();
        ASSERT_TRUE (firstId.isNotEmpty());
        ASSERT_NE (tuner->analysedTake(), nullptr);
        const auto firstSize = tuner->analysedTake()->samples.size();

        // Second take over it: REC starts a capture at once, a shorter phrase later on the timeline.
        auto second = trobe::testsig::sungPhrase (fs, 7).audio;
        second.resize (second.size() * 2 / 3);
        view->recButton.onClick();
        EXPECT_TRUE (tuner->isCapturing());
        const std::int64_t secondStart = 48000 * 8;
        play (second, secondStart, secondStart + (std::int64_t)second.size() + 24000);
        ASSERT_TRUE (waitFor (
            [&] { return tuner->savedId() != firstId && tuner->status.load() == 4 && tuner->renderReady.load(); }));

        // The snapshot shows the take, tuned onto the notes.
        juce::Image image (juce::Image::ARGB, 1000, 560, true);
        {
            juce::Graphics g (image);
            view->paintEntireComponent (g, true);
        }
        ASSERT_GT (view->frames, 100);
        const auto v = view->snapshot;
        double offVoice = 0.0, offTuned = 0.0;
        int voiced = 0;
        for (const auto& n : v->notes)
            if (n.held)
                for (int f = n.first; f <= n.last; ++f)
                    if (!std::isnan (v->pitch[(size_t)f]) && !std::isnan (v->tuned[(size_t)f]))
                    {
                        offVoice += std::abs (v->pitch[(size_t)f] - std::round (v->pitch[(size_t)f]));
                        offTuned += std::abs (v->tuned[(size_t)f] - std::round (v->tuned[(size_t)f]));
                        ++voiced;
                    }
        ASSERT_GT (voiced, 50);
        EXPECT_LT (offTuned, offVoice) << "the rendered pitch sits nearer the notes than the sung one";

        // Playback follows the host: the player reports the host position and the view's playhead
        // is that position's frame.
        head.playing = true;
        for (head.samples = secondStart; head.samples < secondStart + 48000; head.samples += block)
        {
            buffer.clear();
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, second[(size_t)(head.samples - secondStart + i)]);
            proc->processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        }
        EXPECT_EQ (tuner->playPosition.load(), head.samples - block);
        view->tick();
        EXPECT_NEAR (view->playheadFrame, (double)(head.samples - block - view->takeStart) / 480.0, 1e-6);
        ASSERT_NE (tuner->publishedRender(), nullptr);
        EXPECT_EQ (tuner->heldIds[0].load(), tuner->publishedRender()->id) << "the player plays the newest render";
        head.playing = false;
        buffer.clear();
        proc->processBlock (buffer, midi);

        // Undo brings the first take back.
        ASSERT_TRUE (view->undoButton.isEnabled() || (view->tick(), view->undoButton.isEnabled()));
        view->historyStep (true);
        ASSERT_TRUE (waitFor (
            [&]
            {
                return tuner->savedId() == firstId && tuner->status.load() == 4 && tuner->analysedTake() != nullptr &&
                       tuner->analysedTake()->samples.size() == firstSize;
            },
            30))
            << tuner->statusText (false) << " " << tuner->savedId() << " / " << firstId << " "
            << (tuner->analysedTake() != nullptr ? (int)tuner->analysedTake()->samples.size() : -1) << " / "
            << (int)firstSize;
        proc->setPlayHead (nullptr);
    }
}

namespace
{
// Mean pitch (MIDI) and its spread (semitones) of `x` over [a, b): the YIN estimate (cumulative
// mean normalised difference, first dip under 0.15, refined by a parabola) of 40-ms windows every
// 10 ms; windows without a clear period are skipped.
std::pair<double, double> pitchOf (const std::vector<float>& x, std::int64_t a, std::int64_t b, double fs)
{
    const int win = (int)(0.04 * fs), hi = (int)(fs / 70.0);
    std::vector<double> midi, d ((size_t)hi + 2);
    for (std::int64_t s = a; s + win + hi + 1 < b && s + win + hi + 1 < (std::int64_t)x.size();
         s += (std::int64_t) (0.01 * fs))
    {
        d[0] = 1.0;
        double running = 0.0;
        for (int tau = 1; tau <= hi + 1; ++tau)
        {
            double sum = 0.0;
            for (int i = 0; i < win; ++i)
            {
                const double e = (double)x[(size_t)(s + i)] - x[(size_t)(s + i + tau)];
                sum += e * e;
            }
            running += sum;
            d[(size_t)tau] = running > 0.0 ? sum * tau / running : 1.0;
        }
        int tau = (int)(fs / 1000.0);
        while (tau < hi && d[(size_t)tau] >= 0.15)
            ++tau;
        if (tau >= hi) continue;
        while (tau < hi && d[(size_t)tau + 1] < d[(size_t)tau])
            ++tau;
        const double y0 = d[(size_t)tau - 1], y1 = d[(size_t)tau], y2 = d[(size_t)tau + 1];
        const double den = y0 - 2.0 * y1 + y2;
        const double period = tau + (std::abs (den) > 1e-12 ? 0.5 * (y0 - y2) / den : 0.0);
        midi.push_back (69.0 + 12.0 * std::log2 (fs / period / 440.0));
    }
    if (midi.empty()) return {0.0, 0.0};
    double mean = 0.0, spread = 0.0;
    for (const auto m : midi)
        mean += m;
    mean /= (double)midi.size();
    for (const auto m : midi)
        spread += (m - mean) * (m - mean);
    return {mean, std::sqrt (spread / (double)midi.size())};
}
} // namespace

// A real take built from a sung phrase: a two-step note drag through the view's handlers is one
// undo step and one pitch edit at the note's middle frame, and the rendered lead moves by those
// steps with its vibrato kept; a Noises drag over a click the general setting leaves in makes a
// zone that repairs it; undo and redo walk both edits.
TEST_F (TakeViewTest, NoteDragAndZoneReachTheRender)
{
    constexpr double fs = 48000.0;
    tuner->prepare (fs);
    ASSERT_TRUE (waitFor ([&] { return tuner->captureBuffer() != nullptr; }));
    auto* clicks = proc->tree()->getParameter ("clicks");
    ASSERT_NE (clicks, nullptr);
    clicks->setValueNotifyingHost (clicks->convertTo0to1 (0.0f)); // found clicks are left alone
    auto audio = trobe::testsig::sungPhrase (fs, 3).audio;
    // A click inside a sung note, 1.2 s into the phrase.
    const std::int64_t base = 48000, clickAt = (std::int64_t) (1.2 * fs);
    for (int i = 0; i < 24; ++i)
        audio[(size_t)(clickAt + i)] += (i % 2 == 0 ? 0.8f : -0.8f);
    std::copy (audio.begin(), audio.end(), tuner->captureBuffer()->data.get() + base);
    tuner->capturedFirst = base;
    tuner->capturedEnd = base + (std::int64_t)audio.size();
    tuner->punchRequest = true;
    ASSERT_TRUE (
        waitFor (
            [&]
            {
                // A capture marks the render ready as soon as its view is out; the render follows.
                return tuner->status.load() == 4 && tuner->renderReady.load() && tuner->view() != nullptr &&
                       tuner->publishedRender() != nullptr;
            }))
        << tuner->statusText (false);

    const auto leadNow = [&] { return tuner->publishedRender()->lead; };
    // Waits for a render whose view shows what `done` asks for.
    const auto renderShowing = [&] (const std::function<bool (const trobe::TakeTuner::View&)>& done)
    {
        return waitFor (
            [&]
            {
                const auto v = tuner->view();
                return v != nullptr && tuner->status.load() == 4 && done (*v);
            },
            30);
    };

    // The note: the longest held one.
    view->setBigEditor (true);
    view->prepareFrame (view->getLocalBounds().toFloat());
    const auto snap = view->snapshot;
    int note = -1;
    for (int i = 0; i < (int)snap->notes.size(); ++i)
        if (snap->notes[(size_t)i].held &&
            (note < 0 || snap->notes[(size_t)i].last - snap->notes[(size_t)i].first >
                             snap->notes[(size_t)note].last - snap->notes[(size_t)note].first))
            note = i;
    ASSERT_GE (note, 0);
    const auto n = snap->notes[(size_t)note];
    ASSERT_GT (n.last - n.first, 30);
    const auto takeStart = snap->takeStart;
    const auto noteA = (std::int64_t) ((n.first + (n.last - n.first) * 0.2) * 480.0);
    const auto noteB = (std::int64_t) ((n.first + (n.last - n.first) * 0.8) * 480.0);
    const auto before = pitchOf (leadNow(), noteA, noteB, fs);
    ASSERT_GT (before.first, 40.0);

    view->showAround ((n.first + n.last) / 2.0, 300.0);
    view->manualPitchRange = true;
    view->manualPitchLo = (float)n.centre - 12.0f;
    view->manualPitchHi = (float)n.centre + 12.0f;
    view->prepareFrame (view->getLocalBounds().toFloat());
    const float from = view->shownNotePitch (note);
    const float step = view->plotBounds.getHeight() / (view->pitchHi - view->pitchLo);
    const juce::Point<float> press (view->frameToX ((n.first + n.last) / 2), view->pitchToY (from));
    ASSERT_EQ (view->noteAt (press), note);
    // Two scale steps up: the target the keys would reach with two presses.
    const auto& scale = snap->scale;
    float target = from;
    for (int k = 0; k < 2; ++k)
        for (int i = 1; i <= 13; ++i)
            if (const auto c = (float)scale.nearestNote (target + (float)i); c - target > 0.5f)
            {
                target = c;
                break;
            }
    const auto edited = tuner->snapshotEdits();
    trobe::ui::TakeViewModel::Pointer p;
    p.pos = press;
    view->pointerDown (p);
    p.pos = press.translated (0.0f, -(target - from) * step);
    view->pointerDrag (p);
    ASSERT_NEAR (view->dragPitch, target, 1e-4f);
    view->pointerUp (p);
    const auto lists = tuner->edits.snapshot();
    ASSERT_EQ (lists.pitchEdits.size(), 1u);
    EXPECT_EQ (lists.pitchEdits[0].frame, (n.first + n.last) / 2);
    const int middle = (n.first + n.last) / 2;
    ASSERT_TRUE (renderShowing (
        [&] (const trobe::TakeTuner::View& v)
        {
            double sum = 0.0;
            int count = 0;
            for (int f = middle - 5; f <= middle + 5 && f < (int)v.tuned.size(); ++f)
                if (!std::isnan (v.tuned[(size_t)f]))
                {
                    sum += v.tuned[(size_t)f];
                    ++count;
                }
            return count > 0 && std::abs (sum / count - target) < 0.5;
        }));
    const auto moved = pitchOf (leadNow(), noteA, noteB, fs);
    // The note sat on its scale note; it now sits two scale notes higher.
    EXPECT_NEAR (moved.first - before.first, target - scale.nearestNote (from), 0.03)
        << "within 3 cents of the scale steps";
    EXPECT_NEAR (moved.second, before.second, 0.1 * before.second + 0.005) << "the vibrato depth is kept";

    // A Noises drag over the click in the big CLEAN editor.
    const auto clickEnergy = [&]
    {
        const auto lead = leadNow();
        float worst = 0.0f;
        const auto c = base + clickAt - takeStart;
        for (auto i = c - 240; i < c + 240; ++i)
            worst = std::max (worst, std::abs (lead[(size_t)(i + 1)] - 2.0f * lead[(size_t)i] + lead[(size_t)(i - 1)]));
        return worst;
    };
    const float dirty = clickEnergy();
    ASSERT_TRUE (tuner->takeHasLayers.load()) << "the take has separated layers to clean";
    view->setModule (0);
    view->setTool (2);
    view->manualPitchRange = false;
    view->showAround ((double)(base + clickAt - takeStart) / 480.0, 200.0);
    view->prepareFrame (view->getLocalBounds().toFloat());
    const float cx = view->xOfSample ((double)(base + clickAt));
    const float y = view->plotBounds.getCentreY();
    const auto cleaned = tuner->snapshotEdits();
    p.pos = {cx - 15.0f, y};
    view->pointerDown (p);
    p.pos = {cx + 15.0f, y};
    view->pointerDrag (p);
    view->pointerUp (p);
    const auto zones = tuner->edits.zoneInfos();
    ASSERT_EQ (zones.size(), 1u);
    EXPECT_EQ (zones[0].kind, 1) << "a Clicks zone";
    ASSERT_TRUE (renderShowing (
        [&] (const trobe::TakeTuner::View& v)
        { return std::any_of (v.regions.begin(), v.regions.end(), [] (const auto& r) { return r.kind == 2; }); }));
    const float repaired = clickEnergy();
    EXPECT_LT (repaired, 0.3f * dirty) << "the marked click is gone from the output";
    juce::String error;
    const auto removed = view->exportRemovedSound (2, error);
    EXPECT_TRUE (removed.existsAsFile()) << error;
    EXPECT_GT (removed.getSize(), 44) << "the repaired click is in the removed sound";

    // Undo walks back the zone, then the note; redo brings both back.
    view->historyStep (true);
    EXPECT_TRUE (trobe::TakeTuner::sameSnapshot (tuner->snapshotEdits(), cleaned, true));
    view->historyStep (true);
    EXPECT_TRUE (trobe::TakeTuner::sameSnapshot (tuner->snapshotEdits(), edited, true));
    view->historyStep (false);
    view->historyStep (false);
    EXPECT_EQ (tuner->edits.zoneInfos().size(), 1u);
    EXPECT_EQ (tuner->edits.snapshot().pitchEdits.size(), 1u);
}
