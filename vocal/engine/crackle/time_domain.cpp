// The time-domain stage in order: scans, fills, give-backs, the shape's subtractions.
#include "vocal/engine/crackle/crackle_parts.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean
{
using namespace crackle;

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
    const tune::ReleaseOnUnwind keep (predictors.a);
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
} // namespace trobe::clean
