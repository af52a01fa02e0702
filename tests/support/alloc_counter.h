#pragma once

namespace trobe::test
{
// Counts heap allocations and frees made on the calling thread while an AllocCounter lives.
// This unit replaces the global operator new and delete of every test program that links the
// support library: they count only on a thread that holds a counter, then use malloc and free.
//     AllocCounter counter;
//     runAudioBlocks();
//     EXPECT_EQ (counter.allocations(), 0);
class AllocCounter
{
public:
    AllocCounter() noexcept;
    ~AllocCounter();
    AllocCounter (const AllocCounter&) = delete;
    AllocCounter& operator= (const AllocCounter&) = delete;

    long allocations() const noexcept;
    long frees() const noexcept;

private:
    long allocationsAtStart, freesAtStart;
};
} // namespace trobe::test
