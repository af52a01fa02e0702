/*
 * Checks how a singer count and four section flags become a list of seats, each with a section, a
 * place across, a depth and jitter values. One test pins the geometry and the sharing of singers,
 * the other that a repeated call gives identical seats.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "vocal/voices/choir_seats.h"

namespace
{
using trobe::layoutChoirSeats;

TEST (ChoirSeats, LitSectionsShareTheSingersInRows)
{
    const bool all[4]{true, true, true, true};
    const auto four = layoutChoirSeats (4, all);
    ASSERT_EQ (four.size(), 4u);
    // Centres of four equal strips over -1 to 1, each 0.5 wide: -1 + 0.5 * (i + 0.5).
    const float xs[4]{-0.75f, -0.25f, 0.25f, 0.75f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (four[(size_t)i].section, i);
        EXPECT_NEAR (four[(size_t)i].x, xs[i], 1e-6f);
        EXPECT_FLOAT_EQ (four[(size_t)i].depth, 0.25f);
    }

    const bool sopranos[4]{true, false, false, false};
    const auto five = layoutChoirSeats (5, sopranos);
    ASSERT_EQ (five.size(), 5u);
    // Five in one section stand three at depth 0 and two at depth 1; the second row is centred on
    // 0.03, not 0.
    const float x5[5]{-0.3667f, 0.0f, 0.3667f, -0.245f, 0.305f};
    const float d5[5]{0, 0, 0, 1, 1};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (five[(size_t)i].x, x5[i], 1e-4f);
        EXPECT_FLOAT_EQ (five[(size_t)i].depth, d5[i]);
    }

    const bool middle[4]{false, true, true, false};
    const auto twelve = layoutChoirSeats (12, middle);
    ASSERT_EQ (twelve.size(), 12u);
    EXPECT_EQ (twelve[0].section, 1);
    // Seats are grouped by section, so the second lit section starts at index 6 of 12.
    EXPECT_EQ (twelve[6].section, 2);
    float lo = 0, hi = 0;
    for (const auto& s : twelve)
    {
        lo = std::min (lo, s.x);
        hi = std::max (hi, s.x);
    }
    EXPECT_FLOAT_EQ (lo, -1.0f);
    EXPECT_FLOAT_EQ (hi, 1.0f);

    const bool three[4]{true, false, true, true};
    const auto sixteen = layoutChoirSeats (16, three);
    int counts[4]{};
    for (const auto& s : sixteen)
        ++counts[s.section];
    // 16 over three sections is 5 each with one left, which goes to the first lit one; sections
    // keep their own index.
    EXPECT_EQ (counts[0], 6);
    EXPECT_EQ (counts[2], 5);
    EXPECT_EQ (counts[3], 5);

    const bool none[4]{};
    EXPECT_TRUE (layoutChoirSeats (8, none).empty());
    EXPECT_TRUE (layoutChoirSeats (0, all).empty());
}

TEST (ChoirSeats, JitterIsFixedPerSeat)
{
    const bool all[4]{true, true, true, true};
    const auto a = layoutChoirSeats (16, all);
    const float first[5]{0.039749f, 0.480513f, 0.967074f, -0.853503f, 0.378559f};
    for (int t = 0; t < 5; ++t)
        EXPECT_NEAR (a[0].jitter[t], first[t], 1e-6f);
    const auto b = layoutChoirSeats (16, all);
    ASSERT_EQ (a.size(), b.size());
    // Compares bytes, so even a last-bit difference in a float fails.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ (std::memcmp (&a[i], &b[i], sizeof a[i]), 0);
    for (const auto& s : a)
        for (const auto j : s.jitter)
        {
            EXPECT_GE (j, -1.0f);
            EXPECT_LT (j, 1.0f);
        }
}
} // namespace
