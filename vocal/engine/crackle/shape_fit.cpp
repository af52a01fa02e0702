// A click of the learned shape subtracted instead of filled.
#include "vocal/engine/crackle/crackle_parts.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean::crackle
{
namespace
{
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
} // namespace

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
} // namespace trobe::clean::crackle
