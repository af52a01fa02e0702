#include "vocal/engine/psola.h"
#include "vocal/engine/psola_partial.h"

#include <algorithm>
#include <cmath>

#include "vocal/dsp/filters/biquad.h"

namespace trobe::psola
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

std::vector<float> zeroPhaseLowPass (const std::vector<float>& x, double fs)
{
    Biquad f;
    f.design (BiquadType::lowPass, fs, std::min (0.49 * fs, 1000.0), 0.7071, 0.0);
    // Filled as it is filtered: a take-long buffer is written once, not copied first.
    // Each way takes about half a second on an 8-minute take, many times that through digital
    // silence (subnormals): the abort check every 2^15 samples.
    constexpr size_t slice = 1 << 15;
    std::vector<float> y;
    const tune::ReleaseOnUnwind keep (y);
    y.reserve (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        if ((i & (slice - 1)) == 0) tune::throwIfAborted();
        y.push_back (f.process (x[i]));
    }
    f.reset();
    for (size_t i = y.size(); i-- > 0;)
    {
        if ((i & (slice - 1)) == 0) tune::throwIfAborted();
        y[i] = f.process (y[i]);
    }
    return y;
}

// Dot product and energy of two equal runs, accumulated in eight float lanes so it vectorises.
void dotAndEnergy (const float* a, const float* b, int n, double& dot, double& energy) noexcept
{
    float d[8]{}, e[8]{};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int l = 0; l < 8; ++l)
        {
            d[l] += a[k + l] * b[k + l];
            e[l] += a[k + l] * a[k + l];
        }
    double ds = 0.0, es = 0.0;
    for (int l = 0; l < 8; ++l)
    {
        ds += d[l];
        es += e[l];
    }
    for (; k < n; ++k)
    {
        ds += (double)a[k] * b[k];
        es += (double)a[k] * a[k];
    }
    dot = ds;
    energy = es;
}
} // namespace

void analyse (Analysis& out, const std::vector<float>& x, double fs, const std::vector<float>& f0)
{
    tune::throwIfAborted();
    out.sampleRate = fs;
    out.segments.clear();
    out.period.clear();
    std::vector<int> voicedFrames;
    if (!x.empty() && fs > 0.0)
        for (size_t k = 0; k < f0.size(); ++k)
            if (f0[k] > 0.0f) voicedFrames.push_back ((int)k);
    if (voicedFrames.empty())
    {
        out.period = tune::filledChecked (x.size(), (float)(fs * 0.008));
        return;
    }
    // Each period is written once as it is worked out (no fill first).
    out.period.reserve (x.size());

    const double frame = fs * 0.01;
    const auto n = (std::int64_t)x.size();
    size_t b = 0; // index of the first voiced frame > k
    for (std::int64_t j = 0; j < n; ++j)
    {
        if ((j & 0x3FFFF) == 0) tune::throwIfAborted(); // about every 5 s of take
        const double t = (double)j / frame;
        const auto k = (std::int64_t)std::floor (t);
        while (b < voicedFrames.size() && voicedFrames[b] <= k)
            ++b;
        double p;
        if (b == 0)
            p = fs / f0[(size_t)voicedFrames.front()];
        else if (b == voicedFrames.size())
            p = fs / f0[(size_t)voicedFrames.back()];
        else
        {
            const int fa = voicedFrames[b - 1], fb = voicedFrames[b];
            const double g = (t - fa) / (double)(fb - fa);
            p = (fs / f0[(size_t)fa]) * (1.0 - g) + (fs / f0[(size_t)fb]) * g;
        }
        out.period.push_back ((float)p);
    }

    tune::throwIfAborted(); // each pass over a long take takes a while: the closing instance is heard between
    auto lp = zeroPhaseLowPass (x, fs);
    const tune::ReleaseOnUnwind keep (lp);
    tune::throwIfAborted();
    const auto V = [&] (std::int64_t i)
    { return i >= 0 && i < (std::int64_t)f0.size() && f0[(size_t)i] > 0.0f ? 1.0 : 0.0; };
    const auto voiced = [&] (std::int64_t j)
    {
        const double t = (double)j / frame;
        const auto k = (std::int64_t)std::floor (t);
        const double fr = t - (double)k;
        return (1.0 - fr) * V (k) + fr * V (k + 1) > 0.5;
    };

    const std::int64_t minRun = 3 * (std::int64_t) (fs * 0.012);
    std::int64_t j = 0, nextCheck = 0;
    while (j < n)
    {
        if (j >= nextCheck)
        {
            tune::throwIfAborted(); // every 2^18 samples, whatever the runs
            nextCheck = j + (1 << 18);
        }
        if (!voiced (j))
        {
            ++j;
            continue;
        }
        std::int64_t k = j;
        while (k < n && voiced (k))
            ++k;
        if (k - j >= minRun)
        {
            tune::throwIfAborted(); // long takes: stop between segments too
            Segment seg;
            seg.start = (std::int32_t)j;
            seg.end = (std::int32_t)k;
            placeMarks (out, x, lp, seg);
            if (seg.marks.size() >= 3) out.segments.push_back (std::move (seg));
        }
        j = k;
    }
}

