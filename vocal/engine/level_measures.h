#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Level measures over 50-ms blocks of a signal. Plain functions for the take worker and the
// message thread.
namespace trobe::clean
{
// Level of the sung parts: the mean of the block mean squares within 25 dB of their 95th
// percentile, in dB. -100 with three whole blocks or fewer.
float activeLevelDb (const std::vector<float>& samples, double sampleRate);

// Level of the quiet parts: the 15th percentile of the block mean squares above digital silence
// (1e-13), in dB.
// -100 with fewer than 20 such blocks.
float floorLevelDb (const std::vector<float>& samples, double sampleRate);

// The same from the mean squares of the signal's whole 50-ms blocks. `background`: the mean
// square of a steady background under the whole signal (a take's hiss), taken out of every block
// first, so the level is that of what sings over it however little it sings; 0 when unknown.
float activeLevelDb (std::vector<double> blockSquares, double background = 0.0);
float floorLevelDb (const std::vector<double>& blockSquares);

// Mean square of each whole 50-ms block; again only over the blocks that `changed` (sample
// ranges [first, end)) reaches when `blocks` holds those of a signal of the same length.
std::vector<double> blockMeanSquares (const std::vector<float>& samples, double sampleRate);
void blockMeanSquaresAgain (std::vector<double>& blocks, const std::vector<float>& samples, double sampleRate,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& changed);

// RMS per 10-ms frame of the take's frame clock: frame k covers samples
// [trunc (k x 0.01 x rate), trunc ((k + 1) x 0.01 x rate)), so frames stay on the pitch curve's
// frames at rates where 10 ms is not a whole number of samples.
std::vector<float> frameRms (const std::vector<float>& samples, double sampleRate);
} // namespace trobe::clean
