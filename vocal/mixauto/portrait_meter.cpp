#include "vocal/mixauto/portrait_meter.h"

#include <algorithm>
#include <cmath>

namespace trobe::mixmap
{
namespace
{
constexpr double kBandHz[numBands] = { 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000 };
constexpr double kButterQ[2] = { 0.5412, 1.3066 };

void butter4 (std::array<Biquad, 2>& f, int type, double rate, double hz)
{
    for (int k = 0; k < 2; ++k)
        f[(size_t) k].design (type, rate, hz, kButterQ[k], 0.0);
}

float run2 (std::array<Biquad, 2>& f, float x) noexcept { return f[1].process (f[0].process (x)); }

double db (double x, double floor) { return 10.0 * std::log10 (x + floor); }
} // namespace

void PortraitMeter::prepare (double sampleRate, double floor)
{
    rate = sampleRate;
    gate.floor = floor;
    blockLength = std::max (1, (int) (0.01 * sampleRate));
    for (int b = 0; b < numBands; ++b)
        bands[(size_t) b].design (BiquadType::bandPass, rate, kBandHz[b], bandQ, 0.0);
    for (auto& p : paths)
    {
        butter4 (p.sibHigh, BiquadType::highPass, rate, 4000.0);
        butter4 (p.sibLow, BiquadType::lowPass, rate, 14000.0);
        p.bodyHigh.design (BiquadType::highPass, rate, 300.0, 0.707, 0.0);
        p.bodyLow.design (BiquadType::lowPass, rate, 1000.0, 0.707, 0.0);
        butter4 (p.envelope, BiquadType::lowPass, rate, 300.0);
        butter4 (p.flucHigh, BiquadType::highPass, rate / 10.0, 20.0);
        butter4 (p.flucLow, BiquadType::lowPass, rate / 10.0, 150.0);
    }
}

void PortraitMeter::runPath (Path& p, float x, bool decimate) noexcept
{
    const float s = run2 (p.sibLow, run2 (p.sibHigh, x));
    p.sib += (double) s * s;
    const float b = p.bodyLow.process (p.bodyHigh.process (x));
    p.body += (double) b * b;
    p.lastEnv = run2 (p.envelope, s * s);
    if (decimate)
    {
        const float a = std::sqrt (std::max (p.lastEnv, 0.0f));
        p.env += (double) a * a;
        const float f = run2 (p.flucLow, run2 (p.flucHigh, a));
        p.fluc += (double) f * f;
    }
}

void PortraitMeter::process (const float* left, const float* right, const float* dry, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float mid = (left[i] + right[i]) * 0.5f, side = (left[i] - right[i]) * 0.5f;
        midBlock += (double) mid * mid;
        sideBlock += (double) side * side;
        dryBlock += (double) dry[i] * dry[i];
        if (++decimation >= 10)
            decimation = 0;
        const bool decimate = decimation == 0;
        runPath (paths[0], mid, decimate);
        runPath (paths[1], side, decimate);
        for (int b = 0; b < numBands; ++b)
        {
            const float y = bands[(size_t) b].process (mid);
            bandBlock[(size_t) b] += (double) y * y;
        }
        if (++counter >= blockLength)
            closeBlock();
    }
}

void PortraitMeter::closeBlock() noexcept
{
    const double inv = 1.0 / counter;
    if (gate.sung (dryBlock * inv))
    {
        for (int b = 0; b < numBands; ++b)
            bandTotal[(size_t) b] += bandBlock[(size_t) b] * inv;
        midTotal += midBlock * inv;
        sideTotal += sideBlock * inv;
        const double level = (midBlock + sideBlock) * inv;
        levelSum += level;
        phraseSum += level;
        activeBlocks += 1.0;
        ++phraseBlocks;
        for (auto& p : paths)
        {
            p.sibT += p.sib;
            p.bodyT += p.body;
            p.envT += p.env;
            p.flucT += p.fluc;
        }
        if (phraseBlocks >= 100)
        {
            phraseLevels.push_back ((float) db (phraseSum / 100.0, 1e-12));
            phraseSum = 0.0;
            phraseBlocks = 0;
        }
    }
    bandBlock.fill (0.0);
    midBlock = sideBlock = dryBlock = 0.0;
    for (auto& p : paths)
        p.sib = p.body = p.env = p.fluc = 0.0;
    counter = 0;
}

float PortraitMeter::phraseSpread (std::vector<float> levels)
{
    if (levels.size() < 6)
        return -1.0f;
    std::sort (levels.begin(), levels.end());
    const float median = levels[levels.size() / 2];
    levels.erase (std::remove_if (levels.begin(), levels.end(), [median] (float v) { return v < median - 20.0f; }),
                  levels.end());
    if (levels.size() < 6)
        return -1.0f;
    const auto m = (double) (levels.size() - 1);
    return levels[(size_t) (0.9 * m)] - levels[(size_t) (0.1 * m)];
}

Portrait PortraitMeter::portrait (float voicePitch) const
{
    Portrait p;
    if (activeBlocks < 150.0)
        return p;
    p.valid = true;
    for (int b = 0; b < numBands; ++b)
        p.values[(size_t) b] = (float) db (bandTotal[(size_t) b] / activeBlocks, 1e-14);
    p.values[Portrait::sideShareAt] = (float) (sideTotal / (sideTotal + midTotal + 1e-14));
    p.values[Portrait::spreadAt] = phraseSpread (phraseLevels);
    p.values[Portrait::pitchAt] = voicePitch;
    p.values[Portrait::meanLevelAt] = (float) db (levelSum / activeBlocks, 1e-14);
    p.values[Portrait::phraseCountAt] = (float) phraseLevels.size();
    for (int k = 0; k < 2; ++k)
    {
        const auto& path = paths[(size_t) k];
        if (path.bodyT > 0.0 && path.envT > 0.0)
        {
            p.values[(size_t) (Portrait::sibilanceAt + k)] = (float) db (path.sibT / path.bodyT, 1e-20);
            p.values[(size_t) (Portrait::sibilanceAt + 2 + k)] = (float) db (path.flucT / path.envT, 1e-12);
        }
    }
    return p;
}

float passagesAmount (int role, float spread) noexcept
{
    static constexpr float defaults[5] = { 0.5f, 0.5f, 0.3f, 0.6f, 0.5f };
    static constexpr float k[5] = { 3.0f, 3.0f, 5.0f, 2.0f, 2.5f };
    role = std::clamp (role, 0, 4);
    if (spread < 0.0f || ! std::isfinite (spread))
        return defaults[role];
    const float x = 1.0f - k[role] / std::max (spread, 0.1f);
    if (x < 0.1f)
        return 0.0f;
    return roundTo (std::min (x, 0.85f), 0.05f);
}
} // namespace trobe::mixmap
