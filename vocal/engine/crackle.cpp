#include "vocal/engine/crackle.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace trobe::clean
{
namespace
{
// Median with the mean of the two middle values for an even count; 0 when empty.
float plainMedian (std::vector<float> v)
{
    if (v.empty()) return 0.0f;
    const size_t n = v.size();
    std::sort (v.begin(), v.end());
    if ((n & 1) != 0) return v[n / 2];
    return 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

// The forward prediction error at q (32 taps).
double forwardAt (const std::array<double, 33>& a, const float* x, int q)
{
    double f = 0.0;
    for (int k = 0; k <= 32; ++k)
        f += a[(size_t)k] * x[q - k];
    return f;
}

// Whether the take's level moves by more than `db` across m: the W samples before (ending 4
// before m) against the W after (from 8 after m). The voice's onsets and level changes start
// with pulses nothing before them foretells.
bool levelMoves (const std::vector<float>& x, int m, int W, double db)
{
    double before = 1e-20, after = 1e-20;
    for (int q = m - W - 4; q < m - 4; ++q)
        before += (double)x[(size_t)q] * x[(size_t)q];
    for (int q = m + 8; q < m + 8 + W; ++q)
        after += (double)x[(size_t)q] * x[(size_t)q];
    return std::abs (10.0 * std::log10 (after / before)) > db;
}

// The backward prediction error at q (32 taps).
double backwardAt (const std::array<double, 33>& a, const float* x, int q)
{
    double b = 0.0;
    for (int k = 0; k <= 32; ++k)
        b += a[(size_t)k] * x[q + k];
    return b;
}

// The smaller of the forward and backward prediction errors at q (32 taps each way).
float twoSidedAt (const std::array<double, 33>& a, const float* x, int q)
{
    return (float)std::min (std::abs (forwardAt (a, x, q)), std::abs (backwardAt (a, x, q)));
}

bool pulseOfTheVoice (const float* x, int N, double sampleRate, const ImpulseEvent& ev);
bool standsOverTheBreath (const std::vector<float>& x, const ImpulseEvent& ev);
bool periodTemplate (const std::vector<float>& x, int c0, int d0, int c, int d, const std::vector<std::uint8_t>& isGap,
                     std::vector<float>& shape);

bool highRate (double sampleRate) noexcept
{
    return sampleRate > 60000.0;
}

// |e| less the larger of the pulses one period before and after it (0 where that is more), in
// the 10-ms blocks where the residual repeats with a period of 1 to 14 ms, in place; false (e
// untouched) when it never does.
bool pulseCompensate (std::vector<float>& e, double sampleRate, int B, int slots, std::vector<int>& period)
{
    const int n = (int)e.size();
    // Four-sample maxima keep the pulses while the period search runs at a quarter of the rate.
    const int q = (n + 3) / 4;
    auto coarse = tune::filledChecked ((size_t)q);
    for (int m = 0; m < n; ++m)
    {
        if ((m & 0xfffff) == 0) tune::throwIfAborted();
        coarse[(size_t)(m / 4)] = std::max (coarse[(size_t)(m / 4)], e[(size_t)m]);
    }
    tune::throwIfAborted();
    const int lagLo = std::max ((int)(sampleRate / 1000.0 / 4.0), 2);
    const int lagHi = (int)(sampleRate / 70.0 / 4.0);
    const int win = std::max ((int)(0.02 * sampleRate / 4.0), lagHi + 1); // each side of the block
    period.assign ((size_t)slots, 0);
    bool any = false;
    std::vector<float> x, sorted;
    std::vector<double> energy;
    for (int b = 0; b < slots; ++b)
    {
        if ((b & 255) == 0) tune::throwIfAborted(); // a period search per 10 ms: seconds on a long take
        const int c = (b * B + B / 2) / 4;
        const int w0 = std::max (c - win, 0), w1 = std::min (c + win, q);
        if (w1 - w0 < 2 * lagHi) continue;
        x.assign (coarse.begin() + w0, coarse.begin() + w1);
        // Clipped at the 98th percentile, a few clicks weigh no more than the many pulses
        // (two clicks would otherwise pass for a period and hide each other).
        sorted = x;
        const auto k = (std::ptrdiff_t) (0.98 * (double)(sorted.size() - 1));
        std::nth_element (sorted.begin(), sorted.begin() + k, sorted.end());
        double mean = 0.0;
        for (auto& v : x)
        {
            v = std::min (v, sorted[(size_t)k]);
            mean += v;
        }
        mean /= (double)x.size();
        const int len = (int)x.size();
        energy.assign ((size_t)len + 1, 0.0);
        for (int i = 0; i < len; ++i)
        {
            x[(size_t)i] -= (float)mean;
            energy[(size_t)i + 1] = energy[(size_t)i] + (double)x[(size_t)i] * x[(size_t)i];
        }
        double best = 0.0;
        int bestLag = 0;
        for (int lag = lagLo; lag <= lagHi; ++lag)
        {
            // Eight partial sums let the compiler keep the products in vector lanes.
            float part[8] = {};
            const float* a = x.data() + lag;
            const float* d = x.data();
            const int count = len - lag;
            int i = 0;
            for (; i + 8 <= count; i += 8)
                for (int l = 0; l < 8; ++l)
                    part[l] += a[i + l] * d[i + l];
            double xy = 0.0;
            for (; i < count; ++i)
                xy += (double)a[i] * d[i];
            for (float v : part)
                xy += v;
            const double xx = energy[(size_t)len] - energy[(size_t)lag];
            const double yy = energy[(size_t)count];
            const double r = xy / std::sqrt (xx * yy + 1e-30);
            if (r > best)
            {
                best = r;
                bestLag = lag;
            }
        }
        if (best > 0.5)
        {
            period[(size_t)b] = 4 * bestLag;
            any = true;
        }
    }
    if (!any) return false;
    // A glide between legato notes smears the period over the search window: a gap of up to
    // 60 ms between periodic blocks takes the period from either side.
    for (int b = 0; b < slots;)
    {
        if (period[(size_t)b] > 0 || b == 0 || period[(size_t)(b - 1)] == 0)
        {
            ++b;
            continue;
        }
        int end = b;
        while (end < slots && period[(size_t)end] == 0)
            ++end;
        if (end < slots && end - b <= 6)
        {
            // Either side may have locked onto two or three periods; the glide runs between
            // single periods.
            double p1 = period[(size_t)(b - 1)], p2 = period[(size_t)end];
            auto single = [] (double& longer, double shorter)
            {
                const double m = std::round (longer / shorter);
                if (m >= 2.0 && std::abs (longer / m - shorter) < 0.15 * shorter) longer /= m;
            };
            if (p1 > p2)
                single (p1, p2);
            else
                single (p2, p1);
            for (int k = b; k < end; ++k)
            {
                const double t = (double)(k - b + 1) / (double)(end - b + 1);
                period[(size_t)k] = (int)std::lround ((1.0 - t) * p1 + t * p2);
            }
        }
        b = end;
    }
    // In place: the originals of the last periods wait in a ring, the later ones are untouched.
    const int reachMost = std::max (3, 4 * lagHi / 24);
    int ringSize = 1;
    while (ringSize < 4 * lagHi + reachMost + 2)
        ringSize <<= 1;
    const int mask = ringSize - 1;
    std::vector<float> ring ((size_t)ringSize, 0.0f);
    int m = 0;
    auto original = [&] (int i) { return i < m ? ring[(size_t)(i & mask)] : e[(size_t)i]; };
    // The period is known to a few samples and glides between legato notes.
    auto maxAround = [&] (int at, int reach)
    {
        float most = 0.0f;
        for (int d = -reach; d <= reach; ++d)
            if (at + d >= 0 && at + d < n) most = std::max (most, original (at + d));
        return most;
    };
    for (; m < n; ++m)
    {
        if ((m & 0xffff) == 0) tune::throwIfAborted(); // up to a hundred reads per sample
        const float em = e[(size_t)m];
        ring[(size_t)(m & mask)] = em;
        const int T = period[(size_t)(m / B)];
        if (T == 0) continue;
        // Taking the smaller of the two sides: a pulse that starts or ends a note has a
        // neighbour on one side only and is no click.
        const int reach = std::max (3, T / 24);
        const float fwd = em - maxAround (m - T, reach);
        const float bwd = em - maxAround (m + T, reach);
        e[(size_t)m] = std::max (0.0f, std::min (fwd, bwd));
    }
    return true;
}
// Narrows an event's margins to the samples the click really changed: a click raises the forward
// prediction residual from its first sample on and the backward one up to its last, so margin
// samples where the matching residual stays near the local level are clean and stay out of the
// gap (every sample left in the gap is guessed, not kept). "Near" is within `factor` times the
// local median residual.
void trimToClick (const float* x, int n, int first, int last, double factor, ImpulseEvent& ev)
{
    const int c0 = std::max (ev.start - 512, 0), c1 = std::min (ev.end + 512, n);
    if (c1 - c0 < 256) return;
    std::array<double, 33> a{};
    lpcCoefficients (x + c0, c1 - c0, a);
    auto forward = [&] (int m)
    {
        double r = 0.0;
        for (int k = 0; k <= std::min (m, 32); ++k)
            r += a[(size_t)k] * x[m - k];
        return std::abs (r);
    };
    auto backward = [&] (int m)
    {
        double r = 0.0;
        for (int k = 0; k <= std::min (n - 1 - m, 32); ++k)
            r += a[(size_t)k] * x[m + k];
        return std::abs (r);
    };
    // The local level: the median forward residual of the context, clicks and pulses aside.
    std::vector<double> level;
    level.reserve ((size_t)(c1 - c0));
    for (int m = c0; m < c1; ++m)
        if (m < ev.start - 32 || m >= ev.end + 32) level.push_back (forward (m));
    if (level.size() < 64) return;
    std::nth_element (level.begin(), level.begin() + (std::ptrdiff_t)level.size() / 2, level.end());
    const double threshold = factor * level[level.size() / 2] + 1e-9;
    int start = first;
    for (int m = ev.start; m < first; ++m)
        if (forward (m) > threshold)
        {
            start = m;
            break;
        }
    // The end is the last sample whose backward residual stands out. A quiet click's last sample
    // may sit under the threshold in the backward residual alone; both residuals still stand over
    // half of it there, and over the click's samples only. Survivors past that end are the click
    // ringing on in the forward residual (it does for up to 32 samples): they leave the gap, all
    // but the first survivor's three samples.
    int end = first + 1;
    for (int m = ev.end - 1; m > first; --m)
        if (backward (m) > threshold || std::min (forward (m), backward (m)) > 0.5 * threshold)
        {
            end = m + 1;
            break;
        }
    end = std::max (end, std::min (last + 1, first + 3));
    ev.start = start;
    ev.end = end;
}
} // namespace

ImpulseScan scanImpulses (const float* x, int n, double sampleRate, float localFactor, float peakFactor,
                          bool lowerBackground, float gateFactor, float givenMedian)
{
    ImpulseScan scan;
    const bool hi = highRate (sampleRate);
    const int L = hi ? 4096 : 2048;
    const int hop = L / 2;
    if (x == nullptr || n < L) return scan;

    // Prediction residual, overlap-added with a Hann weight. Frames overlap by half, so the
    // first half of each frame is complete once the frame is added: two frames of sums are kept,
    // not a take's length of them (an 8-minute take would hold hundreds of MB).
    std::vector<float> e; // grows frame by frame, under the abort checks: a long take's worth of fresh pages
    e.reserve ((size_t)n);
    std::vector<double> num ((size_t)L, 0.0), den ((size_t)L, 0.0);
    std::vector<double> w ((size_t)L);
    for (int j = 0; j < L; ++j)
        w[(size_t)j] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * j / L) + 0.001;
    std::array<double, 33> a{};
    int base = 0; // take sample of num[0]
    auto emit = [&] (int count)
    {
        e.resize ((size_t)(base + count), 0.0f);
        for (int j = 0; j < count; ++j)
            e[(size_t)(base + j)] = (float)std::abs (num[(size_t)j] / std::max (den[(size_t)j], 1e-9));
    };
    for (int start = 0; start < std::max (n - hop, 1); start += hop)
    {
        tune::throwIfAborted(); // a whole take is minutes of frames
        const int len = std::min (L, n - start);
        if (len < 128) break;
        lpcCoefficients (x + start, len, a);
        for (int j = 0; j < len; ++j)
        {
            const int m = start + j;
            const int kmax = std::min (m, 32);
            double r = 0.0;
            for (int k = 0; k <= kmax; ++k)
                r += a[(size_t)k] * x[m - k];
            num[(size_t)j] += r * w[(size_t)j];
            den[(size_t)j] += w[(size_t)j];
        }
        emit (std::min (hop, n - base));
        std::copy (num.begin() + hop, num.end(), num.begin());
        std::copy (den.begin() + hop, den.end(), den.begin());
        std::fill (num.begin() + hop, num.end(), 0.0);
        std::fill (den.begin() + hop, den.end(), 0.0);
        base += hop;
    }
    if (base < n) emit (n - base);
    e.resize ((size_t)n, 0.0f);
    num = {};
    den = {};

    // Block peaks and the global reference.
    const int B = std::max ((int)(0.01 * sampleRate), 16);
    const int slots = n / B + 1;
    std::vector<float> peak ((size_t)slots, 0.0f);
    for (int m = 0; m < n; ++m)
    {
        if ((m & 0xfffff) == 0) tune::throwIfAborted();
        peak[(size_t)(m / B)] = std::max (peak[(size_t)(m / B)], e[(size_t)m]);
    }
    tune::throwIfAborted();
    const float v = *std::max_element (peak.begin(), peak.end());
    if (givenMedian > 0.0f)
        scan.medianPeak = givenMedian;
    else
    {
        std::vector<float> big;
        for (float p : peak)
            if (p > 0.05f * v) big.push_back (p);
        scan.medianPeak = plainMedian (std::move (big));
    }
    const float G = scan.medianPeak * gateFactor;

    // Local background of every block slot: the blocks either side.
    auto backgroundOf = [&] (const std::vector<float>& peaks, bool lower)
    {
        std::vector<float> D ((size_t)slots);
        for (int b = 0; b < slots; ++b)
        {
            if ((b & 1023) == 0) tune::throwIfAborted(); // ten seconds of blocks
            const float mA = plainMedian ({peaks.begin() + std::max (b - 12, 0), peaks.begin() + b});
            const float mB =
                plainMedian ({peaks.begin() + std::min (b + 1, slots), peaks.begin() + std::min (b + 13, slots)});
            const float base = lower ? std::max (0.25f * std::max (mA, mB), std::min (mA, mB)) : std::max (mA, mB);
            D[(size_t)b] = base + 1e-7f;
        }
        return D;
    };

    std::vector<int> period;                        // samples per 10-ms block, 0 where not periodic
    const float firstGate = scan.medianPeak * 1.5f; // the gate of a first scan

    // The local level of the residual: the middle of the 10-ms medians of each block and its two
    // neighbours (pulses and clicks are too few to move a median).
    std::vector<float> level ((size_t)slots, 0.0f);
    {
        std::vector<float> med ((size_t)slots, 0.0f), part;
        for (int b = 0; b < slots; ++b)
        {
            if ((b & 1023) == 0) tune::throwIfAborted();
            const int m0 = b * B, m1 = std::min (m0 + B, n);
            if (m1 - m0 < 1) continue;
            part.assign (e.begin() + m0, e.begin() + m1);
            std::nth_element (part.begin(), part.begin() + (std::ptrdiff_t)part.size() / 2, part.end());
            med[(size_t)b] = part[part.size() / 2];
        }
        for (int b = 0; b < slots; ++b)
        {
            float v[3] = {med[(size_t)std::max (b - 1, 0)], med[(size_t)b], med[(size_t)std::min (b + 1, slots - 1)]};
            std::sort (v, v + 3);
            level[(size_t)b] = v[1];
        }
    }
    // A click is judged against the residual where it sits, not only the take's: a quiet click
    // in a loud note stands 8 times over the note's own residual long before it reaches the
    // take's gate. A tenth of that gate stays a floor, so noise in near silence is left alone.
    auto gateAt = [&] (int b, bool periodic)
    {
        const float plain = periodic ? std::max (G, firstGate) : G;
        return std::min (plain, std::max (8.0f * level[(size_t)b], 0.1f * G));
    };

    // Candidates, checked against a sharper reference of sub-blocks around them.
    const int subShift = hi ? 3 : 2; // sub-blocks of 8 (4) samples
    const int subLen = 1 << subShift;
    const int half = subLen / 2;
    const int subCount = (n >> subShift) + 1;
    std::vector<std::uint8_t> onlyLocal; // per survivor: passed under the take's gate, on the local one
    auto findSurvivors = [&] (const std::vector<float>& stat, const std::vector<float>& D, std::vector<int>& out)
    {
        tune::throwIfAborted();
        auto subMax = tune::filledChecked ((size_t)subCount);
        for (int I = 0; I < subCount; ++I)
        {
            if ((I & 0x1ffff) == 0) tune::throwIfAborted();
            const int s0 = std::max (I * subLen - half, 0), s1 = std::min (I * subLen + half, n);
            float m = 0.0f;
            for (int j = s0; j < s1; ++j)
                m = std::max (m, stat[(size_t)j]);
            subMax[(size_t)I] = m;
        }
        int lastSub = -1;
        float R = 0.0f;
        std::array<float, 67> around{};
        for (int j = 0; j < n; ++j)
        {
            if ((j & 0xffff) == 0) tune::throwIfAborted();
            const float ej = stat[(size_t)j];
            const bool periodic = !period.empty() && period[(size_t)(j / B)] > 0;
            if (!(ej >= gateAt (j / B, periodic) && ej > localFactor * D[(size_t)(j / B)])) continue;
            const int s = j >> subShift;
            if (s != lastSub)
            {
                lastSub = s;
                for (int q = 0; q < 67; ++q)
                    around[(size_t)q] = subMax[(size_t)std::clamp (s - 33 + q, 0, subCount - 1)];
                std::nth_element (around.begin(), around.begin() + 53, around.end());
                R = around[53] + 1e-7f;
            }
            if (ej > (periodic ? std::max (peakFactor, 6.0f) : peakFactor) * R)
            {
                out.push_back (j);
                onlyLocal.push_back (ej < (periodic ? std::max (G, firstGate) : G) ? 1 : 0);
            }
        }
    };
    // Sung notes leave a pulse in the residual every period, and a click no louder than three of
    // them would hide among them: where the residual repeats, the search runs on what stands out
    // from the pulses one period before and after.
    const bool pulsed = pulseCompensate (e, sampleRate, B, slots, period);
    const auto& stat = e;
    auto D = backgroundOf (peak, lowerBackground);
    if (pulsed)
    {
        // Backgrounds are measured on the compensated residual, so a click just past a note is
        // judged against the note's leftovers, not its pulses. The lowered background of the
        // close rescans would take those leftovers for clicks: periodic blocks keep the plain one.
        std::vector<float> statPeak ((size_t)slots, 0.0f);
        for (int m = 0; m < n; ++m)
        {
            if ((m & 0xfffff) == 0) tune::throwIfAborted();
            statPeak[(size_t)(m / B)] = std::max (statPeak[(size_t)(m / B)], stat[(size_t)m]);
        }
        tune::throwIfAborted();
        D = backgroundOf (statPeak, lowerBackground);
        const auto plainD = backgroundOf (statPeak, false);
        for (int b = 0; b < slots; ++b)
            if (period[(size_t)b] > 0) D[(size_t)b] = plainD[(size_t)b];
        // Where the period search finds none inside a sung take, the blocks' peaks are mostly a
        // low voice's pulses, sparse enough to escape the search, and they would hide a click of
        // a third of their height: there the background counts 0.6 of them. Pulses stay apart
        // from clicks by repeating a period away (the checks below).
        for (int b = 0; b < slots; ++b)
            if (period[(size_t)b] == 0) D[(size_t)b] *= 0.6f;
    }
    std::vector<int> survivors;
    findSurvivors (stat, D, survivors);

    // Events: survivors close together form one.
    const int joinGap = hi ? 12 : 6, before = hi ? 4 : 2, after = hi ? 5 : 3, longest = hi ? 56 : 28;
    for (size_t i = 0, checked = 0; i < survivors.size();)
    {
        if ((++checked & 255) == 0) tune::throwIfAborted(); // a noisy take has thousands of events
        size_t k = i + 1;
        while (k < survivors.size() && survivors[k] - survivors[k - 1] <= joinGap)
            ++k;
        ImpulseEvent ev;
        ev.start = std::max (survivors[i] - before, 0);
        ev.end = std::min (survivors[k - 1] + after, n);
        bool weak = true;
        for (size_t q = i; q < k; ++q)
        {
            const int j = survivors[q];
            ev.score = std::max (ev.score, stat[(size_t)j] / D[(size_t)(j / B)]);
            weak = weak && onlyLocal[q] != 0;
        }
        // A quiet click's last samples sit near the local residual: trimmed at the loud clicks'
        // level they would stay outside the gap and keep most of the click.
        trimToClick (x, n, survivors[i], survivors[k - 1], weak ? 1.5 : 4.0, ev);
        // A find that only the local gate let through may be a glottal pulse the period search
        // missed: one that repeats a period away is the voice.
        if (ev.end - ev.start <= longest && !(weak && pulseOfTheVoice (x, n, sampleRate, ev)))
            scan.events.push_back (ev);
        i = k;
    }
    return scan;
}

namespace
{
// x at a fractional position p, by an 8-tap Lanczos kernel; the caller keeps p 4 samples inside.
// sin (pi t) and sin (pi t / 4) at t = j - f come from the sines of f alone by angle sums: three
// calls to the library per sample instead of sixteen (the template is thousands of samples).
double sampleAt (const std::vector<float>& x, double p) noexcept
{
    const int i = (int)std::floor (p);
    const double f = p - (double)i;
    if (f < 1e-9) return x[(size_t)i];
    constexpr double pi = juce::MathConstants<double>::pi;
    // sin and cos of pi j / 4 for j = -3 .. 4.
    static constexpr double r = 0.70710678118654752440;
    static constexpr double sinQ[] = {-r, -1.0, -r, 0.0, r, 1.0, r, 0.0};
    static constexpr double cosQ[] = {-r, 0.0, r, 1.0, r, 0.0, -r, -1.0};
    const double sf = std::sin (pi * f), s4 = std::sin (0.25 * pi * f), c4 = std::cos (0.25 * pi * f);
    double sum = 0.0, weights = 0.0;
    for (int j = -3; j <= 4; ++j)
    {
        const double t = (double)j - f;
        const double pt = pi * t;
        const double sinPt = (j & 1) != 0 ? sf : -sf; // sin (pi j - pi f)
        const double sinQt = sinQ[j + 3] * c4 - cosQ[j + 3] * s4;
        const double w = sinPt / pt * sinQt / (0.25 * pt);
        sum += w * x[(size_t)(i + j)];
        weights += w;
    }
    return sum / weights;
}

// The waveform a period before and after the segment [c, d), weighted to fit its known samples,
// into shape[c0, d0); false (shape untouched) where the segment does not repeat closely enough.
// The periods are found to a fraction of a sample: a whole-sample lag leaves a voice's upper
// harmonics misaligned by up to half a sample, an error larger than a quiet click.
bool periodTemplate (const std::vector<float>& x, int c0, int d0, int c, int d, const std::vector<std::uint8_t>& isGap,
                     std::vector<float>& shape)
{
    const int N = (int)x.size();
    // Lags of 96 to 1344 samples: sung periods (70 to 500 Hz) at 48 and at 96 kHz.
    const int lagLo = 96, lagHi = 1344;
    std::vector<int> known;
    for (int q = c; q < d; ++q)
        if (isGap[(size_t)(q - c)] == 0) known.push_back (q);
    double energy = 0.0;
    for (int q : known)
        energy += (double)x[(size_t)q] * x[(size_t)q];
    if (known.size() < 64 || energy <= 1e-12) return false;
    auto gapAt = [&] (int q) { return q >= c && q < d && isGap[(size_t)(q - c)] != 0; };
    auto correlation = [&] (int sign, int T)
    {
        double xy = 0.0, yy = 0.0;
        for (int q : known)
        {
            const double v = x[(size_t)(q + sign * T)];
            xy += x[(size_t)q] * v;
            yy += v * v;
        }
        return xy / std::sqrt (energy * yy + 1e-30);
    };
    auto bestLag = [&] (int sign)
    {
        double best = 0.0;
        int lag = 0;
        for (int T = lagLo; T <= lagHi; ++T)
        {
            if (sign < 0 ? c0 - T - 5 < 0 : d0 + T + 5 > N) continue;
            if (const double r = correlation (sign, T); r > best)
            {
                best = r;
                lag = T;
            }
        }
        return std::pair{lag, best};
    };
    const auto [T1, r1] = bestLag (-1);
    const auto [T2, r2] = bestLag (1);
    if (T1 == 0 || T2 == 0 || r1 < 0.9 || r2 < 0.9) return false;
    for (int q = c; q < d; ++q)
        for (int j = -5; j <= 5 && isGap[(size_t)(q - c)] != 0; ++j)
            if (gapAt (q - T1 + j) || gapAt (q + T2 + j)) return false;

    // Each side's fractional lag: the one whose period, scaled by least squares, leaves the least
    // of the known samples unexplained (a golden-section search within a sample of the whole lag).
    std::vector<double> before (known.size()), after (known.size());
    auto leftOver = [&] (double lag, int sign, std::vector<double>& v)
    {
        double xy = 0.0, yy = 0.0;
        for (size_t i = 0; i < known.size(); ++i)
        {
            v[i] = sampleAt (x, (double)known[i] + sign * lag);
            xy += x[(size_t)known[i]] * v[i];
            yy += v[i] * v[i];
        }
        return energy - xy * xy / (yy + 1e-30);
    };
    auto refine = [&] (int T, int sign, std::vector<double>& v)
    {
        double lo = T - 1.0, hi = T + 1.0;
        const double g = 0.5 * (std::sqrt (5.0) - 1.0);
        double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        double fa = leftOver (a, sign, v), fb = leftOver (b, sign, v);
        for (int it = 0; it < 14; ++it)
        {
            if (fa < fb)
            {
                hi = b;
                b = a;
                fb = fa;
                a = hi - g * (hi - lo);
                fa = leftOver (a, sign, v);
            }
            else
            {
                lo = a;
                a = b;
                fa = fb;
                b = lo + g * (hi - lo);
                fb = leftOver (b, sign, v);
            }
        }
        const double lag = 0.5 * (lo + hi);
        leftOver (lag, sign, v);
        return lag;
    };
    const double L1 = refine (T1, -1, before), L2 = refine (T2, 1, after);

    // Weights of the two periods by least squares over the known samples.
    double a11 = 0.0, a12 = 0.0, a22 = 0.0, b1 = 0.0, b2 = 0.0;
    for (size_t i = 0; i < known.size(); ++i)
    {
        const double u = before[i], v = after[i], t = x[(size_t)known[i]];
        a11 += u * u;
        a12 += u * v;
        a22 += v * v;
        b1 += u * t;
        b2 += v * t;
    }
    const double det = a11 * a22 - a12 * a12;
    if (!(det > 1e-9 * a11 * a22)) return false;
    const double g1 = (b1 * a22 - b2 * a12) / det, g2 = (a11 * b2 - a12 * b1) / det;
    double left = 0.0;
    for (size_t i = 0; i < known.size(); ++i)
    {
        const double r = x[(size_t)known[i]] - g1 * before[i] - g2 * after[i];
        left += r * r;
    }
    if (left > 0.02 * energy) return false; // less than 17 dB of the segment explained
    for (int q = c0; q < d0; ++q)
        shape[(size_t)(q - c0)] = (float)(g1 * sampleAt (x, q - L1) + g2 * sampleAt (x, q + L2));
    return true;
}

// Least-squares AR fill of the gap samples of sig (the samples [c0, c0 + sig.size()) of the take,
// the segment [c, c + segLen) inside), in gap order; empty when the system is singular.
std::vector<double> solveGap (const std::vector<float>& sig, int c0, int c, int segLen,
                              const std::vector<std::uint8_t>& isGap)
{
    std::vector<int> gaps;
    for (int i = 0; i < segLen; ++i)
        if (isGap[(size_t)i] != 0) gaps.push_back (i);
    // Provisional straight-line fill, for the model only.
    std::vector<float> context (sig);
    const int k = (int)gaps.size();
    for (int i = 0; i < segLen;)
    {
        if (isGap[(size_t)i] == 0)
        {
            ++i;
            continue;
        }
        int j = i;
        while (j < segLen && isGap[(size_t)j] != 0)
            ++j;
        const int runLen = j - i;
        const bool hasBefore = i > 0, hasAfter = j < segLen;
        float beforeV = 0.0f, afterV = 0.0f;
        if (hasBefore && hasAfter)
        {
            beforeV = sig[(size_t)(c + i - 1 - c0)];
            afterV = sig[(size_t)(c + j - c0)];
        }
        else if (hasAfter)
            beforeV = afterV = sig[(size_t)(c + j - c0)];
        else if (hasBefore)
            beforeV = afterV = sig[(size_t)(c + i - 1 - c0)];
        for (int q = 0; q < runLen; ++q)
            context[(size_t)(c + i + q - c0)] = beforeV + (float)(q + 1) * (afterV - beforeV) / (float)(runLen + 1);
        i = j;
    }
    std::array<double, 33> a{};
    lpcCoefficients (context.data(), (int)context.size(), a);
    std::array<double, 33> ra{};
    for (int m = 0; m <= 32; ++m)
    {
        double s = 0.0;
        for (int t = 0; t <= 32 - m; ++t)
            s += a[(size_t)(m + t)] * a[(size_t)t];
        ra[(size_t)m] = s;
    }

    // Normal equations over the gap samples, solved by Cholesky.
    std::vector<double> Q ((size_t)k * (size_t)k, 0.0), b ((size_t)k, 0.0);
    for (int i = 0; i < k; ++i)
    {
        for (int j = 0; j < k; ++j)
        {
            const int dist = std::abs (gaps[(size_t)i] - gaps[(size_t)j]);
            Q[(size_t)i * (size_t)k + (size_t)j] = dist <= 32 ? ra[(size_t)dist] : 0.0;
        }
        Q[(size_t)i * (size_t)k + (size_t)i] *= 1.000000001;
        const int p = gaps[(size_t)i];
        double s = 0.0;
        for (int q = std::max (p - 32, 0); q <= std::min (p + 32, segLen - 1); ++q)
            if (isGap[(size_t)q] == 0) s += ra[(size_t)std::abs (p - q)] * sig[(size_t)(c + q - c0)];
        b[(size_t)i] = -s;
    }
    for (int i = 0; i < k; ++i)
    {
        double* ri = &Q[(size_t)i * (size_t)k];
        for (int j = 0; j <= i; ++j)
        {
            const double* rj = &Q[(size_t)j * (size_t)k];
            double s = ri[j];
            for (int q = 0; q < j; ++q)
                s -= ri[q] * rj[q];
            if (i == j)
            {
                if (s <= 1e-14) return {};
                ri[i] = std::sqrt (s);
            }
            else
                ri[j] = s / rj[j];
        }
    }
    std::vector<double> y ((size_t)k);
    for (int i = 0; i < k; ++i)
    {
        double s = b[(size_t)i];
        for (int q = 0; q < i; ++q)
            s -= Q[(size_t)i * (size_t)k + (size_t)q] * y[(size_t)q];
        y[(size_t)i] = s / Q[(size_t)i * (size_t)k + (size_t)i];
    }
    for (int i = k - 1; i >= 0; --i)
    {
        double s = y[(size_t)i];
        for (int q = i + 1; q < k; ++q)
            s -= Q[(size_t)q * (size_t)k + (size_t)i] * y[(size_t)q];
        y[(size_t)i] = s / Q[(size_t)i * (size_t)k + (size_t)i];
    }
    return y;
}

// Least-squares AR interpolation of one group; false when it is left alone.
bool interpolateGroup (std::vector<float>& x, const std::vector<ImpulseEvent>& events, size_t first, size_t last,
                       int groupStart, int groupEnd)
{
    const int N = (int)x.size();
    if (groupStart < 34 || groupEnd > N - 34) return false;
    const int c = std::max (groupStart - 128, 0), d = std::min (groupEnd + 128, N);
    const int segLen = d - c;

    std::vector<std::uint8_t> isGap ((size_t)segLen, 0);
    for (size_t q = first; q < last; ++q)
        for (int i = std::max ((int)events[q].start, c); i < std::min ((int)events[q].end, d); ++i)
            isGap[(size_t)(i - c)] = 1;
    std::vector<int> gaps;
    for (int i = 0; i < segLen; ++i)
        if (isGap[(size_t)i] != 0) gaps.push_back (i);
    const int k = (int)gaps.size();
    if (!(k > 0 && k <= 0.6 * segLen && k <= 600)) return false;

    const int c0 = std::max (c - 512, 0), d0 = std::min (d + 512, N);
    const std::vector<float> sig (x.begin() + c0, x.begin() + d0);
    auto y = solveGap (sig, c0, c, segLen, isGap);
    if (y.empty()) return false;

    // In a sung note the glottal pulses repeat, and no short prediction foresees them from the
    // samples around: where the note's periods either side match the segment, the gap is filled
    // with them plus the prediction of what differs from them. A click 20 dB under the voice is
    // then repaired down to the voice's own breath noise in the gap, which no fill can guess.
    std::vector<float> shape ((size_t)(d0 - c0), 0.0f);
    if (periodTemplate (x, c0, d0, c, d, isGap, shape))
    {
        auto residual = sig;
        for (size_t i = 0; i < residual.size(); ++i)
            residual[i] -= shape[i];
        if (auto z = solveGap (residual, c0, c, segLen, isGap); !z.empty())
            for (int i = 0; i < k; ++i)
                y[(size_t)i] = z[(size_t)i] + shape[(size_t)(c + gaps[(size_t)i] - c0)];
    }
    for (double v : y)
        if (!std::isfinite (v) || std::abs (v) > 4.0) return false;
    for (int i = 0; i < k; ++i)
        x[(size_t)(c + gaps[(size_t)i])] = (float)y[(size_t)i];
    return true;
}
} // namespace

void interpolateImpulses (std::vector<float>& samples, const std::vector<ImpulseEvent>& events)
{
    for (size_t i = 0; i < events.size();)
    {
        size_t j = i + 1;
        int groupEnd = events[i].end;
        while (j < events.size() && events[j].start < events[j - 1].end + 96)
        {
            groupEnd = std::max (groupEnd, (int)events[j].end);
            ++j;
        }
        interpolateGroup (samples, events, i, j, events[i].start, groupEnd);
        i = j;
    }
}

namespace
{
void sortByStart (std::vector<ImpulseEvent>& v)
{
    std::stable_sort (v.begin(), v.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
}
} // namespace

namespace
{
// True when the prediction residual around an event repeats one sung period before or after it:
// a glottal pulse of the voice, not a click. The close rescans lower their thresholds near a
// click, and in a low voice whose residual pulses the period search of the scan misses, those
// pulses would pass for clicks. A click does not repeat; one on top of a much larger pulse may
// look like the pulse and is left to the first passes.
bool pulseOfTheVoice (const float* x, int N, double sampleRate, const ImpulseEvent& ev)
{
    const int context = (int)(0.03 * sampleRate);
    const int c0 = std::max (ev.start - context, 0), c1 = std::min (ev.end + context, N);
    if (c1 - c0 < 256) return false;
    std::array<double, 33> a{};
    lpcCoefficients (x + c0, c1 - c0, a);
    std::vector<double> r ((size_t)(c1 - c0), 0.0);
    for (int m = c0 + 32; m < c1; ++m)
    {
        r[(size_t)(m - c0)] = forwardAt (a, x, m);
    }
    const int half = std::max (8, (int)(0.0003 * sampleRate));
    const int centre = (ev.start + ev.end) / 2 - c0;
    const int lagLo = (int)(sampleRate / 700.0), lagHi = (int)(sampleRate / 70.0);
    double self = 0.0;
    for (int k = -half; k < half; ++k)
        if (centre + k >= 32 && centre + k < (int)r.size()) self += r[(size_t)(centre + k)] * r[(size_t)(centre + k)];
    if (!(self > 1e-24)) return false;
    for (int sign : {-1, 1})
        for (int T = lagLo; T <= lagHi; ++T)
        {
            const int o = centre + sign * T;
            if (o - half < 32 || o + half > (int)r.size()) continue;
            double xy = 0.0, yy = 0.0;
            for (int k = -half; k < half; ++k)
            {
                if (centre + k < 32 || centre + k >= (int)r.size()) continue;
                xy += r[(size_t)(centre + k)] * r[(size_t)(o + k)];
                yy += r[(size_t)(o + k)] * r[(size_t)(o + k)];
            }
            if (xy / std::sqrt (self * yy + 1e-30) > 0.7) return true;
        }
    return false;
}

// The take's samples before the fills first touched them, in the order saved (a sample saved
// twice keeps its first value).
using Originals = std::vector<std::pair<int, float>>;

void keepOriginals (const std::vector<float>& x, const std::vector<ImpulseEvent>& events, Originals* originals)
{
    if (originals == nullptr) return;
    for (const auto& ev : events)
        for (int i = std::max ((int)ev.start, 0); i < std::min ((int)ev.end, (int)x.size()); ++i)
            originals->emplace_back (i, x[(size_t)i]);
}

// What the previous pass of a phase scanned and repaired: a span scanned then, whose scan reaches
// no sample repaired since, would find nothing new and is not scanned again.
struct RescanMemory
{
    std::vector<std::pair<int, int>> scanned;
    std::vector<ImpulseEvent> repaired;
};

bool rescanPass (std::vector<float>& samples, double sampleRate, std::vector<ImpulseEvent>& events, float firstMedian,
                 float localFactor, float peakFactor, bool lowerBackground, float gateFactor, bool mustBeNear,
                 const tune::CancelCheck& cancel, const std::vector<ImpulseEvent>* nearTo, RescanMemory* memory,
                 Originals* originals = nullptr)
{
    const int N = (int)samples.size();
    const int pad = (int)(0.1 * sampleRate), reach = (int)(0.3 * sampleRate), near = (int)(0.08 * sampleRate);
    const int beside = (int)(0.01 * sampleRate);
    sortByStart (events);
    std::vector<std::pair<int, int>> spans;
    for (const auto& ev : events)
    {
        const int s = std::max (ev.start - pad, 0), t = std::min (ev.end + pad, N);
        if (!spans.empty() && s <= spans.back().second)
            spans.back().second = std::max (spans.back().second, t);
        else
            spans.emplace_back (s, t);
    }
    std::vector<ImpulseEvent> kept;
    for (const auto& [spanStart, spanEnd] : spans)
    {
        if (cancel) cancel();
        const int s0 = std::max (spanStart - reach, 0), s1 = std::min (spanEnd + reach, N);
        if (memory != nullptr &&
            std::find (memory->scanned.begin(), memory->scanned.end(), std::pair{spanStart, spanEnd}) !=
                memory->scanned.end() &&
            std::none_of (memory->repaired.begin(), memory->repaired.end(),
                          [&] (const ImpulseEvent& r) { return r.start < s1 && r.end > s0; }))
            continue;
        auto scan = scanImpulses (samples.data() + s0, s1 - s0, sampleRate, localFactor, peakFactor, lowerBackground,
                                  gateFactor, firstMedian);
        for (auto ev : scan.events)
        {
            ev.start += s0;
            ev.end += s0;
            if (ev.start < spanStart || ev.end > spanEnd) continue;
            if (mustBeNear)
            {
                const auto& reference = nearTo != nullptr ? *nearTo : events;
                const bool close =
                    std::any_of (reference.begin(), reference.end(),
                                 [&] (const ImpulseEvent& l) { return std::abs (l.start - ev.start) < near; });
                if (!close || pulseOfTheVoice (samples.data(), N, sampleRate, ev)) continue;
            }
            // A find beside a repair may be the rest of its click; one on its own is held to what
            // the first scan's finds are held to.
            const bool besideRepair = std::any_of (events.begin(), events.end(),
                                                   [&] (const ImpulseEvent& l)
                                                   { return l.start - beside < ev.end && ev.start < l.end + beside; });
            if (!besideRepair && !standsOverTheBreath (samples, ev)) continue;
            kept.push_back (ev);
        }
    }
    if (memory != nullptr)
    {
        memory->scanned = spans;
        memory->repaired = kept;
    }
    if (kept.empty()) return false;
    sortByStart (kept);
    keepOriginals (samples, kept, originals);
    interpolateImpulses (samples, kept);
    events.insert (events.end(), kept.begin(), kept.end());
    return true;
}
} // namespace

bool rescanNearEvents (std::vector<float>& samples, double sampleRate, std::vector<ImpulseEvent>& events,
                       float firstMedian, float localFactor, float peakFactor, bool lowerBackground, float gateFactor,
                       bool mustBeNear, const tune::CancelCheck& cancel, const std::vector<ImpulseEvent>* nearTo)
{
    return rescanPass (samples, sampleRate, events, firstMedian, localFactor, peakFactor, lowerBackground, gateFactor,
                       mustBeNear, cancel, nearTo, nullptr);
}

namespace
{
// Order-32 prediction per block of `hop` samples, fitted on the block and half a block each side.
struct BlockPredictors
{
    int hop = 512;
    std::vector<std::array<float, 33>> a; // per block; all zero where a block has too little context

    // |forward| (sign 1) or |backward| (sign -1) prediction residual at sample m.
    float residual (const std::vector<float>& x, int m, int sign) const noexcept
    {
        const auto& c = a[(size_t)(m / hop)];
        const int N = (int)x.size();
        float r = 0.0f;
        for (int k = 0; k <= 32; ++k)
            if (const int q = m - sign * k; q >= 0 && q < N) r += c[(size_t)k] * x[(size_t)q];
        return std::abs (r);
    }
};

// The smaller of the forward and backward residuals, sample by sample, into `both`.
BlockPredictors twoSidedResidual (const std::vector<float>& x, int hop, std::vector<float>& both)
{
    const int N = (int)x.size();
    BlockPredictors p;
    p.hop = hop;
    p.a.assign ((size_t)(N / hop + 1), {});
    // A take's length, as the scan's own residual (freed by now): first touched in checked slices,
    // which on a long take take longer than a close may wait.
    both = tune::filledChecked ((size_t)N, 0.0f);
    std::array<double, 33> a{};
    for (int b0 = 0, count = 0; b0 < N; b0 += hop, ++count)
    {
        if ((count & 63) == 0) tune::throwIfAborted();
        const int w0 = std::max (b0 - hop / 2, 0), w1 = std::min (b0 + hop + hop / 2, N);
        if (w1 - w0 < 128) continue;
        lpcCoefficients (x.data() + w0, w1 - w0, a);
        auto& af = p.a[(size_t)count];
        for (int k = 0; k <= 32; ++k)
            af[(size_t)k] = (float)a[(size_t)k];
        const int b1 = std::min (b0 + hop, N);
        for (int m = b0; m < b1; ++m)
        {
            if (m < 32 || m + 32 >= N)
            {
                both[(size_t)m] = std::min (p.residual (x, m, 1), p.residual (x, m, -1));
                continue;
            }
            float f = 0.0f, g = 0.0f;
            const float* q = x.data() + m;
            for (int k = 0; k <= 32; ++k)
            {
                f += af[(size_t)k] * q[-k];
                g += af[(size_t)k] * q[k];
            }
            both[(size_t)m] = std::min (std::abs (f), std::abs (g));
        }
    }
    return p;
}

// Breath noise is broadband and lasting, and a breathy voice's aspiration or a breath before a
// note passes the first scan's gates in bursts: a click stands out of the two-sided prediction
// residual around it (its local median, 40 samples each side left out) at least 10 times, and the
// samples just beside it stay near that median; a burst of breath reaches 3.7 to 15 times, or
// lifts its neighbours too. The test voices' clicks stand 9 to 95 times out (the quiet search
// finds the few under 10 again) with neighbours at most 1.6 times the median.
bool standsOverTheBreath (const std::vector<float>& x, const ImpulseEvent& ev)
{
    constexpr float standOut = 10.0f, beside = 1.8f;
    const int n = (int)x.size();
    const int w0 = std::max (ev.start - 1024, 0), w1 = std::min (ev.end + 1024, n);
    if (w1 - w0 < 512) return true;
    std::array<double, 33> a{};
    lpcCoefficients (x.data() + w0, w1 - w0, a);
    std::vector<float> around, close;
    float peak = 0.0f;
    for (int q = w0 + 32; q < w1 - 32; ++q)
    {
        const float v = twoSidedAt (a, x.data(), q);
        if (q >= ev.start - 2 && q < ev.end + 2)
            peak = std::max (peak, v);
        else if (q < ev.start - 40 || q >= ev.end + 40)
            around.push_back (v);
        else if (q < ev.start - 4 || q >= ev.end + 4)
            close.push_back (v);
    }
    if (around.empty() || close.empty()) return true;
    const float level = medianDb (std::move (around));
    return peak > standOut * level && !(medianDb (std::move (close)) > beside * level);
}

// The take around m with the note's periods either side, taken from the waveform, removed (what
// they foretell goes with them): the window from m - 2000, the find's place `at` in it, the span
// [c0, c1) the periods were removed from and its predictor. The samples from at + gapFrom up to
// at + gapTo are the find's own. False where the waveform does not repeat.
struct PeriodsRemoved
{
    std::vector<float> local;
    int at = 0, c0 = 0, c1 = 0;
    std::array<double, 33> a{};
};

bool removeThePeriods (const std::vector<float>& take, int m, int gapFrom, int gapTo, PeriodsRemoved& p)
{
    const int n = (int)take.size();
    // periodTemplate reads up to 1344 samples (a period) and a few more beyond its context.
    const int w0 = std::max (m - 2000, 0), w1 = std::min (m + 2000, n);
    p.local.assign (take.begin() + w0, take.begin() + w1);
    const int at = m - w0, size = w1 - w0;
    const int c = std::max (at - 128, 0), d = std::min (at + 128, size);
    const int c0 = std::max (c - 512, 0), c1 = std::min (d + 512, size);
    if (at - c0 < 256 || c1 - at < 256) return false;
    std::vector<std::uint8_t> isGap ((size_t)(d - c), 0);
    for (int q = at + gapFrom; q < at + gapTo; ++q)
        isGap[(size_t)(q - c)] = 1;
    std::vector<float> shape ((size_t)(c1 - c0), 0.0f);
    if (!periodTemplate (p.local, c0, c1, c, d, isGap, shape)) return false;
    for (int q = c0; q < c1; ++q)
        p.local[(size_t)q] -= shape[(size_t)(q - c0)];
    lpcCoefficients (p.local.data() + c0, c1 - c0, p.a);
    p.at = at;
    p.c0 = c0;
    p.c1 = c1;
    return true;
}

// How far a quiet find at m stands out once the note's periods either side, taken from the
// waveform, are removed: what the periods foretell (a glottal pulse) goes with them, a click
// stays. The find's peak over the local median of the two-sided residual of what is left; -1 where
// the waveform does not repeat.
float standOutOfThePeriods (const std::vector<float>& take, int m)
{
    PeriodsRemoved p;
    if (!removeThePeriods (take, m, -2, 5, p)) return -1.0f;
    const auto& local = p.local;
    const auto& a = p.a;
    const int at = p.at, c0 = p.c0, c1 = p.c1;
    std::vector<float> level;
    float peak = 0.0f;
    for (int q = c0 + 32; q < c1 - 32; ++q)
    {
        const float v = twoSidedAt (a, local.data(), q);
        if (q >= at - 2 && q < at + 3) peak = std::max (peak, v);
        if (q < at - 40 || q > at + 40) level.push_back (v);
    }
    return peak / (medianDb (std::move (level)) + 1e-30f);
}

// A detector's local level: the median of each B-sample slot, then the median of the five slots
// around it (clicks and pulses are too few to move either).
std::vector<float> localLevel (const std::vector<float>& r, int B)
{
    const int N = (int)r.size();
    const int slots = N / B + 1;
    std::vector<float> med ((size_t)slots, 0.0f), level ((size_t)slots, 0.0f), part;
    for (int b = 0; b < slots; ++b)
    {
        if ((b & 1023) == 0) tune::throwIfAborted();
        const int m0 = b * B, m1 = std::min (m0 + B, N);
        if (m1 - m0 < 1) continue;
        part.assign (r.begin() + m0, r.begin() + m1);
        std::nth_element (part.begin(), part.begin() + (std::ptrdiff_t)part.size() / 2, part.end());
        med[(size_t)b] = part[part.size() / 2];
    }
    for (int b = 0; b < slots; ++b)
    {
        part.assign (med.begin() + std::max (b - 2, 0), med.begin() + std::min (b + 3, slots));
        std::nth_element (part.begin(), part.begin() + (std::ptrdiff_t)part.size() / 2, part.end());
        level[(size_t)b] = part[part.size() / 2];
    }
    return level;
}

// A quiet find standing this many times over its local level is plainly a click; under it, the
// voice's breath as often as not.
constexpr float kPlainlyClick = 16.0f;

// Quiet clicks: a click at the voice's own level raises the forward and the backward prediction
// residual at its first samples, a glottal pulse mostly the forward one (backward, the formants
// smear it). A find stands far out of the two-sided residual's local median, where the voice
// holds its level, and does not repeat a period away.
std::vector<ImpulseEvent> findQuietClicks (const std::vector<float>& x, double sampleRate,
                                           const std::vector<ImpulseEvent>& known, BlockPredictors& predictors)
{
    const int N = (int)x.size();
    const int hop = highRate (sampleRate) ? 1024 : 512;
    std::vector<float> s;
    predictors = twoSidedResidual (x, hop, s);
    const int B = std::max ((int)(0.005 * sampleRate), 16);
    const auto level = localLevel (s, B);
    // A find stands 12 times over the local median; the level may move 2 dB across it; a pulse of
    // the voice has neighbours at 0.8 of its height. A find the pulse check takes for the voice is
    // kept when it stands 20 times over the median and still 20 times once the note's periods are
    // removed. Gap edges: 2 times each residual's own local median.
    // A find under 16 times the median must still stand 6.6 times out once the note's periods
    // are removed: on breathier voices the breath's finds stand 12 to 15.7 times over the median
    // and reach 6.4 once the periods are removed (a few 8.6 to 12.5), the test voices' quiet
    // clicks from 6.9.
    constexpr float standOut = 12.0f, pulseShare = 0.8f, rescued = 20.0f, edgeFactor = 2.0f;
    constexpr float periodsOut = 6.6f;
    constexpr double steadyDb = 2.0;
    std::vector<float> forwardAround, backwardAround;
    std::vector<ImpulseEvent> found;
    const int W = (int)(0.01 * sampleRate);
    const int edge = std::max (256, W + 8);
    for (int m = edge; m < N - edge; ++m)
    {
        const float lv = level[(size_t)(m / B)];
        const float v = s[(size_t)m];
        if ((m & 0xffff) == 0) tune::throwIfAborted();
        if (!(lv > 0.0f && v > standOut * lv)) continue;
        bool peak = true;
        for (int d = -4; d <= 4 && peak; ++d)
            peak = d == 0 || s[(size_t)(m + d)] < v || (d > 0 && s[(size_t)(m + d)] == v);
        if (!peak) continue;
        // Repaired already (known is sorted by start; no event is longer than 56 samples).
        bool repaired = false;
        for (auto k = std::lower_bound (known.begin(), known.end(), m + 17,
                                        [] (const ImpulseEvent&event, int at) { return event.start < at; });
             k != known.begin() && !repaired;)
        {
            --k;
            if (k->start < m - 128) break;
            repaired = m < k->end + 16;
        }
        if (repaired) continue;
        if (levelMoves (x, m, W, steadyDb)) continue;
        {
            // Most of the voice's pulses that pass: as high a period before and after (2-14 ms),
            // told apart cheaply before the closer look below.
            const int lo = (int)(0.002 * sampleRate), hi = (int)(0.014 * sampleRate);
            float most[2] = {0.0f, 0.0f};
            for (int d = lo; d <= hi; ++d)
            {
                if (m - d >= 0) most[0] = std::max (most[0], s[(size_t)(m - d)]);
                if (m + d < N) most[1] = std::max (most[1], s[(size_t)(m + d)]);
            }
            if (std::min (most[0], most[1]) > pulseShare * v) continue;
        }
        ImpulseEvent ev;
        ev.start = m;
        ev.end = m + 1;
        // Wider, a gap guesses clean samples; narrower, it keeps the click's tail. Only a click's
        // samples raise the backward residual after its peak and the forward one before it: the
        // gap runs while they stand out of their own level (the two-sided residual's median is
        // well under either one's, and noise samples passed for the click's tail against it).
        forwardAround.clear();
        backwardAround.clear();
        for (int q = std::max (m - 256, 0); q < std::min (m + 256, N); ++q)
            if (q < m - 40 || q > m + 40)
            {
                forwardAround.push_back (predictors.residual (x, q, 1));
                backwardAround.push_back (predictors.residual (x, q, -1));
            }
        auto median = [] (std::vector<float>& v)
        {
            std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t)v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        const float forwardLevel = median (forwardAround), backwardLevel = median (backwardAround);
        for (int q = m + 1; q <= m + 4 && predictors.residual (x, q, -1) > edgeFactor * backwardLevel; ++q)
            ev.end = q + 1;
        // The peak may sit on the click's second or third sample, and the forward residual of the
        // one between may fall back (the predictor half foresees it): the gap starts at the earliest
        // of the two before the peak that stands out.
        for (int q = m - 2; q < m; ++q)
            if (predictors.residual (x, q, 1) > edgeFactor * forwardLevel)
            {
                ev.start = q;
                break;
            }
        ev.score = v / lv;
        // The pulse check's correlation over a fraction of a millisecond also matches a quiet click
        // whose window holds mostly the voice, which repeats; the periods removed tell them apart.
        if (pulseOfTheVoice (x.data(), N, sampleRate, ev) &&
            !(v > rescued * lv && standOutOfThePeriods (x, m) > rescued))
            continue;
        // Breath noise stands out of the voice's residual like a quiet click but is no part of
        // the periods; where the waveform does not repeat there is nothing to check.
        if (v < kPlainlyClick * lv)
            if (const float out = standOutOfThePeriods (x, m); out >= 0.0f && out < periodsOut) continue;
        found.push_back (ev);
        m += 8;
    }
    return found;
}
} // namespace

namespace
{
// One repaired stretch: the samples a fill changed, what the take held there and what the fill
// put there, with the local prediction model to weigh them.
struct Repaired
{
    int start = 0;                 // first sample of the stretch
    std::vector<std::uint8_t> gap; // per sample: filled
    std::vector<double> excess;    // per sample: take minus fill (0 outside the gap)
    std::vector<float> taken;      // per sample: the take's value
    std::array<double, 33> ra{};   // autocorrelation of the prediction filter
    int peak = 0;                  // index of the largest excess
    double weight = 0.0;           // the excess's prediction-error energy (excess' Q excess)
    double confidence = 0.0;       // that over the local prediction error's power
};

// u' Q v over the stretch's gap samples, Q[i][j] = ra[|i - j|]: how much prediction error the
// difference u - v would add (the fill is the least of it).
double weighed (const Repaired& r, const double* u, const double* v)
{
    const int n = (int)r.gap.size();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (r.gap[(size_t)i] == 0 || u[i] == 0.0) continue;
        for (int j = std::max (i - 32, 0); j < std::min (i + 33, n); ++j)
            if (r.gap[(size_t)j] != 0) sum += u[i] * r.ra[(size_t)std::abs (i - j)] * v[j];
    }
    return sum;
}

// The stretches the fills changed (changed samples at most 3 apart), each with its local
// prediction model; groups of clicks and stretches without context are left out.
std::vector<Repaired> repairedStretches (const std::vector<float>& x, Originals& originals)
{
    const int N = (int)x.size();
    if (originals.empty()) return {};
    std::stable_sort (originals.begin(), originals.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });
    // The stretches: changed samples at most 3 apart.
    std::vector<Repaired> stretches;
    for (size_t i = 0; i < originals.size();)
    {
        size_t j = i;
        int last = originals[i].first;
        std::vector<std::pair<int, float>> changed;
        while (j < originals.size() && originals[j].first <= last + 3)
        {
            const auto [at, value] = originals[j];
            if (changed.empty() || changed.back().first != at) changed.emplace_back (at, value); // the first saved
            last = std::max (last, at);
            ++j;
        }
        i = j;
        Repaired r;
        r.start = changed.front().first;
        const int len = changed.back().first + 1 - r.start;
        r.gap.assign ((size_t)len, 0);
        r.excess.assign ((size_t)len, 0.0);
        r.taken.assign ((size_t)len, 0.0f);
        for (int q = 0; q < len; ++q)
            r.taken[(size_t)q] = x[(size_t)(r.start + q)];
        double largest = 0.0;
        for (const auto& [at, value] : changed)
        {
            const int q = at - r.start;
            r.taken[(size_t)q] = value;
            r.excess[(size_t)q] = (double)value - x[(size_t)at];
            r.gap[(size_t)q] = r.excess[(size_t)q] != 0.0 ? 1 : 0;
            if (std::abs (r.excess[(size_t)q]) > largest)
            {
                largest = std::abs (r.excess[(size_t)q]);
                r.peak = q;
            }
        }
        if (largest == 0.0 || len > 64) continue; // not filled, or a group of clicks
        const int c0 = std::max (r.start - 512, 0), c1 = std::min (r.start + len + 512, N);
        if (c1 - c0 < 256) continue;
        std::array<double, 33> a{};
        lpcCoefficients (x.data() + c0, c1 - c0, a);
        for (int m = 0; m <= 32; ++m)
        {
            double s = 0.0;
            for (int t = 0; t <= 32 - m; ++t)
                s += a[(size_t)(m + t)] * a[(size_t)t];
            r.ra[(size_t)m] = s;
        }
        std::vector<double> power;
        for (int m = c0 + 32; m < c1; ++m)
        {
            const double e = forwardAt (a, x.data(), m);
            power.push_back (e * e);
        }
        std::nth_element (power.begin(), power.begin() + (std::ptrdiff_t)power.size() / 2, power.end());
        const double level = power[power.size() / 2] / 0.455 + 1e-30; // the median of a squared normal
        r.weight = weighed (r, r.excess.data(), r.excess.data());
        r.confidence = r.weight / level;
        stretches.push_back (std::move (r));
    }
    tune::throwIfAborted();
    return stretches;
}

// The clicks' shared shape, peak +1 at `lead`; empty when the take's loud clicks share none.
struct ClickShape
{
    std::vector<double> v;
    int lead = 0;

    double energy() const noexcept
    {
        double sum = 0.0;
        for (double e : v)
            sum += e * e;
        return sum;
    }
};

// A fill replaces a click's samples with a guess, and the voice's own noise under the click goes
// with them. Where the take's loud clicks share one shape, a quieter click that shape explains is
// subtracted instead: the noise under it stays. Clicks the shape does not explain keep their fill.
ClickShape learnClickShape (const std::vector<Repaired>& stretches, double sampleRate)
{
    // A loud click stands 100 times over the prediction error it fills (20 dB); a click looks
    // like the others when their correlation reaches 0.9.
    constexpr double loudEnough = 100.0, alikeEnough = 0.9;

    // The shape: the loud clicks' excess, lined up on its largest sample and brought to +1 there.
    const bool hi = highRate (sampleRate);
    const int lead = hi ? 6 : 3, span = hi ? 22 : 11;
    auto excessAt = [] (const Repaired& r, int q, double& v)
    {
        if (q < 0 || q >= (int)r.gap.size() || r.gap[(size_t)q] == 0) return false;
        v = r.excess[(size_t)q];
        return true;
    };
    // A loud click's place (its largest sample, moved by `shift`) and scale.
    struct Member
    {
        const Repaired* r = nullptr;
        int shift = 0;
        double norm = 1.0;
    };
    std::vector<Member> loud;
    for (const auto& r : stretches)
        if (r.confidence > loudEnough) loud.push_back ({&r, 0, r.excess[(size_t)r.peak]});
    if (loud.size() < 3) return {};
    std::vector<double> shape ((size_t)span, 0.0);
    std::vector<int> counts ((size_t)span, 0);
    auto average = [&] (const std::vector<Member>& members)
    {
        std::fill (shape.begin(), shape.end(), 0.0);
        std::fill (counts.begin(), counts.end(), 0);
        for (const auto& m : members)
            for (int o = 0; o < span; ++o)
                if (double v; excessAt (*m.r, m.r->peak + m.shift - lead + o, v))
                {
                    shape[(size_t)o] += v / m.norm;
                    ++counts[(size_t)o];
                }
        for (int o = 0; o < span; ++o)
            shape[(size_t)o] = 2 * counts[(size_t)o] > (int)members.size() ? shape[(size_t)o] / counts[(size_t)o] : 0.0;
    };
    // A member's correlation with the shape at a shift and its scale there by least squares. Over
    // the whole shape, a member's missing samples counting against it, when lining members up;
    // over its own samples when telling whether it looks like the others.
    auto match = [&] (const Member& m, int shift, bool whole, double& scale)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int o = 0; o < span; ++o)
        {
            double v = 0.0;
            const bool have = excessAt (*m.r, m.r->peak + shift - lead + o, v);
            xy += v * shape[(size_t)o];
            xx += v * v;
            if (have || whole) yy += shape[(size_t)o] * shape[(size_t)o];
        }
        scale = yy > 0.0 ? xy / yy : 0.0;
        return xy / std::sqrt (xx * yy + 1e-300);
    };
    // Under the voice's noise a quiet click's second sample can outgrow its first; lined up there
    // it smears the average (-0.9, 1, -0.5 where the clicks are 1, -0.7, 0.3) and the shape then
    // explains none of the take's quiet clicks. So the loud click the others match best (within a
    // sample) stands for the shape first, and a member that matches it better a sample away is
    // lined up there, scaled by least squares. The loudest 64 are enough to choose from.
    {
        std::vector<const Member*> chosen;
        for (const auto& m : loud)
            chosen.push_back (&m);
        std::sort (chosen.begin(), chosen.end(),
                   [] (const Member* a, const Member* b) { return a->r->confidence > b->r->confidence; });
        chosen.resize (std::min<size_t> (chosen.size(), 64));
        std::vector<double> best ((size_t)span, 0.0);
        double bestScore = -1.0;
        for (const auto* c : chosen)
        {
            for (int o = 0; o < span; ++o)
            {
                double v = 0.0;
                shape[(size_t)o] = excessAt (*c->r, c->r->peak - lead + o, v) ? v / c->norm : 0.0;
            }
            double score = 0.0;
            for (const auto* m : chosen)
            {
                double most = 0.0, scale = 0.0;
                for (int shift = -1; shift <= 1; ++shift)
                    most = std::max (most, std::abs (match (*m, shift, true, scale)));
                score += most;
            }
            if (score > bestScore)
            {
                bestScore = score;
                best = shape;
            }
        }
        shape = best;
        for (auto& m : loud)
        {
            double scale = 0.0;
            const double here = match (m, 0, true, scale) * (m.norm > 0.0 ? 1.0 : -1.0);
            for (int shift : {-1, 1})
                if (std::abs (match (m, shift, true, scale)) > here && scale != 0.0)
                {
                    m.shift = shift;
                    m.norm = scale;
                    break;
                }
        }
    }
    average (loud);
    // Only clicks that look alike make a shape.
    std::vector<Member> alike;
    for (const auto& m : loud)
    {
        double scale = 0.0;
        if (match (m, m.shift, false, scale) * (m.norm > 0.0 ? 1.0 : -1.0) > alikeEnough) alike.push_back (m);
    }
    if (alike.size() < 3 || 5 * alike.size() < 3 * loud.size()) return {};
    average (alike);
    ClickShape learned;
    learned.v = std::move (shape);
    learned.lead = lead;
    return learned;
}

