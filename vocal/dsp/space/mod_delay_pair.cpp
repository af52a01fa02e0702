/*
 * Makes a stereo echo from two delay lines that feed each other through filters. Each sample
 * glides the delay and width towards their targets, reads both lines, writes the filtered input
 * and crossed feedback back, then ducks the output. prepare() sizes the lines first, since the
 * delay limits come from their length.
 */
#include "vocal/dsp/space/mod_delay_pair.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void ModDelayPair::prepare (double sampleRate, int maxDelaySamples, double smoothMs)
{
    const int len = std::max (maxDelaySamples, 16) + 8;
    lineA.prepare (len);
    lineB.prepare (len);
    for (auto* f : { &filterA1, &filterA2, &filterB1, &filterB2 })
    {
        f->setPassThrough();
        f->reset();
    }
    ducker.prepare (sampleRate);
    smoothCoeff = envelopeCoeff (sampleRate, smoothMs);
    width = 0.0f;
    // The delay starts on its target, so the first samples do not glide.
    delay = targetDelay = std::clamp (targetDelay, 8.0f, (float) (lineA.size() - 9));
}

void ModDelayPair::setDelaySamples (float samples) noexcept
{
    // A NaN would pass through the clamp and stay in the smoothed delay for good.
    if (! std::isfinite (samples))
        samples = 8.0f;
    targetDelay = std::clamp (samples, 8.0f, std::max (8.0f, (float) (lineA.mask - 8)));
}

void ModDelayPair::setFilters (double sampleRate, double toneHz, double lowCutHz) noexcept
{
    filterA1.design (BiquadType::lowPass, sampleRate, toneHz, 0.7, 0.0);
    filterB1.design (BiquadType::lowPass, sampleRate, toneHz, 0.7, 0.0);
    filterA2.design (BiquadType::highPass, sampleRate, lowCutHz, 0.7, 0.0);
    filterB2.design (BiquadType::highPass, sampleRate, lowCutHz, 0.7, 0.0);
}

// Delay, width and ducker state are kept; only the echoes and filter memory go.
void ModDelayPair::clear() noexcept
{
    lineA.clear();
    lineB.clear();
    for (auto* f : { &filterA1, &filterA2, &filterB1, &filterB2 })
        f->reset();
}

void ModDelayPair::process (float x, float duckSource, float& left, float& right) noexcept
{
    delay = (delay - targetDelay) * smoothCoeff + targetDelay;

    float dA = delay, dB = delay;
    if (targetWidth > 0.0f || width > 1e-6f)
    {
        // The lines drift apart by up to 2 % of the delay for width.
        width = (width - targetWidth) * smoothCoeff + targetWidth;
        // At width 1 and a delay of 1000 samples, line A reads at 1020 and B at 980.
        const float off = width * 0.02f * delay;
        dA = std::min (delay + off, (float) (lineA.mask - 8));
        dB = std::max (delay - off, 8.0f);
    }
    else
    {
        width = 0.0f;
    }

    const float a = lineA.readHermite (dA);
    const float b = lineB.readHermite (dB);

    // Ping-pong: each line is fed by the other's output.
    lineA.push (filterA2.process (filterA1.process ((0.5f + 0.5f * spread) * x + feedback * b)));
    // At spread 1 the input enters line A only, so the first echo is left and the next right.
    lineB.push (filterB2.process (filterB1.process ((0.5f - 0.5f * spread) * x + feedback * a)));

    // The gain is applied after the loop, so ducking does not weaken the repeats still
    // circulating.
    const float g = ducker.gain (duckSource);
    left = g * a;
    right = g * b;
}
} // namespace trobe
