/*
 * Lowers two bands of a stereo signal when they stand out from the rest of it. A mono mix drives
 * one high-passed full-range envelope and one envelope per band; their ratio sets each band's
 * reduction, which is smoothed and applied to left and right alike. set() redesigns filters only
 * when a band's width or frequency has really moved, and process() runs one stereo sample at a
 * time on the state kept here.
 */
#include "vocal/dsp/dynamics/smart_de_esser.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
// Q of a band-pass from its width between the band edges: one octave gives sqrt (2) / (2 - 1),
// about 1.41.
double bandQ (double octaves) noexcept
{
    const double p = std::pow (2.0, octaves);
    return std::sqrt (p) / (p - 1.0);
}

inline float follow (float env, float p, float attack, float release) noexcept
{
    const float c = p > env ? attack : release;
    return (env - p) * c + p;
}

// Stops decaying envelopes from sinking into denormals, which can be very slow to compute.
inline float flushed (float v) noexcept
{
    return std::abs (v) < 1.0e-30f ? 0.0f : v;
}
} // namespace

SmartDeEsser::SmartDeEsser()
{
    bands[0].widthOct = 1.0f;
    bands[1].widthOct = 0.9f;
}

void SmartDeEsser::prepare (double fs) noexcept
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    envAttack = envelopeCoeff (sampleRate, 0.5);
    envRelease = envelopeCoeff (sampleRate, 40.0);
    gainAttack = envelopeCoeff (sampleRate, 0.6);
    gainRelease = envelopeCoeff (sampleRate, 70.0);
    bands[0].widthOct = 1.0f;
    bands[1].widthOct = 0.9f;
    fullHighPass.design (BiquadType::highPass, sampleRate, std::min (300.0, 0.49 * sampleRate), 0.707, 0.0);
    // Forces both designs in the set() below: coefficients depend on the sample rate, yet an
    // unchanged frequency alone would be skipped.
    for (auto& b : bands)
        b.redesign = true;
    set (0.0f, 0.0f, 3300.0f, 8000.0f, -9.0f, -13.0f, 0.9f);
    reset();
}

void SmartDeEsser::designBand (int index, float hz) noexcept
{
    auto& b = bands[index];
    const double f = std::clamp ((double)hz, 10.0, 0.49 * sampleRate);
    const double q = bandQ (b.widthOct);
    b.splitL.design (BiquadType::bandPass, sampleRate, f, q, 0.0);
    b.splitR.design (BiquadType::bandPass, sampleRate, f, q, 0.0);
    // The second band's detector keeps a 0.9 octave width whatever the split width, so widening
    // the cut does not change what triggers it.
    b.detector.design (BiquadType::bandPass, sampleRate, f, index == 0 ? q : bandQ (0.9), 0.0);
    b.designedHz = hz;
    b.redesign = false;
}

void SmartDeEsser::set (float harshDepth, float sibDepth, float harshHz, float sibHz, float harshThrDb, float sibThrDb,
                        float sibWidthOct) noexcept
{
    auto finiteOr = [] (float v, float fallback) { return std::isfinite (v) ? v : fallback; };

    const float w = std::clamp (finiteOr (sibWidthOct, 0.9f), 0.5f, 2.0f);
    if (std::abs (w - bands[1].widthOct) > 0.01f)
    {
        bands[1].widthOct = w;
        bands[1].redesign = true;
    }

    bands[0].maxDepthDb = std::clamp (finiteOr (harshDepth, 0.0f), 0.0f, 1.0f) * 6.0f;
    bands[1].maxDepthDb = std::clamp (finiteOr (sibDepth, 0.0f), 0.0f, 1.0f) * 12.0f;

    bands[0].thresholdRatio = std::pow (10.0f, std::clamp (finiteOr (harshThrDb, -9.0f), -30.0f, 0.0f) / 10.0f);
    bands[1].thresholdRatio = std::pow (10.0f, std::clamp (finiteOr (sibThrDb, -13.0f), -30.0f, 0.0f) / 10.0f);

    const float hz[2] = {std::clamp (finiteOr (harshHz, 3300.0f), 1500.0f, 6000.0f),
                         !(finiteOr (sibHz, 8000.0f) >= 3500.0f) ? 3500.0f
                                                                 : std::min (sibHz, (float)(0.42 * sampleRate))};
    // The distance is taken from the last designed frequency, so slow drift still adds up to a
    // redesign.
    for (int i = 0; i < 2; ++i)
        if (bands[i].redesign || std::abs (hz[i] - bands[i].designedHz) > 0.5f) designBand (i, hz[i]);
}

void SmartDeEsser::reset() noexcept
{
    fullHighPass.reset();
    fullEnvelope = 0.0f;
    for (auto& b : bands)
    {
        b.splitL.reset();
        b.splitR.reset();
        b.detector.reset();
        b.envelope = 0.0f;
        b.reductionDb = 0.0f;
    }
}

void SmartDeEsser::process (float& left, float& right) noexcept
{
    if (!std::isfinite (left) || !std::isfinite (right))
        return; // keep the recursive states clean; the chain's exit deals with the sample

    const float m = 0.5f * (left + right);
    const float h = fullHighPass.process (m);
    fullEnvelope = flushed (follow (fullEnvelope, h * h, envAttack, envRelease));
    const float full = fullEnvelope;

    // The bands run in series: the second splits what the first has already cut, while both
    // detectors hear the untouched mix m.
    for (auto& b : bands)
    {
        const float u = b.splitL.process (left);
        const float v = b.splitR.process (right);
        const float y = b.detector.process (m);
        b.envelope = flushed (follow (b.envelope, y * y, envAttack, envRelease));

        float target = 0.0f;
        // The threshold is a share of the full-range power, so detection follows the balance of
        // the sound rather than its loudness: -10 dB means a tenth of it.
        const float share = (full + 1.0e-14f) * b.thresholdRatio;
        // Each dB over the share asks for 0.8 dB of reduction, so 5 dB over gives 4 dB, up to the
        // band's maximum. Below a full-range power of 1e-9 the target stays 0 and the reduction
        // releases.
        if (b.maxDepthDb > 0.0f && full > 1.0e-9f && b.envelope + 1.0e-14f > share)
            target = std::min (8.0f * std::log10 ((b.envelope + 1.0e-14f) / share), b.maxDepthDb);

        b.reductionDb = flushed (follow (b.reductionDb, target, gainAttack, gainRelease));
        if (b.reductionDb > 0.0001f)
        {
            // Only part of the band-pass output is subtracted: a 6 dB reduction gives a cut of
            // about 0.5.
            const float cut = 1.0f - dbToGain (-b.reductionDb);
            left -= cut * u;
            right -= cut * v;
            maxReductionDb = std::max (maxReductionDb, b.reductionDb);
        }
    }
}
} // namespace trobe