// The click's shape passed through a predictor, what it leaves in the forward residual, into
// g[0, span + 32); returns its energy.
template <typename Coefficient>
double shapeThroughPredictor (const ClickShape& click, const std::array<Coefficient, 33>& a, double* g)
{
    const int span = (int)click.v.size();
    double energy = 0.0;
    for (int j = 0; j < span + 32; ++j)
    {
        double v = 0.0;
        for (int k = std::max (0, j - span + 1); k <= std::min (j, 32); ++k)
            v += (double)a[(size_t)k] * click.v[(size_t)(j - k)];
        g[j] = v;
        energy += v * v;
    }
    return energy;
}

// The place (the shape's peak, within a sample of `place`) and amplitude of a click, fitted once
// the note's periods either side are removed: the voice's pulses leave the noise the fit weighs,
// and the rest, mostly breath, is whitened by its own predictor. The forward and backward
// prediction errors both gather the shape's whole span. The predictor is fitted again without
// the click, which bends it enough to shrink the amplitude by a tenth. False (place and amp
// untouched) where the waveform does not repeat.
bool fitOutOfThePeriods (const std::vector<float>& x, const Repaired& r, const ClickShape& click, int& place,
                         double& amp)
{
    constexpr int reach = 1;
    const int N = (int)x.size(), span = (int)click.v.size(), lead = click.lead;
    const int len = (int)r.gap.size();
    if (place - lead - reach < 2100 || place - lead + span + reach + 2100 > N) return false;
    const int w0 = place - 2000, w1 = place + 2000;
    std::vector<float> local (x.begin() + w0, x.begin() + w1);
    for (int q = 0; q < len; ++q) // the take's samples, not the fill
        local[(size_t)(r.start + q - w0)] = r.taken[(size_t)q];
    const int from = std::min (r.start, place - lead - reach) - place;
    const int to = std::max (r.start + len, place - lead + span + reach) - place;
    PeriodsRemoved p;
    if (!removeThePeriods (local, place - w0, from, to, p)) return false;
    // What the shape leaves in the forward residual, and (the shape reversed) in the backward one.
    const int taps = span + 32;
    const ClickShape reversed{{click.v.rbegin(), click.v.rend()}, 0};
    std::vector<double> forward ((size_t)taps), backward ((size_t)taps);
    auto fit = [&] (int a0, double& eg, double& gg)
    {
        eg = gg = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double g = forward[(size_t)j];
            eg += forwardAt (p.a, p.local.data(), a0 + j) * g;
            gg += g * g;
        }
        for (int j = taps - 1; j >= 0; --j)
        {
            const double g = backward[(size_t)j];
            eg += backwardAt (p.a, p.local.data(), a0 + span - 1 - j) * g;
            gg += g * g;
        }
    };
    auto throughThePredictor = [&]
    {
        shapeThroughPredictor (click, p.a, forward.data());
        shapeThroughPredictor (reversed, p.a, backward.data());
    };
    throughThePredictor();
    const int centre = place - lead - w0;
    if (centre - reach - 40 < p.c0 || centre + span + reach + 40 > p.c1) return false;
    double best = -1.0, fitted = 0.0;
    int bestAt = centre;
    for (int a0 = centre - reach; a0 <= centre + reach; ++a0)
    {
        double eg = 0.0, gg = 0.0;
        fit (a0, eg, gg);
        if (gg > 0.0 && eg * eg / gg > best)
        {
            best = eg * eg / gg;
            bestAt = a0;
            fitted = eg / gg;
        }
    }
    if (!(best >= 0.0)) return false;
    for (int o = 0; o < span; ++o)
        p.local[(size_t)(bestAt + o)] -= (float)(fitted * click.v[(size_t)o]);
    lpcCoefficients (p.local.data() + p.c0, p.c1 - p.c0, p.a);
    throughThePredictor();
    for (int o = 0; o < span; ++o)
        p.local[(size_t)(bestAt + o)] += (float)(fitted * click.v[(size_t)o]);
    double eg = 0.0, gg = 0.0;
    fit (bestAt, eg, gg);
    if (!(gg > 0.0)) return false;
    amp = eg / gg;
    place = bestAt + w0 + lead;
    return true;
}

