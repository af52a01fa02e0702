#include "vocal/processor/voix_processor.h"

#include "tests/support/fifo_guard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>

// The calibration file swapped for a FIFO between the check of its name and its opening: the
// reader must refuse it at once instead of waiting for a writer. This program's lstat stands in
// for the C library's so the swap lands exactly between the two.
namespace
{
std::function<void (const char*)> afterLstat;
std::atomic<bool> inHook { false };
} // namespace

extern "C" int lstat (const char* path, struct stat* st) noexcept
{
    const int r = ::fstatat (AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
    if (afterLstat != nullptr && ! inHook.exchange (true))
    {
        afterLstat (path);
        inHook = false;
    }
    return r;
}

TEST (CalibrationSwap, AFileSwappedForAFifoAfterItsCheckIsRefusedWithoutWaiting)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("calibration_swap", "");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("cal.json");
    ASSERT_TRUE (file.replaceWithText (R"({ "lead": { "trim": 1.5 } })"));
    const auto path = file.getFullPathName();

    bool swapped = false;
    afterLstat = [&] (const char* p)
    {
        if (path == p && ! swapped)
            swapped = trobe::test::makeFifo (file);
    };
    auto lead = VoixProcessor::defaultLeadCalibration(), space = VoixProcessor::defaultSpaceCalibration();
    bool read = true;
    const bool returned = trobe::test::returnsWithoutBlocking (
        file, [&] { read = VoixProcessor::readCalibrationFile (path, lead, space); });
    afterLstat = nullptr;

    EXPECT_TRUE (swapped);
    EXPECT_TRUE (returned) << "the FIFO was waited on";
    EXPECT_FALSE (read);
    EXPECT_FLOAT_EQ (lead[0], VoixProcessor::defaultLeadCalibration()[0]);
    folder.deleteRecursively();
}
