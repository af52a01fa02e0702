/*
 * Filters a mono or stereo block in place and crossfades the result against the input. The setters
 * only store targets; process() moves the working values towards them every 16 samples, and
 * design() turns those into filter gains that both channels share, while each channel keeps its
 * own states. Resonance cuts arrive through a sequence-counted record that design() polls. After
 * filtering, a peak-matching gain and a soft ceiling hold the level near the input's. prepare()
 * has to come first, since all glide, fade and peak rates depend on the sample rate.
 */
#include "vocal/dsp/filters/beat_filter.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float restAmount = 0.0001f;
constexpr float kButter1 = 1.847759f, kButter2 = 0.76536685f; // 4th-order Butterworth
constexpr float kDip = 1.4285715f, kMid = 1.1111112f, kRes = 1.0f / 6.0f;

// Topology-preserving state-variable stage; returns the band-pass, writes low-pass.
inline float svf (float x, float g, float k, float& s1, float& s2, float& low) noexcept
{
    // The division solves the stage's feedback loop in closed form. Callers get the high-pass as x
    // - k * v - low, and k * v has unity gain at the centre, which the cuts in filterChannel()
    // rely on.
    const float v = (g * (x - s2) + s1) / (1.0f + g * (g + k));
    low = g * v + s2;
    s1 = 2.0f * v - s1;
    s2 = 2.0f * low - s2;
    return v;
}

inline float flushed (float v) noexcept
{
    return std::abs (v) < 1.0e-20f ? 0.0f : v;
}
} // namespace

void BeatFilter::ResonanceRecord::write (const float* frequencies, const float* depthsDb) noexcept
{
    sequence.fetch_add (1, std::memory_order_acq_rel); // odd: readers keep what they have
    for (int i = 0; i < numResonances; ++i)
    {
        hz[i].store (frequencies[i], std::memory_order_relaxed);
        depthDb[i].store (depthsDb[i], std::memory_order_relaxed);
    }
    // Even again. The release pairs with the acquire load in design(), so a reader that sees this
    // number also sees the values stored before it.
    sequence.fetch_add (1, std::memory_order_release);
}

void BeatFilter::prepare (double fs) noexcept
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    // 20727 Hz at 44.1 kHz, but 21000 Hz at 48 kHz, where 0.47 of the rate would be 22560.
    top = std::min (0.47 * sampleRate, 21000.0);
    glide = (float)std::exp (-1.0 / (0.03 * sampleRate));
    // Sixteen samples of glide in one step, because process() updates the working values once per
    // 16 samples.
    glide16 = (float)std::pow ((double)glide, 16.0);
    fadeStep = (float)(1.0 / (0.03 * sampleRate));
    peakDecay = (float)std::exp (-1.0 / (0.12 * sampleRate));
    gainAttack = (float)(1.0 - std::exp (-1.0 / (0.0003 * sampleRate)));
    gainRelease = (float)(1.0 - std::exp (-1.0 / (0.08 * sampleRate)));
    idleLimit = (int)(0.3 * sampleRate);

    hpTarget = hpNow = 20.0f;
    lpTarget = lpNow = (float)top;
    dipTarget = dipNow = resTarget = resNow = midTarget = midNow = 0.0f;
    for (auto& ch : stages)
        for (auto& s : ch)
            s = {};
    fade = inPeak = outPeak = 0.0f;
    gain = 1.0f;
    idleCounter = idleLimit;
    // Matches no even sequence number, so the next design() reads the record even if nobody has
    // written since.
    lastSequence = -1;
    std::fill (std::begin (resWeight), std::end (resWeight), 0.0f);
    design();
}

void BeatFilter::setRange (float highPass, float lowPass, float dip) noexcept
{
    const auto fs = (float)sampleRate;
    // Written as a negated comparison so that NaN also lands on 20 Hz, which counts as off.
    hpTarget = !(highPass > 20.5f) ? 20.0f : std::min (highPass, 0.4f * fs);
    lpTarget = lowPass >= 19500.0f ? (float)top : std::max (60.0f, std::min (lowPass, (float)top));
    // A NaN would leave the min and max above as 60 Hz and shut out nearly everything; it opens
    // the low-pass instead.
    if (std::isnan (lowPass)) lpTarget = (float)top;
    dipTarget = std::isfinite (dip) ? std::clamp (dip, 0.0f, 1.0f) : 0.0f;
}

