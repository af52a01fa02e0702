/*
 * Places a stereo input around the listener by filtering its mono sum once per ear with delay,
 * head shadow, colour and gain, then adding the side signal and twelve early reflection taps and
 * crossfading the result with the dry input. Every 16 samples process() has updatePosition() run
 * the motion path, smooth the point and hand it to design(), which sets filter coefficients at
 * once but leaves delays, gains and reflection weights as targets that glide per sample. prepare()
 * has to run first, since it sizes the delay lines and sets the smoothing coefficients. When the
 * mix has faded to zero, processing stops and the buffers stay untouched.
 */
#include "vocal/voices/spatializer_3d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trobe
{
namespace
{
constexpr double pi = std::numbers::pi;
constexpr float degToRad = (float)(pi / 180.0);
constexpr double headSeconds = 0.0875 / 343.0; // head radius over the speed of sound

// Result lies in [-180, 180): 190 becomes -170, and 180 itself becomes -180. fmod keeps the sign
// of its input, hence the extra turn added for negatives.
float wrapDegrees (float a) noexcept
{
    if (!std::isfinite (a)) return 0.0f;
    a = std::fmod (a + 180.0f, 360.0f);
    return (a < 0.0f ? a + 360.0f : a) - 180.0f;
}

// Reflection patterns: left wall, right wall, front, back, ceiling, floor (ms).
constexpr float reflSpacing[6] = {7.3f, 9.1f, 5.3f, 13.7f, 11.3f, 4.1f};
// Left and right arrival offsets in ms, in pairs per surface. They are added after size scaling,
// so the gap between the ears doesn't grow with the room.
constexpr float reflOffset[12] = {0.0f, 0.62f, 0.62f, 0.0f, 0.0f, 0.09f, 0.11f, 0.0f, 0.05f, 0.0f, 0.0f, 0.07f};
} // namespace

void Spatializer3D::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    for (auto& e : ears)
        e.ring.prepare ((int)(0.004 * sampleRate) + 4);
    reflections.prepare ((int)(0.09 * sampleRate));
    reflCoeff = (float)std::exp (-2.0 * pi * 5200.0 / sampleRate);
    // Per update, not per sample: updatePosition() runs every 16 samples, which gives a 45 ms time
    // constant.
    motionCoeff = (float)(1.0 - std::exp (-16.0 / (0.045 * sampleRate)));
    paramCoeff = (float)(1.0 - std::exp (-1.0 / (0.03 * sampleRate)));
    mixRampLength = std::max (1, (int)(0.06 * sampleRate));
    mix = mixTarget = mixStep = 0.0f;
    reset();
}

void Spatializer3D::reset() noexcept
{
    for (auto& e : ears)
    {
        e.ring.clear();
        e.hsX1 = e.hsY1 = 0.0f;
        for (auto& b : e.colour)
            b.reset();
    }
    reflections.clear();
    reflLowL = reflLowR = 0.0f;
    // Values no real position or size can reach, so the next design() and size check can't take
    // their early exits. The mix ramp is left alone because process() calls reset() after starting
    // it.
    designedAz = designedEl = designedDist = -1000.0f;
    designedSize = -1.0f;
    counter = 0;
    idle = true;
}

