/*
 * Stands in for a set of C library functions across the whole program: a call is noted, then
 * handed to the next definition of the same name. The notes go into per-thread totals, which
 * change only while that thread's counting depth is above zero. A SyscallCounter raises the depth
 * for its lifetime and remembers the totals it started from, so a reading is a difference and
 * counters can nest. The forwarders run on every thread whether or not a counter exists, so they
 * must stay transparent: arguments and results pass through unchanged.
 */
#include "syscall_counter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
// Plain thread-locals (no constructors): the interposed calls run on any thread, at any time.
thread_local int countingDepth = 0;
// Running totals of the thread. They are never reset, because a living counter subtracts the
// values it saw at its start. wallCount is a part of clockCount: one call of time() raises both by
// one.
thread_local long callCount = 0, clockCount = 0, wallCount = 0, mathCount = 0;
// Points at a string literal made by the forwarding macros, so nothing is copied or owned and the
// pointer stays valid after the call.
thread_local const char* lastName = "";

// Runs before the real call, so a call that then fails is counted as well.
inline void countCall (const char* name) noexcept
{
    if (countingDepth > 0)
    {
        ++callCount;
        lastName = name;
    }
}

inline void countClock (bool wall) noexcept
{
    if (countingDepth > 0)
    {
        ++clockCount;
        if (wall)
            ++wallCount;
    }
}

// Leaves lastName alone: after a sin(), lastCall() still names the last system call.
inline void countMath() noexcept
{
    if (countingDepth > 0)
        ++mathCount;
}

// Looks up the C library's own `name` once and keeps it in `cache`. Two threads may both find the
// cache empty; both then look up and store the same address, so no lock is needed. The cast is
// unchecked: Fn has to match the real function's signature.
template <typename Fn>
Fn real (std::atomic<Fn>& cache, const char* name) noexcept
{
    auto fn = cache.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        // RTLD_NEXT searches only after the object this code is in. A default lookup could find
        // the forwarder itself, which would then call itself without end.
        void* p = dlsym (RTLD_NEXT, name);
        if (p == nullptr)
            std::abort(); // a call with nowhere to go cannot be answered
        fn = reinterpret_cast<Fn> (p);
        cache.store (fn, std::memory_order_release);
    }
    return fn;
}

// open and openat take their mode only with O_CREAT or O_TMPFILE.
inline bool wantsMode (int flags) noexcept { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }
} // namespace

namespace trobe::test
{
// The totals are copied before the depth goes up. Nested example: the outer counter starts at 0
// and sees three calls, the inner one starts at 3, two more calls follow; the inner reports 2 and
// the outer 5.
SyscallCounter::SyscallCounter() noexcept
    : callsAtStart (callCount), clocksAtStart (clockCount), wallAtStart (wallCount), mathAtStart (mathCount)
{
    ++countingDepth;
}

// Has to run on the thread that built the counter, since the depth is per thread. Destroyed
// elsewhere, it would leave the first thread counting and take the other to -1, where a new
// counter only reaches 0 and counts nothing.
SyscallCounter::~SyscallCounter() { --countingDepth; }

// The readings subtract from the calling thread's totals, so they too belong on the thread that
// built the counter. They can be taken repeatedly while counting goes on.
long SyscallCounter::systemCalls() const noexcept { return callCount - callsAtStart; }
long SyscallCounter::clockReads() const noexcept { return clockCount - clocksAtStart; }
long SyscallCounter::wallClockReads() const noexcept { return wallCount - wallAtStart; }
long SyscallCounter::mathCalls() const noexcept { return mathCount - mathAtStart; }
// The name is not cleared when a counter starts, so it belongs to this counter only when
// systemCalls() is above 0.
const char* SyscallCounter::lastCall() const noexcept { return lastName; }
} // namespace trobe::test

// The sanitizers intercept these calls themselves and need them before any thread-local of ours
// exists: under them nothing is interposed and the counts stay 0 (the plain build checks them).
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)

#define TROBE_INTERPOSED extern "C" __attribute__ ((visibility ("default")))

