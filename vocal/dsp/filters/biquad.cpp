/*
 * Designs second-order sections and evaluates their frequency response. design() checks its input,
 * computes raw coefficients for the chosen shape and hands them to setCoefficients(), which
 * divides by a0; bad input at either stage ends in a pass-through. None of these touch the states,
 * so a running section can be retuned without losing its memory.
 */
#include "vocal/dsp/filters/biquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace trobe
{
void Biquad::setPassThrough() noexcept
{
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

void Biquad::setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    // Dividing by such an a0 would put infinities or NaN into the recurrence or wipe out the
    // coefficients, so the section turns neutral.
    if (na0 == 0.0 || !std::isfinite (na0))
    {
        setPassThrough();
        return;
    }
    b0 = static_cast<float> (nb0 / na0);
    b1 = static_cast<float> (nb1 / na0);
    b2 = static_cast<float> (nb2 / na0);
    a1 = static_cast<float> (na1 / na0);
    a2 = static_cast<float> (na2 / na0);
}

void Biquad::design (int type, double sampleRate, double freqHz, double q, double gainDb) noexcept
{
    // The negated comparison also rejects a NaN sample rate.
    if (type < BiquadType::lowPass || type > BiquadType::notch || !(sampleRate > 0.0) || !std::isfinite (freqHz) ||
        !std::isfinite (q) || !std::isfinite (gainDb))
    {
        setPassThrough();
        return;
    }

    // below 20.4 Hz the two clamp ends cross; the upper one wins
    const double f = std::min (std::max (freqHz, 10.0), 0.49 * sampleRate);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const double c = std::cos (w), s = std::sin (w);
    // Sets the bandwidth; the floor on q prevents a division by zero.
    const double alpha = s / (2.0 * std::max (q, 0.001));
    // The square root of the linear gain, because the peak shape uses it twice, as A above and 1 /
    // A below: +6 dB gives A = 1.41, and A * A = 2.0 at the centre.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double sa = 2.0 * std::sqrt (A) * alpha;

    switch (type)
    {
    case BiquadType::lowPass:
        setCoefficients ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        break;
    case BiquadType::highPass:
        setCoefficients ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        break;
    case BiquadType::bandPass:
        setCoefficients (alpha, 0.0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
        break;
    case BiquadType::lowShelf:
        setCoefficients (A * ((A + 1) - (A - 1) * c + sa), 2 * A * ((A - 1) - (A + 1) * c),
                         A * ((A + 1) - (A - 1) * c - sa), (A + 1) + (A - 1) * c + sa, -2 * ((A - 1) + (A + 1) * c),
                         (A + 1) + (A - 1) * c - sa);
        break;
    case BiquadType::highShelf:
        setCoefficients (A * ((A + 1) + (A - 1) * c + sa), -2 * A * ((A - 1) + (A + 1) * c),
                         A * ((A + 1) + (A - 1) * c - sa), (A + 1) - (A - 1) * c + sa, 2 * ((A - 1) - (A + 1) * c),
                         (A + 1) - (A - 1) * c - sa);
        break;
    case BiquadType::peak:
        // At 0 dB A is 1, numerator and denominator match and the section is flat.
        setCoefficients (1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
        break;
    case BiquadType::notch:
        setCoefficients (1.0, -2 * c, 1.0, 1 + alpha, -2 * c, 1 - alpha);
        break;
    default:
        setPassThrough();
        break;
    }
}

double Biquad::magnitude (double freqHz, double sampleRate) const noexcept
{
    if (!(sampleRate > 0.0)) return 1.0;
    const double w = 2.0 * std::numbers::pi * freqHz / sampleRate;
    // Delays of one and two samples as unit phasors; the transfer function is evaluated directly
    // on the unit circle.
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    const auto num = static_cast<double> (b0) + static_cast<double> (b1) * z1 + static_cast<double> (b2) * z2;
    const auto den = 1.0 + static_cast<double> (a1) * z1 + static_cast<double> (a2) * z2;
    // The floor avoids a division by zero where a pole sits exactly on the circle.
    return std::abs (num) / std::max (std::abs (den), 1e-300);
}

double cascadeMagnitude (const Biquad* sections, int n, double freqHz, double sampleRate) noexcept
{
    // With no sections the product stays 1, a flat response.
    double m = 1.0;
    for (int i = 0; i < n; ++i)
        m *= sections[i].magnitude (freqHz, sampleRate);
    return m;
}
} // namespace trobe
