/*
 * Places effect blocks around the phrases of a take, at random but repeatably: the same inputs and
 * seed give the same blocks. The Planner constructor measures the beat, splits the pitch curve
 * into phrases, then for each phrase analyses it and runs the tail, colour and reverse placements.
 * These share one Placing, whose random streams and memories carry over from phrase to phrase, so
 * adding, removing or reordering a draw changes later choices. finish repairs and clamps the
 * blocks, mergeManualEvents joins hand-made blocks with planned ones, and Plan takes over the
 * planner's data.
 */
#include "vocal/engine/fx_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace trobe::fx
{
namespace
{
struct StyleRow
{
    // Base chances, scaled by the strength and the phrase's traits before a draw is compared with
    // them; pingPong is compared as it stands.
    float echo, lush, filter, octDown, octUp, room, pingPong;
    std::array<float, 3> lengths; // beats
    int filterMode;               // 3 = drawn at random
};

// Indexed by the clamped style, as are the two reverse tables below, so all three must keep the
// same row order.
constexpr std::array<StyleRow, 4> kStyles{{
    {0.42f, 0.55f, 0.14f, 0.10f, 0.18f, 0.18f, 0.15f, {0.75f, 1.0f, 0.5f}, 1},
    {0.55f, 0.25f, 0.30f, 0.30f, 0.06f, 0.10f, 0.40f, {0.5f, 0.75f, 0.375f}, 0},
    {0.30f, 0.70f, 0.26f, 0.16f, 0.22f, 0.26f, 0.12f, {1.0f, 1.5f, 0.75f}, 2},
    {0.85f, 0.70f, 0.50f, 0.45f, 0.30f, 0.40f, 0.55f, {0.375f, 0.5f, 0.75f}, 3},
}};
constexpr std::array<float, 4> kReverseBase{0.30f, 0.24f, 0.40f, 0.55f};
// Shares of colours 0 to 3 in each style. Every row sums to 1, since the choice walks the running
// sum until it passes a draw.
constexpr std::array<std::array<float, 4>, 4> kReverseColours{{
    {0.7f, 0.0f, 0.3f, 0.0f},
    {0.35f, 0.25f, 0.0f, 0.4f},
    {0.6f, 0.0f, 0.4f, 0.0f},
    {0.25f, 0.25f, 0.25f, 0.25f},
}};

// 32-bit linear congruential stream; every test spends its draw.
struct Stream
{
    std::uint32_t x = 0;
    double draw() noexcept
    {
        x = 1664525u * x + 1013904223u;
        // The low bits of such a generator repeat quickly, so the top 24 are used. The result
        // stays below 1: a chance of 1 or more always succeeds, and draw * 2.999 cuts to 0, 1 or
        // 2.
        return (double)(x >> 8) / 16777216.0;
    }
};

struct Phrase
{
    // First and last voiced frame, both inclusive, 10 ms a frame.
    int a = 0, b = 0;
    double pitch = 0.0;
};

Block makeBlock (int type, int start, int end)
{
    Block blk;
    blk.type = type;
    blk.start = start;
    blk.end = end;
    return blk;
}

double beatSeconds (double tempo) noexcept
{
    // Tempos under 40 count as 40, so a beat lasts at most 1.5 s; a non-finite tempo gives 0.5 s.
    return 60.0 / std::max (std::isfinite (tempo) ? tempo : 120.0, 40.0);
}

float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}
// The host's beat level over the take: the median of its loud readings (dB) and the windows'
// means, or nothing where it is absent or read too sparsely.
struct BeatLevels
{
    const HostLevel* host = nullptr; // null when absent or covering under 30 % of the take
    double rate = 50.0;
    double median = -30.0;

    // Mean level over [t0, t1) seconds, when at least half of its readings are there.
    std::optional<double> window (double t0, double t1) const
    {
        if (host == nullptr) return std::nullopt;
        const int count = (int)host->levelDb.size();
        const int f0 = std::max ((int)(rate * t0), 0);
        const int f1 = std::min ((int)(rate * t1) + 1, count);
        double sum = 0.0;
        int readings = 0;
        for (int f = f0; f < f1; ++f)
            if (const float l = host->levelDb[(size_t)f]; l > -900.0f)
            {
                // Averages power, not decibels, so loud readings dominate: -10 and -30 dB give
                // about -13 dB, not -20.
                sum += std::pow (10.0, l / 10.0);
                ++readings;
            }
        // Readings at -900 dB or lower count as missing. One second at 50 readings a second spans
        // 51 of them from t0 = 0, so 26 must be present. An empty range ends here too, before the
        // division.
        if (readings == 0 || 2 * readings < f1 - f0) return std::nullopt;
        return 10.0 * std::log10 (sum / readings + 1e-12);
    }
};

// A. Beat-level statistics, also when creative mode is off: the planner's beat fields.
BeatLevels measureBeats (Planner& p, const HostLevel* host)
{
    BeatLevels levels;
    // Without usable levels every window reads as nothing, so the quiet, loud, stop, rise and drop
    // cases never apply and the planner's beat fields keep their defaults.
    if (host == nullptr || host->coverage < 0.3f || host->levelDb.empty()) return levels;
    levels.host = host;
    p.beatRate = host->rate;
    p.beatCoverage = host->coverage;
    levels.rate = p.beatRate;
    double top = -90.0;
    for (float l : host->levelDb)
        if (l > -900.0f) top = std::max (top, (double)l);
    // Readings 45 dB or more under the loudest are left out, so pauses in the beat do not pull the
    // median down.
    std::vector<float> loud;
    for (float l : host->levelDb)
        if (l > -900.0f && l > top - 45.0) loud.push_back (l);
    std::sort (loud.begin(), loud.end());
    if (!loud.empty()) levels.median = loud[loud.size() / 2];
    p.beatLevel.resize (host->levelDb.size());
    for (size_t i = 0; i < p.beatLevel.size(); ++i)
    {
        const float l = host->levelDb[i];
        // Maps the top 36 dB to 0..1 and marks missing readings with -1. With a top of -12 dB, a
        // reading of -30 gives 0.5.
        p.beatLevel[i] = l <= -900.0f ? -1.0f : (float)std::clamp ((l - (top - 36.0)) / 36.0, 0.0, 1.0);
    }
    return levels;
}

// C. Phrases: voiced runs bridging gaps of up to 29 frames, 15 frames or longer.
std::vector<Phrase> findPhrases (const std::vector<double>& curve)
{
    const int n = (int)curve.size();
    std::vector<Phrase> phrases;
    auto voiced = [&] (int f) { return std::isfinite (curve[(size_t)f]); };
    for (int i = 0; i < n;)
    {
        if (!voiced (i))
        {
            ++i;
            continue;
        }
        int last = i, j = i;
        while (j + 1 < n)
        {
            // Ends the phrase at the 30th unvoiced frame in a row. With the last voiced frame at
            // 100, frames 101 to 129 are bridged if 130 is voiced; otherwise the scan stops there.
            if (!voiced (j + 1) && j - last + 1 >= 30) break;
            ++j;
            if (voiced (j)) last = j;
        }
        // Measured between the end frames: a run starting at 100 must reach 115. The bridged
        // silence after the last voiced frame does not count.
        if (last - i >= 15)
        {
            Phrase p{i, last, 0.0};
            int count = 0;
            for (int f = i; f <= last; ++f)
                if (voiced (f))
                {
                    p.pitch += curve[(size_t)f];
                    ++count;
                }
            p.pitch = count > 0 ? p.pitch / count : 0.0;
            phrases.push_back (p);
        }
        i = j + 1;
    }
    return phrases;
}

// What every phrase's placement reads: the take, the style and the random streams' state.
struct Placing
{
    // The reference members point at the Planner constructor's arguments and locals, so a Placing
    // must not outlive that call.
    const std::vector<Phrase>& phrases;
    const std::vector<tune::Note>& notes;
    // One reading per curve frame; rms() does not check for null, so callers test this first.
    const std::vector<float>* voiceRms; // null when too short
    const BeatLevels& levels;
    int n = 0;                  // frames
    double highThreshold = 0.0; // a phrase's mean pitch over the median phrase's by a semitone
    double beat = 0.5, spf = 480.0, takeStart = 0.0, S = 0.0; // seconds, samples per frame, s, strength
    const StyleRow& row;
    int rowIndex = 0;
    Stream main{}, rev{};
    // Sign of an echo's p2, flipped for each echo placed so that successive echoes alternate.
    int direction = 1;
    // From 0 to 1: how recently a tail or a reverse was placed. A high value lowers the chance of
    // the next one, and it decays over phrases that get none.
    double echoMemory = 0.0, reverseMemory = 0.0;

    double rms (int f) const { return (double)(*voiceRms)[(size_t)f]; }
};

// D. Analysis of phrase k: its end (the last syllable T, the decay end E), what the beat does
// around it, and its weight.
struct PhraseView
{
    int a = 0, b = 0;
    bool lastPhrase = false;
    double gapAfter = 0.0, length = 0.0, gapBefore = 0.0;
    int noteCount = 0;
    // The first four need beat levels and stay false without them; high depends on pitch alone.
    bool quiet = false, loud = false, stop = false, rise = false, high = false;
    double w = 1.0, d = 1.0;
    int P = 0, Ts = 0, Es = 0; // samples: phrase start, last syllable, decay end
};

PhraseView analysePhrase (const Placing& c, size_t k)
{
    const auto& phrases = c.phrases;
    PhraseView v;
    const int a = phrases[k].a, b = phrases[k].b;
    v.a = a;
    v.b = b;
    v.lastPhrase = k + 1 == phrases.size();
    // The last phrase counts as followed by 4 s of room, enough for either tail.
    v.gapAfter = v.lastPhrase ? 4.0 : (phrases[k + 1].a - b) * 0.01;
    v.length = (b - a) * 0.01;
    v.gapBefore = k == 0 ? a * 0.01 : (a - phrases[k - 1].b) * 0.01;

    // Starts from a guess 45 frames before the end. The notes, then the voice level, refine it
    // below.
    int T = std::max (a, b - 45);
    for (const auto& note : c.notes)
        if (note.last >= a && note.first <= b)
        {
            ++v.noteCount;
            // A note reaching the last 8 frames can move T earlier to its start, but no more than
            // 60 frames back. For a phrase 100..200, T starts at 155; a note from 150 moves it to
            // 150, one from 120 to 140.
            if (note.last >= b - 8) T = std::max (std::max (a, b - 60), std::min ((int)note.first, T));
        }
    int E = b + 2;
    if (c.voiceRms != nullptr)
    {
        double peak = 0.0;
        const int lo = std::max (a, b - 70);
        for (int f = lo; f <= b; ++f)
            peak = std::max (peak, c.rms (f));
        // Walks back from the end, keeping the loudest level met in R. Once R has passed a quarter
        // of the peak, a fall under 30 % of R marks the dip. The last 8 frames are skipped so the
        // final decay is not mistaken for it.
        double R = 0.0;
        for (int f = b; f >= lo; --f)
        {
            R = std::max (R, c.rms (f));
            if (f <= b - 8 && R > 0.25 * peak && c.rms (f) < 0.3 * R)
            {
                T = f; // the dip before the last syllable
                break;
            }
        }
        // The decay may run 25 frames past the phrase, but stops 3 frames short of the next one
        // and inside the level array.
        const int limit = std::min ({v.lastPhrase ? c.n - 1 : phrases[k + 1].a - 3, b + 25, c.n - 1});
        int m = b + 1;
        while (m < limit && c.rms (m) > 0.06 * peak)
            ++m;
        E = std::max (b + 2, m);
    }

    // Beat level under the phrase (Z), in the gap after it (Y) and under the next phrase (X). Any
    // of them may be missing, hence the tests before each use.
    const auto Z = c.levels.window (a * 0.01, b * 0.01);
    const auto Y = c.levels.window (b * 0.01 + 0.06, b * 0.01 + std::clamp (v.gapAfter, 0.25, 1.5));
    const auto X = v.lastPhrase ? std::nullopt : c.levels.window (phrases[k + 1].a * 0.01, phrases[k + 1].b * 0.01);
    const double median = c.levels.median;
    v.quiet = Z && *Z < median - 6.0;
    v.loud = Z && *Z > median + 1.0;
    v.stop = Z && Y && *Y < *Z - 9.0 && v.gapAfter >= 0.3;
    v.rise = Z && X && *X > *Z + 6.0;
    v.high = phrases.size() >= 4 && phrases[k].pitch > c.highThreshold;
    // Place of the phrase's end in a cycle of eight beats. The added 3200 beats are 400 whole
    // cycles: they leave the phase alone but keep the fmod argument positive for a moderately
    // negative take start.
    const double phase = std::fmod (b * 0.01 + c.takeStart + 3200.0 * c.beat, 8.0 * c.beat) / (8.0 * c.beat);
    const bool onCycle = phase > 0.8 || phase < 0.07;
    // Every fourth phrase, one ending near the turn of the cycle and a high one weigh more. All
    // three together would give 2.44, hence the cap at 2.
    v.w = std::min ((k % 4 == 3 ? 1.25 : 1.0) * (onCycle ? 1.5 : 1.0) * (v.high ? 1.3 : 1.0), 2.0);
    // Right after a tail the chance falls to 0.35 of its value; a stop in the beat ignores that
    // memory.
    v.d = v.stop ? 1.0 : 1.0 - c.echoMemory * 0.65;
    v.P = (int)(a * c.spf);
    v.Ts = (int)(T * c.spf);
    v.Es = (int)(E * c.spf);
    return v;
}

// F. Placement on the main stream: an echo or a lush reverb into the gap after the phrase.
void placeTails (Placing& c, const PhraseView& v, std::vector<Block>& blocks)
{
    const auto& row = c.row;
    const double S = c.S, w = v.w, d = v.d;
    const bool quiet = v.quiet, loud = v.loud, stop = v.stop;
    bool echoPlaced = false;
    if (v.gapAfter >= 0.45 || stop)
    {
        // At full amount S is 0.85, so style 0 with no other factor gives 0.357, or about 0.125
        // right after a tail.
        const double thr = S * row.echo * w * d * (stop ? 2.2 : 1.0) * (loud ? 1.1 : 1.0);
        if (c.main.draw() < thr)
        {
            // All three are drawn even where u2 goes unused, so a placed echo costs the same
            // number of draws whatever the beat does.
            const double u2 = c.main.draw(), u3 = c.main.draw(), u4 = c.main.draw();
            double L;
            if (quiet || stop)
                L = *std::max_element (row.lengths.begin(), row.lengths.end());
            else if (loud)
                L = *std::min_element (row.lengths.begin(), row.lengths.end());
            else
                L = row.lengths[(size_t)(int)(u2 * 2.999)];
            c.direction = -c.direction;
            auto blk = makeBlock (Echo, v.Ts, v.Es);
            blk.p1 = (float)std::min (L * c.beat, 1.4);
            blk.p2 = (float)((0.65 + 0.35 * u3) * c.direction);
            blk.p3 = (float)(0.3 + 0.2 * std::min (v.gapAfter * 0.5, 1.0) + (quiet || stop ? 0.08 : 0.0));
            blk.p4 = u4 < row.pingPong ? 1.0f : 0.0f;
            // Zero beats tells finish to keep the seconds in p1. At 40 BPM, 1.5 beats would be
            // 2.25 s: p1 is capped at 1.4 and must not be recomputed from the beats.
            blk.beats = L * c.beat <= 1.4 ? (float)L : 0.0f;
            blocks.push_back (blk);
            echoPlaced = true;
        }
    }
    bool lushPlaced = false;
    if (v.gapAfter >= 0.8 || stop)
    {
        // d was computed before this phrase's echo, so that echo does not make the lush less
        // likely and both may land on the same phrase.
        const double thr =
            S * row.lush * w * d * (quiet ? 1.4 : 1.0) * (stop ? 2.2 : 1.0) * (loud && !stop ? 0.7 : 1.0);
        if (c.main.draw() < thr)
        {
            const double u2 = c.main.draw();
            auto blk = makeBlock (Lush, v.Ts, v.Es);
            blk.p1 = (float)std::min (0.6 + 0.3 * u2 + (v.high ? 0.1 : 0.0) + (quiet || stop ? 0.1 : 0.0), 1.0);
            blocks.push_back (blk);
            c.echoMemory = 1.0;
            lushPlaced = true;
        }
    }
    // A phrase with neither tail keeps 0.4 of the memory: from 1, the next phrase's d is 0.74
    // instead of 0.35.
    if (!lushPlaced) c.echoMemory = echoPlaced ? 1.0 : c.echoMemory * 0.4;
}

// F. Placement on the main stream: filter, octaves and room over the phrase or its end.
void placeColours (Placing& c, const PhraseView& v, std::vector<Block>& blocks)
{
    const auto& row = c.row;
    const double S = c.S;
    if (v.length >= 0.55)
    {
        if (c.main.draw() < S * row.filter * (v.rise ? 2.5 : 1.0))
        {
            int mode = row.filterMode;
            if (mode == 3) mode = (int)(c.main.draw() * 2.999);
            // A rising beat overrides the drawn mode and filters the whole phrase; otherwise modes
            // 1 and 2 cover just its end.
            if (!v.rise && mode != 0)
            {
                auto blk = makeBlock (Filter, v.Ts, v.Es);
                blk.p1 = (float)mode;
                blocks.push_back (blk);
            }
            else
                blocks.push_back (makeBlock (Filter, v.P, v.Es)); // "Phone" over the whole phrase
        }
    }
    if (c.main.draw() < S * row.octDown * (v.loud ? 1.4 : 1.0))
    {
        const double u2 = c.main.draw();
        // A weight over 1.4 takes the cycle turn, or a high fourth phrase (1.625); being high or
        // fourth alone is not enough.
        auto blk = makeBlock (Octave, v.w > 1.4 ? v.P : v.Ts, v.Es);
        blk.p1 = (float)(0.7 + 0.3 * u2);
        blocks.push_back (blk);
    }
    if (c.main.draw() < S * row.octUp * (v.high ? 1.6 : 1.0) * (v.quiet ? 1.3 : 1.0))
    {
        const double u2 = c.main.draw();
        auto blk = makeBlock (Octave, v.high ? v.P : v.Ts, v.Es);
        blk.p1 = (float)(0.5 + 0.4 * u2);
        blk.p2 = 1.0f;
        blocks.push_back (blk);
    }
    // Only dense phrases qualify, those with over 3.5 notes a second: four notes in one second
    // pass, three do not.
    if (v.length > 0.8 && v.noteCount / std::max (v.length, 0.3) > 3.5)
    {
        if (c.main.draw() < S * row.room * (v.loud ? 1.3 : 1.0))
        {
            const double u2 = c.main.draw();
            auto blk = makeBlock (Room, v.P, v.Es);
            blk.p1 = (float)(0.35 + 0.25 * u2);
            blocks.push_back (blk);
        }
    }
}

// Reversed swell into the phrase, on its own stream.
void placeReverse (Placing& c, const PhraseView& v, double sampleRate, std::vector<Block>& blocks)
{
    // Leaves before any draw and without decaying the reverse memory.
    if (v.gapBefore < 0.35) return;
    const int a = v.a, b = v.b;
    const double beat = c.beat, gapBefore = v.gapBefore;
    const double bar = std::fmod (a * 0.01 + c.takeStart + 3200.0 * beat, 4.0 * beat) / (4.0 * beat);
    // True from 0.12 beat before the bar line to 0.24 beat after it.
    const bool barTurn = bar < 0.06 || bar > 0.97;
    const auto Wl = c.levels.window (std::max (a * 0.01 - 1.2, 0.0), a * 0.01 - 0.05);
    const auto Vl = c.levels.window (a * 0.01, a * 0.01 + 1.2);
    const bool drop = Wl && Vl && *Vl > *Wl + 6.0;
    const bool isLong = gapBefore >= 1.6;
    const double thr = (1.0 - c.reverseMemory * 0.75) * c.S * kReverseBase[(size_t)c.rowIndex] * (isLong ? 2.0 : 1.0) *
                       (drop ? 2.5 : 1.0) * (barTurn ? 1.3 : 1.0) * (v.high ? 1.3 : 1.0);
    if (c.rev.draw() >= thr)
    {
        c.reverseMemory *= 0.5;
        return;
    }
    double nb = 2.0;
    // The extra draw is spent only on a long gap where neither quiet nor drop has settled the
    // length.
    if (isLong) nb = (v.quiet || drop) ? 4.0 : (c.rev.draw() < 0.4 ? 4.0 : 2.0);
    // Halves the swell until it fits the gap with 80 ms to spare, down to half a beat. At 120 BPM
    // a 0.9 s gap leaves 0.82 s: two beats last 1 s, so one beat is taken.
    while (nb * beat > gapBefore - 0.08 && nb > 0.6)
        nb *= 0.5;
    int O = a;
    if (c.voiceRms != nullptr)
    {
        double pk = 0.0;
        for (int f = a; f <= std::min (a + 30, b); ++f)
            pk = std::max (pk, c.rms (f));
        // Moves the onset back by up to 15 frames while the voice is still above 8 % of its early
        // peak, so the swell ends where the sound really begins.
        while (O > std::max (a - 15, 0) && c.rms (O - 1) > 0.08 * pk)
            --O;
    }
    const int o = (int)(O * c.spf);
    const int Ls = (int)(nb * beat * sampleRate);
    // Near the take's start the swell is cut to the samples available; under 0.2 s it is dropped.
    const int fits = o > Ls ? Ls : o;
    if (!(nb * beat >= 0.2 && fits >= (int)(0.2 * sampleRate)))
    {
        c.reverseMemory *= 0.5;
        return;
    }
    const double u3 = c.rev.draw();
    int colour = 0;
    double cum = 0.0;
    for (int q = 0; q < 4; ++q)
    {
        cum += kReverseColours[(size_t)c.rowIndex][(size_t)q];
        // For style 1 and a draw of 0.5 the sums run 0.35, 0.60, so colour 1 is taken. A colour
        // with a zero share adds nothing and cannot be the one that passes the draw.
        if (cum > u3)
        {
            colour = q;
            break;
        }
    }
    double rate3 = 0.5;
    if (colour == 3 && c.rowIndex != 0) rate3 = c.rev.draw() < 0.5 ? 0.25 : 0.5;
    auto blk = makeBlock (Reverse, std::max (o - Ls, 0), o);
    blk.p1 = (float)colour;
    blk.p3 = (float)rate3;
    blk.p4 = 1.0f;
    blk.level = drop || isLong ? 1.0f : 0.85f;
    blocks.push_back (blk);
    c.reverseMemory = 1.0;
}
} // namespace