void placeMarks (const Analysis& an, const std::vector<float>& x, const std::vector<float>& y, Segment& seg)
{
    const auto N = (std::int64_t)x.size();
    const std::int64_t start = seg.start, end = std::min<std::int64_t> (seg.end, N);
    if (start < 0 || start >= end) return;
    {
        const std::int64_t stop = std::min (start + (std::int64_t)an.period[(size_t)start] + 1, end);
        std::int64_t best = start;
        for (std::int64_t i = start + 1; i < stop; ++i)
            if (y[(size_t)i] > y[(size_t)best]) best = i;
        seg.marks.push_back ((std::int32_t)best);
    }
    for (;;)
    {
        // A voiced run may last minutes (a held drone, a bridged pitch track).
        if ((seg.marks.size() & 0x3FFF) == 0) tune::throwIfAborted();
        const std::int64_t d = seg.marks.back();
        const double P = an.period[(size_t)std::min (d, N - 1)];
        if ((double)d + P >= (double)end) break;
        const auto g = (std::int64_t) ((double)d + P);
        const auto o = (std::int64_t) (P / 2.0);
        auto u = (std::int64_t) (0.15 * P);
        if (u < 2) u = 1;
        const bool refFull = d - o >= 0 && d + o <= N && o > 0;
        double refEnergy = 0.0;
        if (refFull)
        {
            double dummy = 0.0;
            dotAndEnergy (x.data() + d - o, x.data() + d - o, (int)(2 * o), dummy, refEnergy);
        }
        double bestScore = -1e30;
        std::int64_t mark = g;
        if (refFull)
            for (std::int64_t c = g - u; c <= g + u; ++c)
            {
                if (c - o < 0 || c + o > N || !((double)c > (double)d + P / 2.0)) continue;
                double dot = 0.0, energy = 0.0;
                dotAndEnergy (x.data() + c - o, x.data() + d - o, (int)(2 * o), dot, energy);
                const double score = dot / (std::sqrt (energy * refEnergy) + 1e-12);
                if (score > bestScore)
                {
                    bestScore = score;
                    mark = c;
                }
            }
        if (mark <= d) mark = d + 1; // a zero or absurd period never stalls the walk
        seg.marks.push_back ((std::int32_t)mark);
    }
}

