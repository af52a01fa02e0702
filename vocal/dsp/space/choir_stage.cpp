/*
 * Turns up to four mono section lanes into one stereo block. Each lane is balanced, placed in a
 * scratch pair that the sections share in turn, and added to the bus, which is then filtered,
 * compressed, raised and delayed. Requested stems repeat the bus stages on each placed pair with
 * filters and rings of their own. Ramps, filters and rings carry over between blocks, so prepare
 * comes before the first render. The free functions at the end handle panning and layer levels
 * separately.
 */
#include "vocal/dsp/space/choir_stage.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
// Bus and stems both take their filters from here: the stems add up to the output only while the
// two designs match.
void designColour (Biquad& highPass, Biquad& peak, double fs) noexcept
{
    highPass.design (BiquadType::highPass, fs, 65.0, 0.7071, 0.0);
    peak.design (BiquadType::peak, fs, 3000.0, 0.8, -2.5);
    highPass.reset();
    peak.reset();
}

// std::clamp lets NaN through, so settings pass here first. An infinite value also becomes the
// fallback, not the nearer limit.
float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}
} // namespace

float ChoirStage::makeupGain() noexcept
{
    // The exponent is 13.5 / 6.0206, which gives a factor of about 4.73.
    return fastExp2 (2.2423015f);
} // +13.5 dB

void ChoirStage::prepare (double fs, int coreLatency)
{
    fs = fs > 0.0 ? fs : 44100.0;
    const int ring = std::max (coreLatency, 0) + 8;
    for (int k = 0; k < maxSections; ++k)
    {
        placers[k].prepare (fs);
        balanceRamps[k].prepare (fs, 0.1, 1.0f);
        meters[k].store (0.0f);
        balances[k].store (0.0f);
        for (int side = 0; side < 2; ++side)
        {
            designColour (stemHighPass[k][side], stemPeak[k][side], fs);
            stemDelay[k][side].prepare (ring);
        }
    }
    for (int side = 0; side < 2; ++side)
    {
        designColour (busHighPass[side], busPeak[side], fs);
        outDelay[side].prepare (ring);
    }
    compressor.prepare (fs);
    compressor.set (-30.0f, 2.0f, 10.0f, 250.0f, 0.0f);
    ran.store (false);
}

