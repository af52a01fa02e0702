/*
 * Turns a band number, a gain and a low-band frequency into peak or shelf coefficients for one
 * filter, replacing non-finite inputs with defaults before any trigonometry.
 */
#include "vocal/mixauto/colour_bands.h"

#include <algorithm>
#include <cmath>

namespace trobe::mixmap
{
float colourBandCoefs (Biquad& out, int type, double sampleRate, float gainDb, float lowHz) noexcept
{
    const double fs = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    const double g = std::isfinite (gainDb) ? (double)gainDb : 0.0;
    // width is 2Q, so 2.8 means Q 1.4; these starting values stay for type 4 without a usable
    // lowHz and for unknown types.
    double hz = 180.0, width = 2.8; // sin(w0) / width is alpha
    bool shelf = false;
    switch (type)
    {
    case 0:
        hz = 280.0;
        width = 1.4;
        break;
    case 1:
        hz = 1200.0;
        width = 2.0;
        break;
    case 2:
        hz = 4200.0;
        width = 1.6;
        break;
    case 3:
        hz = 10000.0;
        width = 1.4;
        shelf = true;
        break;
    case 4:
        if (lowHz > 0.0f && std::isfinite (lowHz))
        {
            hz = std::clamp ((double)lowHz, 70.0, 250.0);
            width = 2.0;
        }
        break;
    default:
        break;
    }
    // Keeps w0 below pi: at a 16 kHz rate the 10 kHz shelf moves down to 7840 Hz.
    hz = std::min (hz, 0.49 * fs);

    // Square root of the linear gain, because a peak carries it once above and once below the
    // fraction: +6 dB gives about 1.41, and a * a about 2 at the centre.
    const double a = std::pow (10.0, g / 40.0);
    const double w0 = 2.0 * 3.14159265358979323846 * hz / fs;
    const double cosw = std::cos (w0);
    const double alpha = std::sin (w0) / width;
    if (shelf)
    {
        const double k = 2.0 * std::sqrt (a) * alpha;
        out.setCoefficients (a * ((a + 1.0) + (a - 1.0) * cosw + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosw),
                             a * ((a + 1.0) + (a - 1.0) * cosw - k), (a + 1.0) - (a - 1.0) * cosw + k,
                             2.0 * ((a - 1.0) - (a + 1.0) * cosw), (a + 1.0) - (a - 1.0) * cosw - k);
    }
    else
    {
        out.setCoefficients (1.0 + alpha * a, -2.0 * cosw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosw,
                             1.0 - alpha / a);
    }
    return out.b0;
}
} // namespace trobe::mixmap
