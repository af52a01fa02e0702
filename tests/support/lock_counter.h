#pragma once

namespace trobe::test
{
// Counts blocking lock calls made on the calling thread while a LockCounter lives: mutex locks,
// read and write locks, semaphore waits and condition waits (every call counts, whether or not
// it had to wait: the audio thread may not take any of them). Try-locks are not counted.
//
// This unit defines pthread_mutex_lock, pthread_rwlock_rdlock, pthread_rwlock_wrlock, sem_wait,
// sem_timedwait, pthread_cond_wait and pthread_cond_timedwait in every test program that uses a
// LockCounter; each forwards to the C library's own (dlsym with RTLD_NEXT) and counts only on a
// thread that holds a counter. JUCE and our libraries are linked statically into the test
// programs, so their calls reach these definitions.
//     LockCounter locks;
//     runAudioBlocks();
//     EXPECT_EQ (locks.waits(), 0);
class LockCounter
{
public:
    LockCounter() noexcept;
    ~LockCounter();
    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

    long waits() const noexcept;

private:
    long waitsAtStart;
};
} // namespace trobe::test
