#include "vocal/processor/mixing/ensemble_colour.h"

#include "vocal/mixauto/colour_bands.h"

#include <cmath>

namespace trobe
{
void EnsembleColour::prepare (double fs) noexcept
{
    sampleRate = fs;
    designed = false;
    active = false;
    for (auto& channel : bands)
        for (auto& f : channel)
        {
            f.setPassThrough();
            f.reset();
        }
}

bool EnsembleColour::set (const std::array<float, numBands>& gainsDb, float lowHz) noexcept
{
    bool any = false;
    for (int b = 0; b < numBands; ++b)
    {
        const float g = std::isfinite (gainsDb[(size_t)b]) ? gainsDb[(size_t)b] : 0.0f;
        any = any || std::abs (g) > 0.05f;
        const bool lowMoved = b == 4 && std::abs (lowHz - lastLowHz) > 0.5f;
        if (designed && std::abs (g - lastDb[(size_t)b]) <= 0.01f && !lowMoved) continue;
        lastDb[(size_t)b] = g;
        mixmap::colourBandCoefs (bands[0][(size_t)b], b, sampleRate, g, lowHz);
        auto& r = bands[1][(size_t)b];
        const auto& l = bands[0][(size_t)b];
        r.b0 = l.b0;
        r.b1 = l.b1;
        r.b2 = l.b2;
        r.a1 = l.a1;
        r.a2 = l.a2;
    }
    if (std::isfinite (lowHz)) lastLowHz = lowHz;
    designed = true;

    if (any && !active)
        for (auto& channel : bands)
            for (auto& f : channel)
                f.reset();
    active = any;
    return active;
}
} // namespace trobe
