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
    const ReleaseOnUnwind keep (a); // a close's abort: take-long buffers go to the releaser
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
        // A whole take before the first frame; the filters crawl through digital silence (subnormals).
        if (cancel && (i & 0x7FFF) == 0) cancel();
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
                    double highestHz, const CancelCheck& cancel, const ProgressReport& progress)
{
    const int M = (int)out.size();
    const double maxLag = r / lowestHz;
    // Half a second or more over a long take: checked every 64 frames of the run it is in, and
    // between runs.
    int nextCheck = 0;
    for (int i = 0; i < M;)
    {
        if (i >= nextCheck)
        {
            if (cancel) cancel();
            if (progress) progress ((double)i / M);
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

// The sizes of the analysis: rate r after halving, frame length L, lags minLag..T, FFT order,
// pitch bins (B per octave, K in all).
struct Geometry
{
    int factor = 1;
    double r = 0.0;
    int L = 0, minLag = 0, T = 0, order = 1;
    double binsPerSemi = 0.0, B = 0.0;
    int K = 0;
};

// False when the settings give no bins or too many for the path's 16-bit back pointers.
bool geometryOf (double fs, const PitchSettings& s, Geometry& g)
{
    g.factor = fs >= 32000.0 ? 2 : 1;
    g.r = fs / g.factor;
    g.L = std::max (2, (int)roundHalfAway (s[3] * g.r));
    g.minLag = std::max (2, (int)std::floor (g.r / s[1]));
    g.T = (int)std::ceil (g.r / s[0]);
    g.order = 1;
    while ((1 << g.order) < g.L + g.T + 2)
        ++g.order;
    g.binsPerSemi = s[4];
    g.B = 12.0 * g.binsPerSemi;
    g.K = (int)std::floor (g.B * std::log2 (s[1] / s[0])) + 1;
    return !(2 * g.K >= 32768 || g.K < 1);
}

// E[j] = the energy of a[0, j).
std::vector<double> energyPrefix (const std::vector<float>& a, const CancelCheck& cancel)
{
    const auto alen = (std::int64_t)a.size();
    // Filled under the checks: a take's length of doubles is a hundred MB of fresh pages.
    std::vector<double> E;
    const ReleaseOnUnwind keep (E);
    E.reserve ((size_t)alen + 1);
    E.push_back (0.0);
    for (std::int64_t j = 0; j < alen; ++j)
    {
        if (cancel && (j & 0x3FFFF) == 0) cancel();
        E.push_back (E.back() + (double)a[(size_t)j] * a[(size_t)j]);
    }
    return E;
}

// Beta prior over the 100 thresholds.
std::array<double, 100> thresholdPrior (const PitchSettings& s)
{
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
    return w;
}

std::vector<float> hannWindow (int L)
{
    std::vector<float> hann ((size_t)L);
    for (int j = 0; j < L; ++j)
        hann[(size_t)j] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (j + 0.5) / L));
    return hann;
}

// The cumulative mean normalised difference of the frame at st into fw.dn, from the
// cross-correlation r(tau) = sum a[st+j] a[st+j+tau], j < L, by one pair of real FFTs.
void normalisedDifference (FrameWork& fw, const std::vector<float>& a, const std::vector<double>& E, std::int64_t st,
                           double e0, const Geometry& g)
{
    const int L = g.L, T = g.T, size = fw.size;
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
}

// The dips of the difference into fw.dips; the index of the deepest, or -1 when there is none.
int findDips (FrameWork& fw, const Geometry& g)
{
    const auto& dn = fw.dn;
    auto& dips = fw.dips;
    dips.clear();
    for (int tau = g.minLag; tau <= g.T; ++tau)
        if (dn[(size_t)tau] < dn[(size_t)tau - 1] && dn[(size_t)tau] <= dn[(size_t)tau + 1]) dips.push_back (tau);
    if (dips.empty()) return -1;
    size_t deepest = 0;
    for (size_t j = 1; j < dips.size(); ++j)
        if (dn[(size_t)dips[j]] < dn[(size_t)dips[deepest]]) deepest = j;
    return (int)deepest;
}

// Each dip's share of the thresholds (the first dip under a threshold takes it; the deepest
// takes a hundredth of those no dip is under) into fw.prob.
void dipProbabilities (FrameWork& fw, const std::array<double, 100>& w, size_t deepest)
{
    const auto& dn = fw.dn;
    const auto& dips = fw.dips;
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
}

// The octave test: a dip with a partner at half its lag hands that partner a share of its
// probability by how far its even harmonics outweigh its odd ones.
void octaveTest (FrameWork& fw, const std::vector<float>& a, const std::vector<float>& hann, std::int64_t st,
                 const PitchSettings& s, const Geometry& g)
{
    const auto& dips = fw.dips;
    auto& p = fw.prob;
    const double r = g.r;
    const int L = g.L, size = fw.size;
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
        const double gain = std::clamp ((s[15] - 10.0 * std::log10 (odd / even)) / 6.0, 0.0, 1.0);
        p[partner] += gain * p[j];
        p[j] *= 1.0 - gain;
    }
}

