#include "vocal/engine/take_key.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

constexpr double kOutsideCost = 5.0; // per share of the notes' weight a key leaves out
constexpr double kProfileWeight = 0.4;
constexpr int kCycle = 10;      // frames each side: half a 5-Hz vibrato cycle
constexpr int kRestFrames = 30; // a phrase's last 0.3 s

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
        // Steadiness of the pitch averaged over a vibrato cycle (0.2 s) where the note holds a
        // whole cycle around the frame, of the frame's own pitch elsewhere: a glide or a scoop
        // moves either, a wide vibrato around the note does not.
        int steady = 0;
        double sum = 0.0;
        for (int i = 0, lo = 0, hi = 0; i < L; ++i)
        {
            for (; hi < std::min (i + kCycle + 1, L); ++hi)
                sum += v[(size_t)hi];
            for (; lo < i - kCycle; ++lo)
                sum -= v[(size_t)lo];
            const bool whole = i >= kCycle && i + kCycle < L;
            steady += std::abs ((whole ? sum / (double)(hi - lo) : v[(size_t)i]) - centre) < 0.35 ? 1 : 0;
        }
        const double share = (double)steady / (double)v.size();
        held.push_back ({centre, 0.01 * (double)v.size() * share * share, n.first, n.last});
    }
    double total = 0.0;
    for (const auto& h : held)
        total += h.weight;
    if (!(total > 0.0)) return key;

    // The take's own tuning: the weighted mean of how far the notes sit from equal temperament,
    // taken round the semitone's circle (a take sung 40 cents sharp has notes at +0.3 and, past
    // the half semitone, at -0.45: a plain average or median drifts towards 0).
    double across = 0.0, along = 0.0;
    for (const auto& h : held)
    {
        const double turn = 2.0 * std::numbers::pi * (h.centre - std::round (h.centre));
        across += h.weight * std::sin (turn);
        along += h.weight * std::cos (turn);
    }
    const double tuning = std::atan2 (across, along) / (2.0 * std::numbers::pi);

    float chroma[12]{};
    double ends[12]{}, endTotal = 0.0;
    constexpr int phraseGap = 25; // frames without a note that end a phrase
    std::vector<double> last;
    for (size_t k = 0, phraseFirst = 0; k < held.size(); ++k)
    {
        chroma[pitchClassOf (held[k].centre - tuning)] += (float)held[k].weight;
        if (k + 1 < held.size() && held[k + 1].first - held[k].last <= phraseGap) continue;
        // Where the phrase comes to rest: the middle pitch of its last 0.3 s, which a wide
        // vibrato may have cut into notes a semitone apart. Each phrase counts once.
        last.clear();
        for (int f = std::max (held[k].last - kRestFrames + 1, held[phraseFirst].first); f <= held[k].last; ++f)
            if (std::isfinite (midi[(size_t)f])) last.push_back (midi[(size_t)f]);
        phraseFirst = k + 1;
        if ((int)last.size() < kRestFrames / 3) continue;
        std::nth_element (last.begin(), last.begin() + (std::ptrdiff_t)last.size() / 2, last.end());
        ends[pitchClassOf (last[last.size() / 2] - tuning)] += 1.0;
        endTotal += 1.0;
    }
    // The notes name a key signature: a major scale (with its relative minor) pays for the notes'
    // weight it leaves out beyond the best fitting one's. The profiles alone drift to a neighbour
    // that leaves one sung degree out when a few notes are strong; a glide's passing fragment or
    // a tracker's stray frames weigh a few per cent, which a phrase's ending outweighs.
    static constexpr bool inMajor[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    double outside[12]{}, fewestOutside = 1e300, chromaTotal = 0.0;
    for (int pc = 0; pc < 12; ++pc)
        chromaTotal += chroma[pc];
    for (int s = 0; s < 12; ++s)
    {
        for (int pc = 0; pc < 12; ++pc)
            outside[s] += inMajor[(pc - s + 12) % 12] ? 0.0 : (double)chroma[pc];
        fewestOutside = std::min (fewestOutside, outside[s]);
    }
    // Among the keys that fit, where the phrases come to rest is the tonic's own evidence; it
    // tells a minor key from its relative major. The profile decides when the ends do not.
    double best = -1e9;
    for (int s = 0; s < 12; ++s)
        for (bool minor : {false, true})
        {
            const int r = minor ? (s + 9) % 12 : s;
            const double score = KeyGuess::correlation (chroma, r, minor) * kProfileWeight
                                 + (endTotal > 0.0 ? ends[r] / endTotal : 0.0)
                                 - kOutsideCost * (outside[s] - fewestOutside) / (chromaTotal + 1e-12);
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
