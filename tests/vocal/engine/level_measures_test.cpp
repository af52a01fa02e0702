#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vocal/engine/level_measures.h"

namespace
{
// Blocks of 50 ms at 48 kHz, each a sine of the given amplitude (0 = digital silence).
std::vector<float> blocks (const std::vector<float>& amplitudes)
{
    std::vector<float> x;
    for (float a : amplitudes)
        for (int i = 0; i < 2400; ++i)
            x.push_back (a * (float)std::sin (2.0 * M_PI * 500.0 * (double)x.size() / 48000.0));
    return x;
}

std::vector<float> repeat (float a, int count)
{
    return std::vector<float> ((size_t)count, a);
}

std::vector<float> join (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

double sineDb (float a)
{
    return 10.0 * std::log10 (a * a / 2.0);
}

TEST (LevelMeasures, ActiveAndFloorLevelsOnSyntheticCases)
{
    struct Case
    {
        const char* name;
        std::vector<float> amplitudes;
        double active, floor; // dB, -100 where the measure gives none
    };
    const Case cases[] = {
        {"steady sine, 20 blocks", repeat (0.5f, 20), sineDb (0.5f), sineDb (0.5f)},
        {"four blocks give an active level only", repeat (0.5f, 4), sineDb (0.5f), -100.0},
        {"three blocks give nothing", repeat (0.5f, 3), -100.0, -100.0},
        // Quiet blocks 40 dB down are left out of the active level and make the floor.
        {"loud and quiet", join (repeat (0.5f, 30), repeat (0.005f, 10)), sineDb (0.5f), sineDb (0.005f)},
        // Blocks 20 dB down still count as sung.
        {"loud and moderate", join (repeat (0.5f, 10), repeat (0.05f, 10)), 10.0 * std::log10 ((0.125 + 0.00125) / 2.0),
         sineDb (0.05f)},
        {"mostly silence", join (repeat (0.5f, 19), repeat (0.0f, 40)), sineDb (0.5f), -100.0},
        // A quiet take's hiss under the floor reduction is its floor, not digital silence.
        {"a floor far under -100 dB", join (repeat (0.5f, 10), repeat (2.0e-6f, 30)), sineDb (0.5f), sineDb (2.0e-6f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto x = blocks (c.amplitudes);
        EXPECT_NEAR (trobe::clean::activeLevelDb (x, 48000.0), c.active, 0.05);
        EXPECT_NEAR (trobe::clean::floorLevelDb (x, 48000.0), c.floor, 0.05);
    }
    EXPECT_EQ (trobe::clean::activeLevelDb (blocks (repeat (0.5f, 10)), 10.0), -100.0f) << "no whole block";
}

// A part that sings one block in ten over hiss 18 dB under it: with the hiss's level known, the
// active level is the singing's, as over digital silence; without it the hiss counts as singing.
TEST (LevelMeasures, ActiveLevelLeavesOutAKnownBackground)
{
    std::vector<float> amplitudes;
    for (int k = 0; k < 80; ++k)
        amplitudes.push_back (k % 10 == 3 ? 0.5f : 0.0f);
    const auto clean = blocks (amplitudes);
    auto hissy = clean;
    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 0.5f * 0.7071f * 0.126f);
    double hiss = 0.0;
    for (auto& x : hissy)
    {
        const float h = noise (rng);
        x += h;
        hiss += (double)h * h;
    }
    hiss /= (double)hissy.size();
    const auto squares = trobe::clean::blockMeanSquares (hissy, 48000.0);
    EXPECT_NEAR (trobe::clean::activeLevelDb (clean, 48000.0), sineDb (0.5f), 0.05);
    EXPECT_NEAR (trobe::clean::activeLevelDb (squares, hiss), sineDb (0.5f), 0.2);
    EXPECT_LT (trobe::clean::activeLevelDb (squares), sineDb (0.5f) - 6.0) << "the hiss read as singing";
    EXPECT_NEAR (trobe::clean::activeLevelDb (squares, 0.0), trobe::clean::activeLevelDb (squares), 1e-6)
        << "no background known";
}

TEST (LevelMeasures, FrameRmsKeepsTheTakesFrameClock)
{
    // At 22.05 kHz a frame is 220.5 samples: frame k starts at trunc (220.5 k), so frame 2001
    // starts at sample 441220 (a whole-sample step would put it 1000 samples early).
    const double fs = 22050.0;
    std::vector<float> x (500000, 0.0f);
    const auto first = (size_t)(2001 * 220.5), end = (size_t)(2002 * 220.5);
    std::fill (x.begin() + (std::ptrdiff_t)first, x.begin() + (std::ptrdiff_t)end, 0.5f);
    const auto rms = trobe::clean::frameRms (x, fs);
    ASSERT_EQ (rms.size(), (size_t)std::ceil (500000 / 220.5));
    EXPECT_FLOAT_EQ (rms[2001], 0.5f);
    EXPECT_EQ (rms[2000], 0.0f);
    EXPECT_EQ (rms[2002], 0.0f);
    // A short last frame is the RMS of what is there; no signal gives nothing.
    EXPECT_FLOAT_EQ (trobe::clean::frameRms (std::vector<float> (500, 0.5f), 48000.0)[1], 0.5f);
    EXPECT_TRUE (trobe::clean::frameRms ({}, 48000.0).empty());
    EXPECT_TRUE (trobe::clean::frameRms (x, 0.0).empty());
}
} // namespace