// The frame's candidates: each dip's refined lag as a pitch, bin and probability.
void collectCandidates (const FrameWork& fw, size_t deepest, const PitchSettings& s, const Geometry& g,
                        std::vector<Candidate>& out)
{
    const auto& dn = fw.dn;
    const auto& dips = fw.dips;
    const auto& p = fw.prob;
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
        const double F = g.r / tauStar;
        if (F < s[0] || F > s[1]) continue;
        const double pp = std::max (q, p[j] / (1.0 + std::exp ((depth - s[11]) / std::max (s[12], 0.001))));
        if (pp < 1e-4) continue;
        const int bin = (int)std::clamp<long> (roundHalfAway (g.B * std::log2 (F / s[0])), 0, g.K - 1);
        out.push_back ({bin, (float)F, (float)pp, (float)depth});
    }
}

// Every frame's candidates, and its level; frames under the silence gate keep none.
std::vector<std::vector<Candidate>> frameCandidates (const std::vector<float>& a, int M, double hop,
                                                     const PitchSettings& s, const Geometry& g,
                                                     const CancelCheck& cancel, const ProgressReport& progress)
{
    const auto alen = (std::int64_t)a.size();
    auto E = energyPrefix (a, cancel);
    const auto w = thresholdPrior (s);
    const auto hann = hannWindow (g.L);
    const int L = g.L, T = g.T;

    std::vector<std::vector<Candidate>> cands ((size_t)M);
    const ReleaseOnUnwind keep (E, cands);
    std::vector<float> rms ((size_t)M, 0.0f);
    float maxRms = 1e-9f;
    FrameWork fw (g.order);
    fw.dn.assign ((size_t)T + 2, 1.0);

    for (int i = 0; i < M; ++i)
    {
        if ((i % 16) == 0)
        {
            if (cancel) cancel();
            if (progress && (i % 256) == 0) progress ((double)i / M);
        }
        const auto centre = (std::int64_t)std::nearbyint ((double)i * hop * g.r); // halves to even
        const std::int64_t st = centre - L / 2;
        if (st < 0 || st + L + T + 1 >= alen) continue;
        const double e0 = E[(size_t)(st + L)] - E[(size_t)st];
        rms[(size_t)i] = (float)std::sqrt (e0 / L);
        maxRms = std::max (maxRms, rms[(size_t)i]);
        if (e0 < 1e-10) continue;

        normalisedDifference (fw, a, E, st, e0, g);
        const int deepest = findDips (fw, g);
        if (deepest < 0) continue;
        dipProbabilities (fw, w, (size_t)deepest);
        if (s[15] > -90.0) octaveTest (fw, a, hann, st, s, g);
        collectCandidates (fw, (size_t)deepest, s, g, cands[(size_t)i]);
    }

    const float gate = (float)std::pow (10.0, s[10] / 20.0) * maxRms;
    for (int i = 0; i < M; ++i)
        if (rms[(size_t)i] < gate) cands[(size_t)i].clear();
    return cands;
}

// log ((W - d + 1) / (W + 1)^2) for a move of d bins, 0..W.
std::vector<double> transitionTable (int W)
{
    std::vector<double> t ((size_t)W + 1);
    for (int d = 0; d <= W; ++d)
        t[(size_t)d] = std::log ((double)(W - d + 1) / ((double)(W + 1) * (W + 1)));
    return t;
}

