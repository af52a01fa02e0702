// The first scan: clicks on the prediction residual, the voice's pulses told apart by their period.
#include "vocal/engine/crackle/crackle_parts.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean::crackle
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

// |e| less the larger of the pulses one period before and after it (0 where that is more), in
// the 10-ms blocks where the residual repeats with a period of 1 to 14 ms, in place; false (e
// untouched) when it never does.
bool pulseCompensate (std::vector<float>& e, double sampleRate, int B, int slots, std::vector<int>& period)
{
    const int n = (int)e.size();
    // Four-sample maxima keep the pulses while the period search runs at a quarter of the rate.
    const int q = (n + 3) / 4;
    auto coarse = tune::filledChecked ((size_t)q);
    const tune::ReleaseOnUnwind keep (coarse);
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
        if ((m & 0x3fff) == 0) tune::throwIfAborted(); // up to a hundred reads per sample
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
void trimToClick (const float* x, int n, int first, int last, double factor, int reachPast, ImpulseEvent& ev)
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
    // but the first survivor's three samples. A ringing or held click's tail raises neither the
    // forward residual (the predictor half foresees it) nor the scan's survivors, only the backward
    // residual: the end is sought up to `reachPast` samples past the first survivor, on the
    // backward residual alone (a loud click's forward residual rings on past its end).
    int end = first + 1;
    const int reach = std::max ((int)ev.end, std::min (first + reachPast, n));
    for (int m = reach - 1; m > first; --m)
        if (m >= ev.end ? backward (m) > threshold
                        : backward (m) > threshold || std::min (forward (m), backward (m)) > 0.5 * threshold)
        {
            end = m + 1;
            break;
        }
    end = std::max (end, std::min (last + 1, first + 3));
    ev.start = start;
    ev.end = end;
}

// The prediction residual |e| of x[0, n), frames of L samples fitted one by one and overlap-added
// with a Hann weight. Frames overlap by half, so the first half of each frame is complete once
// the frame is added: two frames of sums are kept, not a take's length of them (an 8-minute take
// would hold hundreds of MB).
std::vector<float> predictionResidual (const float* x, int n, int L)
{
    const int hop = L / 2;
    std::vector<float> e; // grows frame by frame, under the abort checks: a long take's worth of fresh pages
    const tune::ReleaseOnUnwind keep (e);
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
    return e;
}

// The largest value of each block of B samples.
std::vector<float> blockPeaks (const std::vector<float>& e, int B, int slots)
{
    std::vector<float> peak ((size_t)slots, 0.0f);
    for (int m = 0; m < (int)e.size(); ++m)
    {
        if ((m & 0xfffff) == 0) tune::throwIfAborted();
        peak[(size_t)(m / B)] = std::max (peak[(size_t)(m / B)], e[(size_t)m]);
    }
    tune::throwIfAborted();
    return peak;
}

// The global reference: the median of the block peaks over a twentieth of the largest.
float referencePeak (const std::vector<float>& peak)
{
    const float v = *std::max_element (peak.begin(), peak.end());
    std::vector<float> big;
    for (float p : peak)
        if (p > 0.05f * v) big.push_back (p);
    return plainMedian (std::move (big));
}

// The local background of every block: the blocks either side.
std::vector<float> backgroundOf (const std::vector<float>& peaks, bool lower)
{
    const int slots = (int)peaks.size();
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
}

// The local level of the residual: the middle of the 10-ms medians of each block and its two
// neighbours (pulses and clicks are too few to move a median).
std::vector<float> residualLevel (const std::vector<float>& e, int B)
{
    const auto med = slotMedians (e, B);
    const int slots = (int)med.size();
    std::vector<float> level ((size_t)slots, 0.0f);
    for (int b = 0; b < slots; ++b)
    {
        float v[3] = {med[(size_t)std::max (b - 1, 0)], med[(size_t)b], med[(size_t)std::min (b + 1, slots - 1)]};
        std::sort (v, v + 3);
        level[(size_t)b] = v[1];
    }
    return level;
}

