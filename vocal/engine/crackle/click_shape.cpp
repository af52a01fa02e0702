// The clicks' shared shape, learned from the stretches the fills changed.
#include "vocal/engine/crackle/crackle_parts.h"

#include "vocal/engine/clean_toolkit.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean::crackle
{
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
        tune::throwIfAborted(); // a prediction model per stretch, thousands on a noisy take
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
} // namespace trobe::clean::crackle
