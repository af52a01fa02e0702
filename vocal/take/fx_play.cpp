// Per-block choice of the reverse swells and glitch blocks that take playback mixes. Audio thread.
#include "vocal/take/fx_play.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace trobe::fx
{
void PlayBlocks::choose (const Plan* plan, std::int64_t r, int n, std::int64_t chainLatency, float amount,
                         double tempo, double fs, double start) noexcept
{
    // Cleared first, so a null plan or an empty block leaves nothing chosen and the per-sample
    // calls do nothing.
    clear();
    if (plan == nullptr || n <= 0) return;
    latency = std::max<std::int64_t> (0, chainLatency);
    sampleRate = fs > 0.0 ? fs : 48000.0;
    takeStart = start;
    // Tempo is held to at least 40. At 120 and 48 kHz a beat is 24000 samples.
    samplesPerBeat = 60.0 / std::max (std::isfinite (tempo) ? tempo : 120.0, 40.0) * sampleRate;

    // Swells are mixed after the delayed voice, so they are read `latency` samples earlier: r =
    // 1000 with latency 200 looks at 800.
    const auto q = r - latency;
    for (const auto& t : plan->tails)
    {
        // Stopping here relies on the tails being in start order, as the loop over blocks below
        // does.
        if (t.start >= q + n || tailCount >= kMaxTails) break;
        if (t.audio != nullptr && q < (std::int64_t)t.start + (std::int64_t)t.audio->left.size())
            tails[tailCount++] = &t;
    }

    glitchAmount = std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
    if (glitchAmount <= 0.0001f) return;
    // 193 samples at 48 kHz; a block stays chosen this long past its end.
    const auto hand = (std::int64_t)std::floor (0.004 * sampleRate) + 1; // the hand-back after a block
    for (const auto& b : plan->blocks)
    {
        if (b.start >= r + n || glitchCount >= kMaxGlitches) break;
        if (b.type == Glitch && b.level > 0.0001f && r < (std::int64_t)b.end + hand) glitches[glitchCount++] = &b;
    }
}

void PlayBlocks::addTails (std::int64_t k, float g, float& left, float& right) const noexcept
{
    for (int t = 0; t < tailCount; ++t)
    {
        const auto& tail = *tails[t];
        const auto j = k - tail.start - latency;
        const auto& a = *tail.audio;
        // choose measured only the left channel, so both lengths are checked here.
        if (j < 0 || j >= (std::int64_t)a.left.size() || j >= (std::int64_t)a.right.size()) continue;
        left += tail.gain * a.left[(size_t)j] * g;
        right += tail.gain * a.right[(size_t)j] * g;
    }
}

bool PlayBlocks::glitchAt (std::int64_t k, std::int32_t& source, float& gain, float& depth) const noexcept
{
    // glitchSource takes a 32-bit index; a wider one would wrap in the cast.
    if (k < INT_MIN || k > INT_MAX) return false;
    for (int i = 0; i < glitchCount; ++i)
    {
        const auto& b = *glitches[i];
        if (!glitchSource (b, (std::int32_t)k, takeStart, samplesPerBeat, sampleRate, source, gain)) continue;
        // The depth ramps up over the first 4 ms: 96 samples in at 48 kHz gives half.
        depth = std::clamp (b.level, 0.0f, 1.0f) * glitchAmount
                * (float)std::min (1.0, (double)(k - b.start) / (0.004 * sampleRate));
        return true;
    }
    return false;
}

State stateAt (const Plan& plan, std::int64_t r, int n) noexcept
{
    // Far from the take nothing is active; the echo and lush settings of the last blocks still hold.
    const auto p = std::clamp<std::int64_t> (r, INT_MIN / 2, INT_MAX / 2);
    // Halving the integer range leaves room to add n without overflow.
    return plan.stateAt ((std::int32_t)p, std::clamp (n, 0, 1 << 20));
}
} // namespace trobe::fx
