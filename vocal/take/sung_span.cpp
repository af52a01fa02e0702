/*
 * Finds where the singing in a take begins and ends, in two separate ways: sungSeconds measures
 * the power of the samples in 10-ms blocks, while shownFrames goes by the notes of a view. Both
 * look for the outer bounds only, so pauses between phrases count as singing.
 */
#include "vocal/take/sung_span.h"

#include <algorithm>

#include "vocal/engine/take_cancel.h"

namespace trobe
{
double sungSeconds (const std::vector<float>& x, double fs)
{
    if (!(fs > 0.0) || x.empty()) return 0.0;
    const auto block = std::max<size_t> (1, (size_t)(0.01 * fs));
    std::vector<double> power ((x.size() + block - 1) / block); // mean square per block
    double loudest = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
    {
        if (k % 1000 == 999) tune::throwIfAborted(); // 10 s of take between checks
        const auto a = k * block, e = std::min (a + block, x.size());
        double sum = 0.0;
        for (auto i = a; i < e; ++i)
            sum += (double)x[i] * x[i];
        power[k] = sum / (double)(e - a);
        loudest = std::max (loudest, power[k]);
    }
    const double floor = std::max (loudest * 0.001, 0.000003);
    const auto sung = [floor] (double p) { return p > floor; };
    const auto first = std::find_if (power.begin(), power.end(), sung);
    if (first == power.end()) return 0.0;
    const auto last = std::find_if (power.rbegin(), power.rend(), sung);
    const auto from = (size_t)(first - power.begin()) * block;
    // The reverse position gives the index just after the last sung block. With blocks 100 to 299
    // sung at 48 kHz, the span is samples 48000 to 144000, or 2 s.
    const auto to = std::min (x.size(), (size_t)(power.rend() - last) * block);
    return (double)(to - from) / fs;
}

std::pair<int, int> shownFrames (const TakeTuner::View& v) noexcept
{
    const int last = std::max (0, (int)v.pitch.size() - 1);
    if (v.notes.empty()) return {0, last};
    // Frames: 100 a second.
    constexpr int kept = 300, margin = 100;
    int sungFrom = last, sungTo = 0;
    for (const auto& n : v.notes)
    {
        sungFrom = std::min (sungFrom, std::max (n.first, 0));
        sungTo = std::max (sungTo, std::min (n.last, last));
    }
    if (sungTo < sungFrom) return {0, last};
    // With 2000 frames and notes from 450 to 1500 this gives 350 to 1600; a first note at 300
    // would still open at 0.
    return {sungFrom > kept ? sungFrom - margin : 0, last - sungTo > kept ? sungTo + margin : last};
}
} // namespace trobe
