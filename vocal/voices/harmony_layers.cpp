#include "vocal/voices/harmony_layers.h"

#include "vocal/voices/grain_lay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace trobe
{
namespace
{
const float nan = std::numeric_limits<float>::quiet_NaN();

// A slot switched off: grains laid ahead of the read point would otherwise sound when it comes back.
void switchOff (HarmonyLayers::VoiceSlot& s) noexcept
{
    if (! s.active) return;
    std::fill (s.output.begin(), s.output.end(), 0.0f);
    std::fill (s.weight.begin(), s.weight.end(), 0.0f);
    s.active = false;
    s.restGrainCount = 0;
}

// Samples from..to-1 of a ring (power-of-two size) set to v: at most two runs of memory.
void fillRing (std::vector<float>& ring, std::int64_t from, std::int64_t to, float v) noexcept
{
    const auto size = (std::int64_t) ring.size();
    if (to - from >= size)
    {
        std::fill (ring.begin(), ring.end(), v);
        return;
    }
    const auto mask = size - 1;
    const auto a = from & mask, b = a + (to - from);
    std::fill (ring.begin() + a, ring.begin() + std::min (b, size), v);
    if (b > size)
        std::fill (ring.begin(), ring.begin() + (b - size), v);
}
} // namespace

void HarmonyLayers::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    latencySamples = (int)std::lround (0.014 * sampleRate);
    int size = 1;
    while (size < 4 * latencySamples + (int)(0.25 * sampleRate))
        size <<= 1;
    ringMask = size - 1;
    input.assign ((size_t)size, 0.0f);
    filtered.assign ((size_t)size, 0.0f);
    pitch.assign ((size_t)size, nan);
    pitchOffset = (int)std::lround (0.008 * sampleRate);
    for (int i = 0; i < numVoices; ++i)
    {
        auto& s = slots[i];
        s.output.assign ((size_t)size, 0.0f);
        s.weight.assign ((size_t)size, 0.0f);
        s.note = nan;
        s.formant = 1.0f;
        if (i < 2)
        {
            s.ratio = i == 0 ? 2.0f : 0.5f;
            s.fixedFormant = false;
            s.noiseGain = 0.3f;
        }
        else
        {
            s.ratio = 0.25f;
            s.fixedFormant = true;
            s.noiseGain = 0.8f;
        }
    }
    tracker.prepare (sampleRate);
    lowPass.design (BiquadType::lowPass, sampleRate, 1000.0, 0.7071, 0.0);
    noiseHalf = std::min (latencySamples / 2 - 3, (int)(0.005 * sampleRate));
    maxHalf = (int)(0.045 * sampleRate);
    reset();
}

void HarmonyLayers::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    std::fill (filtered.begin(), filtered.end(), 0.0f);
    std::fill (pitch.begin(), pitch.end(), nan);
    for (auto& s : slots)
    {
        std::fill (s.output.begin(), s.output.end(), 0.0f);
        std::fill (s.weight.begin(), s.weight.end(), 0.0f);
        s.nextGrain = latencySamples;
        s.active = false;
        s.shape = {};
        s.restGrainCount = 0;
        s.restFrom = -1;
    }
    resting = countGrainsOnly = false;
    tracker.reset();
    lowPass.reset();
    n = 0;
    markCount = 0;
    unvoicedCounter = 0;
    lastMark = -1;
}

void HarmonyLayers::setFormants (float high, float low) noexcept
{
    slots[0].formant = std::exp2 (std::clamp (high, -12.0f, 12.0f) / 12.0f);
    slots[1].formant = std::exp2 (std::clamp (low, -12.0f, 12.0f) / 12.0f);
}

void HarmonyLayers::setVoiceShift (int slot, float semitones) noexcept
{
    if (!std::isfinite (semitones)) return;
    slots[std::clamp (slot, 0, numVoices - 1)].ratio = std::exp2 (semitones / 12.0f);
}

float HarmonyLayers::trackedPitch() const noexcept
{
    return tracker.isLocked() ? tracker.lockedPitch() : 0.0f;
}

