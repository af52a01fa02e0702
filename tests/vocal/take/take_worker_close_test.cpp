#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "import/import_files.h"
#include "platform/worker_thread.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/stalled_drive.h"
#include "tests/support/wait_until.h"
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

// What is opened, created, changed or removed in some folders from now on (inotify).
class FolderWatch
{
public:
    explicit FolderWatch (const std::vector<juce::File>& folders)
    {
        fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        for (const auto& f : folders)
            if (fd >= 0 && ::inotify_add_watch (fd, f.getFullPathName().toRawUTF8(),
                                                IN_OPEN | IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_TO) >= 0)
                ++watched;
    }
    ~FolderWatch()
    {
        if (fd >= 0) ::close (fd);
    }
    FolderWatch (const FolderWatch&) = delete;
    FolderWatch& operator= (const FolderWatch&) = delete;

    bool watches (size_t folders) const { return watched == folders; }

    // The names touched so far, "." for a watched folder itself.
    juce::StringArray touched() const
    {
        juce::StringArray names;
        alignas (inotify_event) char buf[8192];
        for (ssize_t n; (n = ::read (fd, buf, sizeof (buf))) > 0;)
            for (ssize_t at = 0; at < n;)
            {
                const auto* e = reinterpret_cast<const inotify_event*> (buf + at);
                names.add (e->len > 0 ? juce::String (e->name) : juce::String ("."));
                at += (ssize_t)sizeof (inotify_event) + (ssize_t)e->len;
            }
        return names;
    }

private:
    int fd = -1;
    size_t watched = 0;
};

// Stands in for faulting in the capture pages ahead of the player (TakeTuner::faultInPages), the
// first step of every worker cycle. Its first call lasts just over a second, so that the key check
// the worker makes once a second, and that stops a worker whose instance closed by itself, has
// just run; its next call holds the worker there until released.
std::atomic<int> faultCalls{0};
std::atomic<bool> firstFaultDone{false}, faultHeld{false}, faultRelease{false};

bool heldFaultIn (void*, std::size_t)
{
    if (++faultCalls == 1)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1100));
        firstFaultDone = true;
        return true;
    }
    faultHeld = true;
    for (int i = 0; i < 60000 && !faultRelease.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return true;
}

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

// A job asked for just as the instance closes, while its worker is inside a step of its cycle that
// outlasts the close's wait (a busy machine, a slow drive): the worker, left to end by itself,
// starts no job after the close. It opens nothing in the data folder (the analysis speed, the
// takes) nor the dropped file, and writes nothing.
TEST_F (TakeWorkerClose, AJobAskedForAsTheInstanceClosesNeverStarts)
{
    const auto dropped = root.getChildFile ("dropped").getChildFile ("voice.wav");
    ASSERT_TRUE (dropped.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (trobe::test::writeAudio (dropped, 48000.0, {phrase()}));
    writeText (TakeTuner::analyseRateFile(), "0.05");
    struct Case
    {
        const char* name;
        std::function<void (TakeTuner&)> ask;
    };
    const Case cases[] = {
        {"the punch-in of a stop after a pass",
         [] (TakeTuner& t)
         {
             t.capturedFirst = 48000;
             t.capturedEnd = 5 * 48000;
             t.punchRequest = true;
         }},
        {"a take to build", [] (TakeTuner& t) { t.requestBuild (phrase(), 0); }},
        {"a dropped file to read", [&] (TakeTuner& t) { t.requestFileLoad (dropped.getFullPathName()); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TakeTuner::forgetAnalysisRate(); // a build reads the file again
        faultCalls = 0;
        firstFaultDone = faultHeld = faultRelease = false;
        auto instance = std::make_unique<VoixProcessor> (false);
        auto& tuner = *instance->takeTuner();
        tuner.prepare (48000.0);
        ASSERT_TRUE (tuner.ensureCaptureBuffer());
        tuner.faultInPages = &heldFaultIn;
        tuner.playPosition = 10 * 48000;
        ASSERT_TRUE (trobe::test::waitUntil ([] { return firstFaultDone.load(); }));
        tuner.playPosition = 70 * 48000; // fresh pages ahead: the next cycle is held
        ASSERT_TRUE (trobe::test::waitUntil ([] { return faultHeld.load(); }));

        c.ask (tuner);
        instance.reset();
        EXPECT_EQ (WorkerThread::stragglers(), 1) << "the held worker outlived the close";
        const FolderWatch watch ({data, dropped.getParentDirectory()});
        ASSERT_TRUE (watch.watches (2));
        faultRelease = true;
        ASSERT_TRUE (WorkerThread::waitForStragglers (60000));
        EXPECT_EQ (watch.touched().joinIntoString (" "), "") << "touched after the close";
        EXPECT_FALSE (tf::takesFolder().exists());
    }
}
} // namespace
} // namespace take_worker_close_test
