/*
 * Measures how far the output's low band stands above a mid-band reference and turns the excess
 * into a low-shelf cut. process() filters and sums each sample pair; after `step` samples it calls
 * evaluate(), which updates the long averages, slides cutDb towards targetDb and calls
 * redesignShelves() once the applied cut has drifted from it. prepare() has to run first, since it
 * sets the sample rate the filters are designed for.
 */
#include "vocal/processor/stages/low_guard.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void LowGuard::prepare (double fs) noexcept
{
    sampleRate = fs;
    step = std::max (1, (int)(0.01 * fs));
    highPass30.design (BiquadType::highPass, fs, 30.0, 0.7071, 0.0);
    refHigh.design (BiquadType::highPass, fs, 1000.0, 0.7071, 0.0);
    refLow.design (BiquadType::lowPass, fs, 4000.0, 0.7071, 0.0);
    // -1 is more than 3 Hz from every clamped value, so the next call designs the low-passes
    // instead of returning early.
    frequency = -1.0f;
    setFrequency (90.0f);
    for (auto* f : {&lowPass[0], &lowPass[1], &highPass30, &refHigh, &refLow})
        f->reset();
    shelves[0].setPassThrough();
    shelves[1].setPassThrough();
    sumLow = sumRef = sumDry = 0.0;
    counter = 0;
    count = 0;
    lowAverage = refAverage = 0.0;
    targetDb = cutDb = appliedDb = 0.0f;
    shelfHz = 0.0f;
}

void LowGuard::setFrequency (float hz) noexcept
{
    hz = std::clamp (hz, 45.0f, 150.0f);
    if (std::abs (hz - frequency) <= 3.0f) return;
    frequency = hz;
    // Q values of 0.54 and 1.31 in series make a fourth-order Butterworth low-pass.
    lowPass[0].design (BiquadType::lowPass, sampleRate, hz, 0.54, 0.0);
    lowPass[1].design (BiquadType::lowPass, sampleRate, hz, 1.31, 0.0);
}

void LowGuard::restore (int newCount, double low, double ref, float cut) noexcept
{
    // Written as !(x >= 0) so that a NaN average is refused too; the present state then stays.
    if (newCount <= 0 || !(low >= 0.0) || !(ref >= 0.0)) return;
    count = std::clamp (newCount, 250, 100000);
    lowAverage = low;
    refAverage = ref;
    cutDb = targetDb = std::clamp (std::isfinite (cut) ? cut : 0.0f, 0.0f, 12.0f);
    // With nothing applied yet, the next evaluate() sees the gap to cutDb and designs the shelves
    // from fresh filter state.
    appliedDb = 0.0f;
    shelves[0].setPassThrough();
    shelves[1].setPassThrough();
}

float LowGuard::voxBassFloorDb (bool voxBassRan, float voxBassLevelDb, bool voxBassMuted) noexcept
{
    if (! voxBassRan || voxBassMuted || ! std::isfinite (voxBassLevelDb))
        return -8.0f;
    // A bass at 10 dB gives 10 - 6 - 3 = 1 dB; up to 6 dB the floor stays at -3.
    return std::max (0.0f, voxBassLevelDb - 6.0f) - 3.0f;
}

void LowGuard::process (float& left, float& right, float dryLeft, float dryRight) noexcept
{
    const float x = 0.5f * (left + right);
    const float low = highPass30.process (lowPass[1].process (lowPass[0].process (x)));
    const float ref = refLow.process (refHigh.process (x));
    sumLow += (double)low * low;
    sumRef += (double)ref * ref;
    sumDry += 0.5 * ((double)dryLeft * dryLeft + (double)dryRight * dryRight);
    if (++counter >= step) evaluate();
    if (appliedDb > 0.0f)
    {
        left = shelves[0].process (left);
        right = shelves[1].process (right);
    }
}

void LowGuard::evaluate() noexcept
{
    const double inv = 1.0 / counter;
    if (!enabled)
    {
        targetDb = 0.0f;
    }
    else if (sumDry * inv * dryGain > 1e-5) // -50 dB where the chain's input brings it
    {
        count = std::min (count + 1, 100000);
        // A plain running mean at first: step 1 gives c = 0, so the average is the first block. At
        // 250 steps 1 - 1/250 = 0.996 and the weight stays there.
        const double c = count > 249 ? 0.996 : 1.0 - 1.0 / count;
        lowAverage = (lowAverage - sumLow * inv) * c + sumLow * inv;
        refAverage = (refAverage - sumRef * inv) * c + sumRef * inv;
        double d = 10.0 * std::log10 ((lowAverage + 1e-14) / (refAverage + 1e-14)) - floorDb;
        // Soft start: an excess of 1 dB asks for 0.25 dB, 2 dB for 1 dB, 5 dB for 4 dB; value and
        // slope meet at 2.
        d = d <= 0.0 ? 0.0 : d < 2.0 ? d * d / 4.0 : d - 1.0;
        targetDb = count < 100 ? 0.0f : (float)std::clamp (d, 0.0, 12.0);
    } // a quieter dry keeps the target

    const float diff = targetDb - cutDb;
    cutDb += diff * (diff > 0.0f ? 0.01f : 0.005f);
    if (cutDb < 0.005f && targetDb == 0.0f) cutDb = 0.0f;

    if (std::abs (cutDb - appliedDb) > 0.05f || (cutDb == 0.0f && appliedDb != 0.0f) ||
        (appliedDb > 0.0f && std::abs (frequency - shelfHz) > 3.0f))
        redesignShelves();

    sumLow = sumRef = sumDry = 0.0;
    counter = 0;
}

void LowGuard::redesignShelves() noexcept
{
    const bool fresh = appliedDb == 0.0f;
    shelves[0].design (BiquadType::lowShelf, sampleRate, frequency, 0.7, -cutDb);
    shelves[1].b0 = shelves[0].b0;
    shelves[1].b1 = shelves[0].b1;
    shelves[1].b2 = shelves[0].b2;
    shelves[1].a1 = shelves[0].a1;
    shelves[1].a2 = shelves[0].a2;
    if (fresh)
    {
        // The shelves did not run while no cut was applied, so their memory belongs to old sound.
        shelves[0].reset();
        shelves[1].reset();
    }
    appliedDb = cutDb;
    shelfHz = frequency;
}
} // namespace trobe