namespace
{
// What every segment of one render shares.
struct SegmentContext
{
    const Analysis& an;
    const std::vector<float>& x;
    const std::vector<double>& shift;
    double minShift, formantShift;
    const std::vector<float>* formantCurve;
    std::int64_t N, J, margin;
    double perSample;
    bool haveCurve;
};

// Whether a segment is laid at all: its largest shift reaches minShift, or a formant shift applies
// somewhere in it. Sets formantMode.
bool segmentWanted (const SegmentContext& c, const Segment& seg, bool& formantMode)
{
    const std::int64_t start = seg.start, end = std::min<std::int64_t> (seg.end, c.N);
    formantMode = false;
    if (seg.marks.size() < 3 || start >= end) return false;
    double D = 0.0;
    formantMode = std::abs (c.formantShift) > 0.01;
    for (std::int64_t s = start; s < end; s += 32)
    {
        D = std::max (D, std::abs (curveAt (c.shift, c.perSample, s)));
        if (c.haveCurve && !formantMode && std::abs (c.formantShift + curveAt (*c.formantCurve, c.perSample, s)) > 0.01)
            formantMode = true;
    }
    return !(D < c.minShift && !formantMode);
}

// Lays one segment onto out, whose samples in [start, end) are the base it blends with at its ends.
void laySegment (const SegmentContext& c, const Segment& seg, bool formantMode, std::vector<float>& out,
                 std::vector<double>& acc, std::vector<double>& wsum)
{
    const auto& an = c.an;
    const auto& x = c.x;
    const auto N = c.N;
    const auto perSample = c.perSample;
    const std::int64_t start = seg.start, end = std::min<std::int64_t> (seg.end, N);
    const std::int64_t E0 = std::max<std::int64_t> (0, start - c.margin), E1 = std::min (end + c.margin, N);
    acc.assign ((size_t)(E1 - E0), 0.0);
    wsum.assign ((size_t)(E1 - E0), 0.0);
    const auto& marks = seg.marks;
    const double stopAt = formantMode ? (double)marks.back() : (double)end;
    // The synthesis clock runs in mark numbers: each step moves 1/a marks on, read between
    // the marks' own positions. At ratio 1 every grain lands on its own mark and the voice
    // comes back sample for sample; a clock stepping by the smoothed period would drift a
    // fraction of a period off the marks and smear the grains. Past the last mark the period
    // there carries the clock on.
    const auto lastMark = (double)(marks.size() - 1);
    const double tailPeriod = std::max (1.0, (double)an.period[(size_t)std::min<std::int64_t> (marks.back(), N - 1)]);
    const auto markAt = [&] (double u)
    {
        if (u >= lastMark) return (double)marks.back() + (u - lastMark) * tailPeriod;
        const auto m = (size_t)u;
        return (double)marks[m] + (u - (double)m) * (double)(marks[m + 1] - marks[m]);
    };
    double u = 0.0;
    double H = marks.front();
    size_t I = 0;
    while (H < stopAt)
    {
        while (I + 1 < marks.size() && std::abs (marks[I + 1] - H) <= std::abs (marks[I] - H))
            ++I;
        const std::int64_t K = marks[I];
        const auto hs = std::min ((std::int64_t)H, N - 1);
        const auto Kp = (std::int64_t)an.period[(size_t)std::min (K, N - 1)];
        const std::int64_t Lp = I > 0 ? K - marks[I - 1] : Kp;
        const std::int64_t Rp = I + 1 < marks.size() ? marks[I + 1] - K : Kp;
        const double a = std::exp2 (curveAt (c.shift, perSample, hs) / 12.0);
        const auto centre = (std::int64_t)std::llround (H);

        if (formantMode)
        {
            const double f =
                std::exp2 ((c.formantShift + (c.haveCurve ? curveAt (*c.formantCurve, perSample, hs) : 0.0)) / 12.0);
            // At most one analysis period, for the same reason as the plain grains.
            const double q = std::min (an.period[(size_t)hs] / a * 0.8, (double)an.period[(size_t)hs]);
            const double Wl = std::max (q, (double)Lp / f), Wr = std::max (q, (double)Rp / f);
            for (auto i = -(std::int64_t)Wl; i < (std::int64_t)Wr; ++i)
            {
                const std::int64_t p = centre + i;
                const double r = f * (double)i + (double)K;
                if (p < E0 || p >= E1 || r < 0.0 || r >= (double)(N - 1)) continue;
                const auto ri = (std::int64_t)r;
                const double v = x[(size_t)ri] + (r - (double)ri) * (x[(size_t)ri + 1] - x[(size_t)ri]);
                const double w = i < 0 ? 0.5 - 0.5 * std::cos (kPi * (Wl + (double)i) / Wl)
                                       : 0.5 + 0.5 * std::cos (kPi * (double)i / Wr);
                acc[(size_t)(p - E0)] += w * v;
                wsum[(size_t)(p - E0)] += w;
            }
        }
        else
        {
            // One analysis period either side: shifted down, the grains land on their own
            // marks, and wider grains would overlap back into the input's period.
            const auto Wl = Lp;
            const auto Wr = Rp;
            const std::int64_t s0 = std::max<std::int64_t> (0, K - Wl), s1 = std::min (K + Wr, N);
            const std::int64_t off = centre - K;
            if (Wl > 0 && Wr > 0 && s0 + off >= E0 && s1 + off <= E1)
            {
                double* ap = acc.data() + (s0 + off - E0);
                double* wp = wsum.data() + (s0 + off - E0);
                const double kl = kPi / (double)Wl, kr = kPi / (double)Wr;
                for (std::int64_t i = s0; i < s1; ++i)
                {
                    const double w = i < K ? 0.5 - 0.5 * std::cos (kl * (double)(i - K + Wl))
                                           : 0.5 + 0.5 * std::cos (kr * (double)(i - K));
                    ap[i - s0] += w * x[(size_t)i];
                    wp[i - s0] += w;
                }
            }
        }
        const double inc = a > 0.0 && std::isfinite (1.0 / a) ? 1.0 / a : 1.0;
        u += inc;
        H = std::max (markAt (u), H + 0.5); // an absurd ratio never stalls the clock
    }

    const double floorW = formantMode ? 0.2 : 1.0;
    for (std::int64_t i = start; i < end; ++i)
    {
        const double v = acc[(size_t)(i - E0)] / std::max (wsum[(size_t)(i - E0)], floorW);
        double k = 1.0;
        k = std::min (k, (double)(i - start) / (double)c.J);
        k = std::min (k, (double)(end - 1 - i) / (double)c.J);
        out[(size_t)i] = (float)((1.0 - k) * out[(size_t)i] + k * v);
    }
}

// The samples within J of a segment's ends, where it blends with the base: [start, a) and [b, end).
void blendSpans (const Segment& seg, std::int64_t N, std::int64_t J, std::int64_t& a, std::int64_t& b) noexcept
{
    const std::int64_t end = std::min<std::int64_t> (seg.end, N), start = std::min<std::int64_t> (seg.start, end);
    a = std::min (end, start + J);
    b = std::max (a, end - J);
}
} // namespace

