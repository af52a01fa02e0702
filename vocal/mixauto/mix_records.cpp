/*
 * Turns takes into activity masks, compares measured spectra, and carries the measurements to and
 * from comma-separated text. Samples and a pitch track go through activityMask, which has
 * noteSteps lay the notes on its own grid and then judges each frame with isSung; overlap compares
 * two such masks. Saved text passes through parseNumbers, then level or scalar limits the values
 * before they enter a record. A failed read leaves the record's valid flag false, and the writers
 * give empty text for such a record. The functions share no state; only MixLedger keeps data
 * between calls.
 */
#include "vocal/mixauto/mix_records.h"

#include "foundation/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace trobe::mixmap
{
namespace
{
// Centres about two thirds of an octave apart; band 5 is 1000 Hz.
constexpr float kBandHz[numBands] = {100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000};

// Saved texts come from projects and other versions: every value must be a plain finite
// number, and levels are kept where powers of ten stay finite.
constexpr float kLevelLimit = 300.0f;
constexpr float kScalarLimit = 1.0e6f;

// On failure `out` may already hold the numbers read before the bad one, so callers test the
// result first.
bool parseNumbers (const juce::String& text, std::vector<float>& out, size_t maxCount)
{
    out.clear();
    if (!isWellFormed (text)) return false;
    const auto trimmed = text.trim();
    if (trimmed.isEmpty()) return false;
    juce::StringArray tokens;
    tokens.addTokens (trimmed, ",", "");
    if ((size_t)tokens.size() > maxCount) return false;
    for (auto t : tokens)
    {
        const auto v = readDecimal (t, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        if (!v) return false;
        // Limited before the cast because a double beyond float's range has no defined conversion.
        out.push_back ((float)std::clamp (*v, -1.0e30, 1.0e30));
    }
    return true;
}

float level (float v) noexcept
{
    return std::clamp (v, -kLevelLimit, kLevelLimit);
}
float scalar (float v) noexcept
{
    return std::clamp (v, -kScalarLimit, kScalarLimit);
}

juce::String fixed (float v, int decimals)
{
    return juce::String (v, decimals);
}
} // namespace

bool isWellFormed (const juce::String& text)
{
    // The length is capped so that it still fits the int parameter.
    const char* raw = text.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (raw, (int)std::min<size_t> (std::strlen (raw), 1u << 30));
}

float bandHz (int band) noexcept
{
    return kBandHz[std::clamp (band, 0, numBands - 1)];
}

// `step` must not be 0. For 0.25 with step 0.1 the float division gives about 2.49999996, which
// would round down to 0.2; the nudge lifts it over 2.5 and the result is 0.3.
float roundTo (float value, float step) noexcept
{
    // Float values and steps put many halves just below: a nudge of a millionth keeps them halves.
    const double q = (double)value / (double)step;
    const double nudge = 1.0e-6 * std::max (1.0, std::abs (q));
    return (float)(std::round (q + (q > 0.0 ? nudge : -nudge)) * (double)step);
}

// Not symmetric: with A on for four frames and B on for the first two of them, A against B gives
// 0.5 and B against A gives 1.
float overlap (const ActivityMask& a, const ActivityMask& b) noexcept
{
    int onA = 0, both = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] == 0) continue;
        ++onA;
        if (i < b.size() && b[i] != 0) ++both;
    }
    return onA > 0 ? (float)both / (float)onA : 0.0f;
}

// A note frame marks each step it touches. At 48 kHz with 4800-sample steps and start 100, frame 9
// covers samples 4420 up to 4900 and so marks steps 0 and 1.
std::vector<std::uint8_t> noteSteps (const std::vector<float>& f0, std::int64_t start, double sampleRate,
                                     std::int64_t step, size_t count)
{
    std::vector<std::uint8_t> out (count, 0);
    const double frame = 0.01 * (sampleRate > 1000.0 ? sampleRate : 44100.0);
    if (step <= 0) return out;
    // Frame k covers take samples [trunc (k x frame), trunc ((k + 1) x frame)).
    for (size_t k = 0; k < f0.size(); ++k)
    {
        // Written as a negation so that a NaN pitch also counts as unvoiced.
        if (!(f0[k] > 0.0f)) continue;
        const auto from = start + (std::int64_t) ((double)k * frame);
        const auto to = start + (std::int64_t) ((double)(k + 1) * frame); // exclusive
        // Frames wholly before position 0 are dropped here; from then on both dividends are
        // non-negative, so plain division finds the right step.
        if (to <= 0) continue;
        const auto first = std::max<std::int64_t> (from, 0) / step, last = (to - 1) / step;
        for (auto j = first; j <= last && j < (std::int64_t)count; ++j)
            out[(size_t)j] = 1;
    }
    return out;
}

