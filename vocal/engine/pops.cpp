/*
 * Splits the take into two low bands and a voice band, measures their levels on one frame grid,
 * and turns each burst in the lowest band into a correction. Detection works in frames and
 * decibels; the correction returns to samples and linear gain, sized from short running energies
 * of the two low bands. The input stays untouched: the result is a list of delta runs, ordered by
 * start and not overlapping. Abort checks sit between the long passes.
 */
#include "vocal/engine/pops.h"

#include "vocal/engine/clean_toolkit.h"
#include "vocal/engine/take_cancel.h"

#include <algorithm>
#include <cmath>

namespace trobe::clean
{
std::vector<Fix> findClicks (const std::vector<float>& x, double sampleRate)
{
    std::vector<Fix> fixes;
    const int N = (int)x.size();
    if (N < (int)(0.3 * sampleRate)) return fixes;

    SectionList lowPass, lowPass2, voicePass;
    addButterworth4 (lowPass, false, 100.0, sampleRate);
    addButterworth4 (lowPass2, false, 200.0, sampleRate);
    addButterworth4 (voicePass, true, 300.0, sampleRate);
    addButterworth4 (voicePass, false, 3000.0, sampleRate);
    // Each filter runs over the whole take: the closing instance is heard between them.
    std::vector<float> low, lowMid, voiceBand;
    std::vector<double> lowSq, midSq;
    // A close's abort: the take-long buffers go to the releaser, not to this unwind.
    const tune::ReleaseOnUnwind keep (low, lowMid, voiceBand, lowSq, midSq);
    low = filterZeroPhase (x, lowPass);
    tune::throwIfAborted();
    lowMid = filterZeroPhase (x, lowPass2);
    // The 200 Hz low-pass minus the 100 Hz one leaves the band between them. This needs zero-phase
    // filters: a delay in either would leave a residue of the lowest band.
    for (int i = 0; i < N; ++i)
    {
        if ((i & 0x3FFFF) == 0) tune::throwIfAborted();
        lowMid[(size_t)i] -= low[(size_t)i];
    }
    tune::throwIfAborted();
    voiceBand = filterZeroPhase (x, voicePass);
    tune::throwIfAborted();

    // At 48 kHz the hop is 120 samples and the window 240, so one frame step is 2.5 ms.
    const int H = std::max ((int)(0.0025 * sampleRate), 1);
    const int W = std::max ((int)(0.005 * sampleRate), 1);
    // Each level pass also walks the whole take (a prefix of doubles per sample).
    const auto E = frameLevelsDb (voiceBand, W, H);
    tune::throwIfAborted();
    const auto K = frameLevelsDb (low, W, H);
    tune::throwIfAborted();
    const auto Q = frameLevelsDb (lowMid, W, H);
    tune::throwIfAborted();
    const auto Lw = frameLevelsDb (low, std::max ((int)(0.02 * sampleRate), 1), H);
    tune::throwIfAborted();
    const int n = (int)E.size();

    // References over the frames where the voice band is busy.
    std::vector<float> sorted (E);
    const auto at70 = sorted.begin() + (std::ptrdiff_t)(n * 7 / 10);
    // Done on a copy, as it reorders the values and E is still read by frame index below.
    std::nth_element (sorted.begin(), at70, sorted.end()); // a long take's sort is tens of ms
    tune::throwIfAborted();
    const float p70 = *at70;
    std::vector<float> kActive, qActive;
    for (int i = 0; i < n; ++i)
        if (E[(size_t)i] > p70 - 6.0f)
        {
            kActive.push_back (K[(size_t)i]);
            qActive.push_back (Q[(size_t)i]);
        }
    const float lowRef = medianDb (std::move (kActive));
    const float midRef = medianDb (std::move (qActive));
    tune::throwIfAborted();

    std::vector<std::pair<int, int>> events;
    if (n - 4 > 8)
    {
        for (int j = 8; j < n - 4;)
        {
            const float kj = K[(size_t)j];
            // The rise is measured over 8 frames, 20 ms. With lowRef at -50 dB, a frame at -34
            // passes if the level was below -46 there.
            if (!(kj - K[(size_t)(j - 8)] > 12.0f && kj > lowRef + 14.0f && kj > -45.0f))
            {
                ++j;
                continue;
            }
            const int limit = std::min (j + (int)(0.6 * sampleRate / H), n - 1);
            int k = j;
            // Ends 8 dB lower than it starts, so a wavering tail stays one event. The 20 ms level
            // bridges dips that a 5 ms window sees within a single low cycle.
            while (k < limit && std::max (Lw[(size_t)k], K[(size_t)k]) > lowRef + 6.0f)
                ++k;
            int O = j;
            for (int q = j; q <= k; ++q)
                if (K[(size_t)q] > K[(size_t)O]) O = q;
            // Judged at the loudest low frame, j itself if none is louder. The start moves back 6
            // frames, 15 ms, to take in the onset.
            if (K[(size_t)O] > E[(size_t)O] - 6.0f)
                events.emplace_back (std::max (H * (j - 6), 0), std::min (H * k, N));
            // Also skips a rejected burst. The next rise is compared with frame k or later, and
            // its start, 6 frames back, still lies past this end.
            j = k + 8;
        }
    }
    tune::releaseChecked (voiceBand);
    if (events.empty())
    {
        tune::releaseChecked (low, lowMid);
        return fixes;
    }

    const double lowGain = std::pow (10.0, (lowRef + 3.0) / 20.0);
    const double midGain = std::pow (10.0, (midRef + 3.0) / 20.0);
    const int fade = std::max ((int)(0.004 * sampleRate), 1);
    const int h1 = std::max ((int)(0.02 * sampleRate), 1) / 2;
    const int h2 = std::max ((int)(0.01 * sampleRate), 1) / 2;
    tune::throwIfAborted();
    // Filled under the checks: a take's length of doubles is hundreds of MB of fresh pages.
    lowSq.reserve ((size_t)N + 1);
    midSq.reserve ((size_t)N + 1);
    lowSq.push_back (0.0);
    midSq.push_back (0.0);
    for (int i = 0; i < N; ++i)
    {
        if ((i & 0x3FFFF) == 0) tune::throwIfAborted();
        // Entry i holds the energy of the first i samples, so any window's energy is one
        // subtraction.
        lowSq.push_back (lowSq.back() + (double)low[(size_t)i] * low[(size_t)i]);
        midSq.push_back (midSq.back() + (double)lowMid[(size_t)i] * lowMid[(size_t)i]);
    }
    auto rms = [N] (const std::vector<double>& sq, int i, int half)
    {
        const int a = std::max (i - half, 0), b = std::min (i + half + 1, N);
        return std::sqrt (std::max (sq[(size_t)b] - sq[(size_t)a], 0.0) / std::max (b - a, 1));
    };
    for (const auto& [start, end] : events)
    {
        tune::throwIfAborted();
        const int len = end - start;
        if (len <= 0) continue;
        Fix f;
        f.start = start;
        f.delta.resize ((size_t)len);
        for (int k = 0; k < len; ++k)
        {
            const int i = start + k;
            const double rL = rms (lowSq, i, h1), rM = rms (midSq, i, h2);
            // Runs from 1/fade up to 1 and back; an event shorter than two fades never reaches 1.
            const double ramp = std::min ({(double)(len - k) / fade, (double)(k + 1) / fade, 1.0});
            // Delta is the excess to take away, not the corrected signal. With lowGain 0.014 and
            // rL 0.1, 86% of the low band goes in; a band at or below its target adds nothing.
            f.delta[(size_t)k] = (float)((lowMid[(size_t)i] * (1.0 - std::min (midGain / (rM + 1e-12), 1.0)) +
                                          low[(size_t)i] * (1.0 - std::min (lowGain / (rL + 1e-12), 1.0))) *
                                         ramp);
        }
        fixes.push_back (std::move (f));
    }
    tune::releaseChecked (lowSq, midSq, low, lowMid);
    return fixes;
}
} // namespace trobe::clean
