#include "vocal/dsp/dynamics/consonant_tamer.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void ConsonantTamer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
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
    lastDip = 0.0f;
    powerCoeff = envelopeCoeff (sampleRate, 4.0);
    referenceCoeff = envelopeCoeff (sampleRate, 300.0);
    gainAttackCoeff = envelopeCoeff (sampleRate, 1.5);
    gainReleaseCoeff = envelopeCoeff (sampleRate, 35.0);
    dipCoeff = envelopeCoeff (sampleRate, 20.0);
}

namespace
{
using Lanes = FloatLanes;

Lanes coefficient (const Biquad& a, const Biquad& b, float Biquad::*c) noexcept
{
    return Lanes { a.*c, b.*c, 0.0f, 0.0f };
}

// The two detector paths (2 kHz high-pass pair, 100 Hz high-pass then 1 kHz low-pass) side by
// side: lane 0 the high band, lane 1 the mid band, each lane with Biquad::process's operations.
void detectRun (ConsonantTamer& t, const float* x, float* h, float* m, int n) noexcept
{
    auto& highPass1 = t.highPass1;
    auto& highPass2 = t.highPass2;
    auto& midHighPass = t.midHighPass;
    auto& midLowPass = t.midLowPass;
    const Lanes b0a = coefficient (highPass1, midHighPass, &Biquad::b0), b1a = coefficient (highPass1, midHighPass, &Biquad::b1),
                b2a = coefficient (highPass1, midHighPass, &Biquad::b2), a1a = coefficient (highPass1, midHighPass, &Biquad::a1),
                a2a = coefficient (highPass1, midHighPass, &Biquad::a2);
    const Lanes b0b = coefficient (highPass2, midLowPass, &Biquad::b0), b1b = coefficient (highPass2, midLowPass, &Biquad::b1),
                b2b = coefficient (highPass2, midLowPass, &Biquad::b2), a1b = coefficient (highPass2, midLowPass, &Biquad::a1),
                a2b = coefficient (highPass2, midLowPass, &Biquad::a2);
    Lanes s1a = coefficient (highPass1, midHighPass, &Biquad::s1), s2a = coefficient (highPass1, midHighPass, &Biquad::s2);
    Lanes s1b = coefficient (highPass2, midLowPass, &Biquad::s1), s2b = coefficient (highPass2, midLowPass, &Biquad::s2);
    for (int i = 0; i < n; ++i)
    {
        const Lanes in = Lanes {} + x[i];
        const Lanes ya = b0a * in + s1a;
        s1a = b1a * in - a1a * ya + s2a;
        s2a = b2a * in - a2a * ya;
        const Lanes yb = b0b * ya + s1b;
        s1b = b1b * ya - a1b * yb + s2b;
        s2b = b2b * ya - a2b * yb;
        h[i] = yb[0];
        m[i] = yb[1];
    }
    highPass1.s1 = s1a[0], highPass1.s2 = s2a[0], midHighPass.s1 = s1a[1], midHighPass.s2 = s2a[1];
    highPass2.s1 = s1b[0], highPass2.s2 = s2b[0], midLowPass.s1 = s1b[1], midLowPass.s2 = s2b[1];
}
} // namespace

void ConsonantTamer::process (float* x, int n) noexcept
{
    if (amount < 0.005f && gain > 0.999f && dip < 0.001f) return;

    const float maxReduction = 14.0f * amount;
    const float offset = 2.0f + 4.0f * amount;
    float dipTarget = 0.0f;
    constexpr int kRun = 64;
    float hRun[kRun], mRun[kRun];
    for (int i = 0; i < n; ++i)
    {
        if (i % kRun == 0)
            detectRun (*this, x + i, hRun, mRun, std::min (kRun, n - i));
        const float in = x[i];
        const float h = hRun[i % kRun];
        const float m = mRun[i % kRun];
        hfPower = (hfPower - h * h) * powerCoeff + h * h;
        midPower = (midPower - m * m) * powerCoeff + m * m;

        if ((sampleCounter & 15) == 15)
        {
            const float total = midPower + hfPower;
            if (midPower > 30.0f * hfPower && total > 1e-7f) // clearly voiced
                voicedReference = (voicedReference - total) * referenceCoeff + total;

            if (hfPower > 2.0f * midPower && total > 1e-9f) // a consonant
            {
                const float r = std::clamp (10.0f * std::log10 (total / voicedReference) + offset, 0.0f, maxReduction);
                targetGain = dbToGain (-r);
                dipTarget = amount * std::clamp (r / 4.0f, 0.0f, 1.0f);
            }
            else
            {
                targetGain = dbToGain (0.0f);
                dipTarget = 0.0f;
            }

            if (std::abs (dip - lastDip) > 0.03f)
            {
                lastDip = dip;
                dipSection.design (BiquadType::peak, sampleRate, std::min (0.49 * sampleRate, 3000.0), 1.3, -9.0 * dip);
            }
        }
        sampleCounter = (sampleCounter + 1) & 0x3fffffff; // wraps without overflow, keeps the low bits' cycle

        gain = (gain - targetGain) * (targetGain < gain ? gainAttackCoeff : gainReleaseCoeff) + targetGain;
        dip = (dip - dipTarget) * dipCoeff + dipTarget;
        x[i] = gain * dipSection.process (in);
    }
}
} // namespace trobe
