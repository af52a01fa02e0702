#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using trobe::platform::SharedMemory;
using Status = SharedMemory::Status;

namespace
{
constexpr std::size_t blockSize = 65536;
constexpr std::uint32_t testMagic = 0x54455354u; // 'TEST'
constexpr std::uint32_t seedWord = 0x5EED5EEDu;

// Marks word 3 so a test can tell an initialised block from a zeroed one.
void initialiseTest (void* view, std::size_t)
{
    static_cast<std::uint32_t*> (view)[3] = seedWord;
}

const SharedMemory::Format format { blockSize, testMagic, 3, &initialiseTest };

// Runs fn in a child process; its exit code, or -1 when it crashed or ran past timeoutMs
// (then it is killed).
template <typename Fn>
int inChild (Fn fn, int timeoutMs)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -2;
    if (pid == 0)
        _exit (fn());
    for (int waited = 0;; waited += 5)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        if (waited >= timeoutMs)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            return -1;
        }
        usleep (5000);
    }
}

std::uint32_t word (const void* view, int i)
{
    std::uint32_t w;
    std::memcpy (&w, static_cast<const char*> (view) + 4 * i, 4);
    return w;
}

class SharedMemoryTest : public ::testing::Test
{
protected:
    std::vector<std::string> names;

    std::string uniqueName (const char* what)
    {
        names.push_back ("/trobe_shmtest_" + std::to_string ((long) getpid()) + "_" + what);
        SharedMemory::unlink (names.back());
        return names.back();
    }

    void TearDown() override
    {
        for (const auto& n : names)
            SharedMemory::unlink (n);
    }

    // An object as another process (or an older build) would have left it.
    static void plant (const std::string& name, mode_t mode, off_t size, std::uint32_t magic, std::uint32_t version)
    {
        const int fd = shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (fchmod (fd, mode), 0);
        ASSERT_EQ (ftruncate (fd, size), 0);
        if (size >= 16)
        {
            const std::uint32_t header[4] = { magic, version, 0xDEADBEEFu, 0xDEADBEEFu };
            ASSERT_EQ (pwrite (fd, header, sizeof (header), 0), (ssize_t) sizeof (header));
        }
        close (fd);
    }

    static off_t objectSize (const std::string& name)
    {
        const int fd = shm_open (name.c_str(), O_RDONLY, 0);
        if (fd < 0)
            return -1;
        struct stat st {};
        fstat (fd, &st);
        close (fd);
        return st.st_size;
    }
};
} // namespace

TEST_F (SharedMemoryTest, ObjectNamesArePerUserWithOneSlash)
{
    // Appended, not `"." + number`: GCC 12 reports a false -Wstringop-overflow on that insert.
    const auto uid = std::string (".").append (std::to_string ((unsigned long) geteuid()));
    setenv ("KAVRO_SHM_PREFIX", "a/b_", 1);
    auto name = trobe::platform::sharedObjectName ("KavroLink_v2");
    EXPECT_EQ (name, "/ab_KavroLink_v2" + uid);
    unsetenv ("KAVRO_SHM_PREFIX");
    name = trobe::platform::sharedObjectName ("Kavro/Prod_v4");
    EXPECT_EQ (name, "/KavroProd_v4" + uid);

    for (const char* bad : { "", "/", "noslash", "/a/b" })
    {
        SCOPED_TRACE (bad);
        SharedMemory m;
        EXPECT_EQ (m.open (bad, format, 0), Status::failed);
        EXPECT_EQ (m.view(), nullptr);
    }
}

TEST_F (SharedMemoryTest, CreatorInitialisesOpenersShareTheBytes)
{
    const auto name = uniqueName ("share");
    SharedMemory a, b;
    ASSERT_EQ (a.open (name, format), Status::created);
    ASSERT_EQ (b.open (name, format), Status::opened);
    ASSERT_NE (a.view(), nullptr);
    ASSERT_NE (a.view(), b.view());
    EXPECT_EQ (word (a.view(), 0), testMagic);
    EXPECT_EQ (word (a.view(), 1), 3u);
    EXPECT_EQ (word (a.view(), 3), seedWord);

    static_cast<std::uint32_t*> (a.view())[100] = 42;
    EXPECT_EQ (word (b.view(), 100), 42u);

    struct stat st {};
    const int fd = shm_open (name.c_str(), O_RDONLY, 0);
    ASSERT_GE (fd, 0);
    fstat (fd, &st);
    close (fd);
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    EXPECT_EQ (st.st_uid, geteuid());

    // A third opener never wipes a live block.
    SharedMemory c;
    ASSERT_EQ (c.open (name, format), Status::opened);
    EXPECT_EQ (word (c.view(), 100), 42u);
}