void BeatFilter::setMidCut (float amount, float hz) noexcept
{
    midTarget = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
    if (std::isfinite (hz)) midHz = std::clamp (hz, 20.0f, (float)(0.45 * sampleRate));
}

void BeatFilter::setResonanceAmount (float amount) noexcept
{
    resTarget = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
}

bool BeatFilter::targetsAtRest() const noexcept
{
    return hpTarget <= 20.5f && lpTarget >= (float)top - 1.0f && dipTarget <= restAmount && resTarget <= restAmount &&
           midTarget <= restAmount;
}

// The glides only approach their targets, so rest is a small tolerance around the open values, not
// equality.
bool BeatFilter::currentAtRest() const noexcept
{
    return hpNow <= 20.5f && lpNow >= (float)top - 1.0f && dipNow <= restAmount && resNow <= restAmount &&
           midNow <= restAmount;
}

void BeatFilter::design() noexcept
{
    const double fs = sampleRate;
    // The clamp keeps the tangent away from its pole at half the sample rate; at 0.47 it is about
    // 10.6.
    auto gainAt = [fs] (double f) { return (float)std::tan (pi * std::clamp (f, 1.0, 0.47 * fs) / fs); };

    // The high-pass is not bypassed when off; it is parked at 5 Hz, so its states stay continuous
    // when it starts to move.
    gHp = gainAt (std::min (0.45 * fs, hpNow <= 20.5f ? 5.0 : (double)hpNow));
    gLp = gainAt (std::min (0.47 * fs, (double)lpNow));
    gDip = gainAt (std::min (2500.0, 0.45 * fs));
    gMid = gainAt (midHz);

    const auto seq = resonances.sequence.load (std::memory_order_acquire);
    // A writer is inside, or the record is already in use: the previous resonance gains stay.
    if ((seq & 1) != 0 || seq == lastSequence) return;
    float hz[numResonances], depth[numResonances];
    for (int i = 0; i < numResonances; ++i)
    {
        hz[i] = resonances.hz[i].load (std::memory_order_relaxed);
        depth[i] = resonances.depthDb[i].load (std::memory_order_relaxed);
    }
    // Keeps the value loads above ahead of the second sequence check, without which a torn record
    // could pass it.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (resonances.sequence.load (std::memory_order_relaxed) != seq) return; // changed while reading: next time
    lastSequence = seq;
    for (int i = 0; i < numResonances; ++i)
    {
        const bool on = std::isfinite (hz[i]) && std::isfinite (depth[i]) && hz[i] > 20.0f && depth[i] > 0.05f;
        gRes[i] = on ? gainAt (std::min (0.45 * fs, (double)std::max (hz[i], 20.0f))) : 0.0f;
        // The share of the band-pass to subtract: 6 dB gives 1 - 0.501 = 0.499, leaving about half
        // the amplitude at the centre.
        resWeight[i] = on ? (float)(1.0 - std::pow (10.0, -depth[i] / 20.0)) : 0.0f;
    }
}

// Starts from open filters and empty states, so the fade-in begins close to the dry signal and the
// glides move on from there.
void BeatFilter::wake() noexcept
{
    for (auto& ch : stages)
        for (auto& s : ch)
            s = {};
    hpNow = 20.0f;
    lpNow = (float)top;
    dipNow = resNow = midNow = 0.0f;
    gain = 1.0f;
    inPeak = outPeak = 0.0f;
    design();
}

