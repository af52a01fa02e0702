#include "vocal/engine/breath_separation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace trobe::clean
{
namespace
{
using cplx = std::complex<double>;

float laneAt (const std::vector<float>& lane, std::int64_t i) noexcept
{
    return i >= 0 && i < (std::int64_t)lane.size() ? lane[(size_t)i] : 0.0f;
}

long roundHalfAway (double x) noexcept
{
    return std::lround (x);
}
} // namespace

double f0At (const std::vector<float>& lane, double seconds, double radius) noexcept
{
    const double x = seconds / 0.01;
    const auto i = (std::int64_t)std::floor (x);
    const double u = x - (double)i;
    const double a = laneAt (lane, i), c = laneAt (lane, i + 1);
    double r = 0.0;
    if (a > 0.0 && c > 0.0)
        r = a * std::pow (c / a, u);
    else if (a > 0.0)
        r = u < 0.5 ? a : 0.0;
    else if (c > 0.0)
        r = u >= 0.5 ? c : 0.0;
    if (r > 0.0) return r;
    const int reach = (int)std::ceil (radius / 0.01 - 1e-9);
    for (int j = 0; j <= reach; ++j)
    {
        if (const double v = laneAt (lane, i - j); v > 0.0) return v;
        if (const double v = laneAt (lane, i + j + 1); v > 0.0) return v;
    }
    return 0.0;
}

namespace
{
struct RunAnalysis
{
    int harmonics = 1;
    int frames = 0;
    std::vector<int> centres;
    std::vector<cplx> coef; // frames x harmonics
};

// Per-sample rotors of a run: e^{-i phi} and e^{+i phi / 2}, computed once rather than in every
// frame that covers the sample (a low voice's windows overlap seven times).
struct RunRotors
{
    std::vector<double> zr, zi, hr, hi;
    void set (const std::vector<double>& phi)
    {
        const size_t n = phi.size();
        zr.resize (n);
        zi.resize (n);
        hr.resize (n);
        hi.resize (n);
        for (size_t l = 0; l < n; ++l)
        {
            zr[l] = std::cos (phi[l]);
            zi[l] = -std::sin (phi[l]);
            hr[l] = std::cos (0.5 * phi[l]);
            hi[l] = std::sin (0.5 * phi[l]);
        }
    }
};

// Four floats in one vector register (GCC and Clang vector extension).
using V4 = float __attribute__ ((vector_size (16)));

V4 load4 (const float* p) noexcept
{
    V4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

void store4 (float* p, V4 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Working rows of one frame, sized once per run. Single precision: over a window's few thousand
// samples and a hundred rotor steps the error stays near -100 dB of the coefficients, and twice
// the samples fit one vector operation.
struct FrameRows
{
    std::vector<float> v, vhr, vhi, rr, ri, zr, zi;
    void resize (size_t n)
    {
        for (auto* r : {&v, &vhr, &vhi, &rr, &ri, &zr, &zi})
            r->resize (n);
    }
};

// Fills the rows of samples l0..l1-1 of a Hann window of w samples from `first`: the windowed
// samples, the same times e^{+i phi/2}, the rotors that step on by one harmonic (a working copy
// and the step). Returns the window's sum.
double windowFrame (const float* x, const RunRotors& z, int first, int w, int l0, int l1, FrameRows& rows)
{
    const int count = l1 - l0;
    rows.resize ((size_t)count);
    double S = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const int l = l0 + k;
        const double wt = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (l - first) / w);
        const double v = x[l] * wt;
        S += wt;
        rows.v[(size_t)k] = (float)v;
        rows.vhr[(size_t)k] = (float)(v * z.hr[(size_t)l]);
        rows.vhi[(size_t)k] = (float)(v * z.hi[(size_t)l]);
        rows.rr[(size_t)k] = (float)z.zr[(size_t)l];
        rows.ri[(size_t)k] = (float)z.zi[(size_t)l];
    }
    for (int k = 0; k < count; ++k)
    {
        rows.zr[(size_t)k] = (float)z.zr[(size_t)(l0 + k)];
        rows.zi[(size_t)k] = (float)z.zi[(size_t)(l0 + k)];
    }
    return S;
}

// The inner loop runs along the samples with nothing carried from one sample to the next; A for
// harmonics below m, B up to m.
void projectHarmonics (FrameRows& rows, int count, int m, std::vector<cplx>& A, std::vector<cplx>& B)
{
    const float* zr = rows.zr.data();
    const float* zi = rows.zi.data();
    const float* v = rows.v.data();
    const float* vhr = rows.vhr.data();
    const float* vhi = rows.vhi.data();
    float* rr = rows.rr.data();
    float* ri = rows.ri.data();
    // Harmonic j: A[j] = sum v e^{-i(j+1)phi}; B[j] = sum v e^{-i(j+0.5)phi} = sum v e^{i phi/2} e^{-i(j+1)phi}.
    for (int j = 0; j <= m; ++j)
    {
        V4 ar{}, ai{}, br{}, bi{}, ar2{}, ai2{}, br2{}, bi2{};
        int k = 0;
        for (; k + 8 <= count; k += 8)
        {
            // two groups of four side by side, so the sums do not wait on each other
            const V4 a = load4 (rr + k), b = load4 (ri + k), x0 = load4 (v + k);
            const V4 hr = load4 (vhr + k), hi = load4 (vhi + k), cr = load4 (zr + k), ci = load4 (zi + k);
            const V4 a2 = load4 (rr + k + 4), b2 = load4 (ri + k + 4), x2 = load4 (v + k + 4);
            const V4 hr2 = load4 (vhr + k + 4), hi2 = load4 (vhi + k + 4);
            const V4 cr2 = load4 (zr + k + 4), ci2 = load4 (zi + k + 4);
            ar += x0 * a;
            ai += x0 * b;
            br += hr * a - hi * b;
            bi += hr * b + hi * a;
            ar2 += x2 * a2;
            ai2 += x2 * b2;
            br2 += hr2 * a2 - hi2 * b2;
            bi2 += hr2 * b2 + hi2 * a2;
            store4 (rr + k, a * cr - b * ci);
            store4 (ri + k, a * ci + b * cr);
            store4 (rr + k + 4, a2 * cr2 - b2 * ci2);
            store4 (ri + k + 4, a2 * ci2 + b2 * cr2);
        }
        ar += ar2;
        ai += ai2;
        br += br2;
        bi += bi2;
        for (; k + 4 <= count; k += 4)
        {
            const V4 a = load4 (rr + k), b = load4 (ri + k), x0 = load4 (v + k);
            const V4 hr = load4 (vhr + k), hi = load4 (vhi + k), cr = load4 (zr + k), ci = load4 (zi + k);
            ar += x0 * a;
            ai += x0 * b;
            br += hr * a - hi * b;
            bi += hr * b + hi * a;
            store4 (rr + k, a * cr - b * ci);
            store4 (ri + k, a * ci + b * cr);
        }
        for (; k < count; ++k)
        {
            const float a = rr[k], b = ri[k];
            ar[0] += v[k] * a;
            ai[0] += v[k] * b;
            br[0] += vhr[k] * a - vhi[k] * b;
            bi[0] += vhr[k] * b + vhi[k] * a;
            rr[k] = a * zr[k] - b * zi[k];
            ri[k] = a * zi[k] + b * zr[k];
        }
        double sar = 0.0, sai = 0.0, sbr = 0.0, sbi = 0.0;
        for (int u = 0; u < 4; ++u)
        {
            sar += ar[u];
            sai += ai[u];
            sbr += br[u];
            sbi += bi[u];
        }
        if (j < m) A[(size_t)j] = {sar, sai};
        B[(size_t)j] = {sbr, sbi};
    }
}

// A frame's coefficients from its projections (window sum S): plain, or with each harmonic's
// power reduced by the noise measured between it and its neighbours.
void frameCoefficients (const std::vector<cplx>& A, const std::vector<cplx>& B, std::vector<double>& q, double S, int m,
                        int N, double f0, double highLimit, const SeparationSettings& s, bool plain, cplx* out)
{
    const double zf = 2.0 / S;
    if (plain)
    {
        for (int j = 0; j < m; ++j)
            out[j] = zf * A[(size_t)j];
        return;
    }
    const int m2 = std::min ((int)std::floor (std::min (highLimit, s.highestHz) / f0), N);
    for (int j = 0; j <= m2 && j <= m; ++j)
        q[(size_t)j] = std::norm (zf * B[(size_t)j]);
    for (int j = 0; j < m2 && j < m; ++j)
    {
        const cplx c = zf * A[(size_t)j];
        const double p = std::norm (c);
        if (p == 0.0) continue;
        const double qn = j + 1 <= m ? q[(size_t)(j + 1)] : 0.0;
        out[j] = c * std::sqrt (std::max (0.0, 1.0 - s.noiseFactor * (q[(size_t)j] + qn) / 2.0 / p));
    }
}

// Projects the frames of a run onto the harmonics of the integrated phase. `plain` leaves out
// the noise gain (the refinement reads raw phases). The harmonics are taken one after another
// over the whole window, each sample's rotor stepping on by its own e^{-i phi}.
void analyseRun (const float* x, const std::vector<double>& f, const RunRotors& z, double fs,
                 const SeparationSettings& s, double highLimit, RunAnalysis& r, bool plain,
                 const tune::CancelCheck& cancel)
{
    const int n = (int)f.size();
    const int N = r.harmonics;
    std::fill (r.coef.begin(), r.coef.end(), cplx{});
    std::vector<cplx> A ((size_t)N), B ((size_t)N + 1);
    std::vector<double> q ((size_t)N + 1);
    FrameRows rows;
    for (int h = 0; h < r.frames; ++h)
    {
        // Every frame: a low voice's frame spans thousands of samples times hundreds of harmonics.
        if (cancel) cancel();
        const int ch = r.centres[(size_t)h];
        const double f0 = f[(size_t)ch];
        const int w = std::max (8, (int)roundHalfAway (s.windowPeriods * fs / f0));
        const int first = ch - w / 2;
        const int l0 = std::max (first, 0), l1 = std::min (ch + w / 2, n);
        const int m = std::min ((int)std::floor (highLimit / f0), N);
        if (m <= 0 || l1 <= l0) continue;
        const double S = windowFrame (x, z, first, w, l0, l1, rows);
        projectHarmonics (rows, l1 - l0, m, A, B);
        if (S <= 0.0) continue;
        frameCoefficients (A, B, q, S, m, N, f0, highLimit, s, plain, &r.coef[(size_t)h * (size_t)N]);
    }
}

void integratePhase (const std::vector<double>& f, double fs, std::vector<double>& phi)
{
    phi.assign (f.size(), 0.0);
    for (size_t k = 1; k < f.size(); ++k)
        phi[k] = phi[k - 1] + 2.0 * std::numbers::pi * f[k - 1] / fs;
}

// Splits a run's analysis frames: every H samples from its start, two past its end.
RunAnalysis planRun (int n, int H, float lowest, double highLimit, const SeparationSettings& s)
{
    RunAnalysis r;
    r.harmonics = std::max (1, (int)std::floor (std::min (highLimit, s.highestHz) / std::max (0.97 * lowest, 40.0)));
    r.frames = n / H + 2;
    r.centres.resize ((size_t)r.frames);
    for (int h = 0; h < r.frames; ++h)
        r.centres[(size_t)h] = std::min (h * H, n - 1);
    r.coef.assign ((size_t)r.frames * (size_t)r.harmonics, cplx{});
    return r;
}

// Pitch error (Hz) between neighbouring frames, from how the lower harmonics' phases moved
// against the integrated phase, weighted by the weaker of the two.
std::vector<double> pitchDrift (const RunAnalysis& r, const std::vector<double>& f, double fs)
{
    const int N = r.harmonics;
    std::vector<double> corr ((size_t)r.frames - 1, 0.0);
    for (int h = 0; h + 1 < r.frames; ++h)
    {
        const double dt = (r.centres[(size_t)h + 1] - r.centres[(size_t)h]) / fs;
        if (dt <= 0.0) continue;
        double sum = 0.0, wsum = 0.0;
        const double fc = f[(size_t)r.centres[(size_t)h]];
        for (int j = 0; j < std::min (N, 10); ++j)
        {
            const cplx a = r.coef[(size_t)h * N + j], b = r.coef[(size_t)(h + 1) * N + j];
            if (std::norm (a) == 0.0 || std::norm (b) == 0.0) continue;
            const double d = std::arg (std::conj (a) * b) / (dt * 2.0 * std::numbers::pi * (j + 1));
            if (std::abs (d) > 0.03 * fc) continue;
            const double wt = std::min (std::norm (a), std::norm (b));
            sum += wt * d;
            wsum += wt;
        }
        corr[(size_t)h] = wsum > 0.0 ? sum / wsum : 0.0;
    }
    return corr;
}

// Mean over each value and its neighbours.
std::vector<double> smoothThree (const std::vector<double>& corr)
{
    std::vector<double> smooth (corr.size());
    for (size_t h = 0; h < corr.size(); ++h)
    {
        const size_t a = h > 0 ? h - 1 : h, b = std::min (h + 1, corr.size() - 1);
        double s3 = 0.0;
        for (size_t q = a; q <= b; ++q)
            s3 += corr[q];
        smooth[h] = s3 / (double)(b - a + 1);
    }
    return smooth;
}

// Adds the frames' drift, interpolated between frame midpoints, to the run's pitch (Hz, 20 at least).
void correctPitch (std::vector<double>& f, const std::vector<double>& smooth, int H)
{
    const int n = (int)f.size();
    for (int k = 0; k < n; ++k)
    {
        const double pos = (double)k / H - 0.5;
        const int i0 = std::clamp ((int)std::floor (pos), 0, (int)smooth.size() - 1);
        const int i1 = std::min (i0 + 1, (int)smooth.size() - 1);
        const double t = std::clamp (pos - std::floor (pos), 0.0, 1.0);
        const double c = pos < 0.0 ? smooth[0] : smooth[(size_t)i0] + t * (smooth[(size_t)i1] - smooth[(size_t)i0]);
        f[(size_t)k] = std::max (20.0, f[(size_t)k] + c);
    }
}

// Resynthesis of the run's voice with coefficients interpolated between frames, faded at the
// run's edges over W samples; the breath is the take minus it.
void resynthesise (const RunAnalysis& r, const RunRotors& rotors, const float* x, int n, int H, int W, float* voice,
                   float* breath, const tune::CancelCheck& cancel)
{
    const int N = r.harmonics;
    for (int k = 0; k < n; ++k)
    {
        if ((k & 4095) == 0 && cancel) cancel(); // a voiced run may last minutes
        const double t = (double)k / H;
        const int a = std::min ((int)std::floor (t), r.frames - 1);
        const int b = std::min (a + 1, r.frames - 1);
        const double u = std::clamp (t - a, 0.0, 1.0);
        // Four rotor chains, each stepping four harmonics at a time, so no chain waits on the
        // one before; plain real arithmetic, as std::complex products check for NaN each time.
        const double c1 = rotors.zr[(size_t)k], s1 = -rotors.zi[(size_t)k]; // e^{+i phi}
        double er[4], ei[4];
        er[0] = c1;
        ei[0] = s1;
        for (int q = 1; q < 4; ++q)
        {
            er[q] = er[q - 1] * c1 - ei[q - 1] * s1;
            ei[q] = er[q - 1] * s1 + ei[q - 1] * c1;
        }
        const double c4 = er[3], s4 = ei[3]; // e^{+4i phi}
        double part[4] = {};
        const cplx* ca = &r.coef[(size_t)a * N];
        const cplx* cb = &r.coef[(size_t)b * N];
        const double ua = 1.0 - u;
        int j = 0;
        for (; j + 4 <= N; j += 4)
            for (int q = 0; q < 4; ++q)
            {
                const double pr = ua * ca[j + q].real() + u * cb[j + q].real();
                const double pi = ua * ca[j + q].imag() + u * cb[j + q].imag();
                part[q] += pr * er[q] - pi * ei[q];
                const double t = er[q] * c4 - ei[q] * s4;
                ei[q] = er[q] * s4 + ei[q] * c4;
                er[q] = t;
            }
        for (int q = 0; j < N; ++j, ++q)
        {
            const double pr = ua * ca[j].real() + u * cb[j].real();
            const double pi = ua * ca[j].imag() + u * cb[j].imag();
            part[q] += pr * er[q] - pi * ei[q];
        }
        const double value = part[0] + part[1] + part[2] + part[3];
        const double gain = std::min ({1.0, (double)(k + 1) / W, (double)(n - k) / W});
        const float v = (float)(value * gain);
        voice[k] = v;
        breath[k] = x[k] - v;
    }
}

// The pitch of every sample of the take (Hz, 0 unvoiced), held briefly past voiced stretches.
std::vector<float> samplePitch (const std::vector<float>& lane, int total, double fs, const SeparationSettings& s,
                                const tune::CancelCheck& cancel)
{
    std::vector<float> f0s = tune::filledChecked ((size_t)total);
    const tune::ReleaseOnUnwind keep (f0s);
    for (int k = 0; k < total; ++k)
    {
        if ((k & 0xFFFF) == 0 && cancel) cancel();
        f0s[(size_t)k] = (float)f0At (lane, k / fs, s.holdRadiusSeconds);
    }
    return f0s;
}

// One voiced run of n samples from x, its pitch f0 (Hz per sample): analysed, its pitch refined
// from the phases when asked, analysed again with the noise gain, and resynthesised.
void separateRun (const float* x, const float* f0, int n, float lowest, double fs, const SeparationSettings& s,
                  float* voice, float* breath, const tune::CancelCheck& cancel)
{
    const int H = std::max (16, (int)roundHalfAway (fs * s.hopSeconds));
    const double highLimit = 0.45 * fs;
    const int W = std::max (1, (int)roundHalfAway (fs * s.fadeSeconds));
    std::vector<double> f ((size_t)n), phi;
    for (int k = 0; k < n; ++k)
        f[(size_t)k] = f0[k];
    integratePhase (f, fs, phi);
    RunAnalysis r = planRun (n, H, lowest, highLimit, s);
    RunRotors rotors;
    for (int pass = 0; pass < s.refinePasses && r.frames >= 3; ++pass)
    {
        rotors.set (phi);
        analyseRun (x, f, rotors, fs, s, highLimit, r, true, cancel);
        correctPitch (f, smoothThree (pitchDrift (r, f, fs)), H);
        integratePhase (f, fs, phi);
    }
    rotors.set (phi);
    analyseRun (x, f, rotors, fs, s, highLimit, r, false, cancel);
    resynthesise (r, rotors, x, n, H, W, voice, breath, cancel);
}
} // namespace

Separation separateBreath (const std::vector<float>& samples, double fs, const std::vector<float>& lane,
                           const SeparationSettings& s, const tune::CancelCheck& cancel,
                           const tune::ProgressReport& progress)
{
    Separation out;
    const tune::ReleaseOnUnwind keep (out.voice, out.breath); // a close's abort: to the releaser
    const int total = (int)samples.size();
    // Take-long buffers and the per-sample pitch below take seconds on a long take before the
    // first run is reached: the abort is checked in slices of them.
    out.voice = tune::filledChecked ((size_t)total);
    out.breath = tune::copyChecked (samples);
    if (total < 256 || lane.empty() || fs <= 0.0) return out;

    auto f0s = samplePitch (lane, total, fs, s, cancel);
    const tune::ReleaseOnUnwind keepPitch (f0s);
    // The voiced runs take the time: the share done counts their samples.
    const auto voiced = progress ? std::count_if (f0s.begin(), f0s.end(), [] (float f) { return f > 0.0f; }) : 0;
    std::int64_t done = 0;
    for (int p = 0; p < total;)
    {
        if (f0s[(size_t)p] <= 0.0f)
        {
            ++p;
            continue;
        }
        int end = p;
        float lowest = f0s[(size_t)p];
        while (end < total && f0s[(size_t)end] > 0.0f)
            lowest = std::min (lowest, f0s[(size_t)end++]);
        if (cancel) cancel();
        separateRun (samples.data() + p, f0s.data() + p, end - p, lowest, fs, s, out.voice.data() + p,
                     out.breath.data() + p, cancel);
        done += end - p;
        if (progress) progress ((double)done / (double)std::max<std::int64_t> (voiced, 1));
        p = end;
    }
    if (progress) progress (1.0);
    return out;
}
} // namespace trobe::clean
