#pragma once

#include "vocal/engine/clean_fix.h"

#include <vector>

namespace trobe::clean
{
// Gain per 5-ms block of the take: 1 where it carries singing, breaths or other wanted sound,
// 0 where only the room's background is left, with short ramps between. f0: Hz per 10 ms,
// <= 0 unvoiced; blocks marked in `breaths` are always kept. Take worker thread.
std::vector<float> reduceNoiseFloor (const std::vector<float>& samples, double sampleRate, const std::vector<float>& f0,
                                     const BreathMask& breaths);
} // namespace trobe::clean