// The shape's amplitude and place that explain the most of a click's excess, in prediction-error
// terms; subtracted where it explains nearly all (the stretch keeps the take's samples, less the
// shape). False where it does not: the fill stays.
bool subtractClickShape (std::vector<float>& x, const Repaired& r, const ClickShape& click)
{
    // The shape explains a click when it leaves under a fifth of its excess, and no more than 3
    // times the prediction error per gap sample.
    constexpr double explained = 0.8, leftOver = 3.0;
    const auto& shape = click.v;
    const int lead = click.lead, span = (int)shape.size();
    const double shapeEnergy = click.energy();
    std::vector<double> placed;
    {
        const int len = (int)r.gap.size();
        placed.assign ((size_t)len, 0.0);
        double bestShare = 0.0, bestAmp = 0.0;
        int bestShift = 0;
        for (int shift = -2; shift <= 2; ++shift)
        {
            std::fill (placed.begin(), placed.end(), 0.0);
            double inside = 0.0;
            for (int o = 0; o < span; ++o)
                if (const int q = r.peak + shift - lead + o; q >= 0 && q < len && r.gap[(size_t)q] != 0)
                {
                    placed[(size_t)q] = shape[(size_t)o];
                    inside += shape[(size_t)o] * shape[(size_t)o];
                }
            if (inside < 0.9 * shapeEnergy) continue; // the click reaches past the fill
            const double ss = weighed (r, placed.data(), placed.data());
            const double se = weighed (r, placed.data(), r.excess.data());
            if (!(ss > 0.0) || !(r.weight > 0.0)) continue;
            const double share = se * se / (ss * r.weight);
            if (share > bestShare)
            {
                bestShare = share;
                bestAmp = se / ss;
                bestShift = shift;
            }
        }
        // What the shape leaves must be no more than the voice's own error over the gap: a
        // loud click of another shape is filled, however much of it the shape explains.
        int gapCount = 0;
        for (auto g : r.gap)
            gapCount += g;
        if (bestShare < explained || r.confidence * (1.0 - bestShare) > leftOver * gapCount) return false;
        // Under the voice's noise the fit over the gap alone leaves a quiet click's amplitude
        // uncertain by about 15 %: refined where the note repeats.
        if (int place = r.start + r.peak + bestShift; fitOutOfThePeriods (x, r, click, place, bestAmp))
            bestShift = place - r.start - r.peak;
        for (int q = 0; q < len; ++q)
        {
            if (r.gap[(size_t)q] == 0) continue;
            const int o = q - (r.peak + bestShift - lead);
            const double s = o >= 0 && o < span ? shape[(size_t)o] : 0.0;
            x[(size_t)(r.start + q)] = (float)(r.taken[(size_t)q] - bestAmp * s);
        }
        // A gap a sample short of the click leaves up to a tenth of the shape's energy on the
        // take (12 dB under the click): that part goes too, on the samples next to the gap (the
        // next stretch's samples lie at least 4 away).
        for (int o = 0; o < span; ++o)
        {
            const int q = r.peak + bestShift - lead + o;
            const int at = r.start + q;
            if (shape[(size_t)o] == 0.0 || q < -3 || q >= len + 3 || at < 0 || at >= (int)x.size()) continue;
            if (q >= 0 && q < len && r.gap[(size_t)q] != 0) continue;
            x[(size_t)at] -= (float)(bestAmp * shape[(size_t)o]);
        }
    }
    return true;
}

