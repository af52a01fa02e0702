/*
 * Sets up and steers the sound that fills the bass's pauses, a reverb plus either a swept breath
 * or noise through formants. prepare() stores the sample rate and clears the reverb side;
 * applyExhale() then turns a preset into filters and smoothing coefficients at that rate, so it
 * must follow prepare() when the rate changes. startBlock() runs before each block's process()
 * calls and moves the filters through moveFilters(). The breath level left by process() sets the
 * sweep of the next block.
 */
#include "vocal/voices/vox_bass_gap.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
using voxbass::pair;
using voxbass::twoPi;

// Exhale presets 1..9, field by field (the defaults stand for any other number).
struct PresetColumn
{
    // The rows below fill these fields by position, so a new or moved field needs the same change
    // in every row.
    int bands;
    float ratio2, ratio3, q1, q2, gain2, gain3, pitchLow, pitchHigh, bandLowPass, wobbleRate, wobbleDepth, motionDepth,
        level;
    bool exhaleMode;
    float noiseMix, voicedMix, attack, sweepFrom, sweepTo, highPass, noiseTone, fadeRatio, duration, loudness;
    bool colourOn;
    float decayRatio;
    bool hold;
    float onsetDelay, colourHighPass, shelfHz, shelfDb, extraLowPass, peakHz, peakDb;
};
// Rows 1 to 3 use the formants and 4 to 9 the exhale; only row 9 turns on the colour filters, the
// extra decay and hold. The first band's ratio and gain, the third band's q and the width have no
// column and keep the struct's defaults.
constexpr PresetColumn presets[9] = {
    {1,   2.5f, 0,  4, 5, 0.7f, 0, 130,   280, 700,   0.25f, 0.15f, 0.35f, 1.6f, false, 1,   0, 0.25f,
     250, 900,  70, 1, 1, 1,    1, false, 0,   false, 0,     110,   550,   4,    0,     315, -3},
    {2,   2,   0,  12, 10, 0.6f, 0, 200,   420, 1800,  0.5f, 0.3f, 0.3f, 1.8f, false, 1,   0, 0.25f,
     250, 900, 70, 1,  1,  1,    1, false, 0,   false, 0,    110,  550,  4,    0,     315, -3},
    {3,   2,   3,  5, 5, 0.6f, 0.4f, 110,   230, 1400,  0.2f, 0.2f, 0.45f, 0.9f, false, 1,   0, 0.25f,
     250, 900, 70, 1, 1, 1,    1,    false, 0,   false, 0,    110,  550,   4,    0,     315, -3},
    {2,   2.5f, 0,  6, 5, 0.7f, 0, 200,   420, 1500,  0.2f, 0.2f, 0.15f, 1, true, 1,   0, 0.25f,
     220, 850,  70, 1, 1, 1,    1, false, 0,   false, 0,    110,  550,   4, 0,    315, -3},
    {2,   2.5f, 0,  6, 5, 0.7f, 0, 200,   420, 1500,  0.2f, 0.2f, 0.1f, 1, true, 0,   1, 0.2f,
     200, 1100, 70, 1, 1, 1,    1, false, 0,   false, 0,    110,  550,  4, 0,    315, -3},
    {2,   2.5f, 0,  6, 5, 0.7f, 0, 200,   420, 1500,  0.2f, 0.2f, 0.15f, 1, true, 0.6f, 0.7f, 0.25f,
     220, 950,  70, 1, 1, 1,    1, false, 0,   false, 0,    110,  550,   4, 0,    315,  -3},
    {2,   2.5f, 0,  6, 5, 0.7f, 0, 200,   420, 1500,  0.12f, 0.2f, 0.35f, 1, true, 1,   0.3f, 0.45f,
     160, 600,  70, 1, 1, 1,    1, false, 0,   false, 0,     110,  550,   4, 0,    315, -3},
    {2,   2.5f, 0,   6,    5,    0.7f, 0, 200,   420, 1500,  0.2f, 0.2f, 0.15f, 1, true, 0.6f, 0.7f, 0.25f,
     300, 1250, 380, 2.4f, 0.4f, 1,    1, false, 0,   false, 0,    110,  550,   4, 0,    315,  -3},
    {2,   2.5f, 0,   6,    5, 0.7f, 0,    200,  420,  1500, 0.2f,  0.2f, 0.15f, 3.4f, true, 0.6f, 0.7f, 0.05f,
     300, 1250, 250, 2.4f, 1, 1.4f, 0.8f, true, 0.6f, true, 0.08f, 140,  600,   0,    2300, 620,  -3.5f},
};
} // namespace