void ChoirStage::render (const Input& in, int count, float* left, float* right, Stems* stems) noexcept
{
    if (left == nullptr || right == nullptr || count <= 0) return;
    std::fill (left, left + count, 0.0f);
    std::fill (right, right + count, 0.0f);

    const bool haveScratch = in.scratchLeft != nullptr && in.scratchRight != nullptr;
    // Without both scratch buffers no section is mixed, but the bus still runs on silence, so what
    // its delay holds comes out.
    const int n = haveScratch ? std::clamp (in.sections, 0, maxSections) : 0;
    const float w = std::clamp (finiteOr (in.width, 0.0f), 0.0f, 1.0f);
    const float d = std::clamp (finiteOr (in.depth, 0.0f), 0.0f, 1.0f);
    const float h = std::clamp (finiteOr (in.height, 0.0f), 0.0f, 1.0f);
    const float b = std::clamp (finiteOr (in.balance, 0.0f), 0.0f, 1.0f);
    const float mix = std::clamp (finiteOr (in.mix, 1.0f), 0.0f, 1.0f);

    float level[maxSections]{};
    float mean = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        level[k] = std::clamp (finiteOr (in.levelDb[k], -120.0f), -120.0f, 24.0f);
        mean += level[k];
    }
    // The mean is taken in dB: sections at -6 and -30 centre on -18, and at full balance each
    // would move 12 dB but is held to 9. The floor of 1 avoids 0 / 0 with no sections.
    mean /= (float)std::max (n, 1);

    SpatialSettings settings;
    settings.width = 0.0f;
    // Over the depth range the room goes from 0.12 to 0.52 and the size from 0.35 to 0.8.
    settings.room = 0.4f * d + 0.12f;
    settings.size = 0.45f * d + 0.35f;
    settings.motion = 0.0f;
    settings.shape = 0;
    settings.rate = 2.0f;
    settings.beatRate = 0.0f;
    settings.mix = mix;

    float* s6 = in.scratchLeft;
    float* s7 = in.scratchRight;
    for (int k = 0; k < n; ++k)
    {
        // Balance: quieter sections up, louder ones down, at most 9 dB.
        const float balanceDb = std::clamp ((mean - level[k]) * b, -9.0f, 9.0f);
        balances[k].store (balanceDb, std::memory_order_relaxed);
        balanceRamps[k].setTarget (dbToGain (balanceDb));

        const float* lane = in.lanes[k];
        float peak = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            // The ramp steps before the lane is tested, so a null lane or a non-finite sample
            // gives silence without holding up the gain's glide.
            const float g = balanceRamps[k].next();
            const float x = lane != nullptr && std::isfinite (lane[i]) ? g * lane[i] : 0.0f;
            s6[i] = s7[i] = x;
            peak = std::max (peak, std::abs (x));
        }
        // The meter rises at once and falls by a fifth per block, 1.0 then 0.8 then 0.64 on
        // silence, so its fall in seconds depends on the block length.
        meters[k].store (std::max (0.8f * meters[k].load (std::memory_order_relaxed), peak), std::memory_order_relaxed);

        const auto place = choirStagePlacement (k, n, w, d, h, finiteOr (in.pitch[k], 58.0f));
        settings.azimuth = place.azimuth;
        settings.elevation = place.elevation;
        settings.distance = place.depth;
        // Works in place: the scratch pair now holds this section's stereo image, and must be
        // summed and copied out before the next section overwrites it.
        placers[k].process (s6, s7, count, settings, true, in.ppq, in.beatsPerSample, in.beatsPerBar);

        for (int i = 0; i < count; ++i)
        {
            left[i] += s6[i];
            right[i] += s7[i];
        }
        if (stems != nullptr)
        {
            // Lanes are interleaved by side: section 1 uses entries 2 and 3.
            if (auto* lane6 = stems->sectionLanes[2 * k]) std::copy (s6, s6 + count, lane6);
            if (auto* lane7 = stems->sectionLanes[2 * k + 1]) std::copy (s7, s7 + count, lane7);
        }
    }
    for (int k = n; k < maxSections; ++k)
        meters[k].store (0.0f, std::memory_order_relaxed);

    for (int i = 0; i < count; ++i)
    {
        left[i] = busPeak[0].process (busHighPass[0].process (left[i]));
        right[i] = busPeak[1].process (busHighPass[1].process (right[i]));
    }
    float* busGain = stems != nullptr ? stems->busGain : nullptr;
    // The gain lane filled here is what lets the stems repeat the bus compression, so this has to
    // run before the stem loop.
    compressor.processStereoLinked (left, right, count, busGain);

    const float makeup = makeupGain();
    const int maxDelay = outDelay[0].size() - 1;
    // A latency beyond the prepared ring is cut to fit, since a longer read would wrap onto newer
    // samples. A latency of 100 at preparation gives 128 slots and a limit of 127.
    const int delay = std::min (in.coreLatency, maxDelay);

    if (stems != nullptr)
        for (int e = 0; e < maxSections; ++e)
            for (int side = 0; side < 2; ++side)
            {
                float* out = stems->out[e][side];
                const float* x = stems->sectionLanes[2 * e + side];
                // A stem without a buffer is skipped entirely, so its filters and ring stand
                // still.
                if (out == nullptr) continue;
                auto& ring = stemDelay[e][side];
                for (int i = 0; i < count; ++i)
                {
                    // Sections beyond n were not written this block: silence.
                    const float src = x != nullptr && e < n ? x[i] : 0.0f;
                    float y = stemPeak[e][side].process (stemHighPass[e][side].process (src));
                    y *= (busGain != nullptr ? busGain[i] : 1.0f) * makeup;
                    if (delay >= 1)
                    {
                        // Reading before the push makes a delay of 1 the previous sample. A delay
                        // of 0 would reach the oldest slot instead, so values below 1 bypass the
                        // ring.
                        const float delayed = ring.read (delay);
                        ring.push (y);
                        y = delayed;
                    }
                    out[i] = y;
                }
            }

    if (delay >= 1)
    {
        for (int side = 0; side < 2; ++side)
        {
            float* x = side == 0 ? left : right;
            auto& ring = outDelay[side];
            for (int i = 0; i < count; ++i)
            {
                const float out = ring.read (delay);
                ring.push (makeup * x[i]);
                x[i] = out;
            }
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            left[i] *= makeup;
            right[i] *= makeup;
        }
    }
    ran.exchange (true);
}

void PanRamp::process (float* left, float* right) const noexcept
{
    if (left == nullptr || right == nullptr || count <= 0) return;
    constexpr float quarterPi = 0.78539816f;
    for (int i = 0; i < count; ++i)
    {
        // Counting from i + 1 lands the last sample exactly on the target, where the next block
        // can start: 0 to 1 over four samples gives 0.25, 0.5, 0.75, 1.
        const float a = std::clamp (from + (to - from) * (float)(i + 1) / (float)count, -1.0f, 1.0f);
        const float theta = (a + 1.0f) * quarterPi;
        const float L = left[i], R = right[i];
        // The side part fades out toward either edge. At centre, mid and side rebuild the input: L
        // = 1, R = 0 gives 0.5 + 0.5 on the left and 0.5 - 0.5 on the right.
        const float side = (1.0f - std::abs (a)) * (L - R) * 0.5f;
        const float mid = (L + R) * 0.5f * 1.4142135f;
        left[i] = std::cos (theta) * mid + side;
        right[i] = std::sin (theta) * mid - side;
    }
}

bool layerTailActive (const LinearRamp& gain, const LinearRamp& send) noexcept
{
    // Targets count as well as current values, so a fade-in still standing at zero is already
    // active.
    return gain.current > 0.0f || gain.target > 0.0f || send.current > 0.0f || send.target > 0.0f;
}

float layerLevelDb (float a, float front) noexcept
{
    if (!std::isfinite (a)) return 0.0f;
    const float f = std::isfinite (front) ? std::clamp (front, 0.0f, 1.0f) : 0.0f;
    // Only cuts are lifted: -12 dB at front 0.5 becomes -6, while +3 stays +3.
    return a + std::max (-a, 0.0f) * f;
}
} // namespace trobe