void Spatializer3D::motionPosition (int shape, float motion, float az, float d, double phase, float& azOut,
                                    float& distOut) noexcept
{
    azOut = az;
    distOut = d;
    // Written as a negated test so that a NaN motion also leaves the source still.
    if (!(motion > 0.0005f)) return;
    const double u = 2.0 * pi * (phase - std::floor (phase));
    switch (shape)
    {
    case 1:
    case 2:
    {
        // Distance 0 to 1 maps to radius 0.25 to 1, and distOut undoes this below. In the orbit,
        // motion blends a circling point with the resting one: at motion 0.5 and half a cycle they
        // cancel and the source passes through the centre.
        const double r = 0.75 * d + 0.25, th = az * degToRad;
        double x, y;
        if (shape == 1) // orbit
        {
            x = motion * r * std::sin (th + u) + (1.0 - motion) * r * std::sin (th);
            y = motion * r * std::cos (th + u) + (1.0 - motion) * r * std::cos (th);
        }
        else // figure 8
        {
            x = 0.9 * motion * std::sin (u) + r * std::sin (th);
            y = 0.5 * motion * std::sin (2.0 * u) + r * std::cos (th);
        }
        azOut = (float)(std::atan2 (x, y) * 180.0 / pi);
        distOut = (float)std::clamp ((std::sqrt (x * x + y * y) - 0.25) / 0.75, 0.0, 1.0);
        break;
    }
    case 3: // one position per cycle from a fixed walk
    {
        static constexpr float steps[8] = {0.5f, -0.5f, 0.25f, -0.75f, 0.75f, -0.25f, 1.0f, 0.0f};
        // The double modulo keeps the index in 0 to 7 before the song start too: phase -0.5 floors
        // to -1 and gives step 7.
        const auto k = (int)(((long long)std::floor (phase) % 8 + 8) % 8);
        azOut = wrapDegrees (az + motion * 180.0f * steps[k]);
        break;
    }
    default: // swing
        azOut = wrapDegrees (az + motion * 180.0f * (float)std::sin (u));
        break;
    }
}

void Spatializer3D::designReflections (float size) noexcept
{
    const float s = 1.8f * size + 0.7f;
    const float maxDelay = (float)(reflections.size() - 4);
    for (int k = 0; k < 6; ++k)
        for (int side = 0; side < 2; ++side)
        {
            // Size 0 to 1 scales the spacing by 0.7 to 2.5. At size 1 the left wall arrives after
            // 18.25 ms on the left and 18.87 ms on the right, or 805 and 832 samples at 44.1 kHz.
            const float ms = s * reflSpacing[k] + reflOffset[2 * k + side];
            reflDelay[2 * k + side] = std::clamp (std::round (ms * 0.001f * (float)sampleRate), 2.0f, maxDelay);
        }
    designedSize = size;
}

void Spatializer3D::design (float az, float el, float d) noexcept
{
    // Compared with the last designed position, not the last requested one, so a slow drift adds
    // up until it triggers a redesign.
    if (std::abs (az - designedAz) < 0.15f && std::abs (el - designedEl) < 0.15f &&
        std::abs (d - designedDist) < 0.002f)
        return;
    designedAz = az;
    designedEl = el;
    designedDist = d;

    const float a = az * degToRad, e = el * degToRad;
    const float front = std::cos (a) * std::cos (e);
    const float rear = std::max (0.0f, -front);
    const float up = std::max (0.0f, el) / 60.0f, down = std::max (0.0f, -el) / 60.0f;
    const float nearness = std::pow (std::max (0.0f, 1.0f - d / 0.35f), 2.0f);
    const double fs = sampleRate, K = 2.0 * fs, w = 7840.0;

    for (int side = 0; side < 2; ++side)
    {
        auto& ear = ears[side];
        float x = std::sin (a) * std::cos (e);
        if (side == 0) x = -x;
        const double th = std::acos (std::clamp ((double)x, -1.0, 1.0));

        // Here th is the angle between the source and this ear's axis. Up to 90 degrees the path
        // is straight; beyond that it follows the head's curve. Both branches give 1 at 90
        // degrees, so the delay has no jump there.
        const double itd = th < pi / 2 ? 1.0 - std::cos (th) : th - pi / 2 + 1.0;
        ear.delayTarget = (float)(itd * headSeconds * fs);

        double alpha = 1.05 + 0.95 * std::cos (1.2 * th);
        // Rescales the shadow so a source straight ahead (th 90 degrees, alpha about 0.7564) gets
        // a treble gain of 1 in both ears. Facing the ear, alpha 2 becomes 1.6. The filter's gain
        // at DC stays 1 whatever alpha is.
        alpha = alpha <= 0.7564 ? alpha / 0.7564 : 1.0 + (alpha - 0.7564) * 0.6 / 1.2436;
        ear.hsB0 = (float)((K * alpha + w) / (K + w));
        ear.hsB1 = (float)((w - K * alpha) / (K + w));
        ear.hsA1 = (float)((w - K) / (K + w));

        // Distance dulls the sound: the cutoff falls from 19 kHz at 0 to 4180 Hz at 1.
        ear.colour[0].design (BiquadType::lowPass, fs, 19000.0 * std::pow (0.22, (double)d), 0.7071, 0.0);
        ear.colour[1].design (BiquadType::peak, fs, 7500.0 * std::pow (2.0, el / 70.0), 3.0,
                              -9.0 * std::min (1.0, std::abs ((double)el) / 40.0));
        ear.colour[2].design (BiquadType::highShelf, fs, up > 0.0f ? 9000.0 : 6000.0, 0.7071, 4.0 * up - 5.0 * down);
        ear.colour[3].design (BiquadType::highShelf, fs, 4500.0, 0.7071, -6.5 * rear);

        // Only the far ear (negative x) is turned down, by up to 9 dB at distance 0, and the
        // effect is gone from 0.35 outward.
        ear.gainTarget = std::pow (10.0f, std::min (0.0f, x) * nearness * 9.0f / 20.0f) * 1.05f / (1.0f + d);
    }

    // Walls, front, back, ceiling, floor: louder toward the side the source faces.
    const float ce = std::cos (e), se = std::sin (e);
    auto facing = [ce] (float angle) { return 0.55f + 0.45f * ce * std::cos (angle); };
    const float wl = facing (a + (float)pi / 2), wr = facing (a - (float)pi / 2);
    const float fr = 0.8f * facing (a), bk = -0.62f * facing (a - (float)pi);
    const float ceil = -0.72f * (0.6f + 0.4f * se), fl = 0.6f * (0.6f - 0.3f * se);
    // Even entries feed the left ear, odd ones the right, in the order of the delay table. A side
    // wall reaches the opposite ear at 0.38 of its level.
    const float targets[12] = {wl, 0.38f * wl, 0.38f * wr, wr, fr, fr, bk, bk, ceil, ceil, fl, fl};
    std::copy (std::begin (targets), std::end (targets), reflTarget);
}