// Samples between two abort checks in the take-long passes of a render.
constexpr std::int64_t kSlice = 1 << 18;

std::vector<float> render (const Analysis& an, const std::vector<float>& x, const std::vector<double>& shift,
                           double minShift, double formantShift, float gain, const std::vector<float>* formantCurve,
                           bool unvoicedPass, const UnvoicedShift& unvoiced, EdgeSamples* edges)
{
    const auto N = (std::int64_t)x.size();
    const double fs = an.sampleRate > 0.0 ? an.sampleRate : 44100.0;
    const auto J = std::max<std::int64_t> (1, (std::int64_t) (0.012 * fs));
    const double perSample = 1.0 / (fs * 0.01);
    const bool haveCurve = formantCurve != nullptr && !formantCurve->empty();
    auto out = tune::copyChecked (x);
    std::vector<std::uint8_t> mask;
    std::vector<float> shifted;
    const tune::ReleaseOnUnwind keep (out, mask, shifted);
    if (edges != nullptr) *edges = {};
    if ((std::int64_t)an.period.size() != N) return out; // an analysis of another take: leave the samples alone

    bool warped = false;
    if (unvoicedPass && N >= 1 && unvoiced)
    {
        bool active = std::abs (formantShift) > 0.01;
        if (haveCurve && !active)
            for (float v : *formantCurve)
                if (std::abs (formantShift + v) > 0.01)
                {
                    active = true;
                    break;
                }
        if (active)
        {
            // A byte a sample, made and cleared in slices with the abort check.
            mask.reserve ((size_t)N);
            for (std::int64_t i = 0; i < N; i += kSlice)
            {
                tune::throwIfAborted();
                mask.resize ((size_t)std::min (N, i + kSlice), 1);
            }
            for (size_t k = 0; k < an.segments.size(); ++k)
            {
                if (k % 256 == 0) tune::throwIfAborted();
                const auto& s = an.segments[k];
                for (std::int64_t i = std::max<std::int64_t> (0, s.start + J);
                     i < std::min<std::int64_t> (N, s.end - J); ++i)
                    mask[(size_t)i] = 0;
            }
            UnvoicedContext ctx{haveCurve, formantShift, fs * 0.01, formantCurve};
            shifted = unvoiced (an, x, mask, ctx);
            if ((std::int64_t)shifted.size() == N)
            {
                out = std::move (shifted);
                warped = true;
            }
            tune::releaseChecked (mask);
        }
    }
    if (gain != 1.0f)
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (i % kSlice == 0) tune::throwIfAborted();
            out[i] *= gain;
        }
    if (shift.empty()) return out;

    // A partial render later needs the base only where segments blend with it, and only when
    // the formant pass made it something other than the gained samples.
    if (edges != nullptr)
    {
        edges->valid = true;
        edges->warped = warped;
        edges->shiftFrames = shift.size();
        if (warped)
            for (size_t k = 0; k < an.segments.size(); ++k)
            {
                if (k % 256 == 0) tune::throwIfAborted();
                const auto& seg = an.segments[k];
                std::int64_t a = 0, b = 0;
                blendSpans (seg, N, J, a, b);
                const auto from = out.begin();
                const auto first = std::min<std::int64_t> (seg.start, std::min<std::int64_t> (seg.end, N));
                edges->samples.insert (edges->samples.end(), from + first, from + a);
                edges->samples.insert (edges->samples.end(), from + b,
                                       from + std::min<std::int64_t> (seg.end, N));
            }
    }

    const SegmentContext c{an, x, shift, minShift, formantShift, formantCurve, N, J, (std::int64_t) (0.03 * fs),
                           perSample, haveCurve};
    std::vector<double> acc, wsum;
    for (const auto& seg : an.segments)
    {
        tune::throwIfAborted();
        bool formantMode = false;
        if (!segmentWanted (c, seg, formantMode)) continue;
        laySegment (c, seg, formantMode, out, acc, wsum);
    }
    return out;
}

