#pragma once

namespace trobe::test
{
// Counts, on the calling thread while a SyscallCounter lives, the C library calls that enter
// the kernel or touch the file system: opening files and named shared memory, mapping and
// unmapping, reads and writes, sleeps and yields, file status. Clock reads are counted apart
// (a clock_gettime through the vDSO does not enter the kernel, but a per-sample one costs), and so
// are the maths library's transcendental functions (sin, cos, tanh, pow, exp, log and their
// float forms), which a per-sample loop should leave to the project's fast forms.
//
// This unit defines those functions in every test program that uses a SyscallCounter; each
// forwards to the C library's own (dlsym with RTLD_NEXT) and counts only on a thread that holds
// a counter. Our libraries and JUCE are linked statically and reach these definitions, and so do
// the C++ runtime and a hosted plug-in, which see the program's exported definitions first.
// Under AddressSanitizer or ThreadSanitizer nothing is interposed and every count stays 0.
//     SyscallCounter calls;
//     runAudioBlocks();
//     EXPECT_EQ (calls.systemCalls(), 0);
//     EXPECT_LE (calls.clockReads(), blocks);
class SyscallCounter
{
public:
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    static constexpr bool counts = false;
#else
    static constexpr bool counts = true;
#endif
    SyscallCounter() noexcept;
    ~SyscallCounter();
    SyscallCounter (const SyscallCounter&) = delete;
    SyscallCounter& operator= (const SyscallCounter&) = delete;

    long systemCalls() const noexcept;
    long clockReads() const noexcept;        // every clock: clock_gettime, gettimeofday, time
    long wallClockReads() const noexcept;    // CLOCK_REALTIME, gettimeofday, time
    long mathCalls() const noexcept;
    const char* lastCall() const noexcept;   // name of the last counted system call, or ""

private:
    long callsAtStart, clocksAtStart, wallAtStart, mathAtStart;
};
} // namespace trobe::test