void VoxBassGapFiller::prepare (double fs) noexcept
{
    sampleRate = fs;
    samplePeriod = (float)(1.0 / fs);
    // Separate nonzero seeds, so left and right get different noise.
    exhaleSeed[0] = 0x2468aceu;
    exhaleSeed[1] = 0x13579bdfu;
    // Decays are 1.5 or more, so this makes the next startBlock() with an open gap send its
    // parameters to the reverb.
    decay = -1.0f;
    reverb.prepare (sampleRate);
    tail = 0;
    peakHold = amount = airGate = tailLevel = 0.0f;
    for (int side = 0; side < 2; ++side)
    {
        // Shapes the reverb's output on each side: a dip at 250 Hz, then a broad lift around 850
        // Hz.
        peakLow[side].design (BiquadType::peak, sampleRate, 250.0, 1.2, -7.0);
        peakHigh[side].design (BiquadType::peak, sampleRate, 850.0, 0.5, 9.0);
        peakLow[side].reset();
        peakHigh[side].reset();
    }
    // Keeps the deepest lows out of the reverb, as process() filters the mono sum with it first.
    pair (highPass, BiquadType::highPass, sampleRate, 40.0);
    highPass[0].reset();
    highPass[1].reset();
}

void VoxBassGapFiller::applyExhale (int preset) noexcept
{
    // Starts from the defaults, so a number outside 1 to 9 gives two formant bands with the exhale
    // mode off.
    VoxBassExhale e;
    if (preset >= 1 && preset <= 9)
    {
        const auto& p = presets[preset - 1];
        e.bands = p.bands;
        e.ratio[1] = p.ratio2;
        e.ratio[2] = p.ratio3;
        e.q[0] = p.q1;
        e.q[1] = p.q2;
        e.gain[1] = p.gain2;
        e.gain[2] = p.gain3;
        e.pitchLow = p.pitchLow;
        e.pitchHigh = p.pitchHigh;
        e.bandLowPass = p.bandLowPass;
        e.wobbleRate = p.wobbleRate;
        e.wobbleDepth = p.wobbleDepth;
        e.motionDepth = p.motionDepth;
        e.level = p.level;
        e.exhaleMode = p.exhaleMode;
        e.noiseMix = p.noiseMix;
        e.voicedMix = p.voicedMix;
        e.attack = p.attack;
        e.sweepFrom = p.sweepFrom;
        e.sweepTo = p.sweepTo;
        e.highPass = p.highPass;
        e.noiseTone = p.noiseTone;
        e.fadeRatio = p.fadeRatio;
        e.duration = p.duration;
        e.loudnessExponent = p.loudness;
        e.colourOn = p.colourOn;
        e.decayRatio = p.decayRatio;
        e.hold = p.hold;
        e.onsetDelay = p.onsetDelay;
        e.colourHighPass = p.colourHighPass;
        e.shelfHz = p.shelfHz;
        e.shelfDb = p.shelfDb;
        e.extraLowPass = p.extraLowPass;
        e.peakHz = p.peakHz;
        e.peakDb = p.peakDb;
    }
    exhale = e;
    const double fs = sampleRate;
    for (int side = 0; side < 2; ++side)
    {
        // Only cleared here: their centres depend on the sung pitch, so moveFilters() designs
        // them.
        for (auto& b : formantBands[side])
            b.reset();
        formantLowPass[side].design (BiquadType::lowPass, fs, e.bandLowPass, 0.7071, 0.0);
        pair (exhaleNoiseHigh[side], BiquadType::highPass, fs, e.highPass);
        // Begins at the bottom of the sweep; in exhale mode moveFilters() redesigns it with the
        // same Qs.
        pair (exhaleVoiced[side], BiquadType::lowPass, fs, e.sweepFrom, 0.6, 0.6);
        exhaleNoiseLow[side][0].reset();
        exhaleNoiseLow[side][1].reset();
        exhaleNoiseLp[side][0] = exhaleNoiseLp[side][1] = 0.0f;
        pair (colourHigh[side], BiquadType::highPass, fs, e.colourHighPass);
        colourPeak[side].design (BiquadType::peak, fs, e.peakHz, 1.0, e.peakDb);
        colourShelf[side].design (BiquadType::highShelf, fs, e.shelfHz, 0.7071, e.shelfDb);
        // Zero means no extra low-pass, and exhaleSides() skips the filter on the same test.
        if (e.extraLowPass > 0.0f) pair (colourLow[side], BiquadType::lowPass, fs, e.extraLowPass);
    }
    // Zero marks that no pitch has been heard yet, so the first one is taken at once instead of
    // being glided to.
    formantPitch = 0.0f;
    oscPhase[0] = oscPhase[1] = 0.0;
    // Ends a breath in progress, so the new preset begins with the next opening of the air gate.
    exhaleAmp = 0.0f;
    exhaleActive = false;
    loudness = 1.0f;

    // The followers' coefficients (per sample).
    auto coef = [fs] (double seconds) { return (float)std::exp (-1.0 / (seconds * fs)); };
    // A bare coef() is the share kept per sample; one minus it is the step towards a target. The
    // two forms match how process() uses each follower, so they can't be swapped.
    peakCoef = coef (0.6);
    // The gap opens over about 120 ms but shuts in 20 ms, so the filler gets out of the way
    // quickly when the voice returns.
    gapUp = 1.0f - coef (0.12);
    gapDown = 1.0f - coef (0.02);
    airUp = 1.0f - coef (0.06);
    airDown = 1.0f - coef (0.02);
    levelUp = coef (0.02);
    levelDown = coef (0.08);
    fade08 = coef (0.08);
    activeCoef = 1.0f - coef (0.03);
    // The floor avoids dividing by zero for an attack of 0.
    exhaleAttack = 1.0f - coef (std::max (e.attack, 1e-4f));
    // Coefficient of the two one-pole low-passes on the noise: 500 Hz at noiseTone 1, 1200 Hz at
    // 2.4.
    exhaleLp = (float)std::exp (-twoPi * std::min (500.0 * e.noiseTone, 0.4 * fs) / fs);
}