// What the steps of one scan share: the residual in 10-ms blocks and the gates.
struct ResidualScan
{
    int n = 0, B = 0, slots = 0;
    bool hi = false;
    std::vector<float> e;     // |residual|; where pulsed, less the pulses a period away
    std::vector<float> peak;  // per block, of the plain residual
    std::vector<float> level; // per block: the residual's local level
    std::vector<int> period;  // samples per block, 0 where not periodic
    std::vector<float> D;     // per block: the background
    float G = 0.0f;           // the take's gate
    float firstGate = 0.0f;   // the gate of a first scan

    bool periodicAt (int j) const noexcept { return !period.empty() && period[(size_t)(j / B)] > 0; }
    float plainGate (bool periodic) const noexcept { return periodic ? std::max (G, firstGate) : G; }

    // A click is judged against the residual where it sits, not only the take's: a quiet click
    // in a loud note stands 8 times over the note's own residual long before it reaches the
    // take's gate. A tenth of that gate stays a floor, so noise in near silence is left alone.
    float gateAt (int b, bool periodic) const noexcept
    {
        return std::min (plainGate (periodic), std::max (8.0f * level[(size_t)b], 0.1f * G));
    }
};

// Backgrounds measured on the compensated residual, so a click just past a note is judged
// against the note's leftovers, not its pulses. The lowered background of the close rescans
// would take those leftovers for clicks: periodic blocks keep the plain one. Where the period
// search finds none inside a sung take, the blocks' peaks are mostly a low voice's pulses,
// sparse enough to escape the search, and they would hide a click of a third of their height:
// there the background counts 0.6 of them. Pulses stay apart from clicks by repeating a period
// away (the checks on the events).
std::vector<float> pulsedBackground (const ResidualScan& s, bool lowerBackground)
{
    std::vector<float> statPeak ((size_t)s.slots, 0.0f);
    for (int m = 0; m < s.n; ++m)
    {
        if ((m & 0xfffff) == 0) tune::throwIfAborted();
        statPeak[(size_t)(m / s.B)] = std::max (statPeak[(size_t)(m / s.B)], s.e[(size_t)m]);
    }
    tune::throwIfAborted();
    auto D = backgroundOf (statPeak, lowerBackground);
    const auto plainD = backgroundOf (statPeak, false);
    for (int b = 0; b < s.slots; ++b)
        if (s.period[(size_t)b] > 0) D[(size_t)b] = plainD[(size_t)b];
    for (int b = 0; b < s.slots; ++b)
        if (s.period[(size_t)b] == 0) D[(size_t)b] *= 0.6f;
    return D;
}

// Per sub-block of 8 (4) samples, the largest residual of the sub-block's span centred on it.
std::vector<float> subBlockMaxima (const ResidualScan& s, int subShift)
{
    const int subLen = 1 << subShift, half = subLen / 2;
    const int subCount = (s.n >> subShift) + 1;
    tune::throwIfAborted();
    auto subMax = tune::filledChecked ((size_t)subCount);
    for (int I = 0; I < subCount; ++I)
    {
        if ((I & 0x1ffff) == 0) tune::throwIfAborted();
        const int s0 = std::max (I * subLen - half, 0), s1 = std::min (I * subLen + half, s.n);
        float m = 0.0f;
        for (int j = s0; j < s1; ++j)
            m = std::max (m, s.e[(size_t)j]);
        subMax[(size_t)I] = m;
    }
    return subMax;
}

// Samples over the gates and the background, checked against a sharper reference of the
// sub-blocks around them; per survivor, whether it passed under the take's gate, on the local one.
struct Survivors
{
    std::vector<int> at;
    std::vector<std::uint8_t> onlyLocal;
};

