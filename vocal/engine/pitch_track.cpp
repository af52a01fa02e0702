#include "vocal/engine/pitch_track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <juce_dsp/juce_dsp.h>

#include "vocal/dsp/filters/biquad.h"

namespace trobe::tune
{
namespace
{
struct Candidate
{
    int bin = 0;
    float hz = 0.0f;
    float prob = 0.0f;
    float depth = 0.0f;
};

long roundHalfAway (double x) noexcept
{
    return std::lround (x);
}

// The analysis signal: DC blocked, and low-passed then halved when the rate allows it.
std::vector<float> analysisSignal (const std::vector<float>& x, double fs, int factor, const CancelCheck& cancel)
{
    std::vector<float> a;
    a.reserve (x.size() / (size_t)factor + 1);
    Biquad lp1, lp2;
    const double r = fs / factor;
    if (factor == 2)
    {
        lp1.design (BiquadType::lowPass, fs, 0.45 * r, 0.54, 0.0);
        lp2.design (BiquadType::lowPass, fs, 0.45 * r, 1.31, 0.0);
    }
    float xPrev = 0.0f, yPrev = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (cancel && (i & 0x3FFFF) == 0) cancel(); // a whole take before the first frame
        const float y = x[i] - xPrev + 0.995f * yPrev;
        xPrev = x[i];
        yPrev = y;
        if (factor == 1)
        {
            a.push_back (y);
            continue;
        }
        const float z = lp2.process (lp1.process (y));
        if ((i & 1) == 0) a.push_back (z);
    }
    return a;
}

// Normalised squared difference of the analysis signal against itself `lag` samples on, over the
// window [st, st + len): 0 for a signal that repeats exactly at that lag, 1 for unrelated halves.
// Half the lag of a true period reads twice the share of the odd harmonics' energy; the true
// period reads only the noise and the pitch's movement.
double lagDifference (const std::vector<float>& a, std::int64_t st, int len, int lag) noexcept
{
    double diff = 0.0, energy = 0.0;
    const float* x = a.data() + st;
    const float* y = x + lag;
    for (int j = 0; j < len; ++j)
    {
        const double d = (double)x[j] - y[j];
        diff += d * d;
        energy += (double)x[j] * x[j] + (double)y[j] * y[j];
    }
    return energy > 1e-20 ? diff / energy : 1.0;
}

// The smallest lagDifference within 1 % (and a sample) of a fractional lag; -1 where the lags
// run past the signal.
double bestDifferenceNear (const std::vector<float>& a, std::int64_t st, int len, double lag) noexcept
{
    const int lo = std::max (1, (int)std::floor (lag * 0.99 - 1.0)), hi = (int)std::ceil (lag * 1.01 + 1.0);
    if (st < 0 || st + len + hi >= (std::int64_t)a.size()) return -1.0;
    double best = 2.0;
    for (int t = lo; t <= hi; ++t)
        best = std::min (best, lagDifference (a, st, len, t));
    return best;
}

// Puts every continuous stretch of the path on the octave its whole length supports. A frame
// alone may favour the octave above a weak fundamental (a strong second harmonic, breath at the
// onset, a vowel whose formant sits on the second harmonic), and the path then holds the wrong
// octave for a whole note. Over the stretch, half the tracked period leaves about twice the
// odd harmonics' share of the energy unexplained while the true period leaves only noise and
// pitch movement (about twice as much at twice the lag); so the stretch moves down when the double
// period explains clearly more, and up when half its period explains nearly as much.
void settleOctaves (std::vector<float>& out, const std::vector<float>& a, double hop, double r, int L, double lowestHz,
                    double highestHz, const CancelCheck& cancel)
{
    const int M = (int)out.size();
    const double maxLag = r / lowestHz;
    // Half a second or more over a long take: checked every 64 frames of the run it is in, and
    // between runs.
    int nextCheck = 0;
    for (int i = 0; i < M;)
    {
        if (cancel && i >= nextCheck)
        {
            cancel();
            nextCheck = i + 64;
        }
        if (out[(size_t)i] <= 0.0f)
        {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < M && out[(size_t)j] > 0.0f &&
               std::abs (std::log2 (out[(size_t)j] / out[(size_t)(j - 1)])) < 2.0 / 12.0)
            ++j;
        double half = 0.0, twice = 0.0;
        int withHalf = 0, withTwice = 0;
        double sameForHalf = 0.0, sameForTwice = 0.0;
        for (int k = i; k < j; ++k)
        {
            if (cancel && (k - i) % 64 == 63) cancel();
            const double lag = r / out[(size_t)k];
            const auto st = (std::int64_t)std::nearbyint ((double)k * hop * r) - L / 2;
            const double d1 = bestDifferenceNear (a, st, L, lag);
            if (d1 < 0.0) continue;
            if (const double dh = bestDifferenceNear (a, st, L, 0.5 * lag);
                dh >= 0.0 && 2.0 * out[(size_t)k] <= highestHz)
            {
                half += dh;
                sameForHalf += d1;
                ++withHalf;
            }
            if (2.0 * lag <= maxLag)
                if (const double d2 = bestDifferenceNear (a, st, L, 2.0 * lag); d2 >= 0.0)
                {
                    twice += d2;
                    sameForTwice += d1;
                    ++withTwice;
                }
        }
        double factor = 1.0;
        if (withTwice > 0 && withTwice * 2 >= (j - i) && twice < 0.75 * sameForTwice &&
            (sameForTwice - twice) / withTwice > 0.01)
            factor = 0.5;
        else if (withHalf > 0 && withHalf * 2 >= (j - i) && (half - sameForHalf) / withHalf < 0.03 &&
                 half / withHalf < 0.3)
            factor = 2.0;
        if (factor != 1.0)
            for (int k = i; k < j; ++k)
                out[(size_t)k] *= (float)factor;
        i = j;
    }
}

// Per-frame working buffers, sized once.
struct FrameWork
{
    explicit FrameWork (int order) : fft (order), size (1 << order)
    {
        bufA.assign ((size_t)size * 2, 0.0f);
        bufC.assign ((size_t)size * 2, 0.0f);
        spectrum.assign ((size_t)size * 2, 0.0f);
    }
    juce::dsp::FFT fft;
    int size;
    std::vector<float> bufA, bufC, spectrum;
    std::vector<double> dn; // normalised difference d'(0..T+1)
    std::vector<int> dips;
    std::vector<double> prob;
};
} // namespace

