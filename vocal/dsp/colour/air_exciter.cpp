#include "vocal/dsp/colour/air_exciter.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace trobe
{
namespace
{
using VD = double __attribute__ ((vector_size (16)));
using VL = std::int64_t __attribute__ ((vector_size (16)));

using VD4 = double __attribute__ ((vector_size (32)));
using VL4 = std::int64_t __attribute__ ((vector_size (32)));

// log (1 + e^-t) for t >= 0 lane by lane (two lanes, or four where the processor has them: the
// same steps on every lane), to a few units in the last place of a double (the antiderivative's
// differences divide by input steps down to 1e-5, so it must stay that exact).
template <typename D, typename L>
[[gnu::always_inline]] inline void log1pExpNeg (const D& t, D& out) noexcept
{
    // e^-t = 2^-n e^-r with |r| <= ln 2 / 2 (n rounded by the 1.5 * 2^52 shift), e^-r by Taylor to r^12.
    constexpr double kShift = 6755399441055744.0;
    constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
    const D tc = t > 40.0 ? D {} + 40.0 : t;
    const D shifted = tc * 1.44269504088896338700 + kShift;
    const D nd = shifted - kShift;
    L nbits;
    std::memcpy (&nbits, &shifted, sizeof nbits);
    const D r = -((tc - nd * kLn2Hi) - nd * kLn2Lo);
    D p = (D {} + 1.0) / 479001600.0;
    for (const double c : { 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                            1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 })
        p = p * r + c;
    const L scaleBits = (1023 - nbits) << 52; // n <= 58: only its low bits matter
    D scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    const D e = p * scale; // (0, 1]
    // log (1 + e) = 2 atanh (s), with 1 + e halved above sqrt 2 so |s| <= 0.172; the series to s^19.
    const auto upper = e > 0.41421356237309503;
    const D s = (upper ? e - 1.0 : e) / (upper ? e + 3.0 : e + 2.0);
    const D z = s * s;
    D q = (D {} + 2.0) / 19.0;
    for (const double c : { 2.0 / 17.0, 2.0 / 15.0, 2.0 / 13.0, 2.0 / 11.0, 2.0 / 9.0, 2.0 / 7.0, 2.0 / 5.0, 2.0 / 3.0,
                            2.0 })
        q = q * z + c;
    const D result = s * q + (upper ? D {} + std::numbers::ln2 : D {});
    // past 40 it is under 4.3e-18: nothing next to the |a v| it is added to
    out = t > 40.0 ? D {} : result;
}

// log cosh (a v) / a for several inputs and drives, in a form that cannot overflow
template <typename D, typename L>
[[gnu::always_inline]] inline void logCoshOverA (const D& v, const D& a, D& out) noexcept
{
    const D p = a * v;
    const D av = p < 0.0 ? -p : p;
    D l;
    log1pExpNeg<D, L> (2.0 * av, l);
    out = (l + av - std::numbers::ln2) / a;
}

// Both bands of a run, two samples a register where the processor has four-double ones;
// returns the samples done (an even count), the caller finishes.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target ("avx2")]] int logCoshRunWide (const float* d, const float* h, VD* f, int len, VD drives) noexcept
{
    const VD4 a = { drives[0], drives[1], drives[0], drives[1] };
    int i = 0;
    for (; i + 2 <= len; i += 2)
    {
        VD4 r;
        logCoshOverA<VD4, VL4> (VD4 { d[i], h[i], d[i + 1], h[i + 1] }, a, r);
        f[i] = VD { r[0], r[1] };
        f[i + 1] = VD { r[2], r[3] };
    }
    return i;
}

#endif

double logCoshOverA (double v, double a) noexcept
{
    VD r;
    logCoshOverA<VD, VL> (VD { v, v }, VD { a, a }, r);
    return r[0];
}
} // namespace

float AirExciter::Adaa::process (double v, double a) noexcept
{
    return step (v, logCoshOverA (v, a), a);
}

float AirExciter::Adaa::step (double v, double f, double a) noexcept
{
    const double diff = v - prevIn;
    // Close inputs (a quiet band: most samples) take the curve at the midpoint, by the fast tanh.
    const double y = std::abs (diff) > 1e-5 ? (f - prevF) / diff : (double) fastTanh ((float) (a * (v + prevIn) * 0.5));
    prevIn = v;
    prevF = f;
    return static_cast<float> (y);
}

void AirExciter::prepare (double newSampleRate)
{
    const double fs = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    sampleRate = static_cast<float> (fs);
    highPassA.design (BiquadType::highPass, fs, std::min (3500.0, 0.49 * fs), 0.7, 0.0);
    highPassB.design (BiquadType::highPass, fs, std::min (9000.0, 0.49 * fs), 0.7, 0.0);
    outputShelf.design (BiquadType::highShelf, fs, std::min (10000.0, 0.49 * fs), 0.7, 0.0);
    attackCoeff = envelopeCoeff (fs, 1.0);
    releaseCoeff = envelopeCoeff (fs, 80.0);
    driveA = 3.0f;
    driveB = 4.0f;
}

void AirExciter::set (float newAmountA, float newAmountB, float newScale) noexcept
{
    amountA = newAmountA;
    amountB = newAmountB;
    scale = newScale;
}

void AirExciter::setOutputShelf (double freqHz, double q, double gainDb) noexcept
{
    outputShelf.design (BiquadType::highShelf, sampleRate, std::min (freqHz, 0.49 * sampleRate), q, gainDb);
}

void AirExciter::process (float* x, int n) noexcept
{
    if (amountA <= 1e-4f && amountB <= 1e-4f) return;

    // Filters and envelope first, then both bands' antiderivatives side by side (no sample waits
    // on another there), then the differences and the output shelf.
    constexpr int kRun = 64;
    float dRun[kRun], hRun[kRun], uRun[kRun];
    VD fRun[kRun];
    const VD drives = { driveA, driveB };
    for (int start = 0; start < n; start += kRun)
    {
        const int len = std::min (kRun, n - start);
        float* xs = x + start;
        for (int i = 0; i < len; ++i)
        {
            const float in = xs[i];
            const float d = highPassA.process (in);
            dRun[i] = d;
            hRun[i] = highPassB.process (in);
            const float ad = std::abs (d);
            envelope = (envelope - ad) * (ad > envelope ? attackCoeff : releaseCoeff) + ad;
            uRun[i] = 1.0f / (6.0f * envelope + 1.0f);
        }
        int done = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (wideLanes()) done = logCoshRunWide (dRun, hRun, fRun, len, drives);
#endif
        for (int i = done; i < len; ++i)
            logCoshOverA<VD, VL> (VD { dRun[i], hRun[i] }, drives, fRun[i]);
        for (int i = 0; i < len; ++i)
        {
            const float in = xs[i];
            const float d = dRun[i];
            const float u = uRun[i];
            const float k = bandA.step (d, fRun[i][0], driveA);
            const float c = bandB.step (hRun[i], fRun[i][1], driveB);
            const float added = ((k / 3.0f - 0.5f * d) * amountA * 1.6f + c * 0.25f * amountB * 1.2f) * scale * u
                                + amountA * d * 0.6f * u;
            xs[i] = outputShelf.process (in + added);
        }
    }
}
} // namespace trobe
