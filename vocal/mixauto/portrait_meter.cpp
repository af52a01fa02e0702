/*
 * Measures a rendered voice in 10 ms blocks and separately estimates the pitch of a take and a
 * passages amount. prepare sets the filters, process feeds them sample by sample, and closeBlock
 * moves a block's sums into the long-term totals only when the dry signal counts as sung. portrait
 * then turns the totals into levels and ratios without changing them. sungPitch works on a whole
 * take through its spectrum and shares no state with the meter; passagesAmount maps a phrase
 * spread to a setting.
 */
#include "vocal/mixauto/portrait_meter.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace trobe::mixmap
{
namespace
{
constexpr double kBandHz[numBands] = { 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000 };
// Q values of the two second-order sections that make a fourth-order Butterworth filter when run
// in series.
constexpr double kButterQ[2] = { 0.5412, 1.3066 };

void butter4 (std::array<Biquad, 2>& f, int type, double rate, double hz)
{
    for (int k = 0; k < 2; ++k)
        f[(size_t) k].design (type, rate, hz, kButterQ[k], 0.0);
}

float run2 (std::array<Biquad, 2>& f, float x) noexcept { return f[1].process (f[0].process (x)); }

// For powers, not amplitudes. The floor is added before the logarithm, so silence with 1e-14 gives
// -140 dB instead of minus infinity.
double db (double x, double floor) { return 10.0 * std::log10 (x + floor); }
} // namespace

// Designs filters and sets the block length but leaves the running totals alone, so a second pass
// needs a new meter. Call it before process.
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
        // These two are designed for a tenth of the rate because runPath feeds them on every tenth
        // sample only; changing the decimation means changing both places.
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
    // The envelope filter runs on every sample, even those not kept: it smooths the squared signal
    // before the tenth-rate sampling, which would otherwise fold fast ripple into the 20..150 Hz
    // band.
    p.lastEnv = run2 (p.envelope, s * s);
    if (decimate)
    {
        // A fourth-order low-pass can swing slightly below zero, and the square root of a negative
        // value would put NaN in the sums for good.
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
        // Equal left and right give all mid and no side; opposite signs give all side.
        const float mid = (left[i] + right[i]) * 0.5f, side = (left[i] - right[i]) * 0.5f;
        midBlock += (double) mid * mid;
        sideBlock += (double) side * side;
        dryBlock += (double) dry[i] * dry[i];
        // The count lives in the meter, so the one-in-ten rhythm does not depend on how the audio
        // is cut into calls.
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
        // A block may span several calls. Samples after the last full block never reach the
        // totals.
        if (++counter >= blockLength)
            closeBlock();
    }
}

void PortraitMeter::closeBlock() noexcept
{
    const double inv = 1.0 / counter;
    // The gate judges the dry take, so effects ringing on after the voice do not count as singing.
    // The filters have run through the silence anyway, which keeps their state continuous.
    if (gate.sung (dryBlock * inv))
    {
        for (int b = 0; b < numBands; ++b)
            bandTotal[(size_t) b] += bandBlock[(size_t) b] * inv;
        midTotal += midBlock * inv;
        sideTotal += sideBlock * inv;
        // Mid and side powers add up to the mean of left and right powers: (L² + R²) / 2.
        const double level = (midBlock + sideBlock) * inv;
        levelSum += level;
        phraseSum += level;
        activeBlocks += 1.0;
        ++phraseBlocks;
        for (auto& p : paths)
        {
            // Path sums are not divided by the block length, since portrait uses only ratios
            // between them.
            p.sibT += p.sib;
            p.bodyT += p.body;
            p.envT += p.env;
            p.flucT += p.fluc;
        }
        // 100 sung blocks make one level, about a second of singing, even when pauses lie between
        // them.
        if (phraseBlocks >= 100)
        {
            phraseLevels.push_back ((float) db (phraseSum / 100.0, 1e-12));
            phraseSum = 0.0;
            phraseBlocks = 0;
        }
    }
    // Block sums are cleared for unsung blocks too; otherwise silence would leak into the next
    // sung one.
    bandBlock.fill (0.0);
    midBlock = sideBlock = dryBlock = 0.0;
    for (auto& p : paths)
        p.sib = p.body = p.env = p.fluc = 0.0;
    counter = 0;
}

