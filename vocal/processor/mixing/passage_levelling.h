#pragma once

#include <limits>

namespace trobe
{
// Rides the output level of a passage toward the role's target: every 10 ms of sung input it
// updates a slow lead-power average and the learned level of the full mix over the lead alone,
// and sets a correction of -8..+10 dB scaled by the ride amount; the gain follows in 250 ms.
// prepare(): preparing thread. Everything else: audio thread.
struct PassageLevelling
{
    void prepare (double sampleRate) noexcept;

    // Per block. ride 0..1; target: role level + output gain (dB); measurable: the lead alone
    // can be heard (not muted, no solo); floor: the dry power a step must pass to be sung (the
    // take's hiss, SungGate's floor), 0 when unknown; dryGain: the power gain the chain's input
    // puts on the dry (its trim and automatic gain), so a passage is judged where the chain brings
    // it, whatever level the voice was recorded at.
    void setBlock (float ride, float targetDb, bool measurable, double floor = 0.0, double dryGain = 1.0) noexcept;
    // Per block, before setBlock: the output gain (dB) the lead-only output is taken after. The
    // lead average is kept at the output in force, so a moved output is no stale memory.
    void followOutput (float outputDb) noexcept;
    bool active() const noexcept;

    // One sample pair: the output so far, the lead-only output, the dry input.
    void process (float& left, float& right, float leadLeft, float leadRight, float dryLeft, float dryRight) noexcept;

    void restore (double leadPower, double mixOverLead, int mixCount, float correction) noexcept;

    double leadAverage = 0.0; // mean lead power
    double mixOverLeadDb = 0.0;
    int mixCount = 0; // max 1,000,000
    float correctionDb = 0.0f;
    double gain = 1.0; // double: a float one-pole at 250 ms stalls short of its target

private:
    void evaluate() noexcept;

    double sumLead = 0.0, sumOut = 0.0, sumDry = 0.0;
    int step = 441, counter = 0;
    double k250 = 0.0, target = 1.0;
    float ride = 0.0f, targetLevelDb = -17.5f;
    float outputDb = std::numeric_limits<float>::quiet_NaN(); // not known yet: adopted as it comes
    bool measurable = true;
    double dryFloor = 0.0, dryGain = 1.0;
};
} // namespace trobe