std::vector<std::uint8_t> segmentsTouching (const Analysis& an, const std::vector<std::uint8_t>& changedFrames,
                                            const std::vector<std::pair<std::int64_t, std::int64_t>>& changedSamples)
{
    const double fs = an.sampleRate > 0.0 ? an.sampleRate : 44100.0;
    const double perSample = 1.0 / (fs * 0.01);
    // Grains read one mark spacing beyond the segment, and the overlap-add runs 30 ms past it.
    const auto reach = (std::int64_t) (0.05 * fs);
    const auto frames = (std::int64_t)changedFrames.size();
    std::vector<std::uint8_t> redo (an.segments.size(), 0);
    for (size_t k = 0; k < an.segments.size(); ++k)
    {
        const auto& seg = an.segments[k];
        // The curves are read between frame floor(s / hop) and the next one.
        const auto f0 = std::max<std::int64_t> (0, (std::int64_t)std::floor ((double)seg.start * perSample) - 1);
        const auto f1 = std::min (frames - 1, (std::int64_t)std::floor ((double)seg.end * perSample) + 2);
        for (auto f = f0; f <= f1 && redo[k] == 0; ++f)
            if (changedFrames[(size_t)f] != 0) redo[k] = 1;
        // A curve shorter than the take holds its last frame: a change there reaches every later segment.
        if (redo[k] == 0 && frames > 0 && f1 >= frames - 1 && changedFrames.back() != 0) redo[k] = 1;
        for (const auto& [a, b] : changedSamples)
            if (redo[k] == 0 && a < (std::int64_t)seg.end + reach && b > (std::int64_t)seg.start - reach) redo[k] = 1;
    }
    return redo;
}

