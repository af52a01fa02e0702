/*
 * Lowers two sibilant bands in place according to how much of the signal's power each one holds,
 * so the action does not depend on the overall level once the signal is above a small floor.
 * process() tracks the full power and each band's power, turns the excess over the band's ratio
 * into a smoothed reduction and subtracts that share of the band. prepare() designs the filters
 * and clears the detectors, while setAmount() sets both bands through setBand().
 */
#include "vocal/dsp/dynamics/final_de_esser.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void FinalDeEsser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double freqs[2] = {std::min (0.49 * sampleRate, 3300.0), std::min (0.49 * sampleRate, 8000.0)};
    const double octaves[2] = {1.2, 0.9};
    for (int b = 0; b < 2; ++b)
    {
        const double r = std::exp2 (octaves[b]);
        const double q = std::sqrt (r) / (r - 1.0);
        auto& band = bands[b];
        band.split.design (BiquadType::bandPass, sampleRate, freqs[b], q, 0.0);
        band.detector.design (BiquadType::bandPass, sampleRate, freqs[b], q, 0.0);
        band.split.reset();
        band.detector.reset();
        band.bandPower = 0.0f;
        band.reductionDb = 0.0f;
    }
    // The amount and the band limits are not touched here, so settings made earlier stay in force.
    fullPower = 0.0f;
    blockMaxReductionDb = 0.0f;
    powerAttackCoeff = envelopeCoeff (sampleRate, 0.5);
    powerReleaseCoeff = envelopeCoeff (sampleRate, 40.0);
    reductionAttackCoeff = envelopeCoeff (sampleRate, 0.6);
    reductionReleaseCoeff = envelopeCoeff (sampleRate, 70.0);
}

void FinalDeEsser::setBand (int band, float thresholdDb, float maxReductionDb) noexcept
{
    if (band < 0 || band > 1) return;
    bands[band].thresholdDb = thresholdDb;
    bands[band].maxReductionDb = std::max (maxReductionDb, 0.0f);
    // Kept as a power ratio so that process() compares powers directly and needs a logarithm only
    // above the threshold: -9 dB becomes about 0.126 and -13 dB about 0.05.
    bands[band].thresholdRatio = static_cast<float> (std::pow (10.0, thresholdDb / 10.0));
}

void FinalDeEsser::setAmount (float newAmount) noexcept
{
    amount = newAmount;
    setBand (0, -9.0f, 5.0f * newAmount);
    setBand (1, -13.0f, 10.0f * newAmount);
}

void FinalDeEsser::process (float* x, int n) noexcept
{
    // With the amount at zero, processing goes on until both reductions have decayed below 0.01
    // dB, which avoids a jump in level.
    if (amount <= 0.001f && bands[0].reductionDb < 0.01f && bands[1].reductionDb < 0.01f)
    {
        blockMaxReductionDb = 0.0f;
        return;
    }

    float blockMax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        const float p = in * in;
        fullPower = (fullPower - p) * (p > fullPower ? powerAttackCoeff : powerReleaseCoeff) + p;
        float out = in;
        // Both bands filter the untouched input and subtract from the shared output, so neither
        // alters what the other detects.
        for (auto& b : bands)
        {
            const float a = b.split.process (in);
            const float d = b.detector.process (in);
            const float bp = d * d;
            b.bandPower = (b.bandPower - bp) * (bp > b.bandPower ? powerAttackCoeff : powerReleaseCoeff) + bp;

            float target = 0.0f;
            // The small constant keeps the divisor and the logarithm's argument above zero in
            // silence.
            const float reference = (fullPower + 1e-14f) * b.thresholdRatio;
            // A factor of 8 on the log of a power ratio means 0.8 dB per dB. If band 0 holds half
            // the power, it is 6 dB over its -9 dB threshold and asks for 4.8 dB, which an amount
            // of 0.5 caps at 2.5.
            if (fullPower > 1e-9f && b.bandPower + 1e-14f > reference)
                target = std::min (8.0f * std::log10 ((b.bandPower + 1e-14f) / reference), b.maxReductionDb);
            const float coeff = target > b.reductionDb ? reductionAttackCoeff : reductionReleaseCoeff;
            b.reductionDb = (b.reductionDb - target) * coeff + target;
            if (b.reductionDb > 1e-4f) out -= (1.0f - dbToGain (-b.reductionDb)) * a;
            blockMax = std::max (blockMax, b.reductionDb);
        }
        x[i] = out;
    }
    blockMaxReductionDb = blockMax;
}
} // namespace trobe