// Objects left by older builds, dead creators or other programs: used only when that is safe.
TEST_F (SharedMemoryTest, PlantedObjects)
{
    struct Case
    {
        const char* name;
        mode_t mode;
        off_t size;
        std::uint32_t magic;
        std::uint32_t version;
        Status expected;
        bool wiped; // the planted junk word is gone
    };
    const Case cases[] = {
        { "valid", 0600, blockSize, testMagic, 3, Status::opened, false },
        { "too small", 0600, 4096, testMagic, 3, Status::created, true },
        { "too big", 0600, 2 * blockSize, testMagic, 3, Status::created, true },
        { "never sized", 0600, 0, 0, 0, Status::created, true },
        { "foreign magic", 0600, blockSize, 0x41424344u, 3, Status::reinitialised, true },
        { "other version", 0600, blockSize, testMagic, 2, Status::reinitialised, true },
        { "never published", 0600, blockSize, 0, 0, Status::reinitialised, true },
        { "initialiser died", 0600, blockSize, SharedMemory::initialisingMagic, 3, Status::created, true },
        { "readable by others", 0644, blockSize, testMagic, 3, Status::refused, false },
        { "writable by group", 0660, blockSize, testMagic, 3, Status::refused, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto name = uniqueName ("planted");
        plant (name, c.mode, c.size, c.magic, c.version);

        SharedMemory m;
        ASSERT_EQ (m.open (name, format, 20), c.expected) << trobe::platform::toString (m.status());
        if (c.expected == Status::refused)
        {
            EXPECT_EQ (m.view(), nullptr);
            EXPECT_EQ (objectSize (name), c.size); // left alone
            continue;
        }
        ASSERT_NE (m.view(), nullptr);
        EXPECT_EQ (m.size(), blockSize);
        EXPECT_EQ (objectSize (name), (off_t) blockSize);
        EXPECT_EQ (word (m.view(), 0), testMagic);
        EXPECT_EQ (word (m.view(), 1), 3u);
        EXPECT_EQ (word (m.view(), 2), c.wiped ? 0u : 0xDEADBEEFu);
        EXPECT_EQ (word (m.view(), 3), c.wiped ? seedWord : 0xDEADBEEFu);
    }
}

// Many processes racing to create one block: exactly one initialises, and nobody wipes
// a block that others already use (each opener counts itself in word 2 once it is in).
TEST_F (SharedMemoryTest, RacingProcessesInitialiseOnce)
{
    const auto name = uniqueName ("race");
    int gate[2];
    ASSERT_EQ (pipe (gate), 0);
    constexpr int processes = 8;
    std::vector<pid_t> pids;
    for (int i = 0; i < processes; ++i)
    {
        const pid_t pid = fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            close (gate[1]);
            char c;
            (void) ! read (gate[0], &c, 1); // released together when the parent closes its end
            SharedMemory m;
            const auto s = m.open (name, format, 2000);
            if (m.view() == nullptr || (s != Status::created && s != Status::opened))
                _exit (2);
            auto* w = static_cast<std::uint32_t*> (m.view());
            if (w[3] != seedWord)
                _exit (3);
            std::atomic_ref<std::uint32_t> (w[2]).fetch_add (1);
            std::atomic_ref<std::uint32_t> (w[4]).fetch_add (s == Status::created ? 1 : 0);
            _exit (0);
        }
        pids.push_back (pid);
    }
    close (gate[0]);
    close (gate[1]);
    for (auto pid : pids)
    {
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 0);
    }

    SharedMemory m;
    ASSERT_EQ (m.open (name, format), Status::opened);
    EXPECT_EQ (word (m.view(), 2), (std::uint32_t) processes);
    EXPECT_EQ (word (m.view(), 4), 1u);
}

// A creator killed half-way leaves the block marked as initialising: the next opener waits
// its usual time, then replaces the block instead of refusing it until the next reboot.
TEST_F (SharedMemoryTest, CreatorKilledWhileInitialisingIsReplaced)
{
    const auto name = uniqueName ("killed");
    static const SharedMemory::Format dies { blockSize, testMagic, 3, [] (void*, std::size_t) { _exit (9); } };
    ASSERT_EQ (inChild ([&] { SharedMemory m; m.open (name, dies); return 0; }, 5000), 9);
    ASSERT_EQ (objectSize (name), (off_t) blockSize);

    SharedMemory m;
    ASSERT_EQ (m.open (name, format, 50), Status::created) << trobe::platform::toString (m.status());
    EXPECT_EQ (word (m.view(), 0), testMagic);
    EXPECT_EQ (word (m.view(), 3), seedWord);
    SharedMemory other;
    EXPECT_EQ (other.open (name, format, 50), Status::opened);
}

// Objects under the block's name that are no regular file: refused within the wait, never
// blocking the caller (a FIFO would hang an open without O_NONBLOCK), and left in place.
TEST_F (SharedMemoryTest, NonRegularObjectsAreRefusedWithoutBlocking)
{
    struct Case
    {
        const char* name;
        bool fifo; // else a directory
    };
    for (const Case c : { Case { "fifo", true }, Case { "directory", false } })
    {
        SCOPED_TRACE (c.name);
        const auto name = uniqueName (c.name);
        const auto path = "/dev/shm" + name;
        ASSERT_EQ (c.fifo ? mkfifo (path.c_str(), 0600) : mkdir (path.c_str(), 0700), 0);
        const int code = inChild (
            [&]
            {
                SharedMemory m;
                const auto s = m.open (name, format, 200);
                return (s == Status::refused || s == Status::failed) && m.view() == nullptr ? 0 : 1;
            },
            3000);
        EXPECT_EQ (code, 0) << (code < 0 ? "hung or crashed" : "used the object");
        struct stat st {};
        EXPECT_EQ (lstat (path.c_str(), &st), 0);
        EXPECT_TRUE (c.fifo ? S_ISFIFO (st.st_mode) : S_ISDIR (st.st_mode));
        if (c.fifo)
            unlink (path.c_str());
        else
            rmdir (path.c_str());
    }
}
