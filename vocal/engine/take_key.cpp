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

constexpr int kCycle = 10;      // frames each side: half a 5-Hz vibrato cycle
constexpr int kRestFrames = 30; // a phrase's last 0.3 s
constexpr int kPhraseGap = 25;  // frames without a note that end a phrase
constexpr bool kInMajor[12] = {true, false, true, false, true, true, false, true, false, true, false, true};

int pitchClassOf (double midi) noexcept
{
    return (int)(((std::lround (midi) % 12) + 12) % 12);
}

// The pitch averaged over a vibrato cycle around each frame, inside its voiced run: a wide
// vibrato the note finder cuts into half cycles a semitone apart reads as the note it circles.
std::vector<double> cycleMeans (const std::vector<double>& midi)
{
    std::vector<double> out (midi.size(), std::nan (""));
    for (size_t start = 0; start < midi.size();)
    {
        if (!std::isfinite (midi[start]))
        {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < midi.size() && std::isfinite (midi[end]))
            ++end;
        double sum = 0.0;
        for (size_t i = start, lo = start, hi = start; i < end; ++i)
        {
            for (; hi < std::min (i + kCycle + 1, end); ++hi)
                sum += midi[hi];
            for (; lo + kCycle < i; ++lo)
                sum -= midi[lo];
            out[i] = sum / (double)(hi - lo);
        }
        start = end;
    }
    return out;
}

std::vector<HeldNote> heldNotes (const std::vector<double>& midi)
{
    std::vector<HeldNote> held;
    std::vector<double> v;
    const auto smooth = cycleMeans (midi);
    for (const auto& n : findNotes (midi, 0.06, 0.6))
    {
        v.clear();
        for (int f = n.first; f <= n.last; ++f)
            if (std::isfinite (midi[(size_t)f])) v.push_back (smooth[(size_t)f]);
        if (v.empty()) continue;
        // The centre of the note's middle.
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
    return held;
}

// The take's own tuning: the weighted mean of how far the notes sit from equal temperament,
// taken round the semitone's circle (a take sung 40 cents sharp has notes at +0.3 and, past the
// half semitone, at -0.45: a plain average or median drifts towards 0).
double tuningOf (const std::vector<HeldNote>& held)
{
    double across = 0.0, along = 0.0;
    for (const auto& h : held)
    {
        const double turn = 2.0 * std::numbers::pi * (h.centre - std::round (h.centre));
        across += h.weight * std::sin (turn);
        along += h.weight * std::cos (turn);
    }
    return std::atan2 (across, along) / (2.0 * std::numbers::pi);
}

double share (const double* x, int pc) noexcept
{
    double total = 0.0;
    for (int k = 0; k < 12; ++k)
        total += x[k];
    return total > 0.0 ? x[pc] / total : 0.0;
}
} // namespace

KeyEvidence gatherKeyEvidence (const std::vector<double>& midi)
{
    KeyEvidence e;
    const auto held = heldNotes (midi);
    if (held.empty()) return e;
    const double tuning = tuningOf (held);
    std::vector<double> weights;
    for (const auto& h : held)
        weights.push_back (h.weight);
    std::nth_element (weights.begin(), weights.begin() + (std::ptrdiff_t)weights.size() / 2, weights.end());
    const double typical = weights[weights.size() / 2];
    std::vector<double> last;
    for (size_t k = 0, phraseFirst = 0; k < held.size(); ++k)
    {
        // A note counts for its pitch class by how clearly it sits on it: fully within a quarter
        // tone's half, nothing at the quarter tone, where a glide's passing piece may sit.
        const double offset = std::abs (held[k].centre - tuning - std::round (held[k].centre - tuning));
        const double clear = std::clamp ((0.5 - offset) / 0.25, 0.0, 1.0);
        const int pc = pitchClassOf (held[k].centre - tuning);
        e.sung[pc] += clear * held[k].weight;
        e.held[pc] += clear * std::max (0.0, held[k].weight - typical);
        if (k + 1 < held.size() && held[k + 1].first - held[k].last <= kPhraseGap) continue;
        // Where the phrase comes to rest: the middle pitch of its last 0.3 s, which a wide
        // vibrato may have cut into notes a semitone apart. Each phrase counts once.
        last.clear();
        for (int f = std::max (held[k].last - kRestFrames + 1, held[phraseFirst].first); f <= held[k].last; ++f)
            if (std::isfinite (midi[(size_t)f])) last.push_back (midi[(size_t)f]);
        phraseFirst = k + 1;
        if ((int)last.size() < kRestFrames / 3) continue;
        std::nth_element (last.begin(), last.begin() + (std::ptrdiff_t)last.size() / 2, last.end());
        e.rests[pitchClassOf (last[last.size() / 2] - tuning)] += 1.0;
    }
    return e;
}

TakeKey chooseTakeKey (const KeyEvidence& e, const KeyWeights& w)
{
    TakeKey key;
    double total = 0.0;
    float chroma[12]{};
    for (int pc = 0; pc < 12; ++pc)
    {
        total += e.sung[pc];
        chroma[pc] = (float)e.sung[pc];
    }
    if (!(total > 0.0)) return key;
    // The sung weight each major scale (and its relative minor) leaves out.
    double outside[12]{}, fewest = total;
    for (int s = 0; s < 12; ++s)
    {
        for (int pc = 0; pc < 12; ++pc)
            outside[s] += kInMajor[(pc - s + 12) % 12] ? 0.0 : e.sung[pc];
        fewest = std::min (fewest, outside[s]);
    }
    // Of keys that score alike (no phrase rests on either tonic), the one the profile favours.
    double best = -1e300, bestProfile = -1e300;
    for (int s = 0; s < 12; ++s)
    {
        const double extra = (outside[s] - fewest) / total;
        if (extra > w.stray) continue;
        for (bool minor : {false, true})
        {
            const int r = minor ? (s + 9) % 12 : s;
            const double score = share (e.rests, r) + w.held * share (e.held, r) - w.outside * extra;
            const double profile = KeyGuess::correlation (chroma, r, minor);
            if (score > best + 1e-9 || (score > best - 1e-9 && profile > bestProfile))
            {
                best = std::max (best, score);
                bestProfile = profile;
                key.root = r;
                key.minor = minor;
            }
        }
    }
    key.found = true;
    return key;
}

TakeKey guessTakeKey (const std::vector<double>& midi)
{
    return chooseTakeKey (gatherKeyEvidence (midi));
}
} // namespace trobe::tune