Planner::Planner (const std::vector<double>& curve, const std::vector<tune::Note>& notes, double rate,
                  const Settings& settings, const HostLevel* host, const std::vector<float>* voiceRms)
    : sampleRate (rate)
{
    const auto levels = measureBeats (*this, host);
    // B. Nothing to place.
    const int n = (int)curve.size();
    if (!settings.on || n < 50) return;
    const auto phrases = findPhrases (curve);
    if (phrases.empty()) return;
    std::vector<double> pitches;
    for (const auto& p : phrases)
        pitches.push_back (p.pitch);
    // Sorts a copy for the median, since the phrases themselves must stay in time order for their
    // gaps.
    std::sort (pitches.begin(), pitches.end());

    const int rowIndex = std::clamp (settings.style, 0, 3);
    Placing c{.phrases = phrases,
              .notes = notes,
              .voiceRms = voiceRms != nullptr && (int)voiceRms->size() >= n ? voiceRms : nullptr,
              .levels = levels,
              .n = n,
              .highThreshold = pitches[pitches.size() / 2] + 1.0,
              .beat = beatSeconds (settings.tempo),
              .spf = sampleRate * 0.01,
              .takeStart = std::isfinite (settings.takeStart) ? settings.takeStart : 0.0,
              .S = std::clamp ((double)finiteOr (settings.amount, 0.0f), 0.0, 1.0) * 0.85,
              .row = kStyles[(size_t)rowIndex],
              .rowIndex = rowIndex};
    // E. Random streams.
    c.main.x = ((std::uint32_t)settings.seed * 0x9e3779b1u) ^ ((std::uint32_t)settings.style * 97u + 13u) ^ 0x51ed270bu;
    c.direction = c.main.draw() < 0.5 ? -1 : 1;
    // A stream of its own, so the number of draws spent on reverses does not disturb the tails and
    // colours.
    c.rev.x = ((std::uint32_t)settings.seed * 0x85ebca77u) ^ ((std::uint32_t)settings.style * 131u + 7u) ^ 0x7e5e72a1u;

    for (size_t k = 0; k < phrases.size(); ++k)
    {
        const auto v = analysePhrase (c, k);
        stops += v.stop ? 1 : 0;
        rises += v.rise ? 1 : 0;
        placeTails (c, v, blocks);
        placeColours (c, v, blocks);
        placeReverse (c, v, sampleRate, blocks);
    }

    // G. Ascending start, ids in that order.
    std::stable_sort (blocks.begin(), blocks.end(), [] (const Block& x, const Block& y) { return x.start < y.start; });
    // The stable sort keeps the placement order for blocks with equal starts, such as an echo and
    // a lush on the same syllable, so ids are repeatable too.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i].id = (std::int32_t)i + 1;
}

