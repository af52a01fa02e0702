/*
 * Measures K-weighted loudness power over fixed blocks of the position line. Each channel runs
 * through a shelf and then a high-pass, and the squares of both add up until the position enters
 * another block, when startBlock() publishes the mean and begins afresh. kWeightingDesign() has to
 * run before the first sample. For silent input, settle() and filtersQuiet() tell a caller when
 * the filters are at rest, and skipZeros() can then advance the count without running them.
 */
#include "vocal/dsp/dynamics/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace trobe
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The weighting's two stages from their analogue prototypes, bilinear-transformed for
// the rate; at 48 kHz they give the coefficients tabulated in BS.1770.
LoudnessMeter::Section normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // Dividing by a0 makes the leading feedback coefficient 1, so it need not be stored.
    LoudnessMeter::Section sec;
    sec.b0 = b0 / a0;
    sec.b1 = b1 / a0;
    sec.b2 = b2 / a0;
    sec.a1 = a1 / a0;
    sec.a2 = a2 / a0;
    return sec;
}

double prewarp (double f, double fs) noexcept
{
    fs = fs > 0.0 ? fs : 48000.0;
    // The tangent offsets the frequency warping of the bilinear transform, and the clamp holds the
    // angle below a quarter turn, where the tangent would blow up.
    return std::tan (pi * std::clamp (f, 1.0, 0.49 * fs) / fs);
}
} // namespace

LoudnessMeter::Section kWeightingShelf (double fs) noexcept
{
    constexpr double f0 = 1681.974450955533, q = 0.7071752369554196, gainDb = 3.999843853973347;
    const double K = prewarp (f0, fs);
    // The shelf's gain is 1 at DC and vh, about 1.585, at half the sample rate.
    const double vh = std::pow (10.0, gainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    return normalised (vh + vb * K / q + K * K, 2.0 * (K * K - vh), vh - vb * K / q + K * K, //
                       1.0 + K / q + K * K, 2.0 * (K * K - 1.0), 1.0 - K / q + K * K);
}

LoudnessMeter::Section kWeightingHighPass (double fs) noexcept
{
    constexpr double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double K = prewarp (f0, fs);
    const double a0 = 1.0 + K / q + K * K;
    auto sec = normalised (1.0, -2.0, 1.0, a0, 2.0 * (K * K - 1.0), 1.0 - K / q + K * K);
    sec.b0 = 1.0; // numerator stays 1, -2, 1 as in the standard
    sec.b1 = -2.0;
    sec.b2 = 1.0;
    return sec;
}

void kWeightingDesign (LoudnessMeter& m, double sampleRate) noexcept
{
    m.shelfL = m.shelfR = kWeightingShelf (sampleRate);
    m.highPassL = m.highPassR = kWeightingHighPass (sampleRate);
    m.shelfL.clear();
    m.shelfR.clear();
    m.highPassL.clear();
    m.highPassR.clear();
    m.sum = 0.0;
    m.count = 0;
    // No block is open after this, so the first sample at a position of zero or more starts one
    // without publishing.
    m.currentBlock = -1;
}

bool LoudnessMeter::process (std::int64_t position, float left, float right) noexcept
{
    // A non-finite sample would poison the recursive filters for good: count it as 0.
    const double l = highPassL.process (shelfL.process (std::isfinite (left) ? left : 0.0f));
    const double r = highPassR.process (shelfR.process (std::isfinite (right) ? right : 0.0f));

    // Negative positions share block -1, whose sum startBlock() discards. They get their own case
    // because integer division would round those just below zero into block 0.
    const std::int64_t block = position >= 0 ? position / blockLength : -1;
    // The finished block is published before this sample is added, so the sample counts toward the
    // new one.
    const bool published = block != currentBlock && startBlock (block);
    ++count;
    sum += l * l + r * r;
    return published;
}

bool LoudnessMeter::startBlock (std::int64_t block) noexcept
{
    bool published = false;
    // A block with too few samples, as after a jump in position, is dropped and the previous
    // result stays. The mean divides by the samples really counted, not by the nominal length.
    if (currentBlock >= 0 && count >= minSamples)
    {
        lastBlockIndex = currentBlock;
        lastMeanSquare = (float)(sum / count);
        published = true;
    }
    currentBlock = block;
    sum = 0.0;
    count = 0;
    return published;
}

int LoudnessMeter::skipZeros (std::int64_t position, bool moving, int n, bool& published) noexcept
{
    published = false;
    // The return value is how many zero samples were consumed, so a caller with more left has to
    // call again from the advanced position.
    if (n <= 0)
        return 0;
    const std::int64_t block = position >= 0 ? position / blockLength : -1;
    if (block != currentBlock)
    {
        // The first sample opens a block: process()'s step on it, with a square of zero.
        published = startBlock (block);
        count = 1;
        return 1;
    }
    int same = n;
    // Stops at the block's end: if blockLength were 1000, position 990 with n = 64 would consume
    // 10, and the next call would open the new block with one sample. A position that is not
    // moving stays in its block and takes all n.
    if (moving)
        same = (int) std::min<std::int64_t> (n, position >= 0 ? blockLength - position % blockLength : -position);
    count += same;
    return same;
}

bool LoudnessMeter::filtersQuiet() const noexcept
{
    // The test is for exact zeros, because only then does zero input give exactly zero output and
    // make skipping equal to process().
    for (const auto* f : { &shelfL, &shelfR, &highPassL, &highPassR })
        if (f->x1 != 0.0 || f->x2 != 0.0 || f->y1 != 0.0 || f->y2 != 0.0)
            return false;
    return true;
}

void LoudnessMeter::settle() noexcept
{
    constexpr double floor = 1.0e-24;
    // A decaying tail can take very long to reach exact zero, so it is cut once every state is
    // under the floor. If any state is larger or NaN, no filter is cleared.
    for (const auto* f : { &shelfL, &shelfR, &highPassL, &highPassR })
        if (! (std::abs (f->x1) < floor && std::abs (f->x2) < floor && std::abs (f->y1) < floor && std::abs (f->y2) < floor))
            return;
    for (auto* f : { &shelfL, &shelfR, &highPassL, &highPassR })
        f->clear();
}
} // namespace trobe
