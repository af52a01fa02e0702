#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_files.h"
#include "vocal/take/take_texts.h"
#include "tests/support/wait_until.h"

namespace take_refused_load_test
{
// A restored state (or an undo step) naming a take that cannot be loaded, after a good take
// played: the old take stops, the status line says why in both languages, and nothing reports
// the refused take as ready.
namespace
{
namespace ts = trobe::testsig;
namespace tf = trobe::takefile;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;

bool waitFor (const std::function<bool()>& done)
{
    // The worker serves the request on its next poll (100 ms); the deadline only ends a failure.
    return trobe::test::waitUntil (done);
}

class TakeRefusedLoad : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        tuner->prepare (kRate);
    }
    void TearDown() override
    {
        proc.reset();
        TempDataDir::TearDown();
    }
    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
};

TEST_F (TakeRefusedLoad, TheOldTakeStopsAndTheStatusSaysWhy)
{
    const auto phrase = ts::sungPhrase (kRate);
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make; // writes (or not) the named take's file
    };
    const Case cases[] = {
        { "missing file", [] (const juce::File&) {} },
        { "damaged samples",
          [&] (const juce::File& f)
          {
              trobe::TakeRecord t;
              t.sampleRate = kRate;
              t.samples = phrase.audio;
              t.samples[1000] = std::numeric_limits<float>::quiet_NaN();
              t.f0.assign (t.samples.size() / 480 + 2, 0.0f);
              ASSERT_TRUE (tf::writeTake (f, t));
          } },
        { "foreign file", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("RIFF, not a take")); } },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (tuner->buildTake (phrase.audio, 96000));
        tuner->renderTake();
        ASSERT_NE (tuner->publishedRender(), nullptr);
        ASSERT_EQ (tuner->status.load(), 4);

        const auto id = juce::String::repeatedString (juce::String (n++), 32);
        c.make (tf::takePath (id));
        auto state = tuner->snapshotEdits();
        state.setProperty ("take_id", id, nullptr);
        tuner->restoreState (state);
        ASSERT_TRUE (waitFor ([&] { return tuner->analysedTake() == nullptr; })) << "the old take still plays";
        EXPECT_EQ (tuner->publishedRender(), nullptr);
        EXPECT_NE (tuner->status.load(), 4);
        EXPECT_FALSE (tuner->renderReady.load());
        // A window without the capture button shown: the status names no button.
        EXPECT_EQ (tuner->statusText (false), trobe::taketext::savedTakeGone);
        EXPECT_EQ (tuner->statusText (true), trobe::taketext::frenchFor (trobe::taketext::savedTakeGone));
        EXPECT_EQ (tuner->savedId(), id) << "the project still names its take";
        EXPECT_FALSE (tuner->loadTakeFile (id));
    }
}
} // namespace
} // namespace take_refused_load_test