void Spatializer3D::updatePosition (const SpatialSettings& s, double phase, bool jump) noexcept
{
    float azT, dT;
    motionPosition (s.shape, std::clamp (s.motion, 0.0f, 1.0f), wrapDegrees (s.azimuth),
                    std::clamp (std::isfinite (s.distance) ? s.distance : 0.25f, 0.0f, 1.0f), phase, azT, dT);
    const float rt = 0.75f * dT + 0.25f;
    const float tx = std::sin (azT * degToRad) * rt, ty = std::cos (azT * degToRad) * rt;
    const float elT = std::isfinite (s.elevation) ? std::clamp (s.elevation, -90.0f, 90.0f) : 0.0f;
    const float c = jump ? 1.0f : motionCoeff;
    // Smoothing x and y instead of the angle lets a move from 179 to -179 degrees take the short
    // way round.
    pointX += (tx - pointX) * c;
    pointY += (ty - pointY) * c;
    elevation += (elT - elevation) * c;

    const float rho = std::sqrt (pointX * pointX + pointY * pointY);
    // Near the centre the angle is undefined, so the previous azimuth is kept.
    if (rho > 0.0001f) azimuth = std::atan2 (pointX, pointY) / degToRad;
    distance = std::clamp ((rho - 0.25f) / 0.75f, 0.0f, 1.0f);
    design (azimuth, elevation, distance);
}

