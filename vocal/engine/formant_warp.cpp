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
    const auto N = (std::int64_t)input.size();
    if (N == 0) return input;
    const double fs = analysis.sampleRate > 0.0 ? analysis.sampleRate : 44100.0;
    const int order = fs > 60000.0 ? 11 : 10;
    const int size = 1 << order, hop = size / 4, half = size / 2;
    const int lifter = std::max (8, (int)std::lround (0.0007 * fs));

    // Whether each hop of samples holds a masked one: frames start and end on hop boundaries
    // (or the take's end), so this tells whether a frame does. A few bytes a hop, not a count per
    // sample: on an 8-minute take the per-sample arrays came to most of a gigabyte.
    const auto hops = (N + hop - 1) / hop;
    std::vector<std::uint8_t> hopMasked ((size_t)hops, 0);
    const auto maskEnd = std::min<std::int64_t> (N, (std::int64_t)mask.size());
    bool anyMasked = false;
    for (std::int64_t h = 0; h * hop < maskEnd; ++h)
    {
        if (h % 1024 == 0) tune::throwIfAborted();
        const auto end = std::min<std::int64_t> (maskEnd, (h + 1) * hop);
        for (auto i = h * hop; i < end && hopMasked[(size_t)h] == 0; ++i)
            hopMasked[(size_t)h] = mask[(size_t)i] != 0 ? 1 : 0;
        anyMasked = anyMasked || hopMasked[(size_t)h] != 0;
    }
    if (!anyMasked) return tune::copyChecked (input);
    auto out = tune::copyChecked (input);
    const tune::ReleaseOnUnwind keep (out);

    std::vector<float> window ((size_t)size);
    for (int k = 0; k < size; ++k)
        window[(size_t)k] = (float)(0.5 - 0.5 * std::cos (2.0 * kPi * k / size));

    clean::FrameFft fft (order);
    std::vector<float> frame ((size_t)size), cep ((size_t)size), result ((size_t)size);
    std::vector<std::complex<float>> X ((size_t)half + 1), spec ((size_t)half + 1);
    std::vector<double> envelope ((size_t)half + 1);
    // Overlap-add sums of the samples the current frame covers, in a ring of one frame: a
    // sample is final once the frames have moved past it.
    const auto ringMask = (std::int64_t)size - 1;
    std::vector<double> sum ((size_t)size, 0.0), weight ((size_t)size, 0.0);
    std::int64_t done = 0; // samples before this one are written to out
    const auto finishBefore = [&] (std::int64_t end)
    {
        for (; done < end; ++done)
        {
            const auto r = (size_t)(done & ringMask);
            if (weight[r] > 1e-6) out[(size_t)done] = (float)(sum[r] / weight[r]);
            sum[r] = weight[r] = 0.0;
        }
    };

    std::int64_t index = 0;
    for (std::int64_t start = hop - size; start < N; start += hop, ++index)
    {
        if (index % 16 == 15) tune::throwIfAborted(); // 16 frames: a few ms, tens on a loaded machine
        finishBefore (std::clamp<std::int64_t> (start, 0, N));
        double energy = 0.0;
        for (int k = 0; k < size; ++k)
        {
            const auto s = start + k;
            const float x = s >= 0 && s < N ? input[(size_t)s] : 0.0f;
            frame[(size_t)k] = x * window[(size_t)k];
            energy += (double)frame[(size_t)k] * frame[(size_t)k];
        }
        const auto a = std::clamp<std::int64_t> (start, 0, N), b = std::clamp<std::int64_t> (start + size, 0, N);
        bool holdsMasked = false;
        for (auto h = a / hop; h * hop < b && !holdsMasked; ++h)
            holdsMasked = hopMasked[(size_t)h] != 0;
        const double G = frameShift (ctx, start, size, N);
        const bool warp = holdsMasked && std::abs (G) > 0.01 && energy > size * 1e-8;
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
            const auto r = (size_t)(s & ringMask);
            sum[r] += y[k] * w;
            weight[r] += w * w;
        }
    }
    finishBefore (N);
    return out;
}
} // namespace trobe::psola
