/*
 * Builds obstacles in a scratch folder and checks which cause is reported for a file that could
 * not be written there. Each case puts one thing in the way of data/takes/a.ftk, then asks for the
 * cause given a byte count. The cases share the folder, so it is cleared before each one.
 */
#include "platform/write_refusal.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace write_refusal_test
{
namespace
{
using trobe::platform::whyNotWritten;
using trobe::platform::WriteRefusal;

// Gives each test a fresh temporary folder and removes it afterwards.
class WriteRefusals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("write_refusal_test", "");
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }
    void TearDown() override
    {
        // Write rights come back first: the last case leaves a read-only folder, whose contents an
        // ordinary user could not delete.
        dir.setReadOnly (false, true);
        dir.deleteRecursively();
    }
    juce::File dir;
};

// A failed write's cause as the path shows it: what stands in the way, from the root down, then
// the last existing folder's rights and room.
TEST_F (WriteRefusals, TheCauseThePathShows)
{
    const auto takes = dir.getChildFile ("data").getChildFile ("takes");
    const auto file = takes.getChildFile ("a.ftk");
    struct Case
    {
        const char* name;
        std::function<bool()> make; // false: this case cannot be made here
        std::int64_t bytes;
        WriteRefusal expected;
    };
    // The makers capture the paths by reference and run only in the loop below, each on a cleared
    // folder. The huge size is 2^62 bytes, beyond the free space of an ordinary disk, so that case
    // needs no setup.
    const Case cases[] = {
        {"nothing made yet", [] { return true; }, 1000, WriteRefusal::unknown},
        {"no room for the bytes", [] { return true; }, std::int64_t{1} << 62, WriteRefusal::noSpace},
        {"a file where the data folder goes", [&] { return takes.getParentDirectory().replaceWithText ("x"); }, 1000,
         WriteRefusal::inTheWay},
        {"a file where the takes folder goes",
         [&] { return takes.getParentDirectory().createDirectory().wasOk() && takes.replaceWithText ("x"); }, 1000,
         WriteRefusal::inTheWay},
        {"a dangling link where the takes folder goes",
         [&]
         {
             // The link is made at takes and points to "gone", which no case creates, so it
             // dangles.
             return takes.getParentDirectory().createDirectory().wasOk() &&
                    dir.getChildFile ("gone").createSymbolicLink (takes, true);
         },
         1000, WriteRefusal::inTheWay},
        {"a link to a folder",
         [&]
         {
             return dir.getChildFile ("elsewhere").createDirectory().wasOk() &&
                    takes.getParentDirectory().createDirectory().wasOk() &&
                    dir.getChildFile ("elsewhere").createSymbolicLink (takes, true);
         },
         1000, WriteRefusal::unknown},
        {"a folder where the file goes", [&] { return file.createDirectory().wasOk(); }, 1000, WriteRefusal::inTheWay},
        // Root writes into any folder whatever its mode: only a user's run sees this one.
        {"a read-only data folder",
         [&]
         {
             return geteuid() != 0 && takes.getParentDirectory().createDirectory().wasOk() &&
                    takes.getParentDirectory().setReadOnly (true, false);
         },
         1000, WriteRefusal::readOnly},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rights are restored before deleting, so the cases may stand in any order. Only "data" is
        // cleared; "elsewhere" may stay, as nothing else uses it.
        dir.setReadOnly (false, true);
        dir.getChildFile ("data").deleteRecursively();
        dir.getChildFile ("data").deleteFile();
        // A maker that returns false skips its case without a failure, as the read-only one does
        // for root.
        if (!c.make()) continue;
        EXPECT_EQ (whyNotWritten (file, c.bytes), c.expected);
    }
}
} // namespace
} // namespace write_refusal_test
