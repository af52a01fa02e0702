/*
 * Decides for each 5-ms block whether it holds wanted sound, and turns that into gains. Thresholds
 * come from the take itself: the median level of its voiced blocks and the spread of its unvoiced
 * ones. A first keep mask is then corrected in a fixed order: soft edges are added, isolated bits
 * removed, short gaps filled. Filling gaps earlier could join a stray noise to its neighbours and
 * shield it from removal. When there is too little material to judge by, all gains stay 1.
 */
#include "vocal/engine/noise_floor.h"

#include "vocal/engine/clean_toolkit.h"
#include "vocal/engine/take_cancel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trobe::clean
{
std::vector<float> reduceNoiseFloor (const std::vector<float>& samples, double sampleRate, const std::vector<float>& f0,
                                     const BreathMask& breaths)
{
    const auto A = blockRms (samples.data(), (int)samples.size(), sampleRate);
    const int nb = (int)A.size();
    std::vector<float> gains ((size_t)nb, 1.0f);
    // At least 200 blocks, one second, are needed.
    if (nb <= 199) return gains;

    // A quarter of the int range, so that distances can be added or negated without overflow.
    constexpr int far = std::numeric_limits<int>::max() / 4;
    std::vector<std::uint8_t> voiced ((size_t)nb), breath ((size_t)nb);
    std::vector<float> levelDb ((size_t)nb);
    for (int i = 0; i < nb; ++i)
    {
        // Two blocks share one pitch frame: blocks 4 and 5 both read frame 2. Blocks past the end
        // of the curve count as unvoiced.
        const auto f = (size_t)std::floor (i * 0.005 / 0.01);
        voiced[(size_t)i] = f < f0.size() && f0[f] > 0.0f ? 1 : 0;
        breath[(size_t)i] = (size_t)i < breaths.size() && breaths[(size_t)i] != 0 ? 1 : 0;
        double s = 0.0;
        int c = 0;
        // Mean power over up to five blocks around i; at the ends the window shrinks and c counts
        // what is left.
        for (int q = std::max (i - 2, 0); q <= std::min (i + 2, nb - 1); ++q, ++c)
            s += (double)A[(size_t)q] * A[(size_t)q];
        levelDb[(size_t)i] = (float)(10.0 * std::log10 (s / c + 1e-24));
    }
    tune::throwIfAborted();
    // Distance in blocks to the nearest voiced one. The forward pass measures back to the last
    // voiced block, the backward pass keeps the smaller of that and the way to the next.
    std::vector<int> voiceDist ((size_t)nb, far);
    for (int i = 0, last = -far; i < nb; ++i)
    {
        if (voiced[(size_t)i] != 0) last = i;
        voiceDist[(size_t)i] = last > -far ? i - last : far;
    }
    for (int i = nb - 1, next = -1; i >= 0; --i)
    {
        if (voiced[(size_t)i] != 0) next = i;
        if (next >= 0) voiceDist[(size_t)i] = std::min (voiceDist[(size_t)i], next - i);
    }

    std::vector<float> voicedLevels, list1, list2;
    for (int i = 0; i < nb; ++i)
    {
        if (voiced[(size_t)i] != 0)
            voicedLevels.push_back (levelDb[(size_t)i]);
        else if (breath[(size_t)i] == 0 && levelDb[(size_t)i] >= -100.0f)
        {
            list1.push_back (levelDb[(size_t)i]);
            // More than 300 ms from any voiced block, so consonants and note tails hardly colour
            // this list; it is preferred below when long enough.
            if (voiceDist[(size_t)i] > 60) list2.push_back (levelDb[(size_t)i]);
        }
    }
    if (voicedLevels.size() < 100) return gains;
    std::nth_element (voicedLevels.begin(), voicedLevels.begin() + (std::ptrdiff_t) (voicedLevels.size() / 2),
                      voicedLevels.end());
    // nth_element has put only this middle element in place; the rest of the list is not sorted.
    const double Vm = voicedLevels[voicedLevels.size() / 2];
    double med = 0.0, hi = 0.0, lo = 0.0;
    if (list2.size() >= 100)
    {
        med = quantileOf (list2, 0.5);
        hi = quantileOf (list2, 0.9);
        lo = quantileOf (list2, 0.3);
    }
    else if (list1.size() >= 40)
    {
        // Near-voice blocks may hold soft singing, so a low quantile stands for the background and
        // its upper edge is assumed 6 dB higher. T then becomes lo + 10 unless the voice cap is
        // lower.
        lo = med = quantileOf (list1, 0.2);
        hi = lo + 6.0;
    }
    else
        return gains;
    tune::throwIfAborted();
    // Example: Vm -20, med -60, hi -55, lo -62 give T = min (-32, max (-52, -51)) = -51 and X =
    // min (-51, -56) = -56. The Vm - 12 cap keeps a loud background from pushing T up into the
    // singing.
    const double T = std::min (Vm - 12.0, std::max (med + 8.0, hi + 4.0));
    const double X = std::min (T, lo + 6.0);

    std::vector<std::uint8_t> keep ((size_t)nb);
    for (int i = 0; i < nb; ++i)
        keep[(size_t)i] = voiced[(size_t)i] != 0 || breath[(size_t)i] != 0 || levelDb[(size_t)i] > T;

    // Soft edges of the singing: louder than the floor within 300 ms of a voiced run.
    for (int j = 0; j < nb; ++j)
    {
        if (voiced[(size_t)j] == 0) continue;
        // Starts only at the first block of a voiced run and walks back until the level falls to
        // X, another voiced block comes or 60 blocks are done.
        if (j > 0 && voiced[(size_t)(j - 1)] == 0)
            for (int q = j - 1; q >= 0 && j - q <= 60 && voiced[(size_t)q] == 0 && levelDb[(size_t)q] > X; --q)
                keep[(size_t)q] = 1;
        if (j + 1 < nb && voiced[(size_t)(j + 1)] == 0)
            for (int q = j + 1; q < nb && q - j <= 60 && voiced[(size_t)q] == 0 && levelDb[(size_t)q] > X; ++q)
                keep[(size_t)q] = 1;
    }

    // Isolated kept bits far from singing are noises of the room, not wanted sound.
    for (int i = 0; i < nb;)
    {
        if (!(keep[(size_t)i] != 0 && voiced[(size_t)i] == 0))
        {
            ++i;
            continue;
        }
        // Y ends one past this run of kept, unvoiced blocks.
        int Y = i;
        int minDist = far;
        float peak = -1e30f;
        bool anyBreath = false;
        while (Y < nb && keep[(size_t)Y] != 0 && voiced[(size_t)Y] == 0)
        {
            minDist = std::min (minDist, voiceDist[(size_t)Y]);
            peak = std::max (peak, levelDb[(size_t)Y]);
            anyBreath = anyBreath || breath[(size_t)Y] != 0;
            ++Y;
        }
        const bool touches = (i > 0 && voiced[(size_t)(i - 1)] != 0) || (Y < nb && voiced[(size_t)Y] != 0);
        // A run goes if it is over 300 ms from singing and 20 dB under the median voice, or if it
        // is shorter than 20 ms and over 150 ms away. One breath block saves the whole run.
        if (!anyBreath && !touches && ((minDist > 60 && peak < Vm - 20.0) || (Y - i < 4 && minDist > 30)))
            std::fill (keep.begin() + i, keep.begin() + Y, 0);
        i = Y;
    }

    // Gaps under 60 ms are bridged.
    for (int w = 0; w < nb;)
    {
        if (keep[(size_t)w] != 0)
        {
            ++w;
            continue;
        }
        int Y = w;
        while (Y < nb && keep[(size_t)Y] == 0)
            ++Y;
        // 11 blocks are filled, 12 are not. Gaps at the start or end of the take have sound on one
        // side only and stay.
        if (w > 0 && Y < nb && Y - w < 12) std::fill (keep.begin() + w, keep.begin() + Y, 1);
        w = Y;
    }

    std::vector<int> prevKept ((size_t)nb, -1), nextKept ((size_t)nb, -1);
    for (int i = 0, last = -1; i < nb; ++i)
    {
        if (keep[(size_t)i] != 0) last = i;
        prevKept[(size_t)i] = last;
    }
    for (int i = nb - 1, next = -1; i >= 0; --i)
    {
        if (keep[(size_t)i] != 0) next = i;
        nextKept[(size_t)i] = next;
    }
    for (int i = 0; i < nb; ++i)
    {
        if (keep[(size_t)i] != 0) continue;
        const double dNext = nextKept[(size_t)i] >= 0 ? nextKept[(size_t)i] - i : 1e9;
        const double dPrev = prevKept[(size_t)i] >= 0 ? i - prevKept[(size_t)i] : 1e9;
        // The larger of two ramps wins. Ahead of kept sound the gain rises from 0 at five blocks
        // to 1 at two; after it, it holds 1 for four blocks and reaches 0 at fourteen, so nine
        // blocks after gives 0.5. The 1e9 distance means no kept block on that side.
        const double g =
            1.0 - std::min (std::clamp ((dNext - 2.0) / 3.0, 0.0, 1.0), std::clamp ((dPrev - 4.0) / 10.0, 0.0, 1.0));
        gains[(size_t)i] = (float)g;
    }
    return gains;
}
} // namespace trobe::clean
