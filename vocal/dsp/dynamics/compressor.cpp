/*
 * Compresses mono or stereo audio in place, with step() doing the per-sample work for both. A held
 * peak detector feeds a gain computer whose reduction is smoothed, turned into a gain, coloured
 * and scaled by the makeup. Both process functions load the running state into a Run, pass it
 * through step() for the block and write it back, so consecutive blocks continue seamlessly.
 */
#include "vocal/dsp/dynamics/compressor.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void Compressor::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    holdSamples = static_cast<int> (sampleRate * 0.005);
    detectorReleaseCoeff = envelopeCoeff (sampleRate, 3.0);
    averageCoeff = envelopeCoeff (sampleRate, 1500.0);
    // Has to follow the sampleRate assignment, since set() derives its coefficients from it.
    // Calling prepare() therefore replaces earlier threshold, ratio, time and makeup settings,
    // while fetAmount and maxReductionDb survive.
    set (-20.0f, 4.0f, 0.4f, 250.0f, 0.0f);
    reductionDb = averageReductionDb = peakEnvelope = 0.0f;
    holdCounter = 0;
    blockMaxReductionDb = 0.0f;
}

void Compressor::set (float thresholdDb, float newRatio, float attackMs, float releaseMs, float makeupDb) noexcept
{
    threshold = thresholdDb + 1.5f;
    ratio = std::max (newRatio, 1.0f);
    ratioMinusOne = ratio - 1.0f;
    knee = ratio <= 4.0f ? 12.0f : ratio <= 8.0f ? 9.0f : ratio <= 12.0f ? 7.0f : 5.0f;
    // The ratio stretches the attack: 0.4 ms at 4:1 becomes a 1.6 ms time constant.
    attackCoeff = envelopeCoeff (sampleRate, static_cast<double> (ratio) * attackMs);
    releaseCoeff = envelopeCoeff (sampleRate, releaseMs);
    slowReleaseCoeff = envelopeCoeff (sampleRate, 3.0 * releaseMs);
    makeupGain = dbToGain (makeupDb);
}

// One sample through the detector, the gain and the FET colour; the running state is the
// caller's copy in locals.
struct Compressor::Run
{
    float env, red, avg;
    int hold;
};

inline float Compressor::step (float x, Run& s) const noexcept
{
    const float halfKnee = 0.5f * knee;
    const float d = std::abs (x);
    if (d >= s.env)
    {
        // Each new peak restarts the hold, so the envelope stays level between the peaks of a low
        // tone instead of rippling with the waveform.
        s.hold = holdSamples;
        s.env = d;
    }
    else if (s.hold > 0)
        --s.hold;
    else
        s.env = (s.env - d) * detectorReleaseCoeff + d;

    // feed-back: the detector sees the level after the current reduction
    float over = ampToDb (s.env) - s.red - threshold;
    // Quadratic knee that joins both straight parts without a step: with a 12 dB knee, -6 gives 0,
    // 0 gives 36 / 24 = 1.5 and +6 gives 6.
    if (over <= -halfKnee)
        over = 0.0f;
    else if (over < halfKnee)
        over = (over + halfKnee) * (over + halfKnee) / (2.0f * knee);
    // The factor is ratio - 1 because over is measured after the reduction. At 4:1 with a level 24
    // dB over the threshold, the loop balances at 18 dB: 6 dB remain over, and 6 x 3 = 18.
    const float target = std::min (maxReductionDb, over * ratioMinusOne);

    if (s.red < target)
        s.red = target + (s.red - target) * attackCoeff;
    else
    {
        // Sustained compression releases more slowly: an average reduction of 5 dB blends the two
        // coefficients halfway, and 10 dB or more uses the slow one, three times the set release.
        const float r = std::clamp (s.avg * 0.1f, 0.0f, 1.0f);
        const float coeff = releaseCoeff + (slowReleaseCoeff - releaseCoeff) * r;
        s.red = target + (s.red - target) * coeff;
    }
    s.avg = (s.avg - s.red) * averageCoeff + s.red;

    float y = x * dbToGain (-s.red);
    // The colour deepens with the reduction and reaches fetAmount at 15 dB. The curve has a slope
    // of about one near zero, so quiet samples hardly change.
    const float t = std::clamp (s.red / 15.0f, 0.0f, 1.0f) * fetAmount;
    if (t > 1e-4f) y += (0.5f * fastTanh (2.0f * y) - y) * t;
    return y * makeupGain;
}

void Compressor::process (float* x, int n) noexcept
{
    if (n <= 0)
    {
        blockMaxReductionDb = 0.0f;
        return;
    }
    Run s { peakEnvelope, reductionDb, averageReductionDb, holdCounter };
    float blockMax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        x[i] = step (x[i], s);
        blockMax = std::max (blockMax, s.red);
    }
    peakEnvelope = s.env;
    reductionDb = s.red;
    averageReductionDb = s.avg;
    holdCounter = s.hold;
    blockMaxReductionDb = blockMax;
}

void Compressor::processStereoLinked (float* left, float* right, int n, float* gains) noexcept
{
    if (n <= 0)
        return;
    Run s { peakEnvelope, reductionDb, averageReductionDb, holdCounter };
    float blockMax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        const float processed = step (m, s);
        blockMax = std::max (blockMax, s.red);
        // The quotient recovers the complete gain of step(), colour and makeup included, so both
        // channels get the same factor and keep their balance. A mid near zero would make the
        // division meaningless, so the factor is 1 there.
        const float b = std::abs (m) > 1e-9f ? processed / m : 1.0f;
        left[i] *= b;
        right[i] *= b;
        if (gains != nullptr) gains[i] = b;
    }
    peakEnvelope = s.env;
    reductionDb = s.red;
    averageReductionDb = s.avg;
    holdCounter = s.hold;
    blockMaxReductionDb = blockMax;
}
} // namespace trobe
