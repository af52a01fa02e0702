/*
 * Filters the input, optionally saturates it, and feeds it to a ring per voice, from which each
 * sounding voice reads at a drifting delay, shifts the pitch and pans. set() writes target delays
 * and gains that process() glides towards, while pitch ratios change at once. A shared sample
 * position ties drift and shifter phases to the host timeline, so syncToTimeline() has to run
 * before the block's samples. prepare() comes first, since the other steps use its sample rate and
 * rings.
 */
#include "vocal/voices/doubler.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/pitch/shifter_clocks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trobe
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
}

void Doubler::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice[i];
        // The longest read is the 70 ms delay cap plus 12 % drift, 78.4 ms, which fits in these 90
        // ms.
        v.ring.prepare ((int)(0.09 * sampleRate));
        v.shifter.prepare ((float)(0.045 * sampleRate));
        v.lfoHz = 0.21 + 0.087 * i;
        v.lfo.set (twoPi * v.lfoHz / sampleRate, twoPi * 0.23 * i);
    }
    const double hp = std::min (0.49 * sampleRate, 140.0);
    // Two second-order sections with these Q values together make roughly a fourth-order
    // Butterworth high pass.
    highPass[0].design (BiquadType::highPass, sampleRate, hp, 0.54, 0.0);
    highPass[1].design (BiquadType::highPass, sampleRate, hp, 1.31, 0.0);
    smoothCoef = (float)(1.0 - std::exp (-1.0 / (0.03 * sampleRate)));
    // Values outside the normal settings make the next set() design the shelf and place the delays
    // directly instead of gliding to them.
    voices = -1;
    toneDb = -100.0f;
    reset();
}

// Gains restart from zero and fade in again, while the targets, the drift and shifter phases and
// the position are kept.
void Doubler::reset() noexcept
{
    for (auto& v : voice)
    {
        v.ring.clear();
        v.shifter.line.clear();
        v.delay = v.targetDelay;
        v.gainL = v.gainR = 0.0f;
        v.active = false;
    }
    highPass[0].reset();
    highPass[1].reset();
    shelf.reset();
}

void Doubler::setGrain (float amount) noexcept
{
    grainOn = amount > 0.001f;
    if (!grainOn) return;
    grainBias = 0.08f;
    grainDrive = 8.0f * amount + 1.0f;
    // The bias makes the curve asymmetric; subtracting its output at zero input keeps silence at
    // zero.
    grainOffset = fastTanh (0.08f * grainDrive);
    // Dividing by the tanh slope at the bias point gives quiet signals a gain of 0.6 * amount + 1
    // whatever the drive: 1.3 at amount 0.5.
    grainMakeup = (0.6f * amount + 1.0f) / ((1.0f - grainOffset * grainOffset) * grainDrive);
}

void Doubler::set (int newVoices, float newWidth, float newDetune, float newTime, float newTone) noexcept
{
    if (newTone != toneDb)
    {
        toneDb = newTone;
        shelf.design (BiquadType::highShelf, sampleRate, std::min (0.49 * sampleRate, 1306.0), 0.7, toneDb);
    }
    if (newVoices == voices && newWidth == width && newDetune == detuneCents && newTime == timeMs) return;
    const bool first = voices < 0;
    voices = newVoices;
    width = newWidth;
    detuneCents = newDetune;
    timeMs = newTime;

    // Four voices are lowered so that their summed power, about 2.12, stays close to the 2.0 of
    // two voices.
    const float h = voices < 3 ? 1.0f : 0.84f;
    struct Row
    {
        float pan, gain, cents, delayFactor;
    };
    // Voices come in pairs with opposite pan and detune but unequal delays: at 20 ms they are
    // 12.4, 29.6, 20 and 38 ms.
    const Row rows[numVoices] = {
        {-width, h, detuneCents, 0.62f},
        {width, h, -detuneCents, 1.48f},
        {-0.55f * width, 0.708f * h, 1.5f * detuneCents, 1.0f},
        {0.55f * width, 0.708f * h, -1.5f * detuneCents, 1.9f},
    };
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice[i];
        const auto& r = rows[i];
        // Equal-power pan: -1 gives angle 0, left only, and 0 gives 0.707 on both sides.
        const double angle = (std::clamp (r.pan, -1.0f, 1.0f) + 1.0) * std::numbers::pi / 4.0;
        const bool on = i < voices;
        v.targetL = on ? (float)(std::cos (angle) * r.gain) : 0.0f;
        v.targetR = on ? (float)(std::sin (angle) * r.gain) : 0.0f;
        v.shifter.ratio = (float)std::exp2 (r.cents / 1200.0);
        v.targetDelay = (float)std::clamp (r.delayFactor * timeMs * 0.001 * sampleRate, 2.0, 0.07 * sampleRate);
        if (first) v.delay = v.targetDelay;
    }
}