ActivityMask activityMask (const float* samples, std::int64_t n, std::int64_t start, double sampleRate, double floor,
                           const std::vector<float>& f0)
{
    if (samples == nullptr || n <= 0) return {};
    const double fs = sampleRate > 1000.0 ? sampleRate : 44100.0;
    const auto frame = std::max<std::int64_t> (1, (std::int64_t) (0.1 * fs));
    // Integer division truncates toward zero, which would put an end at -1 in frame 0; this gives
    // -1 and lets the test below reject the take.
    const auto floorDiv = [frame] (std::int64_t v) { return v >= 0 ? v / frame : -((-v + frame - 1) / frame); };
    const auto first = std::max<std::int64_t> (start, 0) / frame;
    // A take that ends exactly on a frame boundary gets one more frame with no samples; its power
    // stays 0, so isSung leaves it off.
    const auto last = floorDiv (start + n);
    if (last < 0) return {}; // the whole take lies before the host's zero
    std::vector<double> power ((size_t)(last - first + 1), 0.0);
    for (auto j = first; j <= last; ++j)
    {
        const auto from = std::max (j * frame, start), to = std::min ((j + 1) * frame, start + n);
        if (to <= from) continue;
        double sum = 0.0;
        for (auto t = from; t < to; ++t)
        {
            const double x = samples[t - start];
            sum += x * x;
        }
        // Divided by the samples actually present, so a partly filled first or last frame is not
        // measured as quieter.
        power[(size_t)(j - first)] = sum / (double)(to - from);
    }

    // Its loud frames: the 95th percentile of those that could be singing (above digital silence
    // and over the floor where it is known), so that one loud frame does not set the level, and
    // a take that sings a few bars over its floor is not measured against the floor.
    std::vector<double> loud;
    for (auto p : power)
        if (p > 1.0e-12 && p > floor) loud.push_back (p);
    // Stays 0 when no frame passes the floor; then only frames inside a note can still be sung.
    double loudest = 0.0;
    if (!loud.empty())
    {
        std::sort (loud.begin(), loud.end());
        // With 100 candidates this picks index 94, so the five loudest have no say.
        loudest = loud[(size_t)(0.95 * (double)(loud.size() - 1))];
    }

    const auto notes = noteSteps (f0, start, fs, frame, (size_t)last + 1);
    ActivityMask mask ((size_t)last + 1, 0);
    // `power` starts at frame `first` but the mask starts at position 0, hence the two indices;
    // frames before the take stay off.
    for (auto j = first; j <= last; ++j)
        mask[(size_t)j] = isSung (power[(size_t)(j - first)], loudest, floor, notes[(size_t)j] != 0) ? 1 : 0;
    return mask;
}

// Averages the dB values themselves, not powers. The range is not checked: it needs first <= last
// and both inside `values`.
float Portrait::bandMean (int first, int last) const noexcept
{
    double sum = 0.0;
    for (int b = first; b <= last; ++b)
        sum += values[(size_t)b];
    return (float)(sum / (double)(last - first + 1));
}

float Portrait::tilt() const noexcept
{
    return bandMean (7, 9) - bandMean (2, 4);
}

// Each spectrum becomes shares of its own total power, so a level difference alone does not
// matter. The summed square roots of the paired shares reach 1 for equal shapes.
float Portrait::similarity (const Portrait& other) const noexcept
{
    double p[8], q[8], sumP = 0.0, sumQ = 0.0;
    for (int b = 0; b < 8; ++b)
    {
        p[b] = std::pow (10.0, values[(size_t)b + 2] / 10.0);
        q[b] = std::pow (10.0, other.values[(size_t)b + 2] / 10.0);
        sumP += p[b];
        sumQ += q[b];
    }
    double c = 0.0;
    for (int b = 0; b < 8; ++b)
        c += std::sqrt ((p[b] / (sumP + 1.0e-20)) * (q[b] / (sumQ + 1.0e-20)));
    // Maps 0.8..0.99 onto 0..1. A sum of 0.895 gives 0.5; side shares of 0 and 0.25 then give s =
    // 0.4 and a result of 0.76 x 0.5 = 0.38.
    const double u = std::clamp ((c - 0.8) / 0.19, 0.0, 1.0);
    const double s = std::min (1.6 * std::abs ((double)sideShare() - (double)other.sideShare()), 1.0);
    return (float)((0.4 + 0.6 * (1.0 - s)) * u);
}