std::vector<float> rerender (const Analysis& an, const std::vector<float>& x, const std::vector<double>& shift,
                             double minShift, double formantShift, float gain, const std::vector<float>* formantCurve,
                             const std::vector<float>& previous, const std::vector<std::uint8_t>& redo,
                             const EdgeSamples& edges,
                             const std::vector<std::pair<std::int64_t, std::int64_t>>& changedSamples)
{
    std::vector<float> out;
    if (!rerenderInto (out, an, x, shift, minShift, formantShift, gain, formantCurve, previous, redo, edges,
                       changedSamples))
        return {};
    return out;
}

bool rerenderInto (std::vector<float>& out, const Analysis& an, const std::vector<float>& x,
                   const std::vector<double>& shift, double minShift, double formantShift, float gain,
                   const std::vector<float>* formantCurve, const std::vector<float>& previous,
                   const std::vector<std::uint8_t>& redo, const EdgeSamples& edges,
                   const std::vector<std::pair<std::int64_t, std::int64_t>>& changedSamples)
{
    const auto N = (std::int64_t)x.size();
    const double fs = an.sampleRate > 0.0 ? an.sampleRate : 44100.0;
    const auto J = std::max<std::int64_t> (1, (std::int64_t) (0.012 * fs));
    if ((std::int64_t)an.period.size() != N || (std::int64_t)previous.size() != N || !edges.valid ||
        redo.size() != an.segments.size() || shift.empty())
        return false;
    const bool haveCurve = formantCurve != nullptr && !formantCurve->empty();
    const SegmentContext c{an, x, shift, minShift, formantShift, formantCurve, N, J, (std::int64_t) (0.03 * fs),
                           1.0 / (fs * 0.01), haveCurve};
    if (edges.warped && !changedSamples.empty()) return false;
    tune::assignChecked (out, previous.data(), previous.size()); // into the storage out already has
    // Changed samples outside the segments are the base itself; inside them the segments follow.
    for (const auto& [a, b] : changedSamples)
        for (auto i = std::max<std::int64_t> (0, a); i < std::min (b, N); ++i)
            out[(size_t)i] = gain != 1.0f ? x[(size_t)i] * gain : x[(size_t)i];
    std::vector<double> acc, wsum;
    size_t edge = 0; // read position in edges.samples
    for (size_t k = 0; k < an.segments.size(); ++k)
    {
        const auto& seg = an.segments[k];
        std::int64_t a = 0, b = 0;
        blendSpans (seg, N, J, a, b);
        const std::int64_t end = std::min<std::int64_t> (seg.end, N), start = std::min<std::int64_t> (seg.start, end);
        const size_t here = edge;
        if (edges.warped) edge += (size_t)((a - start) + (end - b));
        if (redo[k] == 0) continue;
        tune::throwIfAborted();
        bool formantMode = false;
        const bool wanted = segmentWanted (c, seg, formantMode);
        // The base under the segment: the gained samples, or the formant pass's samples kept at its ends
        // (its middle is never blended with).
        if (edges.warped)
        {
            if (!wanted || edge > edges.samples.size()) return false;
            std::copy (edges.samples.begin() + (std::ptrdiff_t)here,
                       edges.samples.begin() + (std::ptrdiff_t)(here + (size_t)(a - start)), out.begin() + start);
            std::copy (edges.samples.begin() + (std::ptrdiff_t)(here + (size_t)(a - start)),
                       edges.samples.begin() + (std::ptrdiff_t)edge, out.begin() + b);
        }
        else
            for (auto i = start; i < end; ++i)
                out[(size_t)i] = gain != 1.0f ? x[(size_t)i] * gain : x[(size_t)i];
        if (wanted) laySegment (c, seg, formantMode, out, acc, wsum);
    }
    return true;
}
} // namespace trobe::psola