// Sets the block's values and decides whether the filler still has to run. With the gap closed,
// tail counts down by the block length and the result stays true until it reaches zero.
bool VoxBassGapFiller::startBlock (float gapAmount, float gapSpeed, float air, float reverbLevel, float synthHz,
                                   int n) noexcept
{
    if (gapAmount > 0.001f)
    {
        // Speed 0 to 1 gives a decay of 1.5 to 7.5.
        const float d = 1.5f + 6.0f * std::clamp (gapSpeed, 0.0f, 1.0f);
        // Skips the reverb's parameter update unless the decay has moved noticeably.
        if (std::abs (d - decay) > 0.005f)
        {
            reverb.setParams (d, 0.55f, 6000.0f, 0.0f, 40.0f, 0.7f);
            decay = d;
        }
        // Refilled each block while the gap is open. At speed 0.5 the decay is 4.5, so the tail
        // lasts 7.5 s, or 360000 samples at 48 kHz.
        tail = (int)((1.6f * decay + 0.3f) * sampleRate);
    }
    else
        tail = std::max (0, tail - n);
    const bool active = gapAmount > 0.001f || tail > 0;
    if (air > 0.001f && active) moveFilters (n, synthHz);
    gap = gapAmount;
    airMix = air;
    reverbGain = reverbLevel;
    // In seconds, like exhaleTime: half a second to two seconds with speed, times the preset's
    // duration.
    exhaleLength = exhale.duration * (0.5f + 1.5f * std::clamp (gapSpeed, 0.0f, 1.0f));
    return active;
}

