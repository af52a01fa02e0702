/*
 * Repairs a marked region in place by editing its short-time spectrum and cross-fading the
 * resynthesised result into the samples. One repair pulls every bin near the region down to its
 * local minimum in time; the other finds blocks whose high band dropped out and refills that band
 * from neighbouring frames. Detection works on block levels of two filtered copies, the spectral
 * work on the samples themselves, so the filters never colour the output. The signal length stays
 * the same, and an empty signal or region returns early.
 */
#include "vocal/engine/region_repair.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean
{
void patchRegion (std::vector<float>& samples, double sampleRate, int regionStart, int regionEnd)
{
    const int N = (int)samples.size();
    if (N == 0 || regionEnd <= regionStart) return;
    // The context on each side covers what the lowered frames read. At 44.1 kHz it is 2646
    // samples, while a frame centred 882 before the region looks back three hops (768) and half a
    // window (512) further, 2162 in all.
    const int a = (int)(0.06 * sampleRate);
    const int c = std::max (regionStart - a, 0) - 512;
    const int span = std::min (regionEnd + a, N) - c;
    if (span <= 0) return;
    const int F = span / 256 + 1;
    const Stft stft (10, 256);
    auto frames = stft.analyse (samples, c, F);
    const int bins = stft.size / 2 + 1;
    // Magnitudes are copied first because the loop below scales the frames in place; minima taken
    // from frames already lowered would spread from frame to frame.
    std::vector<std::vector<float>> M ((size_t)F, std::vector<float> ((size_t)bins));
    for (int i = 0; i < F; ++i)
        for (int k = 0; k < bins; ++k)
            M[(size_t)i][(size_t)k] = std::abs (frames[(size_t)i][(size_t)k]);
    const int edge = (int)(0.02 * sampleRate);
    for (int i = 0; i < F; ++i)
    {
        const int centre = c + 256 * i + 512;
        if (centre < regionStart - edge || centre > regionEnd + edge) continue;
        for (int k = 0; k < bins; ++k)
        {
            float m = M[(size_t)i][(size_t)k];
            for (int q = std::max (i - 3, 0); q <= std::min (i + 3, F - 1); ++q)
                m = std::min (m, M[(size_t)q][(size_t)k]);
            // The gain is real, so the phase stays: a magnitude of 0.8 with a minimum of 0.2 is
            // scaled by 0.25. The small term keeps a silent bin from dividing by zero.
            frames[(size_t)i][(size_t)k] *= std::min (m / (M[(size_t)i][(size_t)k] + 1e-12f), 1.0f);
        }
    }
    const auto y = stft.synthesise (frames, span);
    const int f = std::max ((int)(0.02 * sampleRate), 1);
    for (int n = std::max (regionStart - f, 0); n < std::min (regionEnd + f, N); ++n)
    {
        const double l = n < regionStart ? (double)(n + f - regionStart) / f
                                         : (n < regionEnd ? 1.0 : 1.0 - (double)(n - regionEnd) / f);
        const int r = n - c;
        if (r >= 0 && r < span) samples[(size_t)n] = (float)((1.0 - l) * samples[(size_t)n] + l * y[(size_t)r]);
    }
}

namespace
{
// Fourth-order Butterworth run once forward in float, coefficients stored as float.
std::vector<float> bandOf (const std::vector<float>& x, bool highPass, double freqHz, double sampleRate)
{
    std::vector<float> y (x);
    for (double q : {0.54, 1.31})
    {
        const auto c = designButterSection (highPass, freqHz, q, sampleRate);
        const float b0 = (float)c.b0, b1 = (float)c.b1, b2 = (float)c.b2, a1 = (float)c.a1, a2 = (float)c.a2;
        float s1 = 0.0f, s2 = 0.0f;
        for (auto& v : y)
        {
            const float in = v;
            const float out = b0 * in + s1;
            // s1 takes the old s2, so it must be updated before s2.
            s1 = b1 * in - a1 * out + s2;
            s2 = b2 * in - a2 * out;
            v = out;
        }
    }
    return y;
}

// Works on its own copy, leaving the caller's order alone. An idx past the end gives the largest
// value; v must not be empty, since size() - 1 would wrap.
float sortedAt (std::vector<float> v, size_t idx)
{
    std::sort (v.begin(), v.end());
    return v[std::min (idx, v.size() - 1)];
}
} // namespace

float lowBandPeak (const std::vector<float>& samples, double sampleRate)
{
    const auto low = bandOf (samples, false, std::min (0.49 * sampleRate, 1000.0), sampleRate);
    const auto loRms = blockRms (low.data(), (int)samples.size(), sampleRate);
    // The floor keeps the result positive, so repairClick can take its logarithm and never
    // mistakes it for the negative "measure it here" value.
    float peak = 1e-9f;
    for (const float v : loRms)
        peak = std::max (peak, v);
    return peak;
}

int repairClick (std::vector<float>& samples, double sampleRate, int regionStart, int regionEnd, float marginDb,
                 float peakRms)
{
    const int N = (int)samples.size();
    const int B = (int)(0.005 * sampleRate);
    if (N == 0 || B <= 0 || regionEnd <= regionStart) return 0;
    const auto high = bandOf (samples, true, std::min (0.49 * sampleRate, 2000.0), sampleRate);
    const auto low = bandOf (samples, false, std::min (0.49 * sampleRate, 1000.0), sampleRate);
    const auto hiRms = blockRms (high.data(), N, sampleRate);
    const auto loRms = blockRms (low.data(), N, sampleRate);
    const int nb = (int)hiRms.size();
    if (nb == 0) return 0;
    std::vector<float> hiLevel ((size_t)nb), loLevel ((size_t)nb);
    float peak = 1e-9f;
    for (int i = 0; i < nb; ++i)
    {
        hiLevel[(size_t)i] = 20.0f * std::log10 (hiRms[(size_t)i]);
        loLevel[(size_t)i] = 20.0f * std::log10 (loRms[(size_t)i]);
        peak = std::max (peak, loRms[(size_t)i]);
    }
    if (peakRms >= 0.0f) peak = std::max (peakRms, 1e-9f);
    const float peakDb = 20.0f * std::log10 (peak);
    const Stft stft (11, 128);
    const int bins = stft.size / 2 + 1;
    const int U0 = regionStart / B;
    const int U1 = std::min (regionEnd / B, nb);
    int rebuilt = 0;
    for (int U = std::max (U0, 0); U < U1; ++U)
    {
        // Up to 40 blocks (0.2 s) around U, cut at the signal's ends. With all 40, the references
        // are sorted entries 30 (upper quartile, high band) and 20 (median, low band).
        const int w0 = std::max (U - 20, 0), w1 = std::min (U + 20, nb), wn = w1 - w0;
        const float hiRef = sortedAt ({hiLevel.begin() + w0, hiLevel.begin() + w1}, (size_t)(3 * wn / 4));
        const float loMed = sortedAt ({loLevel.begin() + w0, loLevel.begin() + w1}, (size_t)(wn / 2));
        if (!(hiLevel[(size_t)U] < hiRef - 25.0f && loLevel[(size_t)U] > loMed - marginDb &&
              loLevel[(size_t)U] > peakDb - 40.0f))
            continue;
        // Growing uses a looser limit than starting: with hiRef at -30 dB a block must lie below
        // -55 to start a stretch, but the following ones join below -50. The stretch may run past
        // regionEnd.
        int j = U;
        while (j + 1 < nb && hiLevel[(size_t)(j + 1)] < hiRef - 20.0f)
            ++j;
        int u = U;
        // A wide margin also takes in the sloping edges, up to four blocks a side within the 10-dB
        // limit, but never starts before the region's first block.
        if (marginDb > 8.0f)
        {
            for (int q = 0; q < 4 && u - 1 >= U0 && hiLevel[(size_t)(u - 1)] < hiRef - 10.0f; ++q)
                --u;
            for (int q = 0; q < 4 && j + 1 < nb && hiLevel[(size_t)(j + 1)] < hiRef - 10.0f; ++q)
                ++j;
        }
        const double dur = (j - u + 1) * 0.005;
        // Two to 16 blocks pass; the 1e-9 absorbs rounding at both limits. A rejected run is
        // skipped whole, otherwise the tail of a 20-block run would be picked up later as a short
        // one.
        if (dur < 0.01 - 1e-9 || dur > 0.08 + 1e-9)
        {
            U = j;
            continue;
        }
        const int regionA = u * B, regionB = (j + 1) * B;
        const int s0 = regionA - 1024 - 256;
        const int Fr = (2048 + B * (j - u + 1)) / 128 + 6;
        // Reads the samples as they are now, earlier rebuilds included, whereas the block levels
        // date from before the first rebuild.
        auto X = stft.analyse (samples, s0, Fr);
        int bf = 0;
        for (int k = 0; k < Fr; ++k)
            if (s0 + 128 * k + 2048 <= regionA) bf = k;
        int af = Fr - 1;
        // The first frame that starts at or after the stretch's end. For four blocks of 220
        // samples that is frame 17 of 28, as 128 * 17 = 2176 is the first multiple to reach 1280 +
        // 880.
        for (int k = 0; k < Fr; ++k)
            if (s0 + 128 * k >= regionB)
            {
                af = k;
                break;
            }
        std::vector<double> ph ((size_t)bins);
        for (int k = 0; k < bins; ++k)
            ph[(size_t)k] = std::arg (X[(size_t)bf][(size_t)k]);
        const auto before = X[(size_t)bf];
        const auto after = X[(size_t)af];
        for (int g = bf + 1; g <= af - 1; ++g)
        {
            const double t = (double)(g - bf) / (double)(af - bf);
            for (int k = 0; k < bins; ++k)
            {
                // Each bin's phase advances by its centre frequency over one hop, so the rebuilt
                // partials run on from frame bf instead of restarting in each frame.
                ph[(size_t)k] += 2.0 * juce::MathConstants<double>::pi * k * 128.0 / 2048.0;
                // Bins up to 1200 Hz stay untouched, those from 1500 Hz are fully open to
                // rebuilding, and 1350 Hz gets half.
                const double uu = std::clamp ((sampleRate * k / 2048.0 - 1200.0) / 300.0, 0.0, 1.0);
                if (uu <= 0.0) continue;
                // Interpolates in the logarithm: magnitudes 1 and 0.01 give 0.1 halfway. The added
                // 1e-9 keeps the logarithm of an empty bin finite.
                const double target = std::exp (t * std::log (std::abs (after[(size_t)k]) + 1e-9) +
                                                (1.0 - t) * std::log (std::abs (before[(size_t)k]) + 1e-9));
                auto& x = X[(size_t)g][(size_t)k];
                // Only the shortfall is filled: a bin at a quarter of the target gets a mix of
                // 0.75, one at or above it keeps its own value.
                const double mix = std::clamp (1.0 - std::abs (x) / (target + 1e-9), 0.0, 1.0) * uu;
                const std::complex<double> rebuiltBin = std::polar (target, ph[(size_t)k]);
                x = std::complex<float> ((float)((1.0 - mix) * x.real() + mix * rebuiltBin.real()),
                                         (float)((1.0 - mix) * x.imag() + mix * rebuiltBin.imag()));
            }
        }
        const int outLen = Fr * 128 + 2048;
        const auto y = stft.synthesise (X, outLen);
        const int cf = std::max ((int)(0.01 * sampleRate), 1);
        for (int n = std::max (regionA - cf, 0); n < std::min (regionB + cf, N); ++n)
        {
            const double wgt =
                n < regionA ? (double)(n + cf - regionA) / cf : (n < regionB ? 1.0 : 1.0 - (double)(n - regionB) / cf);
            const int r = n - s0;
            if (r >= 0 && r < outLen)
                samples[(size_t)n] = (float)((1.0 - wgt) * samples[(size_t)n] + wgt * y[(size_t)r]);
        }
        ++rebuilt;
        U = j;
    }
    return rebuilt;
}
} // namespace trobe::clean