float BeatFilter::filterChannel (Stage* st, float x) const noexcept
{
    float low = 0.0f;
    float v = svf (x, gHp, kButter1, st[hp1].s1, st[hp1].s2, low);
    float y = x - kButter1 * v - low;
    v = svf (y, gHp, kButter2, st[hp2].s1, st[hp2].s2, low);
    y = y - kButter2 * v - low;

    svf (y, gLp, kButter1, st[lp1].s1, st[lp1].s2, low);
    y = low;
    svf (y, gLp, kButter2, st[lp2].s1, st[lp2].s2, low);
    y = low;

    // At full dip 0.25 of the centre is removed, leaving 0.75 or about -2.5 dB. The mid cut below
    // has no such factor and at 1 cancels its centre.
    if (dipNow > restAmount) y -= 0.25f * dipNow * (kDip * svf (y, gDip, kDip, st[dipStage].s1, st[dipStage].s2, low));
    if (midNow > restAmount) y -= midNow * (kMid * svf (y, gMid, kMid, st[midStage].s1, st[midStage].s2, low));
    if (resNow > restAmount)
        for (int r = 0; r < numResonances; ++r)
            if (resWeight[r] > 0.0f)
                y -= resNow * resWeight[r] * (kRes * svf (y, gRes[r], kRes, st[res0 + r].s1, st[res0 + r].s2, low));
    return y;
}

void BeatFilter::process (float* left, float* right, int count) noexcept
{
    if (left == nullptr || count <= 0) return;

    const bool restTargets = targetsAtRest();
    // Sleep needs both a finished fade and resting targets; a setter that moves a target ends it
    // at the next block.
    if (fade <= 0.0f && restTargets)
    {
        idleCounter = idleLimit;
        return;
    }
    if (fade <= 0.0f) wake();

    // Frequencies glide in the logarithm, so equal ratios take equal time: from 20 towards 200 Hz,
    // one 30 ms time constant reaches about 86 Hz.
    const float lnHpT = std::log (hpTarget), lnLpT = std::log (lpTarget);
    for (int i = 0; i < count; ++i)
    {
        if ((i & 15) == 0)
        {
            const float d = glide16;
            hpNow = std::exp ((std::log (hpNow) - lnHpT) * d + lnHpT);
            lpNow = std::exp ((std::log (lpNow) - lnLpT) * d + lnLpT);
            dipNow = (dipNow - dipTarget) * d + dipTarget;
            resNow = (resNow - resTarget) * d + resTarget;
            midNow = (midNow - midTarget) * d + midTarget;
            design();
            // Counts samples at rest in steps of 16; one moving value restarts the wait.
            if (restTargets && currentAtRest())
                idleCounter = std::min (idleCounter + 16, idleLimit);
            else
                idleCounter = 0;
        }

        // The filter keeps running while the fade falls, and only a later block can return early.
        fade = idleCounter < idleLimit ? std::min (1.0f, fade + fadeStep) : std::max (0.0f, fade - fadeStep);

        float xl = left[i], xr = right != nullptr ? right[i] : 0.0f;
        if (!std::isfinite (xl)) // keep the recursive states clean
            xl = 0.0f;
        if (!std::isfinite (xr)) xr = 0.0f;
        const float yl = filterChannel (stages[0], xl);
        const float yr = right != nullptr ? filterChannel (stages[1], xr) : 0.0f;

        // One peak pair serves both channels, so the gain derived from it leaves the stereo
        // balance alone.
        inPeak = flushed (std::max (std::max (std::abs (xl), std::abs (xr)), inPeak * peakDecay));
        outPeak = flushed (std::max (std::max (std::abs (yl), std::abs (yr)), outPeak * peakDecay));
        // Only turns down, by 12 dB at most: input peak 0.5 against output 0.8 gives 0.625.
        const float target = (outPeak > inPeak && outPeak > 0.000001f) ? std::max (inPeak / outPeak, 0.25f) : 1.0f;
        gain += (target - gain) * (target < gain ? gainAttack : gainRelease);

        const float ceiling = std::max (inPeak, 0.000001f);
        auto shape = [&] (float x, float y)
        {
            float t = y * gain;
            const float a = std::abs (t);
            if (a > ceiling)
            {
                const float e = a - ceiling;
                // The excess is squeezed towards ceiling / 60. With a ceiling of 0.6, a sample of
                // 0.7 has e = 0.1 and becomes 0.6 + 0.1 / 11, about 0.609.
                t = std::copysign (ceiling + e / (60.0f * e / ceiling + 1.0f), t);
            }
            return x + (t - x) * fade;
        };
        left[i] = shape (xl, yl);
        if (right != nullptr) right[i] = shape (xr, yr);
    }

    for (auto& ch : stages) // flush denormals once per block
        for (auto& s : ch)
        {
            s.s1 = flushed (s.s1);
            s.s2 = flushed (s.s2);
        }
}
} // namespace trobe
