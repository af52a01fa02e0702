#pragma once

#include <cstdint>

namespace trobe::fx
{
// The creative settings of one render, handed from the take render to the effect planner.
struct Settings
{
    Settings();
    bool on = false;
    std::int32_t style = 0; // "fx_style", truncated
    std::int32_t seed = 0;  // "fx_seed", nearest integer
    float amount = 0.6f;    // "fx_amount"
    double tempo = 120.0;   // beats per minute
    double takeStart = 0.0; // host time of the take's first sample, seconds
};
} // namespace trobe::fx
