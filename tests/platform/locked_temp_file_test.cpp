#include "platform/locked_temp_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using trobe::platform::LockedTempFile;

namespace
{
class LockedTempFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile (
                         "kavro_locktest_" + juce::String (juce::Random::getSystemRandom().nextInt64()), "");
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }
    void TearDown() override
    {
        for (auto pid : children)
            killAndReap (pid);
        folder.deleteRecursively();
    }

    // Writes into an open temporary in place (a replacing write would swap its file).
    static bool fill (const LockedTempFile& temp, int bytes)
    {
        juce::FileOutputStream out (temp.file());
        return out.openedOk() && out.writeRepeatedByte ('x', (size_t)bytes) && (out.flush(), out.getStatus().wasOk());
    }

    juce::Array<juce::File> temporaries() const
    {
        juce::Array<juce::File> out;
        for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (LockedTempFile::isTemporaryName (e.getFile().getFileName())) out.add (e.getFile());
        return out;
    }

    // A child process that starts writing a temporary for `name`, tells the parent through the
    // pipe, then waits to be killed. Returns its pid, or -1.
    pid_t childWriting (const char* name)
    {
        int fds[2];
        if (pipe (fds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0)
        {
            close (fds[0]);
            LockedTempFile temp (folder.getChildFile (name));
            const bool ok = temp.isOk() && fill (temp, 100000);
            const char c = ok ? 'y' : 'n';
            (void)!write (fds[1], &c, 1);
            for (;;)
                pause(); // killed here, mid-write as far as the file is concerned
        }
        close (fds[1]);
        char c = 'n';
        const bool ready = pid > 0 && read (fds[0], &c, 1) == 1 && c == 'y';
        close (fds[0]);
        if (pid > 0) children.push_back (pid);
        return ready ? pid : -1;
    }

    void killAndReap (pid_t pid)
    {
        const auto it = std::find (children.begin(), children.end(), pid);
        if (it == children.end()) return;
        children.erase (it);
        kill (pid, SIGKILL);
        int status = 0;
        waitpid (pid, &status, 0);
    }

    juce::File folder;
    std::vector<pid_t> children;
};
} // namespace

// A writer killed mid-write leaves its temporary behind; the sweep removes it, while temporaries
// a live writer holds stay: one in another process, one in this very process.
TEST_F (LockedTempFileTest, SweepRemovesOnlyWhatDeadWritersLeft)
{
    const pid_t dead = childWriting ("dead.ftk");
    ASSERT_GT (dead, 0);
    killAndReap (dead);
    ASSERT_EQ (temporaries().size(), 1) << "the killed writer left its temporary";

    const pid_t live = childWriting ("live.ftk");
    ASSERT_GT (live, 0);
    LockedTempFile mine (folder.getChildFile ("mine.ftk"));
    ASSERT_TRUE (mine.isOk());
    ASSERT_TRUE (fill (mine, 1000));
    ASSERT_EQ (temporaries().size(), 3);

    EXPECT_EQ (LockedTempFile::removeAbandoned (folder), 1);
    const auto left = temporaries();
    EXPECT_EQ (left.size(), 2);
    for (const auto& f : left)
        EXPECT_FALSE (f.getFileName().startsWith (".dead.ftk")) << f.getFileName();
    EXPECT_TRUE (mine.file().existsAsFile());

    killAndReap (live);
    EXPECT_EQ (LockedTempFile::removeAbandoned (folder), 1) << "its writer is gone now";
    EXPECT_TRUE (mine.file().existsAsFile());
}

// Completing a write renames the temporary over the target; dropping it removes it; neither
// leaves a temporary. Names that only look alike are never touched by the sweep.
TEST_F (LockedTempFileTest, FinishedOrDroppedWritesLeaveNothing)
{
    const auto target = folder.getChildFile ("take.ftk");
    ASSERT_TRUE (target.replaceWithText ("old"));
    {
        LockedTempFile temp (target);
        ASSERT_TRUE (temp.isOk());
        juce::FileOutputStream (temp.file()).writeText ("new", false, false, nullptr);
        EXPECT_TRUE (temp.replaceTarget());
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    {
        LockedTempFile temp (target);
        juce::FileOutputStream (temp.file()).writeText ("dropped", false, false, nullptr);
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_TRUE (temporaries().isEmpty());

    for (const char* name : {"visible.part", ".part", ".settings.json"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("keep"));
    EXPECT_EQ (LockedTempFile::removeAbandoned (folder), 0);
    for (const char* name : {"visible.part", ".part", ".settings.json"})
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;
    EXPECT_FALSE (LockedTempFile (juce::File()).isOk());
}
