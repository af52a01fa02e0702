#include "vocal/engine/take_key.h"

#include <algorithm>
#include <cmath>

#include "vocal/dsp/pitch/key_guess.h"
#include "vocal/engine/note_finding.h"

namespace trobe::tune
{
namespace
{
struct HeldNote
{
    double centre = 0.0; // MIDI
    double weight = 0.0;
    int first = 0, last = 0;
};

int pitchClassOf (double midi) noexcept
{
    return (int)(((std::lround (midi) % 12) + 12) % 12);
}
} // namespace

TakeKey guessTakeKey (const std::vector<double>& midi)
{
    TakeKey key;
    const auto notes = findNotes (midi, 0.06, 0.6);
    std::vector<HeldNote> held;
    std::vector<double> v;
    for (const auto& n : notes)
    {
        v.clear();
        for (int f = n.first; f <= n.last; ++f)
            if (std::isfinite (midi[(size_t)f])) v.push_back (midi[(size_t)f]);
        if (v.empty()) continue;
        // The centre of the note's middle, as the correction reads it.
        auto middle = v;
        const int L = (int)middle.size(), a = L / 5, b = std::max (4 * L / 5, a + 1);
        std::sort (middle.begin() + a, middle.begin() + b);
        const double centre = middle[(size_t)(a + (b - a) / 2)];
        const auto steady =
            std::count_if (v.begin(), v.end(), [centre] (double m) { return std::abs (m - centre) < 0.35; });
        const double share = (double)steady / (double)v.size();
        held.push_back ({centre, 0.01 * (double)v.size() * share * share, n.first, n.last});
    }
    double total = 0.0;
    for (const auto& h : held)
        total += h.weight;
    if (!(total > 0.0)) return key;

    // The take's own tuning: the weighted median of how far the notes sit from equal temperament.
    std::vector<std::pair<double, double>> offsets;
    for (const auto& h : held)
        offsets.emplace_back (h.centre - std::round (h.centre), h.weight);
    std::sort (offsets.begin(), offsets.end());
    double tuning = 0.0, walked = 0.0;
    for (const auto& [offset, weight] : offsets)
    {
        walked += weight;
        tuning = offset;
        if (walked >= 0.5 * total) break;
    }

    float chroma[12]{};
    double ends[12]{}, endTotal = 0.0;
    constexpr int phraseGap = 25; // frames without a note that end a phrase
    for (size_t k = 0; k < held.size(); ++k)
    {
        const int pc = pitchClassOf (held[k].centre - tuning);
        chroma[pc] += (float)held[k].weight;
        if (k + 1 == held.size() || held[k + 1].first - held[k].last > phraseGap)
        {
            ends[pc] += held[k].weight;
            endTotal += held[k].weight;
        }
    }
    // The profiles alone confuse a minor key with its relative major and drift to a neighbour
    // when a few notes are strong; where phrases come to rest is the tonic's own evidence.
    double best = -1e9;
    for (int r = 0; r < 12; ++r)
        for (bool minor : {false, true})
        {
            const double score =
                KeyGuess::correlation (chroma, r, minor) + (endTotal > 0.0 ? 0.4 * ends[r] / endTotal : 0.0);
            if (score > best)
            {
                best = score;
                key.root = r;
                key.minor = minor;
            }
        }
    key.found = true;
    return key;
}
} // namespace trobe::tune