void HarmonyLayers::process (float x, std::uint32_t mask, float* out) noexcept
{
    if (input.empty())
    {
        std::fill (out, out + numVoices, 0.0f);
        return;
    }
    if (resting) wake();
    if (!std::isfinite (x)) x = 0.0f;
    const auto at = (size_t)(n & ringMask);
    input[at] = x;
    filtered[at] = lowPass.process (x);
    // The tracker's pitch only moves when it completes a frame: the note is worked out then.
    if (tracker.push (x) || n == 0)
    {
        const float f = tracker.lockedPitch();
        pitch[at] = tracker.isLocked() && f > 0.0f ? 12.0f * std::log2 (f / 440.0f) + 69.0f : nan;
    }
    else
        pitch[at] = pitch[(size_t)((n - 1) & ringMask)];
    updatePitchMarks();

    const std::int64_t r = n - latencySamples;
    const float period = tracker.periodSamples();
    const bool voiced = lastMark >= 0 && markCount > 0;
    for (int i = 0; i < numVoices; ++i)
    {
        auto& s = slots[i];
        if (((mask >> i) & 1u) == 0)
        {
            switchOff (s);
            out[i] = 0.0f;
            s.nextGrain = (double)(n + 1);
            continue;
        }
        s.active = true;
        // Most samples lay no grain: with its shape unchanged, a slot whose next grain is not yet
        // due is passed over here, without the call.
        const auto& shape = s.shape;
        if (! (period == shape.period && voiced == shape.voiced && s.ratio == shape.ratio && s.formant == shape.formant
               && s.nextGrain - shape.half > (double)(r + 1)))
            renderGrains (s);
        if (r < 0)
        {
            out[i] = 0.0f;
            continue;
        }
        const auto k = (size_t)(r & ringMask);
        out[i] = s.output[k] / std::max (s.weight[k], s.fixedFormant ? 1.0f : 0.2f);
        s.output[k] = 0.0f;
        s.weight[k] = 0.0f;
    }
    ++n;
}

bool HarmonyLayers::rest (int count, std::uint32_t mask) noexcept
{
    if (input.empty() || count <= 0 || n < latencySamples || lastMark >= 0 || ! tracker.rest (count))
        return false;
    lowPass.reset();
    const std::int64_t start = n, end = n + count;
    fillRing (input, start, end, 0.0f);
    fillRing (filtered, start, end, 0.0f);
    fillRing (pitch, start, end, nan);
    unvoicedCounter = 0;
    countGrainsOnly = true;
    for (int i = 0; i < numVoices; ++i)
    {
        auto& s = slots[i];
        if (((mask >> i) & 1u) == 0)
        {
            switchOff (s);
            s.nextGrain = (double)end;
            continue;
        }
        s.active = true;
        if (s.restFrom < 0) s.restFrom = start - latencySamples;
        // Silent noise grains, each due at the sample where process() would lay it: their
        // weights are what the first grains of the voice's return are divided by. They are
        // counted here and laid at the wake.
        n = start;
        renderGrains (s);
        for (;;)
        {
            const double due = std::ceil (s.nextGrain - s.shape.half + latencySamples - 1);
            if (due >= (double)end) break;
            n = std::max (start + 1, (std::int64_t)due);
            renderGrains (s);
        }
    }
    countGrainsOnly = false;
    resting = true;
    n = end;
    return true;
}

