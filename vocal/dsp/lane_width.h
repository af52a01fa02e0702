#pragma once

#include <atomic>

namespace trobe
{
// Whether the stages that have an eight-float form (the reverbs' lines, the EQ learner's analysis
// and correction, the saturator's curves, the air exciter's antiderivatives, the live tuner's
// difference search) use it. On where the processor has eight-float registers, chosen once at
// start-up; both forms give the same floats, and tests switch it to compare them. Any thread;
// takes effect on the stage's next call.
bool processorHasWideLanes() noexcept;
void setWideLanes (bool on) noexcept; // on only where the processor has them

// Inline: the reverbs ask once a sample.
extern std::atomic<bool> wideLanesOn;
inline bool wideLanes() noexcept
{
    return wideLanesOn.load (std::memory_order_relaxed);
}
} // namespace trobe