// The matched score of a find at m once the note's periods either side are removed (as
// standOutOfThePeriods): the correlation of the forward residual of what is left with the shape
// passed through its predictor, over the correlation's local median; -1 where the waveform does
// not repeat.
float shapeOutOfThePeriods (const std::vector<float>& take, int m, const ClickShape& click, int first, int last)
{
    const int span = (int)click.v.size(), lead = click.lead, taps = span + 32;
    PeriodsRemoved p;
    if (!removeThePeriods (take, m, -lead + first - 1, -lead + last + 2, p)) return -1.0f;
    const auto& local = p.local;
    const auto& a = p.a;
    const int at = p.at, c0 = p.c0, c1 = p.c1;
    std::vector<double> g ((size_t)taps, 0.0);
    const double energy = shapeThroughPredictor (click, a, g.data());
    std::vector<double> f ((size_t)(c1 - c0), 0.0);
    for (int q = c0 + 32; q < c1; ++q)
        f[(size_t)(q - c0)] = forwardAt (a, local.data(), q);
    std::vector<float> level;
    float peak = 0.0f;
    for (int q = c0 + 32 + lead; q + taps - lead <= c1; ++q)
    {
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
            sum += g[(size_t)j] * f[(size_t)(q - lead + j - c0)];
        const float v = (float)(std::abs (sum) / std::sqrt (energy + 1e-30));
        if (q >= at - 1 && q <= at + 1) peak = std::max (peak, v);
        if (q < at - 40 || q > at + 40) level.push_back (v);
    }
    if (level.size() < 64) return -1.0f;
    return peak / (medianDb (std::move (level)) + 1e-30f);
}

