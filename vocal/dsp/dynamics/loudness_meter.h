#pragma once

#include <cmath>
#include <cstdint>

namespace trobe
{
// K-weighted mean square (ITU-R BS.1770 weighting) of a stereo signal per 512-sample
// block of the host timeline. kWeightingDesign(): preparing thread. process(): audio thread.
struct LoudnessMeter
{
    static constexpr int blockLength = 512;
    static constexpr int minSamples = 257; // a block cut shorter by a jump is discarded

    // One second-order section in direct form I, double precision.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
        void clear() noexcept { x1 = x2 = y1 = y2 = 0.0; }
    };

    // position: host timeline sample of this sample. True when this sample started a
    // new block and the previous one was published.
    bool process (std::int64_t position, float left, float right) noexcept;
    // Zeros in while every filter state is zero (filtersQuiet()): the filters would give zeros,
    // so only the block count moves. Takes from `position` (moving: one step a sample; else each
    // at `position`) either the one sample that opens a block or the samples up to the next
    // block's first (all n while stopped), and returns how many, with published as process()
    // would have returned on the last (only ever on an opening sample).
    int skipZeros (std::int64_t position, bool moving, int n, bool& published) noexcept;
    bool filtersQuiet() const noexcept;
    // Drops filter states under 1e-24 on silence: their squares are under any float's reach.
    void settle() noexcept;
    // Publishes the block in progress if it had enough samples and starts `block` empty.
    bool startBlock (std::int64_t block) noexcept;

    std::int64_t lastBlockIndex = -1;
    float lastMeanSquare = 0.0f;

    Section shelfL, shelfR, highPassL, highPassR;

    double sum = 0.0;
    int count = 0;
    std::int64_t currentBlock = -1;
};

// Designs both channels' K-weighting for the rate and clears the meter.
void kWeightingDesign (LoudnessMeter& meter, double sampleRate) noexcept;

// The two K-weighting stages for a rate (Kavro Key uses the same weighting).
LoudnessMeter::Section kWeightingShelf (double sampleRate) noexcept;
LoudnessMeter::Section kWeightingHighPass (double sampleRate) noexcept;

// Loudness in LUFS of a K-weighted mean square summed over channels.
inline double meanSquareToLufs (double ms) noexcept
{
    return -0.691 + 10.0 * std::log10 (ms + 1.0e-20);
}
} // namespace trobe