// Once a block: the exhale's sweep with its level, or the formants following the sung pitch.
void VoxBassGapFiller::moveFilters (int blockSize, float synthHz) noexcept
{
    const double fs = sampleRate;
    auto advance = [&] (int side)
    {
        // Phase in cycles, advanced by a whole block. The right side runs 13 percent faster, so
        // the two sides drift apart.
        oscPhase[side] += exhale.wobbleRate * blockSize / fs * (side == 0 ? 1.0 : 1.13);
        oscPhase[side] -= std::floor (oscPhase[side]);
    };
    if (exhale.exhaleMode)
    {
        // The corner follows the breath's level: in preset 4, half level gives 220 + 630 * 0.5 =
        // 535 Hz. It rises with the attack and sinks with the fade.
        const double f = exhale.sweepFrom + (exhale.sweepTo - exhale.sweepFrom) * std::clamp (exhaleAmp, 0.0f, 1.0f);
        for (int side = 0; side < 2; ++side)
        {
            const double m = side == 0 ? 1.0 : 1.07;
            exhaleVoiced[side][0].design (BiquadType::lowPass, fs, m * f, 0.6, 0.0);
            exhaleVoiced[side][1].design (BiquadType::lowPass, fs, m * f, 0.6, 0.0);
            // The noise corner scales with the voiced one and stays below half the sample rate.
            const double nf = std::min (m * f * exhale.noiseTone, 0.45 * fs);
            exhaleNoiseLow[side][0].design (BiquadType::lowPass, fs, nf, 0.6, 0.0);
            exhaleNoiseLow[side][1].design (BiquadType::lowPass, fs, nf, 0.6, 0.0);
            advance (side);
            // Runs from 0 to 1; process() turns it into a gain between 1 - motionDepth and 1.
            oscValue[side] = (float)(0.5 + 0.5 * std::sin (twoPi * oscPhase[side]));
        }
        return;
    }
    float c = synthHz;
    if (c > 0.0f)
    {
        // Moves the pitch by octaves into the formant range: 55 Hz becomes 110, then 220 for a
        // range of 200 to 420. The range must span at least an octave, or halving could land below
        // it. The count bounds the loop for extreme input.
        for (int k = 0; k < 32 && c < exhale.pitchLow; ++k)
            c *= 2.0f;
        for (int k = 0; k < 32 && c > exhale.pitchHigh; ++k)
            c *= 0.5f;
        // Glides a fifth of the way per block. Without a pitch this is skipped and the last one is
        // held.
        formantPitch = formantPitch <= 0.0f ? c : formantPitch + (c - formantPitch) * 0.2f;
    }
    // No pitch so far, so there is nothing to centre the bands on.
    if (formantPitch <= 0.0f) return;
    for (int side = 0; side < 2; ++side)
    {
        advance (side);
        oscValue[side] = (float)(0.5 + 0.5 * std::sin (twoPi * (0.7 * oscPhase[side] + 0.25)));
        wobble[side] = (float)std::sin (twoPi * oscPhase[side]);
        for (int j = 0; j < std::clamp (exhale.bands, 0, 3); ++j)
        {
            // The first band wobbles against the others. At a pitch of 220 Hz, depth 0.2 and
            // wobble 1, band 0 rises to 264 Hz while a band at ratio 2.5 falls from 550 to 462 Hz.
            const double centre = std::clamp (exhale.ratio[j] * formantPitch *
                                                  (1.0 + wobble[side] * exhale.wobbleDepth * (j == 0 ? 1.0 : -0.8)),
                                              40.0, 0.45 * fs);
            formantBands[side][j].design (BiquadType::bandPass, fs, centre, exhale.q[j], 0.0);
        }
    }
}
} // namespace trobe
