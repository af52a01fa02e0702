#pragma once

#include <atomic>

namespace trobe
{
// Whether the stages that have an eight-float form (the reverbs' lines, the EQ learner, the
// saturator's curves, the air exciter, the live tuner's and layer trackers' difference search, the
// grain shifters, layer doubles, harmony grains, vox bass and bass follower) use it. Where the
// processor has eight-float registers it is chosen once at start-up; both forms give the same
// floats, and tests switch it to compare them. Any thread; takes effect on the stage's next call.
bool processorHasWideLanes() noexcept;
void setWideLanes (bool on) noexcept; // on only where the processor has them

// Inline: the reverbs ask once a sample.
extern std::atomic<bool> wideLanesOn;
inline bool wideLanes() noexcept
{
    return wideLanesOn.load (std::memory_order_relaxed);
}
} // namespace trobe
