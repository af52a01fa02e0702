/*
 * Tracks how sibilant and how harsh a voice is and slowly adjusts two depth offsets to suit.
 * process() sums the power of four bands, and endFrame() sorts each 10 ms frame into fading
 * histograms. tick() compares their percentiles with targets once 100 audible frames have
 * gathered. prepare() must run first; it clears the measurements but leaves the offsets alone.
 */
#include "vocal/dsp/filters/band_energy.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace trobe
{
namespace
{
// Bins are 0.25 dB wide from -140 dB, so -20 dB lands in bin 480. The negated test also sends NaN
// to bin 0.
int levelBin (float db) noexcept
{
    // Bounded as a float first: an infinite or NaN level has no int.
    const auto x = (db + 140.0f) * 4.0f;
    if (!(x > 0.0f)) return 0;
    return (int)std::min (x, (float)(BandEnergy::numBins - 1));
}
} // namespace

void BandEnergy::prepare (double fs) noexcept
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    hop = std::max (1, (int)std::lround (0.01 * sampleRate));
    counter = 0;

    const double edges[4][2] = {{5000.0, 10000.0}, {300.0, 3000.0}, {2000.0, 5000.0}, {300.0, 2000.0}};
    const double qs[2] = {1.0824 / 2.0, 2.6132 / 2.0}; // 4th-order Butterworth sections
    for (int b = 0; b < 4; ++b)
    {
        // Edges stay below half the sample rate: at 16 kHz the 10 kHz edge becomes 7840 Hz.
        const double lo = std::clamp (edges[b][0], 10.0, 0.49 * sampleRate);
        const double hi = std::clamp (edges[b][1], 10.0, 0.49 * sampleRate);
        for (int s = 0; s < 2; ++s)
        {
            bands[b][s].design (BiquadType::highPass, sampleRate, lo, qs[s], 0.0);
            bands[b][2 + s].design (BiquadType::lowPass, sampleRate, hi, qs[s], 0.0);
        }
        for (auto& sec : bands[b])
            sec.reset();
        sums[b] = 0.0;
    }
    frames = 0;
    for (auto& h : histograms)
        std::fill (std::begin (h), std::end (h), 0.0f);
}

void BandEnergy::process (float x) noexcept
{
    // One NaN would otherwise stay in the recursive filters.
    if (!std::isfinite (x)) x = 0.0f;
    for (int b = 0; b < 4; ++b)
    {
        float y = x;
        for (auto& sec : bands[b])
            y = sec.process (y);
        sums[b] += (double)y * y;
    }
    if (++counter >= hop)
    {
        counter = 0;
        endFrame();
    }
}

void BandEnergy::endFrame() noexcept
{
    float level[4];
    for (int b = 0; b < 4; ++b)
    {
        level[b] = (float)(10.0 * std::log10 (sums[b] / hop + 1.0e-20));
        sums[b] = 0.0;
    }
    for (auto& band : bands) // keep denormals out of the idle filters
        for (auto& sec : band)
            if (std::abs (sec.s1) < 1.0e-25f && std::abs (sec.s2) < 1.0e-25f) sec.reset();

    const float a = level[sibilant], b = level[voiced], c = level[presence], d = level[body];
    const float v = 10.0f * std::log10 (std::pow (10.0f, a / 10.0f) + std::pow (10.0f, b / 10.0f));
    // Silent frames leave before the decay, so pauses neither fade the histograms nor count
    // towards tick().
    if (v < -100.0f) return;

    for (auto& h : histograms)
        for (auto& bin : h)
            bin *= decay;

    histograms[0][levelBin (v)] += 1.0f;
    const float p99 = percentile (0, 0.99f);
    if (v > p99 - 30.0f) // an active frame
    {
        // Frames with more sibilant than voiced power count as sibilant, those with voiced more
        // than 6 dB above as voiced; anything between is left out as unclear.
        if (b < a) histograms[1][levelBin (a)] += 1.0f;
        if (b > a + 6.0f)
        {
            histograms[2][levelBin (b)] += 1.0f;
            histograms[3][std::clamp ((int)((c - d + 70.0f) * 4.0f), 0, numBins - 1)] += 1.0f;
        }
    }
    ++frames;
}

float BandEnergy::percentile (int h, float q) const noexcept
{
    if (h < 0 || h > 3) return -1000.0f;
    const float offset = h == 3 ? 70.0f : 140.0f;
    double sum = 0.0;
    for (auto v : histograms[h])
        sum += v;
    if (sum <= 0.0) return -1000.0f;
    const double goal = q * sum;
    double running = 0.0;
    for (int i = 0; i < numBins; ++i)
    {
        running += histograms[h][i];
        // Returns the middle of the bin where the running weight reaches the goal: bin 480 gives
        // -19.875 dB. An empty histogram gives -1000.
        if (running >= goal) return (float)i * 0.25f + 0.125f - offset;
    }
    return offset - 70.0f; // 0 dB, or +70 for the difference
}

bool BandEnergy::tick (float harshDepth, float sibDepth) noexcept
{
    if (frames < 100) return false;
    frames = 0;

    auto total = [this] (int h)
    {
        double s = 0.0;
        for (auto v : histograms[h])
            s += v;
        return s;
    };
    const float d = percentile (1, 0.9f), e = percentile (2, 0.9f);
    const float f = percentile (3, 0.95f), c = percentile (3, 0.5f);
    const double s1 = total (1), s2 = total (2), s3 = total (3);

    // True means a period has ended, not that an offset moved. Without a weight of 300 voiced
    // frames, about 3 s, the offsets stay put.
    if (s2 < 300.0) return true;

    harshDepth = std::isfinite (harshDepth) ? std::clamp (harshDepth, 0.0f, 1.0f) : 0.0f;
    sibDepth = std::isfinite (sibDepth) ? std::clamp (sibDepth, 0.0f, 1.0f) : 0.0f;
    if (s3 >= 300.0)
    {
        lastHarshnessSpread = f - c;
        // Moves by 4 % of the error, so 2 dB over target adds 0.08. The limits keep the offset
        // within -0.3 to 0.1 and depth plus offset within 0 to 1: a depth of 0.95 allows at most
        // +0.05.
        harshOffset = std::clamp (harshOffset + 0.04f * (f - c - harshnessTargetDb), std::max (-0.3f, -harshDepth),
                                  std::min (0.1f, 1.0f - harshDepth));
    }
    if (s1 >= 30.0)
    {
        lastSibilanceExcess = d - e;
        sibOffset = std::clamp (sibOffset + 0.04f * (d - e - sibilanceTargetDb), std::max (-0.3f, -sibDepth),
                                std::min (0.1f, 1.0f - sibDepth));
    }
    return true;
}
} // namespace trobe
