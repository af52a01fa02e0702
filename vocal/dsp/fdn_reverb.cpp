/*
 * Turns a mono sample into a stereo reverb tail. The input is filtered, delayed and diffused, then
 * fed into eight delay lines whose damped outputs are mixed back into one another and tapped for
 * left and right. prepare() sizes the buffers and must precede setParams(), which limits its
 * delays to those sizes. process() uses the derived values and advances the filter and line
 * states.
 */
#include "vocal/dsp/fdn_reverb.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr float kBaseDelayMs[FdnReverb::kLines] = { 29.7f, 37.1f, 41.1f, 43.7f, 53.3f, 59.9f, 67.7f, 73.1f };
constexpr float kDiffuserMs[FdnReverb::kDiffusers] = { 4.7f, 3.6f, 12.7f, 9.3f };
constexpr float kDiffusion = 0.62f;
constexpr float kModMs = 0.6f; // line wobble at depth 1
} // namespace

void FdnReverb::prepare (double sr)
{
    sampleRate = sr > 0.0 ? sr : 44100.0;
    for (int k = 0; k < kLines; ++k)
    {
        lines[(size_t) k].prepare ((int) (0.2 * sampleRate));
        // Each line wobbles at its own rate, 0.11 to 0.60 Hz, from its own starting phase, so the
        // lines do not drift in step.
        oscillators[(size_t) k].set (kTwoPi * (0.11 + 0.07 * k) / sampleRate, kTwoPi * k / 8.0);
        baseDelayMs[(size_t) k] = kBaseDelayMs[k];
        dampState[(size_t) k] = 0.0f;
        lowState[(size_t) k] = 0.0f;
    }
    for (int i = 0; i < kDiffusers; ++i)
    {
        diffusers[(size_t) i].prepare ((int) (0.03 * sampleRate));
        diffuserMs[(size_t) i] = kDiffuserMs[i];
        diffuserSamples[(size_t) i] = std::max (1, (int) std::lround (kDiffuserMs[i] * 0.001 * sampleRate));
    }
    preDelay.prepare ((int) (0.25 * sampleRate));
    highPass1.reset();
    highPass2.reset();
    lowPass.reset();
    shelf.reset();
    // This puts default settings in place, so the owner's own have to be set again after each
    // prepare().
    setParams (1.8f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.5f);
}

void FdnReverb::setParams (float decay, float sz, float hfHz, float preMs, float lowCutHz, float depth) noexcept
{
    const double fs = sampleRate;
    decaySeconds = std::max (decay, 0.1f);
    size = sz;
    preDelayMs = preMs;
    modDepth = depth;

    // Longest read the ring allows, with room for the wobble and the cubic's neighbours.
    const float modSamples = std::abs (modDepth) * kModMs * 0.001f * (float) fs;
    for (int k = 0; k < kLines; ++k)
    {
        const double s = size * baseDelayMs[(size_t) k] * 0.001;
        lineGain[(size_t) k] = (float) std::pow (10.0, -3.0 * s / decaySeconds); // -60 dB after the decay
        const float lo = 2.0f + modSamples;
        const float hi = std::max ((float) (lines[(size_t) k].size() - 4) - modSamples, lo);
        delaySamples[(size_t) k] = std::clamp ((float) (fs * s + 2.0), lo, hi);
    }

    preDelaySamples = std::clamp ((int) std::lround (preDelayMs * 0.001 * fs), 1, std::max (1, preDelay.size() - 1));
    dampCoeff = (float) std::exp (-kTwoPi * hfHz / fs);

    highPass1.design (BiquadType::highPass, fs, lowCutHz, 0.54, 0.0);
    highPass2.design (BiquadType::highPass, fs, lowCutHz, 1.31, 0.0);
    lowCutCoeff = (float) std::exp (-kTwoPi * std::clamp (1.7 * lowCutHz, 220.0, 900.0) / fs);
    // Share of the lows removed on each pass: 0.26 leaves 0.74 (-2.6 dB), 0.12 leaves 0.88 (-1.1
    // dB). process() reads soft directly, but this amount follows a change of soft only at the
    // next setParams().
    lowCutAmount = soft ? 0.12f : 0.26f;
    lowPass.design (BiquadType::lowPass, fs, std::min (1.4 * hfHz, 0.45 * fs), 0.7, 0.0);
    shelf.design (BiquadType::highShelf, fs, std::min (2000.0, 0.49 * fs), 0.6, -1.5);
}

void FdnReverb::process (float x, float& left, float& right) noexcept
{
    // 1, 2. Input filters, then the pre-delay (1 sample = none).
    float y = highPass1.process (x);
    y = soft ? shelf.process (lowPass.process (y)) : lowPass.process (highPass2.process (y));
    preDelay.push (y);
    float d = preDelay.read (preDelaySamples);

    // 3. Diffusion.
    for (int i = 0; i < kDiffusers; ++i)
    {
        auto& ap = diffusers[(size_t) i];
        // The old sample is read before the new one is pushed. Using the same factor forwards and
        // back keeps the all-pass gain at 1.
        const float v = ap.read (diffuserSamples[(size_t) i]);
        const float u = d + kDiffusion * v;
        ap.push (u);
        d = v - kDiffusion * u;
    }

    // 4. Read, damp and low-cut every line.
    const float modScale = modDepth * kModMs * 0.001f * (float) sampleRate;
    float o[kLines];
    float sum = 0.0f;
    for (int k = 0; k < kLines; ++k)
    {
        const auto u = (size_t) k;
        const float wobble = oscillators[u].advance();
        const float v = lines[u].readHermite (delaySamples[u] + modScale * wobble);
        dampState[u] = (dampState[u] - v) * dampCoeff + v;
        lowState[u] = (lowState[u] - dampState[u]) * lowCutCoeff + dampState[u];
        o[k] = dampState[u] - lowState[u] * lowCutAmount;
        sum += o[k];
    }

    // 5. Householder feedback (lossless), scaled per line for the decay time.
    const float quarter = sum * 0.25f;
    for (int k = 0; k < kLines; ++k)
        lines[(size_t) k].push ((o[k] - quarter) * lineGain[(size_t) k] + d * ((k & 1) ? 0.5f : -0.5f));

    // 6. Outputs.
    float l = (o[0] - o[2] + o[4] + 0.7f * o[6] - 0.5f * o[7]) * 0.45f;
    float r = (o[1] + o[3] - o[5] + 0.7f * o[7] - 0.5f * o[6]) * 0.45f;
    if (soft)
    {
        // sl keeps the new left apart because the right still needs the old one. 0.9578 is 1 /
        // sqrt (1 + 0.3 * 0.3), which holds the level for unrelated channels.
        const float sl = (l - 0.3f * r) * 0.9578f;
        r = (r - 0.3f * l) * 0.9578f;
        l = sl;
    }
    left = l;
    right = r;
}
} // namespace trobe