Survivors findSurvivors (const ResidualScan& s, float localFactor, float peakFactor)
{
    const int subShift = s.hi ? 3 : 2;
    const auto subMax = subBlockMaxima (s, subShift);
    const int subCount = (int)subMax.size();
    Survivors out;
    int lastSub = -1;
    float R = 0.0f;
    std::array<float, 67> around{};
    for (int j = 0; j < s.n; ++j)
    {
        if ((j & 0xffff) == 0) tune::throwIfAborted();
        const float ej = s.e[(size_t)j];
        const bool periodic = s.periodicAt (j);
        if (!(ej >= s.gateAt (j / s.B, periodic) && ej > localFactor * s.D[(size_t)(j / s.B)])) continue;
        const int sub = j >> subShift;
        if (sub != lastSub)
        {
            lastSub = sub;
            for (int q = 0; q < 67; ++q)
                around[(size_t)q] = subMax[(size_t)std::clamp (sub - 33 + q, 0, subCount - 1)];
            std::nth_element (around.begin(), around.begin() + 53, around.end());
            R = around[53] + 1e-7f;
        }
        if (ej > (periodic ? std::max (peakFactor, 6.0f) : peakFactor) * R)
        {
            out.at.push_back (j);
            out.onlyLocal.push_back (ej < s.plainGate (periodic) ? 1 : 0);
        }
    }
    return out;
}

// Events: survivors close together form one, its margins trimmed to the click's samples.
std::vector<ImpulseEvent> eventsOf (const Survivors& sv, const ResidualScan& s, const float* x, double sampleRate)
{
    std::vector<ImpulseEvent> events;
    const int n = s.n;
    const int joinGap = s.hi ? 12 : 6, before = s.hi ? 4 : 2, after = s.hi ? 5 : 3, longest = s.hi ? 56 : 28;
    const int longestClick = s.hi ? 16 : 8; // a single click's samples
    const auto& survivors = sv.at;
    for (size_t i = 0, checked = 0; i < survivors.size();)
    {
        if ((++checked & 15) == 0) tune::throwIfAborted(); // a prediction model per event, thousands on a noisy take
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
            ev.score = std::max (ev.score, s.e[(size_t)j] / s.D[(size_t)(j / s.B)]);
            weak = weak && sv.onlyLocal[q] != 0;
        }
        // A quiet click's last samples sit near the local residual: trimmed at the loud clicks'
        // level they would stay outside the gap and keep most of the click. Its tail is not told
        // from the voice's noise at that level: its end is sought among the survivors' samples.
        trimToClick (x, n, survivors[i], survivors[k - 1], weak ? 1.5 : 4.0, weak ? 0 : longestClick, ev);
        // A find that only the local gate let through may be a glottal pulse the period search
        // missed: one that repeats a period away is the voice.
        if (ev.end - ev.start <= longest && !(weak && pulseOfTheVoice (x, n, sampleRate, ev))) events.push_back (ev);
        i = k;
    }
    return events;
}
} // namespace

} // namespace trobe::clean::crackle

namespace trobe::clean
{
using namespace crackle;

ImpulseScan scanImpulses (const float* x, int n, double sampleRate, float localFactor, float peakFactor,
                          bool lowerBackground, float gateFactor, float givenMedian)
{
    ImpulseScan scan;
    ResidualScan s;
    s.hi = highRate (sampleRate);
    const int L = s.hi ? 4096 : 2048;
    if (x == nullptr || n < L) return scan;
    s.n = n;
    const tune::ReleaseOnUnwind keep (s.e); // a close's abort: the take-long residual goes to the releaser
    s.e = predictionResidual (x, n, L);
    s.B = std::max ((int)(0.01 * sampleRate), 16);
    s.slots = n / s.B + 1;
    s.peak = blockPeaks (s.e, s.B, s.slots);
    scan.medianPeak = givenMedian > 0.0f ? givenMedian : referencePeak (s.peak);
    s.G = scan.medianPeak * gateFactor;
    s.firstGate = scan.medianPeak * 1.5f;
    s.level = residualLevel (s.e, s.B);
    // Sung notes leave a pulse in the residual every period, and a click no louder than three of
    // them would hide among them: where the residual repeats, the search runs on what stands out
    // from the pulses one period before and after.
    const bool pulsed = pulseCompensate (s.e, sampleRate, s.B, s.slots, s.period);
    s.D = pulsed ? pulsedBackground (s, lowerBackground) : backgroundOf (s.peak, lowerBackground);
    scan.events = eventsOf (findSurvivors (s, localFactor, peakFactor), s, x, sampleRate);
    return scan;
}
} // namespace trobe::clean
