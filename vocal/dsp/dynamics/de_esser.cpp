/*
 * Lowers sibilance in place by subtracting part of a band-passed copy from the signal. Two
 * envelopes, one of the band and one of the whole input, decide on each sample whether the band is
 * both loud and dominant, and a smoothed reduction follows that decision. prepare() sets the rate
 * and the time constants and then calls set(), which designs the band, so later set() calls rely
 * on the rate stored there.
 */
#include "vocal/dsp/dynamics/de_esser.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
// Q of a band-pass `octaves` wide: alpha = sin w (2^bw - 1) / (2 sqrt (2^bw)).
double qForOctaves (double octaves)
{
    const double r = std::exp2 (std::clamp (octaves, 0.05, 6.0));
    // That relation solved for Q: one octave gives r = 2 and Q = 1.41, and wider bands give a
    // lower Q. The lower clamp keeps r - 1 away from zero.
    return std::sqrt (r) / (r - 1.0);
}
} // namespace

void DeEsser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    bandAttackCoeff = fullAttackCoeff = envelopeCoeff (sampleRate, 0.3);
    bandReleaseCoeff = fullReleaseCoeff = envelopeCoeff (sampleRate, 60.0);
    reductionAttackCoeff = envelopeCoeff (sampleRate, 0.5);
    reductionReleaseCoeff = envelopeCoeff (sampleRate, 70.0);
    split.reset();
    bandEnvelope = fullEnvelope = reductionDb = blockMaxReductionDb = 0.0f;
    set (7700.0f, -20.0f, 12.0f, 1.1f);
}

void DeEsser::set (float freqHz, float newThresholdDb, float newRangeDb, float bandwidthOctaves) noexcept
{
    const double q = qForOctaves (bandwidthOctaves);
    split.design (BiquadType::bandPass, sampleRate, freqHz, q, 0.0);
    thresholdDb = newThresholdDb;
    rangeDb = std::max (newRangeDb, 0.0f);
}

void DeEsser::process (float* x, int n) noexcept
{
    if (n < 1)
    {
        blockMaxReductionDb = 0.0f;
        return;
    }
    float blockMax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        const float f = split.process (in);
        const float m = std::abs (f);
        const float a = std::abs (in);
        bandEnvelope = (bandEnvelope - m) * (m > bandEnvelope ? bandAttackCoeff : bandReleaseCoeff) + m;
        fullEnvelope = (fullEnvelope - a) * (a > fullEnvelope ? fullAttackCoeff : fullReleaseCoeff) + a;

        const float level = ampToDb (bandEnvelope);
        const float over = level - thresholdDb;
        // With a threshold of -20 dB, a band at -15 under a full level of -12 passes both tests
        // and aims for 4 dB. Under a full level of -5 the same band is 10 dB down, so loud vowels
        // do not trigger it.
        const bool sibilant = over > 0.0f && level - ampToDb (fullEnvelope) + 6.0f > 0.0f;
        const float target = sibilant ? std::min (0.8f * over, rangeDb) : 0.0f;
        const float coeff = reductionDb < target ? reductionAttackCoeff : reductionReleaseCoeff;
        reductionDb = (reductionDb - target) * coeff + target;

        // Only the removed share of the band is subtracted, so at zero reduction the input passes
        // unchanged and at 6 dB about half of the band goes.
        x[i] = in - (1.0f - dbToGain (-reductionDb)) * f;
        blockMax = std::max (blockMax, reductionDb);
    }
    blockMaxReductionDb = blockMax;
}
} // namespace trobe
