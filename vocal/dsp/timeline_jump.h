#pragma once

#include <cmath>
#include <cstdint>

namespace trobe
{
// Tells, once per block, where the host's play position jumps (a play starts, a loop comes round,
// the user locates): the block does not start where the last one ended. Stopped blocks follow
// nothing. Audio thread.
struct TimelineJump
{
    // True where the block at `position` starts a new run of play.
    bool jumped (std::int64_t position, int blockSize, bool playing) noexcept
    {
        const bool jump = playing && (!running || position != expected);
        running = playing;
        expected = position + blockSize;
        return jump;
    }
    bool following() const noexcept { return running; } // the last block played
    std::int64_t nextPosition() const noexcept { return expected; } // where the last block ended
    void reset() noexcept { running = false; }

private:
    std::int64_t expected = 0; // where the next block starts if the host plays on
    bool running = false;
};

// The phase (turns, 0..1) an oscillator of `hz` has `position` samples into the timeline, from
// `start` turns at its zero.
inline double turnsAt (double hz, std::int64_t position, double sampleRate, double start = 0.0) noexcept
{
    const double turns = (double)position * hz / sampleRate + start;
    return turns - std::floor (turns);
}
} // namespace trobe
