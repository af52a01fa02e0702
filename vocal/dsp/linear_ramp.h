#pragma once

#include <algorithm>

namespace trobe
{
// Linear-ramp smoother for gains: a new target starts a ramp of the full length from the
// current value. prepare(): preparing thread. Everything else: audio thread.
struct LinearRamp
{
    float current = 1.0f, target = 1.0f, step = 0.0f;
    int countdown = 0, length = 1;

    void prepare (double sampleRate, double seconds, float value) noexcept
    {
        length = std::max (1, (int)(sampleRate * seconds));
        reset (value);
    }

    void reset (float value) noexcept
    {
        current = target = value;
        step = 0.0f;
        countdown = 0;
    }

    void setTarget (float value) noexcept
    {
        if (value == target) return;
        target = value;
        countdown = length;
        step = (target - current) / (float)length;
    }

    float next() noexcept
    {
        if (countdown <= 0) return current;
        current = --countdown == 0 ? target : current + step;
        return current;
    }

    bool isRamping() const noexcept { return countdown > 0; }
};
} // namespace trobe
