#pragma once

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include "scoped_env.h"

namespace trobe::test
{
// A drive that stalls, as a frozen file system or a dead network drive does: a pipe filled to the
// brim whose write end KAVRO_WRITE_STALL_FD names, so that our writers block inside write(2) just
// before they write (platform/write_stall.h) until release() reads the pipe.
class StalledDrive
{
public:
    StalledDrive()
    {
        if (::pipe2 (fd, O_CLOEXEC) != 0) return;
        ::fcntl (fd[1], F_SETFL, O_NONBLOCK);
        const char block[4096]{};
        while (::write (fd[1], block, sizeof (block)) > 0)
        {
        }
        while (::write (fd[1], block, 1) > 0)
        {
        }
        ::fcntl (fd[1], F_SETFL, 0); // the next byte waits for a reader
        stall = std::make_unique<ScopedEnv> ("KAVRO_WRITE_STALL_FD", std::to_string (fd[1]));
    }

    ~StalledDrive()
    {
        release();
        for (int f : fd)
            if (f >= 0) ::close (f);
    }

    bool ok() const { return stall != nullptr; }

    // Whether a thread of this process sits inside write(2) on the stalled pipe now.
    bool holdsAWriter() const
    {
        for (const auto& task :
             juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        {
            std::ifstream in (task.getFile().getChildFile ("syscall").getFullPathName().toStdString());
            std::string number, first;
            if (in >> number >> first && number == "1" && std::stol (first, nullptr, 16) == fd[1]) return true;
        }
        return false;
    }

    // Waits up to `ms` for a writer to block; true when one did.
    bool waitForAWriter (int ms) const
    {
        for (int i = 0; i < ms; ++i)
        {
            if (holdsAWriter()) return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return holdsAWriter();
    }

    // The drive answers again: no writer stalls any more and those blocked return.
    void release()
    {
        stall.reset();
        if (fd[0] < 0) return;
        ::fcntl (fd[0], F_SETFL, O_NONBLOCK);
        char block[4096];
        while (::read (fd[0], block, sizeof (block)) > 0)
        {
        }
    }

private:
    int fd[2]{-1, -1};
    std::unique_ptr<ScopedEnv> stall;
};
// What a close did while one of our writers sat in the stalled drive's write.
struct StalledClose
{
    bool writerStillBlocked = false; // the close returned while the write still blocked
    double ms = 0.0;
};

// Runs `close` while a writer blocks on `drive`. A close that waits for the write would wait for
// good, so the drive answers after 10 s; the writer is then no longer blocked when it returns.
template <typename Close>
StalledClose closeWhileStalled (StalledDrive& drive, Close&& close)
{
    std::atomic<bool> closed{false};
    std::thread watchdog (
        [&]
        {
            for (int i = 0; i < 10000 && !closed.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (!closed.load()) drive.release();
        });
    const auto t0 = std::chrono::steady_clock::now();
    close();
    StalledClose r;
    r.ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
    r.writerStillBlocked = drive.holdsAWriter();
    closed = true;
    watchdog.join();
    return r;
}
} // namespace trobe::test
