/*
 * Shapes each sample by dividing the change in the curve's antiderivative by the change in input,
 * which is the curve's average between two neighbouring samples. Each curve therefore needs its
 * exact integral, and the two switches must change together.
 */
#include "vocal/dsp/colour/fuzz_shaper.h"

#include <cmath>

namespace trobe
{
namespace
{
constexpr double bias = 0.2;
const double tanhBias = std::tanh (bias);
constexpr double ln2 = 0.69314718055994530942;

// Antiderivative of softClipCubic.
double cubicIntegral (double u) noexcept
{
    // The integral is even, so the magnitude is enough; 5/12 is 1/2 - 1/12, which joins both
    // pieces at 1.
    const double a = std::abs (u);
    if (a <= 1.0) return u * u * 0.5 - u * u * u * u / 12.0;
    return (a - 1.0) * (2.0 / 3.0) + 5.0 / 12.0;
}

double curve (double x, int type) noexcept
{
    switch (type)
    {
    case 0:
        return std::tanh (x + bias) - tanhBias;
    case 1:
        return x >= 0.0 ? 1.5 * softClipCubic (x) : 1.2 * softClipCubic (1.25 * x);
    default:
        return std::sin (x);
    }
}

double antiderivative (double x, int type) noexcept
{
    switch (type)
    {
    case 0:
    {
        // log(cosh(v)) without overflow for large |v|.
        const double v = std::abs (x + bias);
        return std::log1p (std::exp (-2.0 * v)) + v - ln2 - tanhBias * x;
    }
    case 1:
        // Dividing by 1.25 undoes the inner scaling of the negative half.
        return x >= 0.0 ? 1.5 * cubicIntegral (x) : (1.2 / 1.25) * cubicIntegral (1.25 * x);
    default:
        return 1.0 - std::cos (x);
    }
}
} // namespace

double softClipCubic (double x) noexcept
{
    if (x > 1.0) return 2.0 / 3.0;
    if (x < -1.0) return -2.0 / 3.0;
    return x - x * x * x / 3.0;
}

float fuzzAntiderivative (FuzzState& state, float xf, int type) noexcept
{
    const double x = std::isfinite (xf) ? (double)xf : 0.0;
    const double F = antiderivative (x, type);
    const double dx = x - state.previousX;
    // A tiny step would make the quotient mostly rounding error, so the curve is read at the
    // midpoint.
    const double y = std::abs (dx) > 0.00001 ? (F - state.previousF) / dx : curve (0.5 * (x + state.previousX), type);
    state.previousX = x;
    state.previousF = F;
    return (float)y;
}
} // namespace trobe
