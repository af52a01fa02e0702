#pragma once

namespace trobe
{
// Shaping curves of the modulation effect's fuzz, anti-aliased by their antiderivatives
// (first-order ADAA). Audio thread; pure functions plus a two-value state.

// x - x^3/3 inside [-1, 1], +-2/3 outside.
double softClipCubic (double x) noexcept;

struct FuzzState
{
    double previousX = 0.0; // previous input
    double previousF = 0.0; // antiderivative at the previous input
};

// type 0 "Warm" (biased tanh), 1 "Fuzz" (asymmetric cubic), anything else "Broken" (sine).
float fuzzAntiderivative (FuzzState& state, float x, int type) noexcept;
} // namespace trobe
