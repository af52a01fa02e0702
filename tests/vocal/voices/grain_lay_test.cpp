#include "vocal/voices/grain_lay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace grain_lay_test
{
// The sliced, four-at-a-time grain gives the sample-by-sample grain's floats bit for bit, in
// both rings, wherever the grain sits against the rings' ends and however long it is.
TEST (GrainLay, SlicesAndLanesGiveTheSampleBySampleFloats)
{
    struct Case
    {
        const char* name;
        int ringSize;
        std::int64_t centre, source;
        int from, half;
        float gain;
    };
    const Case cases[] = {
        { "inside both rings", 4096, 1500, 900, -120, 120, 1.0f },
        { "output ring wraps", 4096, 4050, 900, -200, 200, 0.3f },
        { "input ring wraps", 4096, 1500, 4090, -200, 200, 0.8f },
        { "both wrap, several slices", 8192, 8191 + 8192 * 3, 8000, -700, 700, 1.0f },
        { "read point already past the start", 4096, 2000, 1000, 37, 301, 0.3f },
        { "length not a multiple of four", 2048, 300, 100, -13, 13, 1.0f },
        { "one sample", 1024, 10, 20, 0, 1, 1.0f },
        { "longest grain at 192 kHz", 65536, 70000, 20000, -8640, 8640, 0.8f },
    };
    std::mt19937 rng (45);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> in ((size_t) c.ringSize), out ((size_t) c.ringSize), weight ((size_t) c.ringSize);
        for (size_t i = 0; i < in.size(); ++i)
        {
            in[i] = u (rng);
            out[i] = u (rng);
            weight[i] = 1.0f + u (rng);
        }
        const auto weightBefore = weight;
        auto out2 = out, weight2 = weight;

        const double step = std::numbers::pi / c.half;
        const double angle = step * c.from; // the phasor as it stands at `from`
        const trobe::GrainLay a { out.data(), weight.data(), in.data(), c.ringSize - 1, c.centre, c.source,
                                  c.gain, std::cos (step), std::sin (step) };
        auto b = a;
        b.out = out2.data();
        b.weight = weight2.data();
        trobe::layGrainBySample (a, c.from, c.half, std::cos (angle), std::sin (angle));
        trobe::layGrain (b, c.from, c.half, std::cos (angle), std::sin (angle));

        EXPECT_EQ (0, std::memcmp (out.data(), out2.data(), out.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (weight.data(), weight2.data(), weight.size() * sizeof (float)));
        // The grain landed: the weight ring moved where it sits.
        const auto mid = (size_t) ((c.centre + std::max (c.from, 0)) & (c.ringSize - 1));
        EXPECT_GT (weight[mid], weightBefore[mid]);
    }
}

// A grain the read point already passed starts its window where the turning phasor would have
// reached: the same cos and sin to 1e-9 (so the window's floats differ by at most a rounding),
// at every length from the shortest noise grain to the longest grain at 192 kHz.
TEST (GrainLay, PhasorStartsWhereTheTurnedOneArrives)
{
    for (const int half : { 1, 24, 240, 1058, 2160, 8640 })
    {
        SCOPED_TRACE (half);
        const double step = std::numbers::pi / half;
        const double cs = std::cos (step), sn = std::sin (step);
        double wc = -1.0, ws = 0.0;
        double worst = 0.0;
        for (int j = -half; j <= half; ++j)
        {
            double c = 0.0, s = 0.0;
            trobe::grainPhasorAt (j, half, c, s);
            worst = std::max ({ worst, std::abs (c - wc), std::abs (s - ws) });
            const double nc = wc * cs - ws * sn;
            ws = ws * cs + wc * sn;
            wc = nc;
        }
        EXPECT_LT (worst, 1.0e-9);
    }
}
} // namespace grain_lay_test
