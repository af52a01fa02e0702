#include "vocal/dsp/filters/biquad_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace trobe::biquad_series_test
{
// Four sections in series as vector lanes give, bit for bit, the samples and end states of the
// sections run one sample at a time, over blocks shorter than the pipeline and retuned designs.
TEST (BiquadSeries, LanesGiveTheSectionBySectionSamples)
{
    std::array<Biquad, 4> lanes, own;
    auto design = [] (std::array<Biquad, 4>& s, double shift)
    {
        s[0].design (BiquadType::highPass, 48000.0, 105.0 * shift, 0.54, 0.0);
        s[1].design (BiquadType::highPass, 48000.0, 105.0 * shift, 1.31, 0.0);
        s[2].design (BiquadType::lowPass, 48000.0, 16000.0 / shift, 0.54, 0.0);
        s[3].design (BiquadType::peak, 48000.0, 3000.0, 0.8, 4.0 * shift);
    };
    design (lanes, 1.0);
    design (own, 1.0);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> x (20000);
    for (auto& v : x)
        v = u (rng);
    auto y = x;
    const int blocks[] = { 128, 1, 2, 3, 4, 5, 77, 256 };
    for (size_t start = 0, k = 0; start < x.size(); ++k)
    {
        const int n = std::min (blocks[k % std::size (blocks)], (int) (x.size() - start));
        if (k == 30)
        {
            design (lanes, 1.7);
            design (own, 1.7);
        }
        processSeriesInLanes ({ &lanes[0], &lanes[1], &lanes[2], &lanes[3] }, x.data() + start, n);
        for (int i = 0; i < n; ++i)
        {
            float& v = y[start + (size_t) i];
            v = own[3].process (own[2].process (own[1].process (own[0].process (v))));
        }
        for (size_t s = 0; s < 4; ++s)
            ASSERT_TRUE (lanes[s].s1 == own[s].s1 && lanes[s].s2 == own[s].s2) << "block " << k << ", section " << s;
        start += (size_t) n;
    }
    EXPECT_EQ (x, y);
}
} // namespace trobe::biquad_series_test