void HarmonyLayers::wake() noexcept
{
    // The rings as the rest would have left them had it laid its grains and read them out: what
    // stood before the rest is read out up to the read point, the last grains are laid in their
    // order, and what they laid behind the read point is read out too.
    resting = false;
    const std::int64_t readPoint = n - latencySamples;
    for (auto& s : slots)
    {
        if (s.restFrom < 0) continue;
        const std::int64_t from = s.restFrom;
        s.restFrom = -1;
        if (!s.active) continue; // switchOff cleared its count
        // Nothing is laid more than half the ring ahead of the read point: after a rest that
        // long, all that stood before it has been read out.
        if (readPoint - from >= (std::int64_t)s.output.size() / 2)
        {
            std::fill (s.output.begin(), s.output.end(), 0.0f);
            std::fill (s.weight.begin(), s.weight.end(), 0.0f);
        }
        else if (readPoint > from)
        {
            fillRing (s.output, from, readPoint, 0.0f);
            fillRing (s.weight, from, readPoint, 0.0f);
        }
        std::int64_t lowest = readPoint;
        for (int k = 0; k < s.restGrainCount; ++k)
        {
            const auto& g = s.restGrains[(s.restGrainNext - s.restGrainCount + k) & 7];
            layRestGrain (s, g, input.data(), ringMask);
            lowest = std::min (lowest, g.centre + g.from);
        }
        if (lowest < readPoint)
        {
            fillRing (s.output, lowest, readPoint, 0.0f);
            fillRing (s.weight, lowest, readPoint, 0.0f);
        }
        s.restGrainCount = 0;
    }
}

void HarmonyLayers::layRestGrain (VoiceSlot& s, const VoiceSlot::RestGrain& g, const float* in, int mask) noexcept
{
    // As renderGrains() lays a grain read at rate 1, from the sample it started at.
    const double step = std::numbers::pi / g.half;
    const double cs = std::cos (step), sn = std::sin (step);
    double wc = -1.0, ws = 0.0;
    if (g.from > -g.half) grainPhasorAt (g.from, g.half, wc, ws);
    const GrainLay lay { s.output.data(), s.weight.data(), in, mask, g.centre, g.source, g.gain, cs, sn };
    layGrain (lay, g.from, g.half, wc, ws);
}

void HarmonyLayers::updatePitchMarks() noexcept
{
    if (!tracker.isLocked())
    {
        lastMark = -1;
        unvoicedCounter = 0;
        return;
    }
    const double P = std::clamp ((double)tracker.periodSamples(), sampleRate / 900.0, sampleRate / 65.0);
    std::int64_t mark = -1;
    if (lastMark < 0)
    {
        if (++unvoicedCounter < (int)P) return;
        unvoicedCounter = 0;
        mark = n;
        float best = filtered[(size_t)(n & ringMask)];
        for (std::int64_t k = n - 1; k >= n - (std::int64_t)P; --k)
        {
            const float v = filtered[(size_t)(k & ringMask)];
            if (v > best)
            {
                best = v;
                mark = k;
            }
        }
    }
    else
    {
        const std::int64_t hi = lastMark + (std::int64_t)std::ceil (1.15 * P);
        if (n < hi) return;
        const std::int64_t lo = lastMark + (std::int64_t)std::floor (0.85 * P);
        mark = lo;
        float best = filtered[(size_t)(lo & ringMask)];
        for (std::int64_t k = lo + 1; k <= hi; ++k)
        {
            const float v = filtered[(size_t)(k & ringMask)];
            if (v > best)
            {
                best = v;
                mark = k;
            }
        }
    }
    marks[markCount & 63] = mark;
    ++markCount;
    lastMark = mark;
}