void Planner::finish (double tempo, std::int32_t takeLength)
{
    // Glitches stay only when made by hand.
    std::erase_if (blocks, [] (const Block& b) { return b.type == Glitch && b.manual == 0; });
    std::int32_t maxId = 0;
    for (const auto& b : blocks)
        maxId = std::max (maxId, b.id);
    const double beat = beatSeconds (tempo);
    auto roundedClamp = [] (float v, long lo, long hi) { return (float)std::clamp (std::lround (v), lo, hi); };

    for (auto& b : blocks)
    {
        // Must come before the tests on type below, so that a block with an unknown type is then
        // limited as a Room.
        if (b.type < 0 || b.type > 7) b.type = Room;
        // Blocks come from the plug-in state too: nothing non-finite reaches the render.
        b.p1 = finiteOr (b.p1, 0.0f);
        b.p2 = finiteOr (b.p2, 0.0f);
        b.p3 = finiteOr (b.p3, 0.0f);
        b.p4 = finiteOr (b.p4, 0.0f);
        b.level = finiteOr (b.level, 1.0f);
        b.beats = finiteOr (b.beats, 0.0f);
        b.noDuck = finiteOr (b.noDuck, 0.0f);
        if (b.type == Pitch)
        {
            b.p1 = roundedClamp (b.p1, -12, 12);
            // Marks pitch blocks as manual, which makes mergeManualEvents carry them over.
            b.manual = 1;
        }
        if (b.type == Glitch)
        {
            b.p1 = roundedClamp (b.p1, 0, 3);
            // Zero or less means unset and takes the default; a small positive value is raised to
            // 0.25 instead.
            b.p2 = std::clamp (b.p2 > 0.0f ? b.p2 : 0.65f, 0.25f, 1.0f);
            b.p3 = std::clamp (b.p3 > 0.0f ? b.p3 : 0.5f, 1.0f / 12.0f, 1.0f);
            b.level = std::clamp (b.level, 0.0f, 1.0f);
        }
        if (b.type == Reverse)
        {
            b.p1 = roundedClamp (b.p1, 0, 3);
            b.p3 = std::clamp (b.p3 > 0.0f ? b.p3 : 0.5f, 1.0f / 12.0f, 1.0f);
        }
        if (b.end < b.start) std::swap (b.start, b.end);
        if (takeLength > 0)
        {
            b.start = std::clamp (b.start, 0, takeLength);
            // Keeps at least one sample: a block at 500..500 becomes 500..501.
            b.end = std::max (b.start + 1, std::min (b.end, takeLength));
        }
        if (b.type == Echo)
        {
            // Follows the tempo given here rather than the one planned with: 0.75 beat is 0.375 s
            // at 120 BPM and 0.45 s at 100.
            if (b.beats > 0.0f) b.p1 = (float)(b.beats * beat);
            b.p1 = std::clamp (b.p1, 0.03f, 1.6f);
            b.p2 = std::clamp (b.p2, -1.0f, 1.0f);
            b.p3 = std::clamp (b.p3, 0.0f, 1.6f);
        }
        b.level = std::clamp (b.level, 0.0f, 8.0f);
        b.formant = finiteOr (b.formant, 0.0f);
        if (b.type == Octave)
            b.formant = std::clamp (b.formant, -8.0f, 8.0f);
        else if (b.type == Pitch)
            b.formant = std::clamp (b.formant, -12.0f, 12.0f);
        else
            b.formant = 0.0f;
        // Numbers blocks without an id above the highest one in use, leaving existing ids alone.
        if (b.id < 1) b.id = ++maxId;
    }
    // Sorted last, since the swap and the clamping above can change starts.
    std::stable_sort (blocks.begin(), blocks.end(), [] (const Block& x, const Block& y) { return x.start < y.start; });
}