// One Viterbi path over K pitch bins, each voiced (0..K-1) or unvoiced (K..2K-1), through the
// frames' candidates: the voiced frames' pitches, 0 elsewhere.
struct PitchPath
{
    PitchPath (const PitchSettings& s, const Geometry& g)
        : K (g.K), S (2 * g.K), Wv ((int)roundHalfAway (s[5] * g.binsPerSemi)),
          Wu (std::max (0, std::min ((int)roundHalfAway (s[6] * g.binsPerSemi), Wv))),
          tv (transitionTable (std::max (Wv, 0))), tu (transitionTable (Wu)), ls (std::log (1.0 - s[7])),
          lc (std::log (s[7])), obs ((size_t)S), delta ((size_t)S), next ((size_t)S)
    {
    }

    void run (const std::vector<std::vector<Candidate>>& cands, std::vector<float>& out, const CancelCheck& cancel,
              const ProgressReport& progress)
    {
        const int M = (int)cands.size();
        // Every row past the first is written before it is read: no zero fill (tens of MB on a long
        // take, before the first abort check below).
        back.reset (new std::uint16_t[(size_t)M * (size_t)S]);
        observe (cands[0]);
        for (int k = 0; k < S; ++k)
            delta[(size_t)k] = obs[(size_t)k] - std::log ((double)S);
        for (int t = 1; t < M; ++t)
        {
            if ((t % 64) == 0)
            {
                if (cancel) cancel();
                if (progress && (t % 1024) == 0) progress ((double)t / M);
            }
            observe (cands[(size_t)t]);
            step (back.get() + (size_t)t * (size_t)S);
        }
        trace (cands, out);
    }

private:
    const int K, S, Wv, Wu;
    const std::vector<double> tv, tu;
    const double ls, lc;
    std::vector<double> obs, delta, next;
    std::unique_ptr<std::uint16_t[]> back;

    // The frame's log-likelihood per state.
    void observe (const std::vector<Candidate>& frame)
    {
        std::fill (obs.begin(), obs.begin() + K, 0.0);
        double total = 0.0;
        for (const auto& c : frame)
        {
            obs[(size_t)c.bin] += c.prob;
            total += c.prob;
        }
        for (int k = 0; k < K; ++k)
            obs[(size_t)k] = std::log (std::max (obs[(size_t)k], 1e-12));
        const double u = std::log (std::max ((1.0 - std::min (total, 1.0)) / K, 1e-12));
        std::fill (obs.begin() + K, obs.end(), u);
    }

    // One frame forward: the best way into each state, its back pointer into bp.
    void step (std::uint16_t* bp)
    {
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

    // Back from the best last state: a voiced frame takes its candidate nearest the path's bin.
    void trace (const std::vector<std::vector<Candidate>>& cands, std::vector<float>& out) const
    {
        const int M = (int)cands.size();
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
    }
};
} // namespace

std::vector<float> trackPitch (const std::vector<float>& samples, double fs, const PitchSettings& s,
                               const CancelCheck& cancel, const ProgressReport& progress)
{
    const double hop = s[2];
    const auto n = (std::int64_t)samples.size();
    const auto frameCount = (std::int64_t) ((double)n / (hop * fs)) + 1;
    std::vector<float> out ((size_t)std::max<std::int64_t> (frameCount, 0), 0.0f);
    if (n < 64 || fs < 8000.0 || !(hop > 0.0) || !(s[0] > 0.0) || !(s[1] > s[0])) return out;
    Geometry g;
    if (!geometryOf (fs, s, g)) return out;

    // Each pass's rough share of the tracking's time: the frames' candidates take the most.
    const auto part = [&progress] (double from, double to) -> ProgressReport
    {
        if (!progress) return {};
        return [&progress, from, to] (double f) { progress (from + (to - from) * std::clamp (f, 0.0, 1.0)); };
    };
    auto a = analysisSignal (samples, fs, g.factor, cancel);
    const ReleaseOnUnwind keepSignal (a);
    auto cands = frameCandidates (a, (int)out.size(), hop, s, g, cancel, part (0.05, 0.6));
    const ReleaseOnUnwind keepCandidates (cands);
    PitchPath (s, g).run (cands, out, cancel, part (0.6, 0.8));
    settleOctaves (out, a, hop, g.r, g.L, s[0], s[1], cancel, part (0.8, 1.0));
    if (progress) progress (1.0);
    return out;
}
} // namespace trobe::tune
