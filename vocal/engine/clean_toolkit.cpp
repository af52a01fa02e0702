#include "vocal/engine/clean_toolkit.h"

#include "vocal/engine/take_cancel.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean
{
std::vector<float> blockRms (const float* samples, int count, double sampleRate)
{
    const int b = (int)(0.005 * sampleRate);
    if (b <= 0 || samples == nullptr || count < b) return {};
    const int nb = count / b;
    std::vector<float> out ((size_t)nb);
    for (int k = 0; k < nb; ++k)
    {
        if ((k & 1023) == 0) tune::throwIfAborted(); // a take-long pass on the worker
        double sum = 0.0;
        const float* x = samples + (size_t)k * (size_t)b;
        for (int i = 0; i < b; ++i)
            sum += (double)x[i] * (double)x[i];
        out[(size_t)k] = (float)std::sqrt (sum / b) + 1e-9f;
    }
    return out;
}

double quantileOf (std::vector<float> values, double q)
{
    if (values.empty()) return 0.0;
    const auto n = values.size();
    auto idx = (size_t)std::floor ((double)(n - 1) * q);
    idx = std::min (idx, n - 1);
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t)idx, values.end());
    return values[idx];
}

float medianDb (std::vector<float> values)
{
    if (values.empty()) return -120.0f;
    const auto idx = values.size() / 2;
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t)idx, values.end());
    return values[idx];
}

std::vector<float> frameLevelsDb (const std::vector<float>& signal, int window, int hop)
{
    const auto count = (std::int64_t)signal.size();
    const std::int64_t step = std::max (hop, 1);
    const auto frames = count / step + 1;
    const std::int64_t half = std::max (window, 0) / 2;
    std::vector<float> out ((size_t)frames);
    // The window's sum slides along (both ends only move forward): no buffer of the take's length.
    // It is summed afresh every 1024 frames, and where it falls 60 dB below the loudest sum since
    // then, so that what a loud passage leaves in the rounding never shows in the silence after it.
    auto square = [&] (std::int64_t i) { return (double)signal[(size_t)i] * (double)signal[(size_t)i]; };
    double sum = 0.0, loudest = 0.0;
    std::int64_t a = 0, b = 0; // the window summed: [a, b)
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const auto a1 = std::clamp<std::int64_t> (i * step - half, 0, count);
        const auto b1 = std::clamp<std::int64_t> (i * step + half + 1, 0, count);
        bool fresh = (i & 1023) == 0 || a1 >= b;
        if (!fresh)
        {
            for (auto k = b; k < b1; ++k)
                sum += square (k);
            for (auto k = a; k < a1; ++k)
                sum -= square (k);
            fresh = sum < 1e-6 * loudest;
        }
        if (fresh)
        {
            if ((i & 0x3fff) == 0) tune::throwIfAborted();
            sum = 0.0;
            for (auto k = a1; k < b1; ++k)
                sum += square (k);
            loudest = sum;
        }
        loudest = std::max (loudest, sum);
        a = a1;
        b = std::max (b1, a1);
        if (b1 <= a1)
        {
            out[(size_t)i] = -240.0f;
            continue;
        }
        const double ms = sum / (double)(b1 - a1);
        out[(size_t)i] = (float)(10.0 * std::log10 (std::max (ms, 0.0) + 1e-24));
    }
    return out;
}

SectionCoefs designButterSection (bool highPass, double freqHz, double q, double sampleRate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * freqHz / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double c = std::cos (w);
    const double d = 1.0 + alpha;
    SectionCoefs s;
    if (highPass)
    {
        s.b0 = s.b2 = (1.0 + c) / 2.0 / d;
        s.b1 = -(1.0 + c) / d;
    }
    else
    {
        s.b0 = s.b2 = (1.0 - c) / 2.0 / d;
        s.b1 = (1.0 - c) / d;
    }
    s.a1 = -2.0 * c / d;
    s.a2 = (1.0 - alpha) / d;
    return s;
}

void addButterworth4 (SectionList& cascade, bool highPass, double freqHz, double sampleRate)
{
    cascade.push_back (designButterSection (highPass, freqHz, 0.5411961, sampleRate));
    cascade.push_back (designButterSection (highPass, freqHz, 1.30656296, sampleRate));
}

namespace
{
template <bool Backward> void runSection (std::vector<float>& x, const SectionCoefs& c)
{
    double s1 = 0.0, s2 = 0.0;
    const auto n = (std::ptrdiff_t)x.size();
    for (std::ptrdiff_t k = 0; k < n; ++k)
    {
        // A section over a long take is a tenth of a second, many times that through digital
        // silence (subnormals).
        if ((k & 0x3fff) == 0) tune::throwIfAborted();
        auto& v = x[(size_t)(Backward ? n - 1 - k : k)];
        const double in = v;
        const double y = c.b0 * in + s1;
        s1 = c.b1 * in - c.a1 * y + s2;
        s2 = c.b2 * in - c.a2 * y;
        v = (float)y;
    }
}
} // namespace

std::vector<float> filterZeroPhase (const std::vector<float>& signal, const SectionList& cascade)
{
    auto y = tune::copyChecked (signal);
    for (const auto& c : cascade)
        runSection<false> (y, c);
    tune::throwIfAborted();
    for (const auto& c : cascade)
        runSection<true> (y, c);
    return y;
}