// Clicks of the learned shape too quiet for the peak searches. The forward prediction residual
// whitens the voice, and a click leaves there the shape passed through the predictor: the
// residual's correlation with that gathers all the click's samples where the peak searches see
// its largest one only. A find stands far over the correlation's local median, and the voice's
// pulses are told apart as in the quiet search.
std::vector<ImpulseEvent> findShapedClicks (const std::vector<float>& x, double sampleRate,
                                            const std::vector<ImpulseEvent>& known, const ClickShape& click,
                                            const BlockPredictors& predictors)
{
    const int N = (int)x.size();
    const int hop = predictors.hop;
    const int span = (int)click.v.size(), lead = click.lead, taps = span + 32;
    int first = span, last = -1;
    for (int o = 0; o < span; ++o)
        if (click.v[(size_t)o] != 0.0)
        {
            first = std::min (first, o);
            last = o;
        }
    const int blocks = N / hop + 1;
    if (last < 0 || N < 4 * hop || (int)predictors.a.size() != blocks) return {};
    // The quiet search's predictors, fitted before its few fills: a block's model barely moves.
    auto f = tune::filledChecked ((size_t)N, 0.0f);
    std::vector<float> g ((size_t)blocks * (size_t)taps, 0.0f);
    std::vector<double> through ((size_t)taps);
    for (int b = 0; b < blocks; ++b)
    {
        if ((b & 63) == 0) tune::throwIfAborted();
        const auto& a = predictors.a[(size_t)b];
        const int b0 = b * hop, b1 = std::min (b0 + hop, N);
        for (int m = b0; m < b1; ++m)
        {
            if (m < 32)
            {
                float r = 0.0f;
                for (int k = 0; k <= m; ++k)
                    r += a[(size_t)k] * x[(size_t)(m - k)];
                f[(size_t)m] = r;
                continue;
            }
            const float* q = x.data() + m;
            float r = 0.0f;
            for (int k = 0; k <= 32; ++k)
                r += a[(size_t)k] * q[-k];
            f[(size_t)m] = r;
        }
        float* gb = g.data() + (size_t)b * (size_t)taps;
        const double energy = shapeThroughPredictor (click, a, through.data());
        const float norm = energy > 0.0 ? (float)(1.0 / std::sqrt (energy)) : 0.0f;
        for (int j = 0; j < taps; ++j)
            gb[j] = (float)through[(size_t)j] * norm;
    }
    // |correlation| with the click's place at m.
    auto t = tune::filledChecked ((size_t)N, 0.0f);
    for (int m = lead; m + taps - lead <= N; ++m)
    {
        if ((m & 0xffff) == 0) tune::throwIfAborted();
        const float* gb = g.data() + (size_t)(m / hop) * (size_t)taps;
        const float* fm = f.data() + (m - lead);
        // Eight partial sums let the compiler keep the products in vector lanes.
        float part[8] = {};
        int j = 0;
        for (; j + 8 <= taps; j += 8)
            for (int l = 0; l < 8; ++l)
                part[l] += gb[j + l] * fm[j + l];
        float sum = 0.0f;
        for (; j < taps; ++j)
            sum += gb[j] * fm[j];
        for (float v : part)
            sum += v;
        t[(size_t)m] = std::abs (sum);
    }
    const int B = std::max ((int)(0.005 * sampleRate), 16);
    const auto level = localLevel (t, B);
    // A find stands 8.5 times over the local median, and still 7 times once the note's periods
    // are removed (9 where the pulse check takes it for the voice). On the click-free stretches
    // of the test voices these reach 7.5, 5.8 and 9.7. A find standing only 7 to 8.5 times out
    // needs 9.4 once the periods are removed either way: click-free ones there reach 8.5 over 102
    // test takes, quiet clicks 9.5 to 13.2. The level may move 2 dB across a find; a
    // pulse of the voice has neighbours at 0.8 of its height. The gap takes a sample more each
    // side than the shape, so the subtraction may move it by one.
    constexpr float standOut = 8.5f, periodsOut = 9.0f, periodsOutPlain = 7.0f, pulseShare = 0.8f;
    constexpr float standOutLow = 7.0f, periodsOutLow = 9.4f;
    constexpr double steadyDb = 2.0;
    constexpr int widen = 1;
    const int W = (int)(0.01 * sampleRate);
    const int lo = (int)(0.002 * sampleRate), hi = (int)(0.014 * sampleRate);
    const int edge = std::max ({256, W + 8, hi + 1}) + taps;
    std::vector<ImpulseEvent> found;
    for (int m = edge; m < N - edge; ++m)
    {
        if ((m & 0xffff) == 0) tune::throwIfAborted();
        const float lv = level[(size_t)(m / B)];
        const float v = t[(size_t)m];
        if (!(lv > 0.0f && v > standOutLow * lv)) continue;
        bool peak = true;
        for (int d = -span; d <= span && peak; ++d)
            peak = d == 0 || t[(size_t)(m + d)] < v || (d > 0 && t[(size_t)(m + d)] == v);
        if (!peak) continue;
        ImpulseEvent ev;
        ev.start = m - lead + first - widen;
        ev.end = m - lead + last + 1 + widen;
        ev.score = v / lv;
        // Repaired already, or close enough to a repair to join its fill.
        bool near = false;
        for (auto k = std::lower_bound (known.begin(), known.end(), ev.end + 96,
                                        [] (const ImpulseEvent&event, int at) { return event.start < at; });
             k != known.begin() && !near;)
        {
            --k;
            if (k->start < ev.start - 256) break;
            near = k->end + 96 > ev.start;
        }
        if (near) continue;
        if (levelMoves (x, m, W, steadyDb)) continue;
        float most[2] = {0.0f, 0.0f};
        for (int d = lo; d <= hi; ++d)
        {
            most[0] = std::max (most[0], t[(size_t)(m - d)]);
            most[1] = std::max (most[1], t[(size_t)(m + d)]);
        }
        if (std::min (most[0], most[1]) > pulseShare * v) continue;
        // A find still stands out once the note's periods are removed (more so where the pulse
        // check takes it for the voice), or it is the voice, or a breath the periods cannot check.
        // A -20 dB click's window holds mostly the voice, which repeats: the pulse check takes
        // half of them for the voice (103 of 215 over 18 test takes), most standing 7 to 11.5
        // times out once the periods are removed. The voice's finds it flags reach 9.7 there:
        // the shape explains one at 7.8, none of the four over 9 (the subtraction leaves them).
        const bool voice = pulseOfTheVoice (x.data(), N, sampleRate, ev);
        const float needed = v > standOut * lv ? (voice ? periodsOut : periodsOutPlain) : periodsOutLow;
        if (!(shapeOutOfThePeriods (x, m, click, first, last) > needed)) continue;
        found.push_back (ev);
        m += span;
    }
    return found;
}
} // namespace