void HarmonyLayers::renderGrains (VoiceSlot& s) noexcept
{
    const std::int64_t now = n - latencySamples + 1;
    for (int repeat = 0; repeat < 16; ++repeat)
    {
        const bool voiced = lastMark >= 0 && markCount > 0;
        auto& shape = s.shape;
        if (tracker.periodSamples() != shape.period || voiced != shape.voiced || s.ratio != shape.ratio
            || s.formant != shape.formant)
        {
            shape.period = tracker.periodSamples();
            shape.voiced = voiced;
            shape.ratio = s.ratio;
            shape.formant = s.formant;
            const double P = std::clamp ((double)shape.period, sampleRate / 900.0, sampleRate / 65.0);
            shape.P = P;
            if (voiced && !s.fixedFormant)
            {
                shape.spacing = P / s.ratio;
                shape.rate = s.formant;
                shape.half = std::min ((int)std::ceil (std::max (0.8 * shape.spacing, P / s.formant)), maxHalf);
            }
            else if (voiced)
            {
                shape.spacing = P / s.ratio;
                shape.rate = 1.0;
                shape.half = std::min ((int)std::ceil (std::clamp (shape.spacing, P, 2.0 * P)), maxHalf);
            }
            else
            {
                shape.spacing = shape.half = noiseHalf;
                shape.rate = 1.0;
            }
        }
        const double P = shape.P;
        double spacing = shape.spacing, rate = shape.rate;
        int half = shape.half;
        if (s.nextGrain - half > (double)now) return;

        std::int64_t source = -1;
        float gain = 1.0f;
        if (voiced)
        {
            const double F = std::min ((double)n - rate * half - 2.0, s.nextGrain);
            for (int k = 0; k < std::min (markCount, 64); ++k)
            {
                const std::int64_t m = marks[(markCount - 1 - k) & 63];
                if ((double)m <= F)
                {
                    if (F - (double)m < 3.0 * P) source = m;
                    break;
                }
            }
            if (source >= 0 && std::isfinite (s.note))
            {
                const float I = pitch[(size_t)(std::min (n, source + pitchOffset) & ringMask)];
                if (std::isfinite (I)) s.ratio = std::exp2 (std::clamp (s.note - I, -30.0f, 30.0f) / 12.0f);
                spacing = sampleRate / (440.0 * std::exp2 ((std::clamp (s.note, 12.0f, 115.0f) - 69.0) / 12.0));
            }
        }
        if (source < 0)
        {
            half = noiseHalf;
            rate = 1.0;
            gain = s.noiseGain;
            source = std::min (n - half - 2, (std::int64_t)std::floor (s.nextGrain));
        }

        // Lay the grain; the Hann window comes from a rotating phasor.
        const std::int64_t c = (std::int64_t)std::llround (s.nextGrain);
        if (countGrainsOnly && rate == 1.0)
        {
            // At rest: noted to be laid at the wake, from the sample it would start at now.
            const std::int64_t oldest = n - latencySamples;
            const int from = c - half < oldest ? (int)std::min<std::int64_t> (half, oldest - c) : -half;
            s.restGrains[s.restGrainNext] = { c, source, from, half, gain };
            s.restGrainNext = (s.restGrainNext + 1) & 7;
            s.restGrainCount = std::min (s.restGrainCount + 1, 8);
            s.nextGrain += std::max (spacing, 1.0);
            continue;
        }
        const double step = std::numbers::pi / half;
        const double cs = std::cos (step), sn = std::sin (step);
        double wc = -1.0, ws = 0.0; // cos and sin of pi * j / half, from j = -half
        const std::int64_t oldest = n - latencySamples;
        float* out = s.output.data();
        float* wt = s.weight.data();
        const float* in = input.data();
        // Samples already read out are skipped; the phasor starts where it would have turned to.
        int j = -half;
        if (c - half < oldest)
        {
            j = (int)std::min<std::int64_t> (half, oldest - c);
            grainPhasorAt (j, half, wc, ws);
        }
        if (rate == 1.0)
        {
            // Fixed-formant and noise grains read the input sample for sample.
            const GrainLay lay { out, wt, in, ringMask, c, source, gain, cs, sn };
            layGrain (lay, j, half, wc, ws);
        }
        else
        {
            for (; j < half; ++j)
            {
                const double p = j * rate;
                const double fl = std::floor (p);
                const std::int64_t i = source + (std::int64_t)fl;
                const float t = (float)(p - fl);
                const float a = in[(size_t)(i & ringMask)], b = in[(size_t)((i + 1) & ringMask)];
                const float w = (float)(0.5 + 0.5 * wc);
                const auto k = (size_t)((c + j) & ringMask);
                out[k] += (a + (b - a) * t) * w * gain;
                wt[k] += w;
                const double nc = wc * cs - ws * sn;
                ws = ws * cs + wc * sn;
                wc = nc;
            }
        }
        s.nextGrain += std::max (spacing, 1.0);
    }
}
} // namespace trobe