FrameFft::FrameFft (int order) : n (1 << order), reversed ((size_t)(1 << order)), work ((size_t)(1 << order))
{
    twiddle.resize ((size_t)(n / 2));
    for (int k = 0; k < n / 2; ++k)
    {
        const double a = -2.0 * juce::MathConstants<double>::pi * k / n;
        twiddle[(size_t)k] = {(float)std::cos (a), (float)std::sin (a)};
    }
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int b = 0; b < order; ++b)
            r |= ((i >> b) & 1) << (order - 1 - b);
        reversed[(size_t)i] = r;
    }
}

void FrameFft::transform (bool inverse) const
{
    auto* d = work.data();
    for (int i = 0; i < n; ++i)
        if (i < reversed[(size_t)i]) std::swap (d[i], d[reversed[(size_t)i]]);
    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len / 2, step = n / len;
        for (int i = 0; i < n; i += len)
            for (int j = 0; j < half; ++j)
            {
                auto w = twiddle[(size_t)(j * step)];
                if (inverse) w = std::conj (w);
                const auto u = d[i + j];
                const auto v = d[i + j + half] * w;
                d[i + j] = u + v;
                d[i + j + half] = u - v;
            }
    }
}

void FrameFft::forward (const float* in, std::complex<float>* bins) const
{
    for (int i = 0; i < n; ++i)
        work[(size_t)i] = {in[i], 0.0f};
    transform (false);
    std::copy (work.begin(), work.begin() + n / 2 + 1, bins);
}

void FrameFft::inverse (const std::complex<float>* bins, float* out) const
{
    for (int k = 0; k <= n / 2; ++k)
        work[(size_t)k] = bins[k];
    for (int k = 1; k < n / 2; ++k)
        work[(size_t)(n - k)] = std::conj (bins[k]);
    transform (true);
    const float scale = 1.0f / (float)n;
    for (int i = 0; i < n; ++i)
        out[i] = work[(size_t)i].real() * scale;
}

Stft::Stft (int o, int h) : order (o), size (1 << o), hop (std::max (h, 1)), window ((size_t)(1 << o)), fft (o)
{
    for (int i = 0; i < size; ++i)
        window[(size_t)i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float)i / (float)size);
}

std::vector<Stft::Frame> Stft::analyse (const std::vector<float>& signal, int firstSample, int frameCount) const
{
    const auto n = (std::int64_t)signal.size();
    const int bins = size / 2 + 1;
    std::vector<Frame> frames ((size_t)std::max (frameCount, 0));
    std::vector<float> buf ((size_t)size * 2);
    for (int i = 0; i < frameCount; ++i)
    {
        if ((i & 63) == 0) tune::throwIfAborted(); // a transform per frame: the worker's passes run thousands
        std::fill (buf.begin(), buf.end(), 0.0f);
        const std::int64_t base = (std::int64_t)firstSample + (std::int64_t)i * hop;
        const int k0 = (int)std::clamp<std::int64_t> (-base, 0, size);
        const int k1 = (int)std::clamp<std::int64_t> (n - base, 0, size);
        for (int k = k0; k < k1; ++k)
            buf[(size_t)k] = signal[(size_t)(base + k)] * window[(size_t)k];
        auto& f = frames[(size_t)i];
        f.resize ((size_t)bins);
        fft.forward (buf.data(), f.data());
    }
    return frames;
}

std::vector<float> Stft::synthesise (const std::vector<Frame>& frames, int outputLength) const
{
    outputLength = std::max (outputLength, 0);
    const size_t acc = (size_t)outputLength + (size_t)size;
    std::vector<double> sum (acc, 0.0), weight (acc, 0.0);
    std::vector<float> buf ((size_t)size * 2);
    const int bins = size / 2 + 1;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if ((i & 63) == 0) tune::throwIfAborted();
        const auto& f = frames[i];
        if ((int)f.size() < bins) continue; // not a frame of this transform
        fft.inverse (f.data(), buf.data());
        const size_t base = i * (size_t)hop;
        for (int m = 0; m < size; ++m)
        {
            const size_t p = base + (size_t)m;
            if (p >= acc) break;
            const double w = window[(size_t)m];
            sum[p] += w * buf[(size_t)m];
            weight[p] += w * w;
        }
    }
    std::vector<float> out ((size_t)outputLength);
    for (size_t p = 0; p < out.size(); ++p)
        out[p] = (float)(sum[p] / std::max (weight[p], 1e-6));
    return out;
}

void lpcCoefficients (const float* samples, int count, std::array<double, 33>& a)
{
    a.fill (0.0);
    a[0] = 1.0;
    if (samples == nullptr || count <= 0) return;
    std::vector<double> x ((size_t)count);
    const double denom = (double)std::max (count - 1, 1);
    for (int i = 0; i < count; ++i)
        x[(size_t)i] = samples[i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / denom));
    std::array<double, 33> r{};
    for (int lag = 0; lag <= 32 && lag < count; ++lag)
    {
        double s = 0.0;
        for (int i = lag; i < count; ++i)
            s += x[(size_t)i] * x[(size_t)(i - lag)];
        r[(size_t)lag] = s;
    }
    r[0] = r[0] * 1.00001 + 1e-12;
    double e = r[0];
    std::array<double, 33> prev{};
    for (int i = 1; i <= 32; ++i)
    {
        double acc = r[(size_t)i];
        for (int j = 1; j < i; ++j)
            acc += a[(size_t)j] * r[(size_t)(i - j)];
        const double k = -acc / e;
        prev = a;
        for (int j = 1; j < i; ++j)
            a[(size_t)j] = prev[(size_t)j] + k * prev[(size_t)(i - j)];
        a[(size_t)i] = k;
        e *= (1.0 - k * k);
        if (e <= 1e-18) break;
    }
}
} // namespace trobe::clean
