/*
 * Softens consonants in place by comparing the short-term power of a high and a mid band. Every 16
 * samples the two powers decide whether the sound is clearly voiced, which updates the reference
 * level, or a consonant, which sets targets for a broadband gain and a peak-filter dip. Both glide
 * toward their targets on each sample, and the output is the filtered input times the gain.
 * prepare() must run first, as it designs the filters and sets the smoothing coefficients.
 */
#include "vocal/dsp/dynamics/consonant_tamer.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/filters/biquad_lanes.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void ConsonantTamer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Keeps the design frequencies under half the sample rate, however low that rate is.
    const double top = 0.49 * sampleRate;
    highPass1.design (BiquadType::highPass, sampleRate, std::min (top, 2000.0), 0.707, 0.0);
    highPass2.design (BiquadType::highPass, sampleRate, std::min (top, 2000.0), 0.707, 0.0);
    midLowPass.design (BiquadType::lowPass, sampleRate, std::min (top, 1000.0), 0.707, 0.0);
    midHighPass.design (BiquadType::highPass, sampleRate, std::min (top, 100.0), 0.707, 0.0);
    dipSection.design (BiquadType::peak, sampleRate, std::min (top, 3000.0), 1.3, 0.0);
    for (auto* b : {&highPass1, &highPass2, &midLowPass, &midHighPass, &dipSection})
        b->reset();
    hfPower = midPower = 0.0f;
    sampleCounter = 0;
    dip = 0.0f;
    voicedReference = 0.001f;
    gain = targetGain = 1.0f;
    // Matches the 0 dB the dip section was just designed with, so no redesign happens until the
    // dip really moves.
    lastDip = 0.0f;
    powerCoeff = envelopeCoeff (sampleRate, 4.0);
    referenceCoeff = envelopeCoeff (sampleRate, 300.0);
    gainAttackCoeff = envelopeCoeff (sampleRate, 1.5);
    gainReleaseCoeff = envelopeCoeff (sampleRate, 35.0);
    dipCoeff = envelopeCoeff (sampleRate, 20.0);
}

namespace
{
// The two detector paths (2 kHz high-pass pair, 100 Hz high-pass then 1 kHz low-pass) side by
// side: lane 0 the high band, lane 1 the mid band.
void detectRun (ConsonantTamer& t, const float* x, float* h, float* m, int n) noexcept
{
    // Only lanes 0 and 1 are read back, so the spare sections merely fill the other two.
    Biquad spare[2];
    BiquadLanes first { t.highPass1, t.midHighPass, spare[0], spare[1] };
    BiquadLanes second { t.highPass2, t.midLowPass, spare[0], spare[1] };
    for (int i = 0; i < n; ++i)
    {
        const FloatLanes y = second.process (first.process (FloatLanes {} + x[i]));
        h[i] = y[0];
        m[i] = y[1];
    }
    first.store();
    second.store();
}
} // namespace

void ConsonantTamer::process (float* x, int n) noexcept
{
    // The bypass waits until gain and dip have recovered, so turning amount to zero during a
    // consonant fades the effect out instead of jumping.
    if (amount < 0.005f && gain > 0.999f && dip < 0.001f) return;

    // At amount 0.5 the reduction is capped at 7 dB and the offset is 4 dB.
    const float maxReduction = 14.0f * amount;
    const float offset = 2.0f + 4.0f * amount;
    float dipTarget = 0.0f;
    constexpr int kRun = 64;
    float hRun[kRun], mRun[kRun];
    for (int i = 0; i < n; ++i)
    {
        // Filters the next run of up to 64 samples before the loop overwrites any of them, so the
        // detector hears the unprocessed input. The last run is shortened to what is left of the
        // block.
        if (i % kRun == 0)
            detectRun (*this, x + i, hRun, mRun, std::min (kRun, n - i));
        const float in = x[i];
        const float h = hRun[i % kRun];
        const float m = mRun[i % kRun];
        hfPower = (hfPower - h * h) * powerCoeff + h * h;
        midPower = (midPower - m * m) * powerCoeff + m * m;

        // The counter persists between calls, so the 16-sample rhythm does not depend on the block
        // size.
        if ((sampleCounter & 15) == 15)
        {
            const float total = midPower + hfPower;
            if (midPower > 30.0f * hfPower && total > 1e-7f) // clearly voiced
                voicedReference = (voicedReference - total) * referenceCoeff + total;

            // Sounds between the two tests, neither 30 times more mid nor twice more high power,
            // leave the reference alone and let the gain recover.
            if (hfPower > 2.0f * midPower && total > 1e-9f) // a consonant
            {
                // A consonant as loud as the reference is cut by the offset alone: at amount 0.5
                // that is 4 dB, with a dip target of 0.5. One 6 dB quieter gives -6 + 4, which
                // clamps to no cut.
                const float r = std::clamp (10.0f * std::log10 (total / voicedReference) + offset, 0.0f, maxReduction);
                targetGain = dbToGain (-r);
                dipTarget = amount * std::clamp (r / 4.0f, 0.0f, 1.0f);
            }
            else
            {
                targetGain = dbToGain (0.0f);
                dipTarget = 0.0f;
            }

            // Redesigning is costly, so the filter follows only once the dip has moved more than
            // 0.03, about 0.27 dB, from the value it was last designed for.
            if (std::abs (dip - lastDip) > 0.03f)
            {
                lastDip = dip;
                dipSection.design (BiquadType::peak, sampleRate, std::min (0.49 * sampleRate, 3000.0), 1.3, -9.0 * dip);
            }
        }
        sampleCounter = (sampleCounter + 1) & 0x3fffffff; // wraps without overflow, keeps the low bits' cycle

        // A falling gain uses the fast attack so the start of a consonant is caught, and a rising
        // one the slower release.
        gain = (gain - targetGain) * (targetGain < gain ? gainAttackCoeff : gainReleaseCoeff) + targetGain;
        dip = (dip - dipTarget) * dipCoeff + dipTarget;
        x[i] = gain * dipSection.process (in);
    }
}
} // namespace trobe