std::vector<float> trackPitch (const std::vector<float>& samples, double fs, const PitchSettings& s,
                               const CancelCheck& cancel)
{
    const double hop = s[2];
    const auto n = (std::int64_t)samples.size();
    const auto frameCount = (std::int64_t) ((double)n / (hop * fs)) + 1;
    std::vector<float> out ((size_t)std::max<std::int64_t> (frameCount, 0), 0.0f);
    if (n < 64 || fs < 8000.0 || !(hop > 0.0) || !(s[0] > 0.0) || !(s[1] > s[0])) return out;
    const int M = (int)out.size();

    const int factor = fs >= 32000.0 ? 2 : 1;
    const double r = fs / factor;
    const int L = std::max (2, (int)roundHalfAway (s[3] * r));
    const int minLag = std::max (2, (int)std::floor (r / s[1]));
    const int T = (int)std::ceil (r / s[0]);
    int order = 1;
    while ((1 << order) < L + T + 2)
        ++order;
    const double binsPerSemi = s[4];
    const double B = 12.0 * binsPerSemi;
    const int K = (int)std::floor (B * std::log2 (s[1] / s[0])) + 1;
    if (2 * K >= 32768 || K < 1) return out;

    const auto a = analysisSignal (samples, fs, factor, cancel);
    const auto alen = (std::int64_t)a.size();
    std::vector<double> E ((size_t)alen + 1, 0.0);
    for (std::int64_t j = 0; j < alen; ++j)
    {
        if (cancel && (j & 0x3FFFF) == 0) cancel();
        E[(size_t)j + 1] = E[(size_t)j] + (double)a[(size_t)j] * a[(size_t)j];
    }

    // Beta prior over the 100 thresholds.
    std::array<double, 100> w{};
    double wsum = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        const double x = (i + 0.5) / 100.0;
        w[(size_t)i] = std::pow (x, s[8] - 1.0) * std::pow (1.0 - x, s[9] - 1.0);
        wsum += w[(size_t)i];
    }
    for (auto& v : w)
        v /= wsum;

    std::vector<float> hann ((size_t)L);
    for (int j = 0; j < L; ++j)
        hann[(size_t)j] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (j + 0.5) / L));

    std::vector<std::vector<Candidate>> cands ((size_t)M);
    std::vector<float> rms ((size_t)M, 0.0f);
    float maxRms = 1e-9f;
    FrameWork fw (order);
    const int size = fw.size;
    fw.dn.assign ((size_t)T + 2, 1.0);

    for (int i = 0; i < M; ++i)
    {
        if (cancel && (i % 16) == 0) cancel();
        const auto centre = (std::int64_t)std::nearbyint ((double)i * hop * r); // halves to even
        const std::int64_t st = centre - L / 2;
        if (st < 0 || st + L + T + 1 >= alen) continue;
        const double e0 = E[(size_t)(st + L)] - E[(size_t)st];
        rms[(size_t)i] = (float)std::sqrt (e0 / L);
        maxRms = std::max (maxRms, rms[(size_t)i]);
        if (e0 < 1e-10) continue;

        // Cross-correlation r(tau) = sum a[st+j] a[st+j+tau], j < L, by one pair of real FFTs.
        std::fill (fw.bufA.begin(), fw.bufA.end(), 0.0f);
        std::fill (fw.bufC.begin(), fw.bufC.end(), 0.0f);
        std::copy_n (a.data() + st, L, fw.bufA.data());
        std::copy_n (a.data() + st, L + T + 1, fw.bufC.data());
        fw.fft.performRealOnlyForwardTransform (fw.bufA.data(), true);
        fw.fft.performRealOnlyForwardTransform (fw.bufC.data(), true);
        for (int k = 0; k <= size / 2; ++k)
        {
            const float ar = fw.bufA[(size_t)(2 * k)], ai = fw.bufA[(size_t)(2 * k + 1)];
            const float cr = fw.bufC[(size_t)(2 * k)], ci = fw.bufC[(size_t)(2 * k + 1)];
            fw.bufC[(size_t)(2 * k)] = ar * cr + ai * ci;
            fw.bufC[(size_t)(2 * k + 1)] = ar * ci - ai * cr;
        }
        fw.fft.performRealOnlyInverseTransform (fw.bufC.data());
        const float* corr = fw.bufC.data();

        auto& dn = fw.dn;
        dn[0] = 1.0;
        double sum = 0.0;
        for (int tau = 1; tau <= T + 1; ++tau)
        {
            const double et = E[(size_t)(st + L + tau)] - E[(size_t)(st + tau)];
            const double d = std::max (0.0, e0 + et - 2.0 * (double)corr[tau]);
            sum += d;
            dn[(size_t)tau] = sum > 0.0 ? d * tau / sum : 1.0;
        }

        auto& dips = fw.dips;
        dips.clear();
        for (int tau = minLag; tau <= T; ++tau)
            if (dn[(size_t)tau] < dn[(size_t)tau - 1] && dn[(size_t)tau] <= dn[(size_t)tau + 1]) dips.push_back (tau);
        if (dips.empty()) continue;
        size_t deepest = 0;
        for (size_t j = 1; j < dips.size(); ++j)
            if (dn[(size_t)dips[j]] < dn[(size_t)dips[deepest]]) deepest = j;

        auto& p = fw.prob;
        p.assign (dips.size(), 0.0);
        for (int t = 1; t <= 100; ++t)
        {
            const double theta = t / 100.0;
            bool given = false;
            for (size_t j = 0; j < dips.size(); ++j)
                if (dn[(size_t)dips[j]] < theta)
                {
                    p[j] += w[(size_t)t - 1];
                    given = true;
                    break;
                }
            if (!given) p[deepest] += 0.01 * w[(size_t)t - 1];
        }

        if (s[15] > -90.0)
        {
            bool haveSpectrum = false;
            for (size_t j = 1; j < dips.size(); ++j)
            {
                if (p[j] < 0.02) continue;
                const double lambda = dips[j] * 0.5;
                size_t partner = j;
                for (size_t q = 0; q < j; ++q)
                    if (std::abs (dips[q] - lambda) <= 0.03 * lambda + 1.5)
                    {
                        partner = q;
                        break;
                    }
                if (partner == j) continue;
                if (!haveSpectrum)
                {
                    std::fill (fw.spectrum.begin(), fw.spectrum.end(), 0.0f);
                    for (int k = 0; k < L; ++k)
                        fw.spectrum[(size_t)k] = a[(size_t)(st + k)] * hann[(size_t)k];
                    fw.fft.performFrequencyOnlyForwardTransform (fw.spectrum.data(), true);
                    haveSpectrum = true;
                }
                const double f = r / dips[j];
                const double limit = std::min (0.45 * r, 4000.0);
                const double binWidth = r / size;
                double odd = 1e-20, even = 1e-20;
                for (int h = 1; h * f < limit; ++h)
                {
                    const long c = roundHalfAway (h * f / binWidth);
                    float peak = 0.0f;
                    for (long b = std::max (1L, c - 1); b <= std::min<long> (c + 1, size / 2 - 1); ++b)
                        peak = std::max (peak, fw.spectrum[(size_t)b]);
                    ((h & 1) != 0 ? odd : even) += (double)peak * peak;
                }
                const double g = std::clamp ((s[15] - 10.0 * std::log10 (odd / even)) / 6.0, 0.0, 1.0);
                p[partner] += g * p[j];
                p[j] *= 1.0 - g;
            }
        }

        for (size_t j = 0; j < dips.size(); ++j)
        {
            const int tau = dips[j];
            const double depth = dn[(size_t)tau];
            double q = 0.0;
            if (j == deepest && s[13] > 0.0)
                q = s[13] * std::clamp ((s[14] - depth) / std::max (s[14] - s[11], 0.05), 0.0, 1.0);
            if (p[j] < 1e-4 && q <= 0.0) continue;
            const double den = dn[(size_t)tau - 1] - 2.0 * depth + dn[(size_t)tau + 1];
            const double tauStar =
                std::abs (den) > 1e-12 ? tau + 0.5 * (dn[(size_t)tau - 1] - dn[(size_t)tau + 1]) / den : (double)tau;
            const double F = r / tauStar;
            if (F < s[0] || F > s[1]) continue;
            const double pp = std::max (q, p[j] / (1.0 + std::exp ((depth - s[11]) / std::max (s[12], 0.001))));
            if (pp < 1e-4) continue;
            const int bin = (int)std::clamp<long> (roundHalfAway (B * std::log2 (F / s[0])), 0, K - 1);
            cands[(size_t)i].push_back ({bin, (float)F, (float)pp, (float)depth});
        }
    }

    const float gate = (float)std::pow (10.0, s[10] / 20.0) * maxRms;
    for (int i = 0; i < M; ++i)
        if (rms[(size_t)i] < gate) cands[(size_t)i].clear();

    // Transition tables.
    const int Wv = (int)roundHalfAway (s[5] * binsPerSemi);
    const int Wu = std::max (0, std::min ((int)roundHalfAway (s[6] * binsPerSemi), Wv));
    const auto table = [] (int W)
    {
        std::vector<double> t ((size_t)W + 1);
        for (int d = 0; d <= W; ++d)
            t[(size_t)d] = std::log ((double)(W - d + 1) / ((double)(W + 1) * (W + 1)));
        return t;
    };
    const auto tv = table (std::max (Wv, 0));
    const auto tu = table (Wu);
    const double ls = std::log (1.0 - s[7]);
    const double lc = std::log (s[7]);

    const int S = 2 * K;
    std::vector<double> obs ((size_t)S), delta ((size_t)S), next ((size_t)S);
    const auto observe = [&] (int frame)
    {
        std::fill (obs.begin(), obs.begin() + K, 0.0);
        double total = 0.0;
        for (const auto& c : cands[(size_t)frame])
        {
            obs[(size_t)c.bin] += c.prob;
            total += c.prob;
        }
        for (int k = 0; k < K; ++k)
            obs[(size_t)k] = std::log (std::max (obs[(size_t)k], 1e-12));
        const double u = std::log (std::max ((1.0 - std::min (total, 1.0)) / K, 1e-12));
        std::fill (obs.begin() + K, obs.end(), u);
    };

    // Every row past the first is written before it is read: no zero fill (tens of MB on a long
    // take, before the first abort check below).
    const std::unique_ptr<std::uint16_t[]> back (new std::uint16_t[(size_t)M * (size_t)S]);
    observe (0);
    for (int k = 0; k < S; ++k)
        delta[(size_t)k] = obs[(size_t)k] - std::log ((double)S);

    for (int t = 1; t < M; ++t)
    {
        if (cancel && (t % 64) == 0) cancel();
        observe (t);
        auto* bp = back.get() + (size_t)t * (size_t)S;
        const double* dv = delta.data();
        const double* du = delta.data() + K;
        double top = -1e300;
        for (int k = 0; k < K; ++k)
        {
            const int m0 = std::max (0, k - Wv), m1 = std::min (k + Wv, K - 1);
            // voiced target
            double best = -1e300;
            int arg = 0;
            for (int m = m0; m <= m1; ++m)
            {
                const int d = std::abs (m - k);
                const double fromV = dv[m] + tv[(size_t)d] + ls;
                if (fromV > best)
                {
                    best = fromV;
                    arg = m;
                }
                if (d <= Wu)
                {
                    const double fromU = du[m] + tu[(size_t)d] + lc;
                    if (fromU > best)
                    {
                        best = fromU;
                        arg = K + m;
                    }
                }
            }
            next[(size_t)k] = best + obs[(size_t)k];
            bp[k] = (std::uint16_t)arg;
            top = std::max (top, next[(size_t)k]);

            // unvoiced target
            best = -1e300;
            arg = 0;
            for (int m = std::max (0, k - Wu); m <= std::min (k + Wu, K - 1); ++m)
            {
                const int d = std::abs (m - k);
                const double fromU = du[m] + tu[(size_t)d] + ls;
                if (fromU > best)
                {
                    best = fromU;
                    arg = K + m;
                }
                const double fromV = dv[m] + tu[(size_t)d] + lc;
                if (fromV > best)
                {
                    best = fromV;
                    arg = m;
                }
            }
            next[(size_t)(K + k)] = best + obs[(size_t)(K + k)];
            bp[K + k] = (std::uint16_t)arg;
            top = std::max (top, next[(size_t)(K + k)]);
        }
        for (int k = 0; k < S; ++k)
            delta[(size_t)k] = next[(size_t)k] - top;
    }

    int state = 0;
    for (int k = 1; k < S; ++k)
        if (delta[(size_t)k] > delta[(size_t)state]) state = k;
    for (int t = M - 1; t >= 0; --t)
    {
        if (state < K)
        {
            const Candidate* pick = nullptr;
            int bestDist = 1 << 30;
            for (const auto& c : cands[(size_t)t])
            {
                const int d = std::abs (c.bin - state);
                if (d < bestDist || (d == bestDist && pick != nullptr && c.prob > pick->prob))
                {
                    bestDist = d;
                    pick = &c;
                }
            }
            if (pick != nullptr && bestDist < 3 && pick->hz > 0.0f) out[(size_t)t] = pick->hz;
        }
        if (t > 0) state = back[(size_t)t * (size_t)S + (size_t)state];
    }
    settleOctaves (out, a, hop, r, L, s[0], s[1], cancel);
    return out;
}
} // namespace trobe::tune
