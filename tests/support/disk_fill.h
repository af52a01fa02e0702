#pragma once

#include <csignal>
#include <cstdint>

#include <sys/resource.h>

#include "platform/write_refusal.h"

namespace trobe::test
{
// A disk that fills, as this process sees it: the process's file size limit stands in for the room
// left (a write past it fails, the signal that would end the test is ignored), and the free room our
// code asks about reads as told. Limit, room and signal come back as they were when it goes.
class DiskFill
{
public:
    DiskFill() : wasSignal (std::signal (SIGXFSZ, SIG_IGN)) { saved = ::getrlimit (RLIMIT_FSIZE, &before) == 0; }
    ~DiskFill()
    {
        restore();
        std::signal (SIGXFSZ, wasSignal);
    }
    DiskFill (const DiskFill&) = delete;
    DiskFill& operator= (const DiskFill&) = delete;

    // From now on writes stop at `bytes` and the room reads `room` (-1: the real one). Any
    // thread: a watcher fills the disk while our code works. False when the limit was refused.
    static bool fillAt (std::uint64_t bytes, std::int64_t room = -1)
    {
        rlimit limit{};
        if (::getrlimit (RLIMIT_FSIZE, &limit) != 0) return false;
        limit.rlim_cur = (rlim_t) bytes;
        platform::fakeFreeRoom (room);
        return ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    // The disk as it was, the signal still ignored.
    void restore()
    {
        if (saved) ::setrlimit (RLIMIT_FSIZE, &before);
        platform::fakeFreeRoom (-1);
    }

private:
    rlimit before{};
    bool saved = false;
    void (*wasSignal) (int);
};
} // namespace trobe::test