// Takes a copy because it sorts and erases.
float PortraitMeter::phraseSpread (std::vector<float> levels)
{
    if (levels.size() < 6)
        return -1.0f;
    std::sort (levels.begin(), levels.end());
    const float median = levels[levels.size() / 2];
    levels.erase (std::remove_if (levels.begin(), levels.end(), [median] (float v) { return v < median - 20.0f; }),
                  levels.end());
    // Counted again because dropping the quiet phrases may leave too few.
    if (levels.size() < 6)
        return -1.0f;
    const auto m = (double) (levels.size() - 1);
    // The order survives the erase, so percentiles are plain indices, rounded down: 11 levels give
    // m = 10 and entries 9 and 1.
    return levels[(size_t) (0.9 * m)] - levels[(size_t) (0.1 * m)];
}

Portrait PortraitMeter::portrait (float voicePitch) const
{
    Portrait p;
    // Under 1.5 s of sung blocks the portrait stays invalid.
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
        // A silent side path, as in a mono voice, has no ratio to give, so its two slots keep the
        // values Portrait starts with.
        if (path.bodyT > 0.0 && path.envT > 0.0)
        {
            p.values[(size_t) (Portrait::sibilanceAt + k)] = (float) db (path.sibT / path.bodyT, 1e-20);
            p.values[(size_t) (Portrait::sibilanceAt + 2 + k)] = (float) db (path.flucT / path.envT, 1e-12);
        }
    }
    return p;
}

