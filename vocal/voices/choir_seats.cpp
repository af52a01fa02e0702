/*
 * Splits the singers over the lit sections, gives each section its own slice of the stage from
 * left to right, and fills that slice in rows. Each seat's jitter comes from integer arithmetic on
 * its section and index alone, so equal arguments give equal seats.
 */
#include "vocal/voices/choir_seats.h"

#include <algorithm>

namespace trobe
{
std::vector<ChoirSeat> layoutChoirSeats (std::int32_t singers, const bool lit[4])
{
    std::vector<ChoirSeat> seats;
    std::int32_t list[4]{}, k = 0;
    for (std::int32_t s = 0; s < 4; ++s)
        if (lit[s]) list[k++] = s;
    if (k == 0 || singers <= 0) return seats;
    seats.reserve ((size_t)singers);

    // The first rem lit sections take one extra singer: 10 singers over 4 sections give 3, 3, 2,
    // 2.
    const std::int32_t base = singers / k, rem = singers % k;
    for (std::int32_t j = 0; j < k; ++j)
    {
        const std::int32_t s = list[j];
        const std::int32_t n = base + (j < rem ? 1 : 0);
        if (n <= 0) continue;
        float centre = 0.0f, width = 1.1f;
        if (k > 1)
        {
            // Four lit sections centre on -0.75, -0.25, 0.25 and 0.75, each 0.43 wide, which
            // leaves gaps between them.
            centre = ((float)j * 1.5f) / (float)(k - 1) - 0.75f;
            width = (1.5f / (float)(k - 1)) * 0.86f;
        }
        const std::int32_t rows = n <= 3 ? 1 : (n <= 8 ? 2 : 3);
        const std::int32_t perRow = (n + rows - 1) / rows;
        for (std::int32_t i = 0; i < n; ++i)
        {
            ChoirSeat seat;
            seat.section = s;
            const std::int32_t row = i / perRow, pos = i % perRow;
            // The last row may be short and is spread over the full width: 7 singers sit 4 and 3.
            const std::int32_t inRow = std::min (n - row * perRow, perRow);
            const float stagger = (row % 2) != 0 ? 0.03f : 0.0f;
            float x = (((float)pos + 0.5f) / (float)inRow - 0.5f) * width + centre;
            x = x + stagger;
            x = std::min (x, 1.0f);
            seat.x = std::max (x, -1.0f);
            seat.depth = rows == 1 ? 0.25f : (float)row / (float)(rows - 1);
            std::uint32_t seed = (std::uint32_t)s * 0x8DDE6E40u - (std::uint32_t)i * 0x61C88647u + 0x1D81F5CEu;
            for (int t = 0; t < 20; ++t)
            {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly, so the value stays below 1.
                seat.jitter[t] = ((float)(seed >> 8) * (1.0f / 16777216.0f)) * 2.0f - 1.0f;
            }
            seats.push_back (seat);
        }
    }
    return seats;
}
} // namespace trobe