std::vector<ImpulseEvent> removeImpulses (std::vector<float>& samples, double sampleRate,
                                          const tune::CancelCheck& cancel)
{
    const int N = (int)samples.size();
    if (N < (int)(0.3 * sampleRate)) return {};
    auto first = scanImpulses (samples.data(), N, sampleRate, 3.0f, 6.0f, false, 1.5f, 0.0f);
    if (first.medianPeak <= 0.0f || (double)first.events.size() > (double)N * 12.0 / sampleRate) return {};
    std::erase_if (first.events, [&] (const ImpulseEvent& ev) { return !standsOverTheBreath (samples, ev); });
    auto list = first.events;
    Originals originals;
    if (!list.empty())
    {
        keepOriginals (samples, first.events, &originals);
        interpolateImpulses (samples, first.events);
        RescanMemory phase1;
        for (int pass = 0; pass < 2; ++pass)
            if (!rescanPass (samples, sampleRate, list, first.medianPeak, 3.0f, 6.0f, false, 1.5f, false, cancel,
                             nullptr, &phase1, &originals))
                break;
        // The close rescans look near what the earlier passes found, not near their own finds, so
        // that they never walk along a noisy stretch away from the clicks.
        const auto earlier = list;
        RescanMemory phase2;
        for (int pass = 0; pass < 4; ++pass)
            if (!rescanPass (samples, sampleRate, list, first.medianPeak, 3.0f, 4.0f, true, 0.4f, true, cancel,
                             &earlier, &phase2, &originals))
                break;
    }
    // Last, on what the scans left: clicks at the voice's own level.
    sortByStart (list);
    BlockPredictors predictors;
    auto quiet = findQuietClicks (samples, sampleRate, list, predictors);
    const auto scanned = list;
    Originals quietOriginals;
    keepOriginals (samples, quiet, &originals);
    keepOriginals (samples, quiet, &quietOriginals);
    interpolateImpulses (samples, quiet);
    list.insert (list.end(), quiet.begin(), quiet.end());
    sortByStart (list);
    const auto stretches = repairedStretches (samples, originals);
    // A fill that changed the take by no more than the voice's own prediction error would over a
    // few samples found no click: it gets its samples back, whichever search made it. On the test
    // takes such fills stand 0.01 to 7.9 times that error (rescans walking along a note's breath,
    // mostly), the clicks 54 times or more.
    constexpr double noClick = 10.0;
    auto giveBack = [&] (const Repaired& r, Originals::const_iterator from, Originals::const_iterator to)
    {
        const int r0 = r.start, r1 = r.start + (int)r.gap.size();
        for (auto it = to; it != from;)
        {
            --it; // the first saved value last
            if (it->first >= r0 && it->first < r1) samples[(size_t)it->first] = it->second;
        }
        std::erase_if (list, [&] (const ImpulseEvent& ev) { return ev.start < r1 && ev.end > r0; });
    };
    for (const auto& r : stretches)
        if (r.confidence < noClick)
        {
            // repairedStretches left the originals sorted by place, each place's saves in order.
            const auto byPlace = [] (const auto& saved, int at) { return saved.first < at; };
            const auto from = std::lower_bound (originals.cbegin(), originals.cend(), r.start, byPlace);
            const auto to = std::lower_bound (from, originals.cend(), r.start + (int)r.gap.size(), byPlace);
            giveBack (r, from, to);
        }
    // Where the take's loud clicks share one shape, the clicks it explains keep the noise under
    // them. A quiet find standing under 16 times its level that the shape does not explain is
    // the voice's breath as often as a click (on breathier voices the breath's own finds stand
    // 10.5 to 15 times over, the test voices' -20 dB clicks from 11.5): it gets its samples back.
    const auto shape = learnClickShape (stretches, sampleRate);
    if (shape.v.empty()) return list;
    for (const auto& r : stretches)
    {
        if (r.confidence < noClick || subtractClickShape (samples, r, shape)) continue;
        const int r0 = r.start, r1 = r.start + (int)r.gap.size();
        auto touches = [&] (const ImpulseEvent& ev) { return ev.start < r1 + 8 && ev.end + 8 > r0; };
        if (std::any_of (scanned.begin(), scanned.end(), touches) ||
            std::any_of (quiet.begin(), quiet.end(),
                         [&] (const ImpulseEvent& ev) { return touches (ev) && ev.score >= kPlainlyClick; }))
            continue;
        giveBack (r, quietOriginals.cbegin(), quietOriginals.cend());
    }
    // Then clicks of that shape too quiet for the searches above; a find the shape does not
    // explain is left as it was.
    auto shaped = findShapedClicks (samples, sampleRate, list, shape, predictors);
    Originals more;
    keepOriginals (samples, shaped, &more);
    interpolateImpulses (samples, shaped);
    const auto quieter = repairedStretches (samples, more);
    for (const auto& [at, value] : more)
        samples[(size_t)at] = value;
    for (const auto& r : quieter)
        if (subtractClickShape (samples, r, shape))
            for (const auto& ev : shaped)
                if (ev.start < r.start + (int)r.gap.size() && ev.end > r.start) list.push_back (ev);
    sortByStart (list);
    return list;
}

