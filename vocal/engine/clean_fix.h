#pragma once

#include <cstdint>
#include <vector>

namespace trobe::clean
{
// One repair of the take (a crackle or a low pop): the repaired samples are
// take[start + i] - amount * delta[i], amount 0..1. Lists are kept sorted by start.
struct Fix
{
    std::int32_t start = 0; // first take sample
    std::vector<float> delta;
};

// One byte per 5-ms block: 0 none, 1 breath within 40 ms of singing, 2 breath standing apart.
using BreathMask = std::vector<std::uint8_t>;
} // namespace trobe::clean
