#include <gtest/gtest.h>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/wait_until.h"
#include "ui/look_and_feel.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/take_view/take_view.h"
#include "vocal/ui/voix_editor.h"
#include "vocal/ui/views/director/director_model.h"

#include <algorithm>

// A phrase of about 10 s sung early in a 40 s transport run: the take keeps the whole run, but
// the texts count the singing and the views open on it.
namespace long_run_take_test
{
namespace
{
using trobe::TakeTuner;
constexpr double kFs = 48000.0;
constexpr double kSingFrom = 4.0, kRunEnd = 40.0; // seconds of host time

// Two copies of the test phrase, 5 s apart: about 9.8 s of singing.
trobe::testsig::Signal tenSecondPhrase()
{
    trobe::testsig::VoiceOptions o;
    o.sampleRate = kFs;
    o.notes = trobe::testsig::defaultPhrase();
    for (auto n : trobe::testsig::defaultPhrase())
    {
        n.startSec += 5.0;
        o.notes.push_back (n);
    }
    return trobe::testsig::sungVoice (o);
}

class LongRunTake : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        p = std::make_unique<VoixProcessor>();
        t = p->takeTuner();
        t->prepare (kFs);
        ASSERT_TRUE (trobe::test::waitUntil ([&] { return t->captureBuffer() != nullptr; }));
    }

    void TearDown() override
    {
        p.reset();
        TempDataDir::TearDown();
    }

    // The player's part of a capture pass over host [0, 40 s) with the phrase in it, then the
    // stop that hands it to the worker; waits for the take's render view.
    void captureRun (const trobe::testsig::Signal& phrase)
    {
        auto* buffer = t->captureBuffer()->data.get();
        std::fill (buffer, buffer + (std::int64_t) (kRunEnd * kFs), 0.0f);
        std::copy (phrase.audio.begin(), phrase.audio.end(), buffer + (std::int64_t) (kSingFrom * kFs));
        t->capturedFirst = 0;
        t->capturedEnd = (std::int64_t) (kRunEnd * kFs);
        t->punchRequest = true;
        ASSERT_TRUE (trobe::test::waitUntil (
            [&]
            {
                const auto v = t->view();
                return t->builds.load() == 1 && v != nullptr && !v->notes.empty();
            },
            std::chrono::minutes (4)));
    }

    std::unique_ptr<VoixProcessor> p;
    TakeTuner* t = nullptr;
};
} // namespace

TEST_F (LongRunTake, CountsTheSingingAndOpensItsViewsOnIt)
{
    const auto phrase = tenSecondPhrase();
    captureRun (phrase);
    const double sungFrom = kSingFrom + (double)phrase.truth.notes.front().onset / kFs;
    const double sungTo = kSingFrom + (double)phrase.truth.notes.back().end / kFs;
    ASSERT_GT (sungTo - sungFrom, 9.0);

    const auto take = t->analysedTake();
    ASSERT_NE (take, nullptr);
    EXPECT_EQ ((std::int64_t)take->samples.size(), (std::int64_t) (kRunEnd * kFs)) << "the take keeps the whole run";
    EXPECT_NEAR (t->takeSeconds.load(), sungTo - sungFrom, 0.3) << "the voice to analyse is the singing";

    // Frames of the take (100 a second, the take starts at host 0) around the singing: at most
    // the views' second of margin and the note finder's slack outside it.
    const auto onSinging = [&] (double first, double last, const char* what)
    {
        SCOPED_TRACE (what);
        EXPECT_GE (first, (sungFrom - 1.3) * 100.0);
        EXPECT_LE (first, sungFrom * 100.0);
        EXPECT_GE (last, sungTo * 100.0 - 30.0);
        EXPECT_LE (last, (sungTo + 1.3) * 100.0);
    };

    trobe::ui::LookAndFeel laf;
    trobe::ui::TakeView view (*t, *p->tree());
    view.setLookAndFeel (&laf);
    view.setSize (1000, 560);
    juce::Image image (juce::Image::ARGB, 1000, 560, true);
    const auto paint = [&]
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
    };
    for (const int module : {0, 1}) // the Clean and Tune plots
    {
        view.setModule (module);
        paint();
        onSinging (view.viewStart, view.viewEnd, module == 0 ? "clean plot" : "tune plot");
    }

    // The host stopped at the end of the run: the big editor opens on the singing, not on the
    // last ten seconds of silence.
    t->playPosition.store ((std::int64_t) ((kRunEnd - 0.1) * kFs));
    view.tick();
    t->playPosition.store (-1);
    view.setBigEditor (true);
    paint();
    onSinging (view.viewStart, view.viewEnd, "big editor");
    view.fitClicked();
    paint();
    onSinging (view.viewStart, view.viewEnd, "fit");
    view.setLookAndFeel (nullptr);

    // The editor's own page switch, from the Tune page's enlarge button: with the play head
    // stopped in the silence after the singing, and with none seen at all.
    for (const double stoppedAt : {kRunEnd - 0.1, -1.0})
    {
        SCOPED_TRACE (stoppedAt);
        installVoixEditor();
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
        auto* voixEditor = dynamic_cast<VoixEditor*> (editor.get());
        ASSERT_NE (voixEditor, nullptr);
        auto& panel = voixEditor->panel();
        panel.showPage (1);
        auto& tv = panel.takeView;
        const auto paintPage = [&]
        {
            juce::Graphics g (image);
            tv.paintEntireComponent (g, true);
        };
        paintPage();
        t->playPosition.store (stoppedAt < 0.0 ? -1 : (std::int64_t) (stoppedAt * kFs));
        tv.tick();
        t->playPosition.store (-1);
        tv.onBigEditor (true);
        paintPage();
        onSinging (tv.viewStart, tv.viewEnd, "the editor's big take page");
    }

    trobe::director::DirectorModel director (t, p->tree());
    director.resized (1000, 600, 5);
    const auto v = t->view();
    const auto frameOf = [&] (double sample) { return sample / v->sampleRate * 100.0; };
    director.open = false;
    auto L = director.computeLayout (v.get());
    onSinging (frameOf (L.viewStart), frameOf (L.viewEnd), "compact director");
    t->playPosition.store ((std::int64_t) ((kRunEnd - 0.1) * kFs));
    director.setOpen (true, true);
    L = director.computeLayout (v.get());
    onSinging (frameOf (L.viewStart), frameOf (L.viewEnd), "full director");
    t->playPosition.store (-1);
}
} // namespace long_run_take_test
