// Formant shift of the unvoiced passages (consonants, breaths) that PSOLA does not resynthesise:
// the cepstral envelope of each STFT frame is stretched by the shift ratio and the difference is
// imposed on the frame. Take worker.
#include "vocal/engine/psola.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "vocal/engine/clean_toolkit.h"

namespace trobe::psola
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

double frameShift (const UnvoicedContext& ctx, std::int64_t start, int size, std::int64_t length) noexcept
{
    double g = ctx.shiftSemitones;
    if (!ctx.hasCurve || ctx.curve == nullptr || ctx.curve->empty() || !(ctx.frameSamples > 0.0)) return g;
    const auto& c = *ctx.curve;
    const auto centre = std::clamp<std::int64_t> (start + size / 2, 0, std::max<std::int64_t> (length - 1, 0));
    const double pos = (double)centre / ctx.frameSamples;
    const auto last = (std::int64_t)c.size() - 1;
    const auto i = std::clamp<std::int64_t> ((std::int64_t)std::floor (pos), 0, last);
    const auto j = std::min (i + 1, last);
    const double t = std::clamp (pos - (double)i, 0.0, 1.0);
    const double a = c[(size_t)i], b = c[(size_t)j];
    const double v = a + (b - a) * t;
    return std::isfinite (v) ? g + v : g;
}
} // namespace

std::vector<float> warpUnvoicedFormants (const Analysis& analysis, const std::vector<float>& input,
                                         const std::vector<std::uint8_t>& mask, const UnvoicedContext& ctx)
{
    std::vector<float> out (input);
    const auto N = (std::int64_t)input.size();
    if (N == 0) return out;
    const double fs = analysis.sampleRate > 0.0 ? analysis.sampleRate : 44100.0;
    const int order = fs > 60000.0 ? 11 : 10;
    const int size = 1 << order, hop = size / 4, half = size / 2;
    const int lifter = std::max (8, (int)std::lround (0.0007 * fs));

    // Masked samples before each index: whether a frame holds one, in constant time.
    std::vector<std::int64_t> masked ((size_t)N + 1, 0);
    for (std::int64_t i = 0; i < N; ++i)
        masked[(size_t)i + 1] = masked[(size_t)i] + (i < (std::int64_t)mask.size() && mask[(size_t)i] != 0 ? 1 : 0);
    if (masked[(size_t)N] == 0) return out;

    std::vector<float> window ((size_t)size);
    for (int k = 0; k < size; ++k)
        window[(size_t)k] = (float)(0.5 - 0.5 * std::cos (2.0 * kPi * k / size));

    clean::FrameFft fft (order);
    std::vector<float> frame ((size_t)size), cep ((size_t)size), result ((size_t)size);
    std::vector<std::complex<float>> X ((size_t)half + 1), spec ((size_t)half + 1);
    std::vector<double> envelope ((size_t)half + 1);
    std::vector<double> sum ((size_t)N, 0.0), weight ((size_t)N, 0.0);

    std::int64_t index = 0;
    for (std::int64_t start = hop - size; start < N; start += hop, ++index)
    {
        if (index % 256 == 255) tune::throwIfAborted();
        double energy = 0.0;
        for (int k = 0; k < size; ++k)
        {
            const auto s = start + k;
            const float x = s >= 0 && s < N ? input[(size_t)s] : 0.0f;
            frame[(size_t)k] = x * window[(size_t)k];
            energy += (double)frame[(size_t)k] * frame[(size_t)k];
        }
        const auto a = std::clamp<std::int64_t> (start, 0, N), b = std::clamp<std::int64_t> (start + size, 0, N);
        const double G = frameShift (ctx, start, size, N);
        const bool warp = masked[(size_t)b] > masked[(size_t)a] && std::abs (G) > 0.01 && energy > size * 1e-8;
        const float* y = frame.data();
        if (warp)
        {
            const double rho = std::exp2 (G / 12.0);
            fft.forward (frame.data(), X.data());
            // Real cepstrum of the log magnitude, liftered to the envelope.
            for (int k = 0; k <= half; ++k)
                spec[(size_t)k] = {(float)std::log (std::abs (X[(size_t)k]) + 1e-9f), 0.0f};
            fft.inverse (spec.data(), cep.data());
            for (int q = 0; q < size; ++q)
                if (std::min (q, size - q) > lifter) cep[(size_t)q] = 0.0f;
            fft.forward (cep.data(), spec.data());
            for (int k = 0; k <= half; ++k)
                envelope[(size_t)k] = spec[(size_t)k].real();
            for (int k = 0; k <= half; ++k)
            {
                const double s = std::min ((double)k / rho, (double)half);
                const auto i0 = (int)s;
                const auto i1 = std::min (i0 + 1, half);
                const double t = s - i0;
                const double es = envelope[(size_t)i0] * (1.0 - t) + envelope[(size_t)i1] * t;
                const double d = std::clamp (es - envelope[(size_t)k], -2.77, 2.77);
                X[(size_t)k] *= (float)std::exp (d);
            }
            fft.inverse (X.data(), result.data());
            y = result.data();
        }
        for (int k = 0; k < size; ++k)
        {
            const auto s = start + k;
            if (s < 0 || s >= N) continue;
            const double w = window[(size_t)k];
            sum[(size_t)s] += y[k] * w;
            weight[(size_t)s] += w * w;
        }
    }
    for (std::int64_t i = 0; i < N; ++i)
        if (weight[(size_t)i] > 1e-6) out[(size_t)i] = (float)(sum[(size_t)i] / weight[(size_t)i]);
    return out;
}
} // namespace trobe::psola