// A plain forwarder: counts, then calls the C library's definition of the same name.
#define TROBE_FORWARD(ret, name, params, args)                                                                        \
    TROBE_INTERPOSED ret name params                                                                                   \
    {                                                                                                                  \
        using Fn = ret (*) params;                                                                                     \
        static std::atomic<Fn> cache { nullptr };                                                                      \
        countCall (#name);                                                                                             \
        return real (cache, #name) args;                                                                               \
    }

// The mode is an optional argument, and reading one the caller did not pass is undefined, so
// wantsMode decides both whether it is read and whether it is forwarded: O_RDONLY passes on no
// mode, O_CREAT | O_WRONLY passes the caller's. The body uses `flags` by name, and va_start needs
// it to be the last named parameter.
#define TROBE_FORWARD_OPEN(name, params, args, argsWithMode)                                                          \
    TROBE_INTERPOSED int name params                                                                                   \
    {                                                                                                                  \
        using Fn = int (*) (...);                                                                                      \
        static std::atomic<Fn> cache { nullptr };                                                                      \
        countCall (#name);                                                                                             \
        mode_t mode = 0;                                                                                               \
        if (wantsMode (flags))                                                                                         \
        {                                                                                                              \
            va_list ap;                                                                                                \
            va_start (ap, flags);                                                                                      \
            mode = (mode_t) va_arg (ap, int);                                                                          \
            va_end (ap);                                                                                               \
        }                                                                                                              \
        return wantsMode (flags) ? real (cache, #name) argsWithMode : real (cache, #name) args;                        \
    }

// The names ending in 64 are symbols of their own: a caller bound to open64 does not pass through
// open, so each needs its forwarder.
TROBE_FORWARD_OPEN (open, (const char* path, int flags, ...), (path, flags), (path, flags, mode))
TROBE_FORWARD_OPEN (open64, (const char* path, int flags, ...), (path, flags), (path, flags, mode))
TROBE_FORWARD_OPEN (openat, (int dir, const char* path, int flags, ...), (dir, path, flags), (dir, path, flags, mode))
TROBE_FORWARD_OPEN (openat64, (int dir, const char* path, int flags, ...), (dir, path, flags), (dir, path, flags, mode))
TROBE_FORWARD (FILE*, fopen, (const char* path, const char* mode), (path, mode))
TROBE_FORWARD (FILE*, fopen64, (const char* path, const char* mode), (path, mode))
TROBE_FORWARD (int, shm_open, (const char* name, int flags, mode_t mode), (name, flags, mode))
TROBE_FORWARD (int, shm_unlink, (const char* name), (name))
TROBE_FORWARD (void*, mmap, (void* a, size_t n, int prot, int flags, int fd, off_t off), (a, n, prot, flags, fd, off))
TROBE_FORWARD (void*, mmap64, (void* a, size_t n, int prot, int flags, int fd, off64_t off), (a, n, prot, flags, fd, off))
TROBE_FORWARD (int, munmap, (void* a, size_t n), (a, n))
TROBE_FORWARD (int, mprotect, (void* a, size_t n, int prot), (a, n, prot))
TROBE_FORWARD (int, ftruncate, (int fd, off_t n), (fd, n))
TROBE_FORWARD (int, close, (int fd), (fd))
TROBE_FORWARD (ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
TROBE_FORWARD (ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
TROBE_FORWARD (ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
TROBE_FORWARD (ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
TROBE_FORWARD (int, fsync, (int fd), (fd))
TROBE_FORWARD (int, stat, (const char* path, struct stat* st), (path, st))
TROBE_FORWARD (int, lstat, (const char* path, struct stat* st), (path, st))
TROBE_FORWARD (int, fstat, (int fd, struct stat* st), (fd, st))
TROBE_FORWARD (int, access, (const char* path, int mode), (path, mode))
TROBE_FORWARD (int, nanosleep, (const timespec* t, timespec* rest), (t, rest))
TROBE_FORWARD (int, clock_nanosleep, (clockid_t c, int flags, const timespec* t, timespec* rest), (c, flags, t, rest))
TROBE_FORWARD (int, usleep, (useconds_t us), (us))
TROBE_FORWARD (unsigned, sleep, (unsigned s), (s))
TROBE_FORWARD (int, sched_yield, (), ())

TROBE_INTERPOSED int clock_gettime (clockid_t clock, timespec* t)
{
    using Fn = int (*) (clockid_t, timespec*);
    static std::atomic<Fn> cache { nullptr };
    // A CLOCK_MONOTONIC read raises only the clock total; the two CLOCK_REALTIME ids raise the
    // wall total too.
    countClock (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE);
    return real (cache, "clock_gettime") (clock, t);
}

// Written out instead of using TROBE_FORWARD, which would add the read to the system calls. There
// is no clock id to test, so it counts as wall time every time.
TROBE_INTERPOSED int gettimeofday (timeval* tv, void* tz)
{
    using Fn = int (*) (timeval*, void*);
    static std::atomic<Fn> cache { nullptr };
    countClock (true);
    return real (cache, "gettimeofday") (tv, tz);
}

// `t` may be null, as the C library allows; it is passed on untouched.
TROBE_INTERPOSED time_t time (time_t* t)
{
    using Fn = time_t (*) (time_t*);
    static std::atomic<Fn> cache { nullptr };
    countClock (true);
    return real (cache, "time") (t);
}

// The maths library's transcendental functions, counted apart from the system calls.
#define TROBE_FORWARD_MATH(ret, name, params, args)                                                                   \
    TROBE_INTERPOSED ret name params                                                                                   \
    {                                                                                                                  \
        using Fn = ret (*) params;                                                                                     \
        static std::atomic<Fn> cache { nullptr };                                                                      \
        countMath();                                                                                                   \
        return real (cache, #name) args;                                                                               \
    }

// The double and float forms are separate symbols, so both are listed. One sincos counts as one
// call although it gives two values. Functions outside this list, such as log2 or tan, are not
// counted.
TROBE_FORWARD_MATH (double, sin, (double x), (x))
TROBE_FORWARD_MATH (float, sinf, (float x), (x))
TROBE_FORWARD_MATH (double, cos, (double x), (x))
TROBE_FORWARD_MATH (float, cosf, (float x), (x))
TROBE_FORWARD_MATH (void, sincos, (double x, double* s, double* c), (x, s, c))
TROBE_FORWARD_MATH (void, sincosf, (float x, float* s, float* c), (x, s, c))
TROBE_FORWARD_MATH (double, tanh, (double x), (x))
TROBE_FORWARD_MATH (float, tanhf, (float x), (x))
TROBE_FORWARD_MATH (double, pow, (double x, double y), (x, y))
TROBE_FORWARD_MATH (float, powf, (float x, float y), (x, y))
TROBE_FORWARD_MATH (double, exp, (double x), (x))
TROBE_FORWARD_MATH (float, expf, (float x), (x))
TROBE_FORWARD_MATH (double, log, (double x), (x))
TROBE_FORWARD_MATH (float, logf, (float x), (x))
TROBE_FORWARD_MATH (double, log10, (double x), (x))
TROBE_FORWARD_MATH (float, log10f, (float x), (x))

#endif
