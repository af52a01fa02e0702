/*
 * Splits a mono signal into four bands with a tree of crossovers, turns each band down by its own
 * envelope, and blends the sum with the input. prepare() must run before process(), which
 * otherwise leaves the samples alone. It also belongs before setBand(), whose time coefficients
 * are worked out from the stored sample rate and are not redone when that changes.
 */
#include "vocal/dsp/multiband_compressor.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void MultibandCompressor::prepare (double newSampleRate, double lowHz, double midHz, double highHz)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const juce::dsp::ProcessSpec spec{sampleRate, 1, 1};
    for (auto* f : {&p1Low, &p1High, &p2Low, &p2High, &p3Low, &p3High, &p4Low, &p4High, &p5Low, &p5High})
        f->prepare (spec);
    setCrossover (p1Low, p1High, midHz);
    setCrossover (p2Low, p2High, lowHz);
    setCrossover (p3Low, p3High, highHz);
    setCrossover (p4Low, p4High, highHz);
    setCrossover (p5Low, p5High, lowHz);
    for (auto& b : bands)
    {
        // Only running state is cleared here; thresholds, times and ratios stay as setBand() left
        // them.
        b.envelope = 0.0f;
        b.reductionDb = 0.0f;
    }
    prepared = true;
}

void MultibandCompressor::setCrossover (Filter& lowPass, Filter& highPass, double cutoffHz)
{
    const auto hz = static_cast<float> (std::clamp (cutoffHz, 10.0, 0.49 * sampleRate));
    lowPass.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    highPass.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    lowPass.setCutoffFrequency (hz);
    highPass.setCutoffFrequency (hz);
}

void MultibandCompressor::setBand (int band, float thresholdDb, float maxReductionDb, float attackMs, float releaseMs,
                                   float makeupDb, float ratio) noexcept
{
    if (band < 0 || band > 3) return;
    auto& b = bands[band];
    b.thresholdDb = thresholdDb;
    b.maxReductionDb = std::abs (maxReductionDb);
    b.attackCoeff = envelopeCoeff (sampleRate, attackMs);
    b.releaseCoeff = envelopeCoeff (sampleRate, releaseMs);
    b.makeupDb = makeupDb;
    b.ratio = std::max (ratio, 1.0f);
}

void MultibandCompressor::process (float* x, int n) noexcept
{
    if (!prepared) return;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        // The middle crossover comes first and each half is split again. Each of those later
        // splits turns the phase of its own half only, so without the matching all-pass on the
        // other half the bands would not sum flat.
        const float lo = p1Low.processSample (0, in);
        const float hi = p1High.processSample (0, in);
        // each half through the other crossover's all-pass (low + high of one LR4 pair)
        const float loAligned = p4High.processSample (0, lo) + p4Low.processSample (0, lo);
        const float hiAligned = p5High.processSample (0, hi) + p5Low.processSample (0, hi);
        const float split[4] = {p2Low.processSample (0, loAligned), p2High.processSample (0, loAligned),
                                p3Low.processSample (0, hiAligned), p3High.processSample (0, hiAligned)};
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            auto& b = bands[k];
            const float a = std::abs (split[k]);
            // A coefficient near 1 means slow movement: from 0 towards an input of 1, an attack
            // coefficient of 0.9 gives 0.1 after one sample.
            b.envelope = (b.envelope - a) * (a > b.envelope ? b.attackCoeff : b.releaseCoeff) + a;
            const float over = ampToDb (b.envelope) - b.thresholdDb;
            // At ratio 3, a level 12 dB over the threshold is reduced by (1 - 1/3) * 12 = 8 dB,
            // unless maxReductionDb is lower. Ratio 1 gives no reduction.
            const float reduction = over > 0.0f ? std::min ((1.0f - 1.0f / b.ratio) * over, b.maxReductionDb) : 0.0f;
            b.reductionDb = reduction;
            // The meter rises at once and falls by a factor of 0.9999 per sample, whatever the
            // sample rate.
            b.peakReductionDb = std::max (reduction, b.peakReductionDb * 0.9999f);
            sum += dbToGain (b.makeupDb - reduction) * split[k];
        }
        x[i] = in + (sum - in) * mix;
    }
}
} // namespace trobe
