#pragma once

#include "vocal/engine/clean_fix.h"

#include <vector>

namespace trobe::clean
{
// Marks the breaths of a take on the 5-ms block grid from the take, its separated breath layer
// (both with the repairs subtracted) and its pitch curve (Hz per 10 ms, <= 0 unvoiced).
// Mark 1: a breath within 40 ms of singing; 2: a breath standing apart. Take worker thread.
BreathMask findBreaths (const std::vector<float>& samples, const std::vector<float>& breathLayer, double sampleRate,
                        const std::vector<float>& f0);
} // namespace trobe::clean