void Spatializer3D::process (float* left, float* right, int n, const SpatialSettings& s, bool active, double ppq,
                             double qps, double bpb) noexcept
{
    if (left == nullptr || right == nullptr || n <= 0) return;

    const float wanted = active && std::isfinite (s.mix) ? std::clamp (s.mix, 0.0f, 1.0f) : 0.0f;
    if (wanted != mixTarget)
    {
        mixTarget = wanted;
        // Spread over the full ramp length from wherever mix stands, so a change in mid-fade
        // continues without a jump.
        mixStep = (mixTarget - mix) / (float)mixRampLength;
    }
    if (mixTarget <= 0.0f && mix <= 0.0f)
    {
        idle = true;
        return;
    }

    // Cycle length in quarter notes: rate 2 with 4 beats per bar gives 8. The floor of 0.25 also
    // rules out division by zero.
    const double cycle = std::max ((std::isfinite (s.rate) ? s.rate : 2.0) * (bpb > 0.0 ? bpb : 4.0), 0.25);
    const float widthT = std::clamp (s.width, 0.0f, 1.0f);
    const float dNow = std::clamp (s.distance, 0.0f, 1.0f);
    const float roomT = (0.25f + 0.5f * dNow) * std::clamp (s.room, 0.0f, 1.0f);
    const float size = std::clamp (s.size, 0.0f, 1.0f);

    if (idle) // first active block: start in place, no glides
    {
        // Must come before updatePosition(), as it clears old audio and forces the design whose
        // targets are copied below. It also sets idle, which is why the flag is cleared
        // afterwards.
        reset();
        idle = false;
        updatePosition (s, ppq / cycle, true);
        for (auto& e : ears)
        {
            e.delay = e.delayTarget;
            e.gain = e.gainTarget;
        }
        std::copy (std::begin (reflTarget), std::end (reflTarget), reflWeight);
        width = widthT;
        roomAmount = roomT;
    }
    if (std::abs (size - designedSize) > 0.004f) designReflections (size);

    for (int i = 0; i < n; ++i)
    {
        // The counter carries over between blocks, so the update spacing doesn't depend on block
        // size.
        if ((counter++ & 15) == 0) updatePosition (s, (ppq + i * qps) / cycle, false);

        float L = left[i], R = right[i];
        // One bad sample would otherwise stay in the recursive filters' state for good.
        if (!std::isfinite (L) || !std::isfinite (R)) L = R = 0.0f;
        const float mono = 0.5f * (L + R), side = L - R;
        width += (widthT - width) * paramCoeff;
        roomAmount += (roomT - roomAmount) * paramCoeff;

        float out[2];
        for (int e = 0; e < 2; ++e)
        {
            auto& ear = ears[e];
            ear.ring.push (mono);
            ear.delay += (ear.delayTarget - ear.delay) * 0.002f;
            ear.gain += (ear.gainTarget - ear.gain) * 0.002f;
            // The extra sample is the same for both ears, so the time difference between them is
            // unchanged.
            const float x = ear.ring.readHermite (ear.delay + 1.0f);
            float y = ear.hsB0 * x + ear.hsB1 * ear.hsX1 - ear.hsA1 * ear.hsY1;
            ear.hsX1 = x;
            ear.hsY1 = y;
            for (auto& b : ear.colour)
                y = b.process (y);
            out[e] = y * ear.gain;
        }

        // With width 1 and equal ear gains g this restores the stereo image: L 1, R 0 gives mono
        // 0.5 and w 0.5g, so the ears get g and 0 before filtering is counted.
        const float w = (ears[0].gain + ears[1].gain) * side * 0.25f * width;
        out[0] += w;
        out[1] -= w;

        // Fed even while the room is off, so turning it up finds recent audio in the line.
        reflections.push (mono);
        if (roomAmount > 0.00001f)
        {
            float rl = 0.0f, rr = 0.0f;
            for (int k = 0; k < 12; ++k)
            {
                reflWeight[k] += (reflTarget[k] - reflWeight[k]) * 0.002f;
                const float tap = reflWeight[k] * reflections.read ((int)reflDelay[k]);
                (k % 2 == 0 ? rl : rr) += tap;
            }
            reflLowL = rl + (reflLowL - rl) * reflCoeff;
            reflLowR = rr + (reflLowR - rr) * reflCoeff;
            out[0] += reflLowL * roomAmount;
            out[1] += reflLowR * roomAmount;
        }

        if (mix != mixTarget)
        {
            mix += mixStep;
            // Landing exactly on the target ends the ramp, and an exact zero is what lets the idle
            // test at the top succeed.
            if ((mixStep > 0.0f && mix > mixTarget) || (mixStep < 0.0f && mix < mixTarget) || mixStep == 0.0f)
                mix = mixTarget;
        }
        left[i] = L + (out[0] - L) * mix;
        right[i] = R + (out[1] - R) * mix;
    }

    for (auto& e : ears) // flush denormals once per block
    {
        if (std::abs (e.hsY1) < 1.0e-20f) e.hsY1 = 0.0f;
        for (auto& b : e.colour)
            if (std::abs (b.s1) < 1.0e-20f && std::abs (b.s2) < 1.0e-20f) b.reset();
    }
}
} // namespace trobe
