#pragma once

#include <cstdint>
#include <vector>

namespace trobe
{
// One singer's seat on the choir stage. The choir page draws these seats and the generated
// choir places and varies each singer by them, so both must get bit-identical seats.
struct ChoirSeat
{
    std::int32_t section = 0; // 0 sopranos, 1 altos, 2 tenors, 3 basses
    float x = 0.0f;           // -1 far left .. +1 far right
    float depth = 0.0f;       // 0 front row .. 1 back row; 0.25 with a single row
    float jitter[20]{};       // per-seat pseudo-random values in [-1, 1)
};

// The lit sections (S, A, T, B) share the singers; seats section by section, front row first.
// Empty when no section is lit or singers <= 0. Any thread; float arithmetic in a fixed order.
std::vector<ChoirSeat> layoutChoirSeats (std::int32_t singers, const bool lit[4]);
} // namespace trobe