namespace
{
// Magnitudes of a chunk's frames, bin by bin, so the frames around one frame sit side by side.
struct Magnitudes
{
    int frames = 0;
    std::vector<float> byBin;
    float operator() (int i, int k) const noexcept { return byBin[(size_t)k * (size_t)frames + (size_t)i]; }
};

// Element count / 2 of M[i + q][k], q in -14..14, |q| > 2, inside [0, frames), for every frame i,
// bin by bin into refs[k * frames + i]: a sorted window slides along the frames, two values
// leaving and two entering per step, which gives the same order statistic as a selection at
// every frame for a fraction of the work.
void localReferences (const Magnitudes& M, int beta, int C, std::vector<float>& refs)
{
    const int n = M.frames;
    refs.assign ((size_t)(C + 1) * (size_t)n, 0.0f);
    std::array<float, 32> window{};
    float* const w = window.data();
    int count = 0;
    auto insert = [&] (float v)
    {
        float* p = std::upper_bound (w, w + count, v);
        std::memmove (p + 1, p, (size_t)(w + count - p) * sizeof (float));
        *p = v;
        ++count;
    };
    auto remove = [&] (float v)
    {
        float* p = std::lower_bound (w, w + count, v);
        if (p == w + count) p = w + count - 1; // only when v does not compare (not a number)
        std::memmove (p, p + 1, (size_t)(w + count - p - 1) * sizeof (float));
        --count;
    };
    for (int k = beta; k <= C; ++k)
    {
        const float* row = M.byBin.data() + (size_t)k * (size_t)n;
        float* out = refs.data() + (size_t)k * (size_t)n;
        count = 0;
        for (int f = 3; f <= std::min (14, n - 1); ++f)
            insert (row[f]);
        out[0] = count > 0 ? w[count / 2] : 0.0f;
        for (int i = 1; i < n; ++i)
        {
            if (i - 15 >= 0) remove (row[i - 15]);
            if (i + 2 <= n - 1) remove (row[i + 2]);
            if (i - 3 >= 0) insert (row[i - 3]);
            if (i + 14 <= n - 1) insert (row[i + 14]);
            out[i] = count > 0 ? w[count / 2] : 0.0f;
        }
    }
}
} // namespace

