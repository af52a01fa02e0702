#pragma once

#include "foundation/fast_log2.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace trobe
{
// Fast numeric helpers shared by every DSP record. All are pure, any thread, never allocate.
// fastLog2 comes from foundation/, whose block services use it too.

// 2^x by a fifth-order polynomial on the fraction; x is clamped to [-126, 126] (NaN counts as -126).
inline float fastExp2 (float x) noexcept
{
    if (!(x > -126.0f)) x = -126.0f;
    if (x > 126.0f) x = 126.0f;
    // floor without a library call (x is in range for int): truncate, then step down below zero
    int whole = static_cast<int> (x);
    if (static_cast<float> (whole) > x) --whole;
    const float fl = static_cast<float> (whole);
    const float f = x - fl;
    const float p =
        (((((0.0018943794f * f + 0.008940582f) * f + 0.055876557f) * f + 0.24013169f) * f + 0.6931568f) * f +
         0.99999976f);
    const auto bits = static_cast<std::uint32_t> (whole + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

// Decibels to a linear gain (0.1660964 = log2(10) / 20).
inline float dbToGain (float db) noexcept
{
    return fastExp2 (db * 0.1660964f);
}

// Amplitude and power levels in dB, the forms every detector uses.
inline float ampToDb (float x) noexcept
{
    return 6.0206f * fastLog2 (std::abs (x) + 1e-9f);
}
inline float powerToDb (float p) noexcept
{
    return 3.0103f * fastLog2 (p + 1e-14f);
}

// tanh by the 7/6 Pade form, clamped at +-4.97 where it meets 1 within 1e-6.
inline float fastTanh (float x) noexcept
{
    if (x > 4.97f) x = 4.97f;
    if (x < -4.97f) x = -4.97f;
    const float s = x * x;
    return x * (((s + 378.0f) * s + 17325.0f) * s + 135135.0f) /
           (((28.0f * s + 3150.0f) * s + 62370.0f) * s + 135135.0f);
}

// Four floats as one vector register, for curves run four samples at a time.
using FloatLanes = float __attribute__ ((vector_size (16)));

// fastTanh on four lanes, operation for operation: the same floats lane by lane.
inline FloatLanes fastTanhLanes (FloatLanes x) noexcept
{
    x = x > 4.97f ? FloatLanes { 4.97f, 4.97f, 4.97f, 4.97f } : x;
    x = x < -4.97f ? FloatLanes { -4.97f, -4.97f, -4.97f, -4.97f } : x;
    const FloatLanes s = x * x;
    return x * (((s + 378.0f) * s + 17325.0f) * s + 135135.0f) /
           (((28.0f * s + 3150.0f) * s + 62370.0f) * s + 135135.0f);
}

// Four ints, for the exponent fields and masks of the lane forms.
using LaneInts = std::int32_t __attribute__ ((vector_size (16)));

// fastLog2 on four lanes, operation for operation.
inline FloatLanes fastLog2Lanes (FloatLanes v) noexcept
{
    LaneInts bits;
    std::memcpy (&bits, &v, sizeof bits);
    const LaneInts e = ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffff) | 0x3f800000;
    FloatLanes m;
    std::memcpy (&m, &bits, sizeof m);
    return ((((0.04342891f * m - 0.40486717f) * m + 1.5939014f) * m - 3.4924943f) * m + 5.046876f) * m - 2.786813f
           + __builtin_convertvector (e, FloatLanes);
}

// fastExp2 on four lanes, operation for operation.
inline FloatLanes fastExp2Lanes (FloatLanes x) noexcept
{
    x = x > -126.0f ? x : FloatLanes {} - 126.0f; // NaN counts as -126
    x = x > 126.0f ? FloatLanes {} + 126.0f : x;
    const LaneInts t = __builtin_convertvector (x, LaneInts); // towards zero
    const LaneInts whole = t + (__builtin_convertvector (t, FloatLanes) > x ? LaneInts {} - 1 : LaneInts {});
    const FloatLanes f = x - __builtin_convertvector (whole, FloatLanes);
    const FloatLanes p =
        (((((0.0018943794f * f + 0.008940582f) * f + 0.055876557f) * f + 0.24013169f) * f + 0.6931568f) * f
         + 0.99999976f);
    const LaneInts bits = (whole + 127) << 23;
    FloatLanes scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

// One-pole coefficient for a time constant in ms: state = (state - input) * coeff + input.
// 0 (instant) for ms <= 0 or a missing sample rate.
inline float envelopeCoeff (double sampleRate, double ms) noexcept
{
    if (!(ms > 0.0) || !(sampleRate > 0.0)) return 0.0f;
    return static_cast<float> (std::exp (-1.0 / (sampleRate * ms * 0.001)));
}

// Per-repeat gain of an echo: decays over a time that grows with the feedback, never under a
// floor that rises with the tail, never above a cap just under 1.
float echoFeedbackGain (float feedback, float delaySeconds, float tail) noexcept;

// Where a choir voice stands: degrees, degrees, depth 0.05..1.
struct StagePlacement
{
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float depth = 0.0f;
};

// index of count voices; width, depth, height as the cs_* parameters; note in MIDI.
StagePlacement choirStagePlacement (int index, int count, float width, float depth, float height, float note) noexcept;

// Smallest power of two >= n (1 for n <= 1).
inline int nextPowerOfTwo (int n) noexcept
{
    int size = 1;
    while (size < n && size < (1 << 30))
        size <<= 1;
    return size;
}
} // namespace trobe
