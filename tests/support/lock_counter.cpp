#include "lock_counter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace
{
// Plain thread-locals (no constructors): the interposed calls may run on any thread, before
// static construction and during thread exit.
thread_local int countingDepth = 0;
thread_local long waitCount = 0;

inline void count() noexcept
{
    if (countingDepth > 0)
        ++waitCount;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif
#else
constexpr bool underThreadSanitizer = false;
#endif

// The C library's own definition of `name`, found once. The condition functions carry two
// versions in glibc and an unversioned lookup returns the old one, so they ask for `version`.
// Under ThreadSanitizer the next definition is its interceptor (unversioned): a versioned
// lookup would skip it, and it would report the waits it never saw as races.
template <typename Fn>
Fn real (std::atomic<Fn>& cache, const char* name, const char* version = nullptr) noexcept
{
    auto fn = cache.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        void* p = version != nullptr && ! underThreadSanitizer ? dlvsym (RTLD_NEXT, name, version) : nullptr;
        if (p == nullptr)
            p = dlsym (RTLD_NEXT, name);
        if (p == nullptr)
            std::abort(); // a lock call with nowhere to go cannot be answered
        fn = reinterpret_cast<Fn> (p);
        cache.store (fn, std::memory_order_release);
    }
    return fn;
}

using MutexFn = int (*) (pthread_mutex_t*);
using MutexTimedFn = int (*) (pthread_mutex_t*, const timespec*);
using RwFn = int (*) (pthread_rwlock_t*);
using SemFn = int (*) (sem_t*);
using SemTimedFn = int (*) (sem_t*, const timespec*);
using CondFn = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedFn = int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*);
using CondClockFn = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);

std::atomic<MutexFn> realMutexLock { nullptr };
std::atomic<MutexTimedFn> realMutexTimedLock { nullptr };
std::atomic<RwFn> realRdLock { nullptr }, realWrLock { nullptr };
std::atomic<SemFn> realSemWait { nullptr };
std::atomic<SemTimedFn> realSemTimedWait { nullptr };
std::atomic<CondFn> realCondWait { nullptr };
std::atomic<CondTimedFn> realCondTimedWait { nullptr };
std::atomic<CondClockFn> realCondClockWait { nullptr };
} // namespace

namespace trobe::test
{
LockCounter::LockCounter() noexcept : waitsAtStart (waitCount)
{
    ++countingDepth;
}

LockCounter::~LockCounter()
{
    --countingDepth;
}

long LockCounter::waits() const noexcept
{
    return waitCount - waitsAtStart;
}
} // namespace trobe::test

// Default visibility, so the program also exports them to the shared libraries it loads (the
// C++ runtime's own condition waits, a hosted plug-in).
#define TROBE_INTERPOSED extern "C" __attribute__ ((visibility ("default")))

TROBE_INTERPOSED int pthread_mutex_lock (pthread_mutex_t* m)
{
    count();
    return real (realMutexLock, "pthread_mutex_lock") (m);
}

TROBE_INTERPOSED int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
{
    count();
    return real (realMutexTimedLock, "pthread_mutex_timedlock") (m, t);
}

TROBE_INTERPOSED int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    count();
    return real (realRdLock, "pthread_rwlock_rdlock") (l);
}

TROBE_INTERPOSED int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    count();
    return real (realWrLock, "pthread_rwlock_wrlock") (l);
}

TROBE_INTERPOSED int sem_wait (sem_t* s)
{
    count();
    return real (realSemWait, "sem_wait") (s);
}

TROBE_INTERPOSED int sem_timedwait (sem_t* s, const timespec* t)
{
    count();
    return real (realSemTimedWait, "sem_timedwait") (s, t);
}

TROBE_INTERPOSED int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    count();
    return real (realCondWait, "pthread_cond_wait", "GLIBC_2.3.2") (c, m);
}

TROBE_INTERPOSED int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    count();
    return real (realCondTimedWait, "pthread_cond_timedwait", "GLIBC_2.3.2") (c, m, t);
}

TROBE_INTERPOSED int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
{
    count();
    return real (realCondClockWait, "pthread_cond_clockwait") (c, m, clock, t);
}