std::vector<Fix> spectralCracklePass (const std::vector<float>& samples, double sampleRate)
{
    std::vector<Fix> fixes;
    const int N = (int)samples.size();
    if (N < (int)(0.3 * sampleRate)) return fixes;
    const bool hi = highRate (sampleRate);
    const Stft stft (hi ? 9 : 8, hi ? 128 : 64);
    const int size = stft.size, hop = stft.hop, C = size / 2;
    int beta = (int)(1800.0 / (sampleRate / size));
    beta = beta > 3 ? std::min (C - 7, beta) : 4;
    const int R = std::max ((int)(0.012 * sampleRate / hop), 2);
    const int T = (N + size) / hop + 1;
    std::int64_t previousEnd = -1;

    std::vector<float> refs;
    for (int h = 0; h < T; h += 1536)
    {
        tune::throwIfAborted();
        const int F = std::min (h + 1536, T) - h;
        const int n = F + 32;
        const int t0 = hop * (h - 16) - size;
        auto frames = stft.analyse (samples, t0, n);
        Magnitudes M;
        M.frames = n;
        M.byBin.resize ((size_t)n * (size_t)(C + 1));
        std::vector<double> u ((size_t)n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k <= C; ++k)
            {
                const auto z = frames[(size_t)i][(size_t)k];
                const float m = std::sqrt (z.real() * z.real() + z.imag() * z.imag());
                M.byBin[(size_t)k * (size_t)n + (size_t)i] = m;
                u[(size_t)i] += (double)m * m;
            }

        tune::throwIfAborted(); // three checks a chunk: each part is tens of ms on a busy machine
        localReferences (M, beta, C, refs);
        std::vector<std::uint8_t> marked ((size_t)n, 0);
        std::vector<double> high ((size_t)n, 0.0); // energy from the first bin up
        for (int i = 0; i < n; ++i)
            for (int k = beta; k <= C; ++k)
                high[(size_t)i] += (double)M (i, k) * M (i, k);
        for (int i = 16; i < F + 16; ++i)
        {
            const double S = high[(size_t)i];
            if (S < 3e-10) continue;
            double pre = 1e-12, post = 1e-12;
            for (int q = 3; q <= 9; ++q)
            {
                pre += u[(size_t)(i - q)];
                post += u[(size_t)(i + q)];
            }
            const double ratio = pre / post;
            if (ratio > 6.31 || ratio < 0.158) continue;
            double excess = 0.0;
            for (int k = beta; k <= C; ++k)
            {
                const double m = M (i, k), r = refs[(size_t)k * (size_t)n + (size_t)i];
                excess += std::max (m * m - 7.84 * r * r, 0.0);
            }
            if (excess > 0.45 * S) marked[(size_t)i] = 1;
        }
        // A low voice's glottal pulses fall a period or more apart and can stand out of the
        // frames between them like crackle; a burst as high one period before and after
        // (3 to 14 frames either side) is the voice repeating, not crackle. A note's first
        // pulses repeat only after them, its last only before: there the other side is more
        // than 6 dB quieter.
        for (int i = 16; i < F + 16; ++i)
        {
            if (marked[(size_t)i] == 0) continue;
            double before = 0.0, after = 0.0, energyBefore = 0.0, energyAfter = 0.0;
            for (int q = 3; q <= 14; ++q)
            {
                if (i - q >= 0)
                {
                    before = std::max (before, high[(size_t)(i - q)]);
                    energyBefore += u[(size_t)(i - q)];
                }
                if (i + q < n)
                {
                    after = std::max (after, high[(size_t)(i + q)]);
                    energyAfter += u[(size_t)(i + q)];
                }
            }
            const double h = 0.25 * high[(size_t)i];
            const bool repeatsBefore = before > h, repeatsAfter = after > h;
            if ((repeatsBefore && repeatsAfter) || (repeatsAfter && energyBefore < 0.25 * energyAfter) ||
                (repeatsBefore && energyAfter < 0.25 * energyBefore))
                marked[(size_t)i] = 0;
        }
        // Longer bursts are sound, not crackle.
        for (int i = 0; i < n;)
        {
            if (marked[(size_t)i] == 0)
            {
                ++i;
                continue;
            }
            int j = i;
            while (j < n && marked[(size_t)j] != 0)
                ++j;
            if (j - i > R) std::fill (marked.begin() + i, marked.begin() + j, 0);
            i = j;
        }
        std::vector<std::uint8_t> wide ((size_t)n, 0);
        bool any = false;
        for (int i = 0; i < n; ++i)
            if (marked[(size_t)i] != 0)
            {
                any = true;
                for (int q = std::max (i - 1, 0); q <= std::min (i + 1, n - 1); ++q)
                    wide[(size_t)q] = 1;
            }
        if (!any) continue;

        for (int l = 1; l < F + 31; ++l)
        {
            if (wide[(size_t)l] == 0) continue;
            auto& fr = frames[(size_t)l];
            float gBeta = 1.0f;
            for (int k = beta; k <= C; ++k)
            {
                const float r = refs[(size_t)k * (size_t)n + (size_t)l];
                const float g = std::min ((1.2f * r + 1e-12f) / (M (l, k) + 1e-12f), 1.0f);
                fr[(size_t)k] *= g;
                if (k == beta) gBeta = g;
            }
            for (int q = 1; q <= 8 && beta - q > 0; ++q)
                fr[(size_t)(beta - q)] *= 1.0f - (1.0f - (float)q / 9.0f) * (1.0f - gBeta);
        }
        tune::throwIfAborted();
        const auto y = stft.synthesise (frames, hop * n + size);

        for (int l = 0; l < n;)
        {
            if (wide[(size_t)l] == 0)
            {
                ++l;
                continue;
            }
            int m = l;
            while (m + 1 < n && wide[(size_t)(m + 1)] != 0)
                ++m;
            std::int64_t s = std::max<std::int64_t> ((std::int64_t)t0 + (std::int64_t)l * hop, 0);
            const std::int64_t e = std::min<std::int64_t> ((std::int64_t)hop * (m + h - 16), N);
            if (s < previousEnd) s = previousEnd;
            if (e > s)
            {
                Fix f;
                f.start = (std::int32_t)s;
                f.delta.resize ((size_t)(e - s));
                for (std::int64_t i = s; i < e; ++i)
                    f.delta[(size_t)(i - s)] = samples[(size_t)i] - y[(size_t)(i - t0)];
                previousEnd = e;
                fixes.push_back (std::move (f));
            }
            l = m + 1;
        }
    }
    return fixes;
}

std::vector<Fix> findCrackle (const std::vector<float>& take, double sampleRate)
{
    auto work = tune::copyChecked (take);
    const tune::CancelCheck cancel = [] { tune::throwIfAborted(); };
    removeImpulses (work, sampleRate, cancel);
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& f : spectralCracklePass (work, sampleRate))
            for (size_t i = 0; i < f.delta.size() && (size_t)f.start + i < work.size(); ++i)
                work[(size_t)f.start + i] -= f.delta[i];
    tune::throwIfAborted();

    std::vector<Fix> fixes;
    const int N = (int)take.size();
    const int gap = (int)(0.006 * sampleRate), pad = (int)(0.001 * sampleRate);
    auto changed = [&] (int i) { return std::abs (take[(size_t)i] - work[(size_t)i]) >= 1e-7f; };
    int previousEnd = 0;
    for (int j = 0; j < N;)
    {
        if (!changed (j))
        {
            if ((++j & 0xfffff) == 0) tune::throwIfAborted();
            continue;
        }
        int last = j;
        for (int k = j + 1; k < N && k - last <= gap; ++k)
            if (changed (k)) last = k;
        Fix f;
        f.start = std::max (j - pad, previousEnd); // the pad never reaches into the previous fix
        const int end = std::min (last + 1 + pad, N);
        f.delta.resize ((size_t)(end - f.start));
        for (int i = f.start; i < end; ++i)
            f.delta[(size_t)(i - f.start)] = take[(size_t)i] - work[(size_t)i];
        fixes.push_back (std::move (f));
        previousEnd = end;
        j = end;
    }
    return fixes;
}
} // namespace trobe::clean
