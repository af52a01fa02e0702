// The rescans around what the earlier passes repaired.
#include "vocal/engine/crackle/crackle_parts.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean::crackle
{
// True when the prediction residual around an event repeats one sung period before or after it:
// a glottal pulse of the voice, not a click. The close rescans lower their thresholds near a
// click, and in a low voice whose residual pulses the period search of the scan misses, those
// pulses would pass for clicks. A click does not repeat; one on top of a much larger pulse may
// look like the pulse and is left to the first passes. With `lag`, the best-matching lag (signed:
// after the event when positive) goes there.
bool pulseOfTheVoice (const float* x, int N, double sampleRate, const ImpulseEvent& ev, int* lag)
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
    double best = 0.0;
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
            const double match = xy / std::sqrt (self * yy + 1e-30);
            if (lag == nullptr && match > 0.7) return true;
            if (lag != nullptr && match > best)
            {
                best = match;
                *lag = sign * T;
            }
        }
    return best > 0.7;
}

void keepOriginals (const std::vector<float>& x, const std::vector<ImpulseEvent>& events, Originals* originals)
{
    if (originals == nullptr) return;
    for (const auto& ev : events)
        for (int i = std::max ((int)ev.start, 0); i < std::min ((int)ev.end, (int)x.size()); ++i)
            originals->emplace_back (i, x[(size_t)i]);
}

bool rescanPass (std::vector<float>& samples, double sampleRate, std::vector<ImpulseEvent>& events, float firstMedian,
                 float localFactor, float peakFactor, bool lowerBackground, float gateFactor, bool mustBeNear,
                 const tune::CancelCheck& cancel, const std::vector<ImpulseEvent>* nearTo, RescanMemory* memory,
                 Originals* originals)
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
} // namespace trobe::clean::crackle

namespace trobe::clean
{
using namespace crackle;

bool rescanNearEvents (std::vector<float>& samples, double sampleRate, std::vector<ImpulseEvent>& events,
                       float firstMedian, float localFactor, float peakFactor, bool lowerBackground, float gateFactor,
                       bool mustBeNear, const tune::CancelCheck& cancel, const std::vector<ImpulseEvent>* nearTo)
{
    return rescanPass (samples, sampleRate, events, firstMedian, localFactor, peakFactor, lowerBackground, gateFactor,
                       mustBeNear, cancel, nearTo, nullptr);
}
} // namespace trobe::clean