int Portrait::brightestBand (const Portrait& other, int first, int last) const noexcept
{
    first = std::clamp (first, 0, numBands - 1);
    last = std::clamp (last, 0, numBands - 1);
    if (first > last) return first;
    const double meanP = bandMean (2, 9), meanQ = other.bandMean (2, 9);
    int best = first;
    double bestScore = 0.0;
    for (int i = first; i <= last; ++i)
    {
        const double lift = 3.0 * std::log2 (bandHz (i) / 1000.0);
        const double a = values[(size_t)i] - meanP + lift, b = other.values[(size_t)i] - meanQ + lift;
        // The difference is penalised: 6 and 2 dB score 6, while 4 and 4 dB score 8.
        const double score = a + b - 0.5 * std::abs (a - b);
        // The first band seeds the search because scores can be negative; the strict comparison
        // keeps the lower band on a tie.
        if (i == first || score > bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

// Both curves are taken relative to their own mean over bands 2..9, so overall level cancels out.
// Differences of 2, 4, 0 and -2 dB in bands 5..8 return 1 and set worstBand to 6. If all are
// negative, the band nearest to 0 is chosen. The valid flags are not consulted.
float Portrait::midDeviation (const ProdTone& tone, int& worstBand) const noexcept
{
    double meanT = 0.0;
    for (int b = 2; b <= 9; ++b)
        meanT += tone.bandsDb[(size_t)b];
    meanT /= 8.0;
    const double meanP = bandMean (2, 9);
    double sum = 0.0, worst = 0.0;
    worstBand = 5;
    for (int b = 5; b <= 8; ++b)
    {
        const double d = (tone.bandsDb[(size_t)b] - meanT) - (values[(size_t)b] - meanP);
        sum += d;
        if (b == 5 || d > worst)
        {
            worst = d;
            worstBand = b;
        }
    }
    return (float)(sum / 4.0);
}

// A role outside 0..4 takes the nearest end of the table, as in rolePriority: -1 reads as 0 and 7
// as 4.
float roleTargetOffset (int role) noexcept
{
    constexpr float offsets[5] = {0.0f, -6.1f, -4.3f, -7.2f, -6.1f};
    return offsets[std::clamp (role, 0, 4)];
}

int rolePriority (int role) noexcept
{
    constexpr int priority[5] = {4, 2, 3, 0, 1};
    return priority[std::clamp (role, 0, 4)];
}

Portrait parsePortrait (const juce::String& text)
{
    Portrait p;
    std::vector<float> v;
    if (!parseNumbers (text, v, 20) || (v.size() != 16 && v.size() != 20)) return p;
    // Saved order: side share, spread, pitch, mean level, phrase count, bands 0..10, balances.
    static constexpr int order[20] = {11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 18, 19};
    // With 16 numbers the loop ends before the four balances, which keep their default of -100.
    for (size_t i = 0; i < v.size(); ++i)
    {
        const int at = order[i];
        const bool isLevel = at <= 10 || at == Portrait::spreadAt || at == Portrait::meanLevelAt || at >= 16;
        p.values[(size_t)at] = at == Portrait::phraseCountAt ? std::trunc (scalar (v[i]))
                               : isLevel                     ? level (v[i])
                                                             : scalar (v[i]);
    }
    p.valid = true;
    return p;
}

// Rounds to a fixed number of decimals for each field, so reading the text back gives close but
// not identical values. All 20 numbers are written, even for a portrait read from 16.
juce::String writePortrait (const Portrait& portrait)
{
    if (!portrait.valid) return {};
    const auto& v = portrait.values;
    juce::StringArray parts;
    parts.add (fixed (v[11], 3));
    parts.add (fixed (v[12], 2));
    parts.add (fixed (v[13], 1));
    parts.add (fixed (v[14], 2));
    // Kept inside int's range before the cast, which is undefined beyond it.
    parts.add (juce::String ((int)std::clamp (v[15], -2.0e9f, 2.0e9f)));
    for (int i = 0; i <= 10; ++i)
        parts.add (fixed (v[(size_t)i], 2));
    for (int i = 16; i < 20; ++i)
        parts.add (fixed (v[(size_t)i], 2));
    return parts.joinIntoString (",");
}

ProdTone parseProdTone (const juce::String& text)
{
    ProdTone t;
    std::vector<float> v;
    // Needs exactly the count plus 11 levels, and a negative count is refused.
    if (!parseNumbers (text, v, 12) || v.size() != 12 || v[0] < 0.0f) return t;
    t.frames = (int)std::min (v[0], 2.0e9f);
    for (size_t b = 0; b < (size_t)numBands; ++b)
        t.bandsDb[b] = level (v[b + 1]);
    t.valid = true;
    return t;
}

juce::String writeProdTone (const ProdTone& tone)
{
    if (!tone.valid) return {};
    juce::StringArray parts;
    parts.add (juce::String (tone.frames));
    for (auto b : tone.bandsDb)
        parts.add (fixed (b, 2));
    return parts.joinIntoString (",");
}

// Noting 0 to -2 and then -2 to -3 for one id leaves before = 0 and after = -3.
void MixLedger::note (const juce::String& id, float before, float after)
{
    const auto [it, added] = entries.try_emplace (id, Entry{before, after});
    if (!added) it->second.after = after;
}

// The pointer is into the map: it stays good while other ids are added, shows later notes of its
// id, and ends with clear().
const MixLedger::Entry* MixLedger::find (const juce::String& id) const
{
    const auto it = entries.find (id);
    return it == entries.end() ? nullptr : &it->second;
}
} // namespace trobe::mixmap
