#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/fdn_reverb.h"
#include "vocal/voices/vox_bass_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trobe
{
// The sound of the air the gap filler breathes into the pauses of the voice.
struct VoxBassExhale
{
    int bands = 2;
    float ratio[3]{1.0f, 2.5f, 0.0f}, q[3]{6.0f, 5.0f, 5.0f}, gain[3]{1.0f, 0.7f, 0.0f};
    float pitchLow = 200.0f, pitchHigh = 420.0f, bandLowPass = 1500.0f;
    float wobbleRate = 0.35f, wobbleDepth = 0.2f, motionDepth = 0.3f, level = 1.0f;
    bool exhaleMode = false;
    float noiseMix = 1.0f, voicedMix = 0.0f, attack = 0.25f, sweepFrom = 250.0f, sweepTo = 900.0f, highPass = 70.0f;
    float noiseTone = 1.0f, fadeRatio = 1.0f, duration = 1.0f, loudnessExponent = 1.0f, width = 1.0f;
    bool colourOn = false;
    float decayRatio = 0.0f;
    bool hold = false;
    float onsetDelay = 0.0f, colourHighPass = 110.0f, shelfHz = 550.0f, shelfDb = 4.0f, extraLowPass = 0.0f;
    float peakHz = 315.0f, peakDb = -3.0f;
};

// The vox bass's gap filler: a reverb of the bass that swells as the voice falls into a pause,
// and the air it breathes there (an exhale, or noise through formants at the sung pitch).
// prepare(), applyExhale(): message thread. startBlock(), process(): audio thread.
struct VoxBassGapFiller
{
    void prepare (double sampleRate) noexcept; // keeps the exhale's sound
    void applyExhale (int preset) noexcept;    // presets 1..9; any other number: the formant air
    // Once a block before process(): the gap and its speed, the air (0..1), the reverb's level and
    // the synthesised bass's frequency (Hz, 0 none). True while the filler runs (it rings out for
    // a while after the gap is turned off).
    bool startBlock (float gap, float gapSpeed, float air, float reverbGain, float synthHz, int n) noexcept;
    bool ringing() const noexcept { return tail > 0 || exhaleLevel * exhaleAmp > 1e-6f; }
    bool ringsOn() const noexcept { return tail > 0; }
    void syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept
    {
        reverb.syncToTimeline (hostPosition, blockSize, playing);
    }

    // One sample of the bass (left, right), u the louder of its envelopes: the filler's sound.
    __attribute__ ((always_inline)) void process (float u, float left, float right, float& outL, float& outR) noexcept
    {
        followPauses (u);
        float gl = 0.0f, gr = 0.0f;
        reverb.process (voxbass::run2 (highPass, 0.5f * (left + right)), gl, gr);
        gl = peakHigh[0].process (peakLow[0].process (gl));
        gr = peakHigh[1].process (peakLow[1].process (gr));
        const float lvl = std::abs (gl) + std::abs (gr);
        tailLevel = lvl + (tailLevel - lvl) * (lvl > tailLevel ? levelUp : levelDown);

        float exL = 0.0f, exR = 0.0f;
        if (exhale.exhaleMode && airMix > 0.001f)
            breatheOut (gl, gr, exL, exR);
        else if (!exhale.exhaleMode && airMix > 0.001f && tailLevel * amount * airGate > 1e-7f)
            formantAir (exL, exR);
        const float a = exhale.exhaleMode ? 1.0f : amount;
        outL = gl * reverbGain * amount + exL * a;
        outR = gr * reverbGain * amount + exR * a;
    }

private:
    // How far the voice has fallen from its last peak opens the reverb and, deeper, the air.
    __attribute__ ((always_inline)) void followPauses (float u) noexcept
    {
        peakHold = peakHold < u ? u : peakHold * peakCoef;
        float gapTarget = 0.0f, airTarget = 0.0f;
        if (peakHold > 1e-4f)
        {
            const float rel = std::min (u / peakHold, 1.0f);
            gapTarget = (voxbass::smoothstep (std::clamp ((0.75f - rel) / 0.55f, 0.0f, 1.0f)) * (1.0f - minAmount) +
                         minAmount) *
                        gap;
            airTarget = voxbass::smoothstep (std::clamp ((0.5f - rel) / 0.35f, 0.0f, 1.0f));
        }
        amount += (gapTarget - amount) * (gapTarget > amount ? gapUp : gapDown);
        airGate += (airTarget - airGate) * (airTarget > airGate ? airUp : airDown);
    }

    // The exhale starts once the air gate opens, fades over its length and ends as it shuts.
    __attribute__ ((always_inline)) void breatheOut (float gl, float gr, float& exL, float& exR) noexcept
    {
        if (airGate > 0.5f && !exhaleActive)
        {
            exhaleActive = true;
            exhaleGate = 0.0f;
            sustainLevel = releaseLevel = 1.0f;
            exhaleTime = 0.0f;
            exhaleLevel = peakHold;
            loudness = exhale.loudnessExponent < 0.999f
                           ? std::pow (std::max (peakHold, 0.02f), exhale.loudnessExponent - 1.0f)
                           : 1.0f;
        }
        else if (airGate < 0.2f)
        {
            exhaleActive = false;
            if (!exhale.hold)
            {
                sustainLevel *= fade08;
                releaseLevel *= fade08;
            }
        }
        exhaleActiveSmooth += ((exhaleActive ? 1.0f : 0.0f) - exhaleActiveSmooth) * activeCoef;
        if (exhaleTime >= exhale.onsetDelay) exhaleGate += (1.0f - exhaleGate) * exhaleAttack;
        const float t = exhaleTime;
        exhaleTime += samplePeriod;
        float fadeA = 1.0f - voxbass::smoothstep (std::min (t / exhaleLength, 1.0f));
        float fadeB = 1.0f - voxbass::smoothstep (std::min (t / (exhaleLength * exhale.fadeRatio), 1.0f));
        if (exhale.decayRatio > 0.0f)
        {
            fadeA *= std::exp (-t / (exhaleLength * exhale.decayRatio));
            fadeB *= std::exp (-t / (exhale.fadeRatio * exhaleLength * exhale.decayRatio));
        }
        exhaleAmp = exhaleGate * sustainLevel * fadeA;
        if (exhaleLevel * exhaleAmp > 1e-6f) exhaleSides (gl, gr, fadeB, exL, exR);
    }

    // Filtered noise and the reverb's voiced part, each side with its own noise and motion.
    __attribute__ ((always_inline)) void exhaleSides (float gl, float gr, float fadeB, float& exL, float& exR) noexcept
    {
        const float h = exhale.hold ? exhaleActiveSmooth : 1.0f;
        const float reverbOut[2] = {gl, gr};
        float outs[2];
        for (int k = 0; k < 2; ++k)
        {
            const float nz = voxbass::noise (exhaleSeed[k]);
            auto& lp = exhaleNoiseLp[k];
            lp[0] = nz + (lp[0] - nz) * exhaleLp;
            lp[1] = lp[0] + (lp[1] - lp[0]) * exhaleLp;
            const float noisePart = voxbass::run2 (exhaleNoiseLow[k], voxbass::run2 (exhaleNoiseHigh[k], lp[1]));
            const float voiced = voxbass::run2 (exhaleVoiced[k], 8.0f * reverbOut[k]);
            float o = (0.4f * noisePart * exhaleLevel * exhaleGate * releaseLevel * fadeB * exhale.noiseMix +
                       exhale.voicedMix * exhaleAmp * voiced * h) *
                      airMix * (exhale.motionDepth * oscValue[k] + 1.0f - exhale.motionDepth) * loudness * exhale.level;
            if (exhale.colourOn)
            {
                o = colourShelf[k].process (colourPeak[k].process (voxbass::run2 (colourHigh[k], o)));
                if (exhale.extraLowPass > 0.0f) o = voxbass::run2 (colourLow[k], o);
            }
            outs[k] = o;
        }
        exL = outs[0];
        exR = outs[1];
        if (exhale.width != 1.0f)
        {
            const float sd = 0.5f * (exL - exR) * exhale.width, md = 0.5f * (exL + exR);
            exL = md + sd;
            exR = md - sd;
        }
    }

    // Noise through formant bands at the sung pitch, as loud as the reverb.
    __attribute__ ((always_inline)) void formantAir (float& exL, float& exR) noexcept
    {
        float outs[2];
        for (int k = 0; k < 2; ++k)
        {
            const float nz = voxbass::noise (exhaleSeed[k]);
            float sum = 0.0f;
            for (int j = 0; j < std::clamp (exhale.bands, 0, 3); ++j)
                sum += formantBands[k][j].process (nz) * exhale.gain[j];
            outs[k] = formantLowPass[k].process (sum) * (exhale.motionDepth * oscValue[k] + 1.0f - exhale.motionDepth) *
                      tailLevel * airMix * 480.0f * exhale.level * airGate;
        }
        exL = outs[0];
        exR = outs[1];
    }

    void moveFilters (int blockSize, float synthHz) noexcept;

    double sampleRate = 44100.0;
    float samplePeriod = (float)(1.0 / 44100.0); // s

    // Set once a block.
    float gap = 0.0f, airMix = 0.0f, reverbGain = 0.0f, exhaleLength = 1.0f;
    // Worked out from the sample rate and the exhale.
    float peakCoef = 0.0f, gapUp = 0.0f, gapDown = 0.0f, airUp = 0.0f, airDown = 0.0f, levelUp = 0.0f, levelDown = 0.0f,
          fade08 = 0.0f, activeCoef = 0.0f, exhaleAttack = 0.0f, exhaleLp = 0.0f;

    FdnReverb reverb;
    float decay = -1.0f;
    Biquad highPass[2], peakLow[2], peakHigh[2];
    float peakHold = 0.0f, amount = 0.0f, airGate = 0.0f, minAmount = 0.15f, tailLevel = 0.0f;
    int tail = 0;

    VoxBassExhale exhale;
    float exhaleGate = 0.0f, sustainLevel = 0.0f, releaseLevel = 0.0f, exhaleLevel = 0.0f, exhaleAmp = 0.0f;
    float exhaleTime = 0.0f;
    bool exhaleActive = false;
    float exhaleActiveSmooth = 0.0f, loudness = 1.0f;
    float exhaleNoiseLp[2][2]{};
    double oscPhase[2]{};
    float oscValue[2]{};
    float wobble[2]{};
    Biquad exhaleVoiced[2][2], exhaleNoiseHigh[2][2], exhaleNoiseLow[2][2];
    Biquad colourHigh[2][2], colourPeak[2], colourShelf[2], colourLow[2][2];
    Biquad formantBands[2][3], formantLowPass[2];
    float formantPitch = 0.0f;
    std::uint32_t exhaleSeed[2]{};
};
} // namespace trobe
