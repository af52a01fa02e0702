/*
 * Prepares what the output tremolo needs for a block: the crossover filters, two gain curves and
 * an on/off mix. prepare resets all state, then setUp runs once per block before process, because
 * it sets the curve pointers that process reads. phaseOf derives the cycle position from the host
 * clock, so the swing follows the timeline instead of a running counter.
 */
#include "vocal/processor/stages/tremolo_stage.h"

#include "vocal/dsp/filters/tone_balance_eq.h"
#include "vocal/processor/stages/tremolo_gains.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void TremoloStage::prepare (double fs, int maxBlock)
{
    sampleRate = fs;
    onRamp.prepare (fs, 0.03, 0.0f);
    depthRamp.prepare (fs, 0.03, 0.0f);
    // One-pole coefficient for a 1.2 ms time constant, about 0.017 at 48 kHz.
    smoothCoeff = (float)(1.0 - std::exp (-1.0 / (0.0012 * fs)));
    smoothL = smoothR = 1.0f;
    lastSplitHz = -1.0f;
    for (auto& f : xo)
        f.reset();
    curves.setSize (3, std::max (1, maxBlock), false, true, false);
    idleFilled = 0;
    running = false;
}

void TremoloStage::phaseOf (int rate, float hz, double fs, const Clock& clock, double& phase,
                            double& increment) noexcept
{
    // Cycle lengths in beats of the tempo-locked choices.
    static constexpr double cycles[freeRunning] = {1.0,     1.0 / 2, 1.0 / 3,  1.0 / 4,
                                                   1.0 / 6, 1.0 / 8, 1.0 / 12, 1.0 / 16};
    rate = std::clamp (rate, 0, freeRunning);
    if (rate == freeRunning)
    {
        increment = (double)hz / fs;
        phase = (double)(clock.samples - clock.latency) * increment;
    }
    else
    {
        increment = clock.beatsPerSample / cycles[rate];
        // Latency is subtracted so the swing matches what is heard. With half-beat cycles, beat
        // 3.25 and no latency give 6.5 cycles, so the phase is 0.5.
        phase = (clock.beats - clock.beatsPerSample * clock.latency) / cycles[rate];
    }
    phase -= std::floor (phase);
}

bool TremoloStage::setUp (const Settings& s, const Clock& clock, int n) noexcept
{
    if (curves.getNumSamples() < n)
    {
        curves.setSize (3, n, false, false, true);
        idleFilled = 0;
    }
    auto* left = curves.getWritePointer (0);
    auto* right = curves.getWritePointer (1);
    auto* m = curves.getWritePointer (2);
    gainLeft = left;
    gainRight = right;
    mix = m;

    onRamp.setTarget (s.on ? 1.0f : 0.0f);
    depthRamp.setTarget (s.on ? std::clamp (s.depthDb, 0.0f, 60.0f) : 0.0f);
    // Stays true after switching off until the ramp reaches zero, so the fade-out is not cut
    // short.
    running = s.on || onRamp.current > 0.0f || onRamp.isRamping();
    if (!running)
    {
        if (idleFilled < n) // the resting curves stay as they are from block to block
        {
            std::fill (left, left + n, 1.0f);
            std::fill (right, right + n, 1.0f);
            std::fill (m, m + n, 0.0f);
            idleFilled = n;
        }
        smoothL = smoothR = 1.0f;
        return false;
    }
    idleFilled = 0;

    // Compared with the last designed value, so slow drift cannot build up past 0.5 Hz without a
    // new design. The -1 set in prepare forces the first one.
    if (std::abs (s.lowHz - lastSplitHz) > 0.5f)
    {
        lastSplitHz = s.lowHz;
        splitBandDesign (sampleRate, s.lowHz, xo.data());
    }

    double phase = 0.0, increment = 0.0;
    phaseOf (s.rate, s.hz, sampleRate, clock, phase, increment);
    // Full stereo becomes half a cycle of lag, which puts the two sides in opposition.
    tremoloGains (phase, increment, s.shape, 0.5f * s.stereo, depthRamp, left, right, n);
    for (int i = 0; i < n; ++i)
    {
        smoothL += smoothCoeff * (left[i] - smoothL);
        smoothR += smoothCoeff * (right[i] - smoothR);
        left[i] = smoothL;
        right[i] = smoothR;
        m[i] = onRamp.next();
    }
    return true;
}
} // namespace trobe