SungPitch sungPitch (const std::vector<float>& samples, double sampleRate, const std::vector<float>& f0, double floor)
{
    SungPitch out;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (! (sampleRate > 1000.0) || samples.empty() || f0.empty())
        return out;
    // 85 ms frames, twice zero-padded: the partials of singers a few semitones apart stand apart.
    const auto length = (size_t) (0.085 * sampleRate);
    int order = 1;
    // At 44100 Hz, length is 3748, so size becomes 8192 and a bin is about 5.4 Hz wide.
    while ((size_t) 1 << order < 2 * length)
        ++order;
    const size_t size = (size_t) 1 << order;
    const double binHz = sampleRate / (double) size;
    clean::FrameFft fft (order);
    std::vector<float> frameIn (size, 0.0f), window (length);
    std::vector<std::complex<float>> bins (size / 2 + 1);
    for (size_t i = 0; i < length; ++i)
        window[i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * ((double) i + 0.5) / (double) length));
    const double frame = 0.01 * sampleRate;

    // The sung frames, as every measure of when a voice sings judges them.
    std::vector<double> power (f0.size(), 0.0);
    for (size_t k = 0; k < f0.size(); ++k)
    {
        // Both ends are held to the take's length, so pitch frames past its end get power 0.
        const auto a = std::min (samples.size(), (size_t) ((double) k * frame));
        const auto b = std::min (samples.size(), (size_t) ((double) (k + 1) * frame));
        double sum = 0.0;
        for (auto i = a; i < b; ++i)
            sum += (double) samples[i] * samples[i];
        power[k] = b > a ? sum / (double) (b - a) : 0.0;
    }
    std::vector<double> loud;
    for (double p : power)
        if (p > 1.0e-12)
            loud.push_back (p);
    if (loud.empty())
        return out;
    std::sort (loud.begin(), loud.end());
    // The 95th percentile stands for the loudest level, so a few isolated bursts do not raise the
    // bar for the rest.
    const double loudest = loud[(size_t) (0.95 * (double) (loud.size() - 1))];

    const auto firstBin = (size_t) std::ceil (60.0 / binHz);
    const auto lastBin = std::min (size / 2 - 1, (size_t) (std::min (2500.0, 0.45 * sampleRate) / binHz));
    std::vector<double> level (size / 2 + 1), sorted;
    std::vector<float> lowest;
    int single = 0;
    for (size_t k = 2; k < f0.size(); k += 5) // every 50 ms
    {
        const auto centre = (std::int64_t) (((double) k + 0.5) * frame);
        const auto start = centre - (std::int64_t) length / 2;
        // The window is wider than a pitch frame, so frames near either end are skipped: k = 2 is
        // centred at 25 ms but needs 42.5 ms before it.
        if (! (f0[k] > 40.0f) || ! isSung (power[k], loudest, floor) || start < 0
            || (size_t) start + length > samples.size())
            continue;
        for (size_t i = 0; i < length; ++i)
            frameIn[i] = window[i] * samples[(size_t) start + i];
        fft.forward (frameIn.data(), bins.data());
        for (size_t b = 0; b < bins.size(); ++b)
            level[b] = std::abs (bins[b]);
        sorted.assign (level.begin() + (std::ptrdiff_t) firstBin, level.begin() + (std::ptrdiff_t) lastBin + 1);
        std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) (sorted.size() / 2), sorted.end());
        const double noise = sorted[sorted.size() / 2];
        const double strongest = *std::max_element (level.begin() + (std::ptrdiff_t) firstBin,
                                                    level.begin() + (std::ptrdiff_t) lastBin + 1);
        // The partials the frame holds: peaks clear of the spectrum's median (12 dB) and within
        // 30 dB of the strongest, placed between bins by a parabola.
        std::vector<double> peaks;
        for (auto b = std::max<size_t> (firstBin, 2); b + 2 <= lastBin; ++b)
        {
            const double m = level[b];
            if (m <= 4.0 * noise || m <= 0.0316 * strongest || m < level[b - 1] || m < level[b + 1]
                || m < level[b - 2] || m < level[b + 2])
                continue;
            const double a = std::log (level[b - 1] + 1e-20), c = std::log (level[b + 1] + 1e-20), l = std::log (m);
            // d is negative at a true peak. With logs -1, 0, -3 it is -4 and the shift is -0.25
            // bin, towards the stronger neighbour; a flat top stays on its bin.
            const double d = a - 2.0 * l + c;
            peaks.push_back (((double) b + (d < 0.0 ? 0.5 * (a - c) / d : 0.0)) * binHz);
        }
        if (peaks.empty())
            continue;
        const double low = peaks.front();
        bool one = true;
        for (double f : peaks)
        {
            // Over a lowest peak of 200 Hz, 610 Hz gives 3.05, within 0.08 of 3, while 300 Hz
            // gives 1.5 and marks a second pitch. The tolerance widens from the sixth multiple on.
            const double r = f / low, n = std::round (r);
            one = one && std::abs (r - n) <= std::max (0.08, 0.015 * n);
        }
        lowest.push_back ((float) low);
        single += one ? 1 : 0;
    }
    if (lowest.empty())
        return out;
    const int frames = (int) lowest.size();
    std::nth_element (lowest.begin(), lowest.begin() + (std::ptrdiff_t) (lowest.size() / 2), lowest.end());
    out.hz = lowest[lowest.size() / 2];
    // A tie counts as one pitch.
    out.onePitch = 2 * single >= frames;
    return out;
}

float passagesAmount (int role, float spread) noexcept
{
    static constexpr float defaults[5] = { 0.5f, 0.5f, 0.3f, 0.6f, 0.5f };
    static constexpr float k[5] = { 3.0f, 3.0f, 5.0f, 2.0f, 2.5f };
    role = std::clamp (role, 0, 4);
    if (spread < 0.0f || ! std::isfinite (spread))
        return defaults[role];
    // For role 0, a spread of 6 dB gives 1 - 3/6 = 0.5, while 3.3 dB gives about 0.09 and so 0.
    // Wide spreads stop at 0.85.
    const float x = 1.0f - k[role] / std::max (spread, 0.1f);
    if (x < 0.1f)
        return 0.0f;
    return roundTo (std::min (x, 0.85f), 0.05f);
}
} // namespace trobe::mixmap
