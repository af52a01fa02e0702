#include "vocal/engine/breath_separation.h"

#include <algorithm>
#include <cmath>
#include <complex>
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

// Projects the frames of a run onto the harmonics of the integrated phase. `plain` leaves out
// the noise gain (the refinement reads raw phases).
void analyseRun (const float* x, const std::vector<double>& f, const std::vector<double>& phi, double fs,
                 const SeparationSettings& s, double highLimit, RunAnalysis& r, bool plain,
                 const tune::CancelCheck& cancel)
{
    const int n = (int)f.size();
    const int N = r.harmonics;
    std::fill (r.coef.begin(), r.coef.end(), cplx{});
    std::vector<cplx> A ((size_t)N), B ((size_t)N + 1);
    std::vector<double> q ((size_t)N + 1);
    for (int h = 0; h < r.frames; ++h)
    {
        if ((h & 15) == 0 && cancel) cancel();
        const int ch = r.centres[(size_t)h];
        const double f0 = f[(size_t)ch];
        const int w = std::max (8, (int)roundHalfAway (s.windowPeriods * fs / f0));
        const int first = ch - w / 2;
        const int l0 = std::max (first, 0), l1 = std::min (ch + w / 2, n);
        const int m = std::min ((int)std::floor (highLimit / f0), N);
        if (m <= 0) continue;
        std::fill (A.begin(), A.begin() + m, cplx{});
        std::fill (B.begin(), B.begin() + m + 1, cplx{});
        double S = 0.0;
        for (int l = l0; l < l1; ++l)
        {
            const double wt = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (l - first) / w);
            const double v = x[l] * wt;
            S += wt;
            const double p = phi[(size_t)l];
            const cplx step = std::polar (1.0, -p);
            const cplx halfStep = std::polar (1.0, -0.5 * p);
            cplx e = step;      // e^{-i(j+1)phi}
            cplx eh = halfStep; // e^{-i(j+0.5)phi}
            for (int j = 0; j < m; ++j)
            {
                A[(size_t)j] += v * e;
                B[(size_t)j] += v * eh;
                e *= step;
                eh *= step;
            }
            B[(size_t)m] += v * eh;
        }
        if (S <= 0.0) continue;
        const double z = 2.0 / S;
        cplx* out = &r.coef[(size_t)h * (size_t)N];
        if (plain)
        {
            for (int j = 0; j < m; ++j)
                out[j] = z * A[(size_t)j];
            continue;
        }
        const int m2 = std::min ((int)std::floor (std::min (highLimit, s.highestHz) / f0), N);
        for (int j = 0; j <= m2 && j <= m; ++j)
            q[(size_t)j] = std::norm (z * B[(size_t)j]);
        for (int j = 0; j < m2 && j < m; ++j)
        {
            const cplx c = z * A[(size_t)j];
            const double p = std::norm (c);
            if (p == 0.0) continue;
            const double qn = j + 1 <= m ? q[(size_t)(j + 1)] : 0.0;
            out[j] = c * std::sqrt (std::max (0.0, 1.0 - s.noiseFactor * (q[(size_t)j] + qn) / 2.0 / p));
        }
    }
}

void integratePhase (const std::vector<double>& f, double fs, std::vector<double>& phi)
{
    phi.assign (f.size(), 0.0);
    for (size_t k = 1; k < f.size(); ++k)
        phi[k] = phi[k - 1] + 2.0 * std::numbers::pi * f[k - 1] / fs;
}
} // namespace

Separation separateBreath (const std::vector<float>& samples, double fs, const std::vector<float>& lane,
                           const SeparationSettings& s, const tune::CancelCheck& cancel)
{
    Separation out;
    const int total = (int)samples.size();
    out.voice.assign ((size_t)total, 0.0f);
    out.breath = samples;
    if (total < 256 || lane.empty() || fs <= 0.0) return out;

    std::vector<float> f0s ((size_t)total);
    for (int k = 0; k < total; ++k)
        f0s[(size_t)k] = (float)f0At (lane, k / fs, s.holdRadiusSeconds);
    const int H = std::max (16, (int)roundHalfAway (fs * s.hopSeconds));
    const double highLimit = 0.45 * fs;
    const int W = std::max (1, (int)roundHalfAway (fs * s.fadeSeconds));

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
        const int n = end - p;
        if (cancel) cancel();

        std::vector<double> f ((size_t)n), phi;
        for (int k = 0; k < n; ++k)
            f[(size_t)k] = f0s[(size_t)(p + k)];
        integratePhase (f, fs, phi);
        RunAnalysis r;
        r.harmonics =
            std::max (1, (int)std::floor (std::min (highLimit, s.highestHz) / std::max (0.97 * lowest, 40.0)));
        r.frames = n / H + 2;
        r.centres.resize ((size_t)r.frames);
        for (int h = 0; h < r.frames; ++h)
            r.centres[(size_t)h] = std::min (h * H, n - 1);
        r.coef.assign ((size_t)r.frames * (size_t)r.harmonics, cplx{});
        const float* x = samples.data() + p;

        for (int pass = 0; pass < s.refinePasses && r.frames >= 3; ++pass)
        {
            analyseRun (x, f, phi, fs, s, highLimit, r, true, cancel);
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
            std::vector<double> smooth (corr.size());
            for (size_t h = 0; h < corr.size(); ++h)
            {
                const size_t a = h > 0 ? h - 1 : h, b = std::min (h + 1, corr.size() - 1);
                double s3 = 0.0;
                for (size_t q = a; q <= b; ++q)
                    s3 += corr[q];
                smooth[h] = s3 / (double)(b - a + 1);
            }
            for (int k = 0; k < n; ++k)
            {
                const double pos = (double)k / H - 0.5;
                const int i0 = std::clamp ((int)std::floor (pos), 0, (int)smooth.size() - 1);
                const int i1 = std::min (i0 + 1, (int)smooth.size() - 1);
                const double t = std::clamp (pos - std::floor (pos), 0.0, 1.0);
                const double c =
                    pos < 0.0 ? smooth[0] : smooth[(size_t)i0] + t * (smooth[(size_t)i1] - smooth[(size_t)i0]);
                f[(size_t)k] = std::max (20.0, f[(size_t)k] + c);
            }
            integratePhase (f, fs, phi);
        }
        analyseRun (x, f, phi, fs, s, highLimit, r, false, cancel);

        // Resynthesis with interpolated coefficients, faded at the run's edges.
        const int N = r.harmonics;
        for (int k = 0; k < n; ++k)
        {
            const double t = (double)k / H;
            const int a = std::min ((int)std::floor (t), r.frames - 1);
            const int b = std::min (a + 1, r.frames - 1);
            const double u = std::clamp (t - a, 0.0, 1.0);
            const cplx step = std::polar (1.0, phi[(size_t)k]);
            cplx e = step;
            double value = 0.0;
            const cplx* ca = &r.coef[(size_t)a * N];
            const cplx* cb = &r.coef[(size_t)b * N];
            for (int j = 0; j < N; ++j)
            {
                value += ((1.0 - u) * ca[j] + u * cb[j]).real() * e.real() -
                         ((1.0 - u) * ca[j] + u * cb[j]).imag() * e.imag();
                e *= step;
            }
            const double gain = std::min ({1.0, (double)(k + 1) / W, (double)(n - k) / W});
            const float v = (float)(value * gain);
            out.voice[(size_t)(p + k)] = v;
            out.breath[(size_t)(p + k)] = samples[(size_t)(p + k)] - v;
        }
        p = end;
    }
    return out;
}
} // namespace trobe::clean