std::vector<Block> mergeManualEvents (const std::vector<Block>& stored, const Planner& planner)
{
    std::vector<Block> out;
    std::int32_t maxId = 0;
    for (const auto& b : stored)
        if (b.manual != 0)
        {
            out.push_back (b);
            maxId = std::max (maxId, b.id);
        }
    // Planned blocks are appended to the same vector, so the overlap test stops at this count: a
    // manual block hides planned ones of its type, but planned ones do not hide each other.
    const size_t manualCount = out.size();
    for (const auto& p : planner.blocks)
    {
        const bool covered =
            std::any_of (out.begin(), out.begin() + (std::ptrdiff_t)manualCount,
                         [&] (const Block& m) { return m.type == p.type && p.start < m.end && p.end > m.start; });
        if (covered) continue;
        auto b = p;
        // Renumbered past the manual ids, as the planner's own ids start at 1 and could collide
        // with them.
        b.id = ++maxId;
        b.manual = 0;
        out.push_back (b);
    }
    return out;
}

Plan::Plan (Planner&& p)
    : blocks (std::move (p.blocks)), tails (std::move (p.tails)), sampleRate (p.sampleRate),
      beatLevel (std::move (p.beatLevel)), beatRate (p.beatRate), beatCoverage (p.beatCoverage), stops (p.stops),
      rises (p.rises), editGeneration (p.editGeneration), edited (p.edited)
{
    // Leaves the planner explicitly empty, without relying on the state its vectors have after the
    // move.
    p.blocks.clear();
    p.tails.clear();
    p.beatLevel.clear();
}
} // namespace trobe::fx
