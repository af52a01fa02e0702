#pragma once

#include <cstdint>

#include "vocal/take/take_tuner.h"

namespace trobe::cscene
{
// One sample of a choir-scene voice of a render: 0 when the render has no stems, the voice does
// not exist or the index lies outside the tracks. Any thread (the render is never changed).
float stemSample (const TakeTuner::Render& render, int voice, std::int64_t index) noexcept;

// Cache key of the choir-scene stems: the lead's length, the take start, the rate and every 61st
// sample of the lead (FNV-1a, 64 bits).
std::uint64_t sceneKey (const std::vector<float>& lead, std::int64_t takeStart, double sampleRate) noexcept;
} // namespace trobe::cscene
