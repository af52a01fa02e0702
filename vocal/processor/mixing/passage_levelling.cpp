/*
 * Sums the power of the lead-only output, the output and the dry input sample by sample, and every
 * 10 ms turns those sums into one correction that a smoothed gain applies. setBlock comes before a
 * block's samples, since process and evaluate read the ride, target and floor it stores. prepare
 * puts the gain back to 1 but keeps the lead average, the learned mix level and the correction.
 */
#include "vocal/processor/mixing/passage_levelling.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void PassageLevelling::prepare (double sampleRate) noexcept
{
    step = std::max (1, (int)(0.01 * sampleRate));
    k250 = (float)std::exp (-1.0 / (0.25 * sampleRate));
    sumLead = sumOut = sumDry = 0.0;
    counter = 0;
    gain = target = 1.0;
    outputDb = std::numeric_limits<float>::quiet_NaN();
}

void PassageLevelling::followOutput (float newOutputDb) noexcept
{
    if (!std::isfinite (newOutputDb)) return;
    // Power scales by 10^(dB/10): an output moved from -3 to 0 dB about doubles the average. The
    // first output known after prepare or restore is adopted without scaling.
    if (std::isfinite (outputDb) && newOutputDb != outputDb && leadAverage > 0.0)
        leadAverage *= std::pow (10.0, (double)(newOutputDb - outputDb) / 10.0);
    outputDb = newOutputDb;
}

void PassageLevelling::setBlock (float newRide, float targetDb, bool canMeasure, double floor,
                                 double inputGain) noexcept
{
    dryFloor = floor;
    dryGain = inputGain;
    ride = std::clamp (newRide, 0.0f, 1.0f);
    targetLevelDb = targetDb;
    measurable = canMeasure;
    if (ride <= 0.001f) correctionDb = 0.0f; // the gain returns to 1, then the stage stops
    target = dbToGain (correctionDb);
}

bool PassageLevelling::active() const noexcept
{
    // Stays true after the ride is turned off until the gain is back within 1e-4 of 1, so the
    // stage ends without a jump.
    return ride > 0.001f || std::abs (gain - 1.0) > 1e-4;
}

void PassageLevelling::restore (double leadPower, double mixOverLead, int count, float correction) noexcept
{
    // The negated comparison also rejects NaN; one bad value leaves the whole state as it was.
    if (!(leadPower >= 0.0) || !std::isfinite (leadPower) || !std::isfinite (mixOverLead) ||
        !std::isfinite (correction))
        return;
    leadAverage = leadPower;
    mixOverLeadDb = std::clamp (mixOverLead, 0.0, 20.0);
    mixCount = std::clamp (count, 0, 1000000);
    correctionDb = std::clamp (correction, -8.0f, 10.0f);
    gain = target = dbToGain (correctionDb);
    outputDb = std::numeric_limits<float>::quiet_NaN(); // saved at the output it is restored with
}

void PassageLevelling::process (float& left, float& right, float leadLeft, float leadRight, float dryLeft,
                                float dryRight) noexcept
{
    sumLead += 0.5 * ((double)leadLeft * leadLeft + (double)leadRight * leadRight);
    sumOut += 0.5 * ((double)left * left + (double)right * right);
    sumDry += 0.5 * ((double)dryLeft * dryLeft + (double)dryRight * dryRight);
    if (++counter >= step) evaluate();
    gain = target + (gain - target) * k250;
    left *= (float)gain;
    right *= (float)gain;
}

void PassageLevelling::evaluate() noexcept
{
    const double inv = 1.0 / counter;
    // Hiss between phrases is not a passage: riding it would greet the next note with a boost.
    // A passage is loud enough where the chain's input brings it (-50 dB), the hiss over the take's.
    if (ride > 0.001f && sumDry * inv * dryGain > 1e-5 && sumDry * inv > dryFloor)
    {
        double lead = sumLead * inv;
        if (measurable && lead > 1e-12)
        {
            const double over = std::clamp (10.0 * std::log10 ((sumOut * inv + 1e-14) / (lead + 1e-14)), 0.0, 20.0);
            mixCount = std::min (mixCount + 1, 1000000);
            // The first 5999 measured steps (one minute) form a plain mean, the very first
            // replacing the start value since c is 0; after that the memory is about 180 s.
            const double c = mixCount > 5999 ? 0.9999444 : 1.0 - 1.0 / mixCount;
            mixOverLeadDb = (mixOverLeadDb - over) * c + over;
        }
        // Forgets over about 100 sung steps, 1 s; the first step seeds the average.
        if (leadAverage > 0.0) lead += (leadAverage - lead) * std::exp (-0.01);
        leadAverage = lead;
        // Target -17.5 dB, mix 2 dB over the lead, lead at -22 dB: 2.5 dB is missing, and a ride
        // of 0.5 applies 1.25 dB.
        const double level = targetLevelDb - (measurable ? mixOverLeadDb : 0.0) - 10.0 * std::log10 (lead + 1e-12);
        correctionDb = (float)std::clamp (level * ride, -8.0, 10.0);
        target = dbToGain (correctionDb);
    }
    sumLead = sumOut = sumDry = 0.0;
    counter = 0;
}
} // namespace trobe