// Works out both phases from the absolute position, so they don't depend on how playback got
// there.
void Doubler::rephase (int i) noexcept
{
    auto& v = voice[i];
    v.lfo.set (twoPi * v.lfoHz / sampleRate, twoPi * turnsAt (v.lfoHz, position, sampleRate, 0.23 * i));
    double p = -(double)(v.shifter.ratio - 1.0f) / v.shifter.window * (double)position;
    // Taking off the floor wraps negative phases upwards too: -2.3 becomes 0.7.
    p -= std::floor (p);
    v.shifter.phase = (float)p;
}

void Doubler::syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept
{
    const bool jump = timeline.jumped (hostPosition, blockSize, playing);
    if (playing) position = hostPosition;
    if (!jump) return;
    for (int i = 0; i < numVoices; ++i)
    {
        rephase (i);
        auto& v = voice[i];
        // Glides are finished at once, because a half-done one would make the passage depend on
        // what played before the jump.
        v.delay = v.targetDelay;
        v.gainL = v.targetL;
        v.gainR = v.targetR;
    }
}

void Doubler::advance (int n) noexcept
{
    // The drift and shifter phases turn as process() turns them on silence, the four drifts side
    // by side (idle voices' lanes turn copies).
    Rotor* drifts[numVoices];
    Rotor spare[numVoices];
    GrainShifter* shifters[numVoices];
    int count = 0;
    for (auto& v : voice)
        if (v.active)
        {
            drifts[count] = &v.lfo;
            shifters[count] = &v.shifter;
            ++count;
        }
    if (count > 0)
    {
        idleShifters (shifters, count, n);
        for (int k = count; k < numVoices; ++k)
        {
            spare[k] = *drifts[0];
            drifts[k] = &spare[k];
        }
        turnWobbles (drifts, numVoices, n);
    }
    position += n;
}

void Doubler::process (float x, float& left, float& right) noexcept
{
    x = shelf.process (highPass[1].process (highPass[0].process (x)));
    if (grainOn) x = (fastTanh ((x + grainBias) * grainDrive) - grainOffset) * grainMakeup;
    float outL = 0.0f, outR = 0.0f;
    const float k = smoothCoef;
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice[i];
        // Idle voices record too, so a voice switched on finds recent input at its delay.
        v.ring.push (x);
        // A voice switched off keeps running until its gains have faded below the threshold, about
        // half a second with the 30 ms smoothing.
        const bool wanted = v.targetL != 0.0f || v.targetR != 0.0f || std::abs (v.gainL) + std::abs (v.gainR) >= 1e-7f;
        if (!wanted)
        {
            if (v.active)
            {
                v.active = false;
                v.gainL = v.gainR = 0.0f;
            }
            continue;
        }
        if (!v.active)
        {
            v.active = true;
            // The shifter's line still holds audio from before the pause, and the phases stood
            // still meanwhile.
            v.shifter.line.clear();
            if (timeline.following()) rephase (i);
        }
        v.delay += (v.targetDelay - v.delay) * k;
        v.gainL += (v.targetL - v.gainL) * k;
        v.gainR += (v.targetR - v.gainR) * k;
        const float s = v.lfo.advance();
        // The drift moves the delay by up to 12 % either way; the floor of 2 samples leaves the
        // Hermite read its newer neighbours.
        const float d = std::max ((1.0f + 0.12f * s) * v.delay, 2.0f);
        const float y = v.shifter.process (v.ring.readHermite (d));
        outL += y * v.gainL;
        outR += y * v.gainR;
    }
    ++position;
    left = outL;
    right = outR;
}
} // namespace trobe
