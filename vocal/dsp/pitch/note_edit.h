#pragma once

#include <cmath>

namespace trobe
{
// A take note's five effect amounts. Amounts 1 and 3 are ratios (neutral 1), amount 2 a switch
// (on at 0.5 and above), amounts 4 and 5 offsets (neutral 0). What each does belongs to the take tuner.
struct NoteEdit
{
    float amount1 = 1.0f;
    float amount2 = 0.0f;
    float amount3 = 1.0f;
    float amount4 = 0.0f;
    float amount5 = 0.0f;

    // A neutral edit is removed rather than stored.
    bool isNeutral() const noexcept
    {
        return std::abs (amount1 - 1.0f) < 0.001f && amount2 < 0.5f && std::abs (amount3 - 1.0f) < 0.001f
               && std::abs (amount4) < 0.05f;
    }

    bool isNeutralWithGain() const noexcept { return isNeutral() && std::abs (amount5) < 0.05f; }
};
} // namespace trobe
