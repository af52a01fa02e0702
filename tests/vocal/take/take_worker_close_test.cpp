#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/worker_thread.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/stalled_drive.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_files.h"

namespace take_worker_close_test
{
namespace
{
using trobe::TakeTuner;
using trobe::platform::WorkerThread;
namespace tf = trobe::takefile;
using Clock = std::chrono::steady_clock;

class TakeWorkerClose : public trobe::test::TempDataDir
{
protected:
    static std::vector<float> phrase() { return trobe::testsig::sungPhrase (48000.0).audio; }

    // Everything in the takes folder, temporaries included.
    static juce::StringArray takesFolder()
    {
        juce::StringArray names;
        for (const auto& e : juce::RangedDirectoryIterator (tf::takesFolder(), false, "*", juce::File::findFiles))
            names.add (e.getFile().getFileName());
        return names;
    }
};

// A live instance closes while its worker sits inside a write that blocks (the take file of a
// capture, the fix file of a saved take's analysis), as on a frozen or dead drive: the close does
// not wait for the write, the worker runs on with what it shares with the tuner, and when the
// write returns it writes nothing more, removes its temporary and ends. Nothing is left on disk.
TEST_F (TakeWorkerClose, AWorkerBlockedInAWriteNeitherHoldsTheCloseNorWritesOnAfterIt)
{
    struct Case
    {
        const char* name;
        std::function<void (TakeTuner&)> start;
    };
    const juce::String savedId = "00112233445566778899aabbccddeeff";
    const Case cases[] = {
        {"a capture's take file", [] (TakeTuner& t) { t.requestBuild (phrase(), 0); }},
        {"a saved take's fix file",
         [&] (TakeTuner& t)
         {
             juce::ValueTree state ("KavroOrvan");
             state.setProperty ("take_id", savedId, nullptr);
             t.restoreState (state);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tf::takesFolder().deleteRecursively();
        if (c.name == cases[1].name)
        {
            trobe::TakeRecord take;
            take.sampleRate = 48000.0;
            take.samples = phrase();
            take.f0.assign (take.samples.size() / 480 + 2, 0.0f);
            ASSERT_TRUE (tf::writeTake (tf::takePath (savedId), take));
        }
        const auto before = takesFolder();

        trobe::test::StalledDrive drive;
        ASSERT_TRUE (drive.ok());
        auto instance = std::make_unique<VoixProcessor> (false);
        auto& tuner = *instance->takeTuner();
        tuner.prepare (48000.0);
        c.start (tuner);
        ASSERT_TRUE (drive.waitForAWriter (120000));

        const auto closing = trobe::test::closeWhileStalled (drive, [&] { instance.reset(); });
        EXPECT_TRUE (closing.writerStillBlocked) << "the close returned only once the write did (" << closing.ms << " ms)";
        EXPECT_EQ (WorkerThread::stragglers(), 1);

        drive.release();
        ASSERT_TRUE (WorkerThread::waitForStragglers (60000));
        EXPECT_EQ (takesFolder().joinIntoString (" "), before.joinIntoString (" "))
            << "nothing written after the close, no temporary left";
        EXPECT_EQ (TakeTuner::clearAbandonedTemporaries(), 0);
    }
}
} // namespace
} // namespace take_worker_close_test
