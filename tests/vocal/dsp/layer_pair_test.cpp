#include "vocal/dsp/layer_pair.h"

#include "tests/vocal/dsp/dsp_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace trobe::layer_pair_test
{
namespace
{
constexpr double fs = 48000.0;

std::unique_ptr<CoreVoice> makeLayer (float maxDelayMs, float pan, float doubles, float width, float front)
{
    auto c = std::make_unique<CoreVoice>();
    c->prepareLayer (fs, 256, maxDelayMs);
    CoreVoiceSettings s;
    s.natural = 1.0f;
    c->updateFromParameters (s, fs, nullptr);
    c->setLayerPanWidth (pan, doubles, width);
    c->frontTarget = front;
    return c;
}

// A voice-like layer input: a sine with a little noise, silent from `quietFrom` on.
std::vector<float> layerInput (int n, double hz, unsigned seed, int quietFrom)
{
    auto x = test::sine (hz, fs, n, 0.3f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-0.02f, 0.02f);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = i < quietFrom ? x[(size_t) i] + u (rng) : 0.0f;
    return x;
}

struct Out
{
    std::vector<float> core, left, right;
};

// The extension as one loop a sample at a time, each shifter on its own: what the layer's
// stereo pair must be, given the core's output.
void referenceExtension (CoreVoice& c, const float* in, float* outLeft, float* outRight, int count)
{
    const float span = (float) (c.maxDelaySamples - 1);
    for (int i = 0; i < count; ++i)
    {
        c.frontDelay.push (in[i]);
        c.frontSmoothed += (c.frontTarget - c.frontSmoothed) * 0.0005f;
        const float pos = (float) (c.frontDelay.write - 1) - (1.0f - c.frontSmoothed) * span;
        int i0 = (int) pos;
        if ((float) i0 > pos)
            --i0;
        const float t = pos - (float) i0;
        const float a = c.frontDelay.ring[(size_t) (i0 & c.frontDelay.mask)];
        const float b = c.frontDelay.ring[(size_t) ((i0 + 1) & c.frontDelay.mask)];
        const float x = a + (b - a) * t;
        float dl = 0.0f, dr = 0.0f;
        if (c.doublesAmount > 0.001f)
            c.doubles.process (x, dl, dr);
        float u = x, v = x;
        if (c.widthAmount > 0.001f)
        {
            u = c.widthUp.process (x);
            v = c.widthDown.process (x);
        }
        outLeft[i] = (x + (u - x) * c.widthAmount) * c.panLeft * c.dryGain + dl * c.doublesAmount;
        outRight[i] = (x + (v - x) * c.widthAmount) * c.panRight * c.dryGain + dr * c.doublesAmount;
    }
}
} // namespace

// The layer's extension, its width shifters side by side and in runs, against the sample-by-
// sample form, over uneven blocks, every width and doubles setting that changes the path.
TEST (LayerPair, LayerExtensionGivesTheSampleBySampleFloats)
{
    struct Case
    {
        const char* name;
        float doubles, width, front;
    };
    const Case cases[] = { { "width and doubles", 0.8f, 0.6f, 0.3f },
                           { "no width", 0.8f, 0.0f, 0.0f },
                           { "no doubles", 0.0f, 0.7f, 1.0f },
                           { "doubles past 1", 1.6f, 0.4f, 0.5f } };
    const int blocks[] = { 128, 37, 200, 64, 1, 65, 256 };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.name);
        auto layer = makeLayer (9.0f, 0.3f, cs.doubles, cs.width, cs.front);
        auto reference = makeLayer (9.0f, 0.3f, cs.doubles, cs.width, cs.front);
        const auto in = layerInput (48000, 330.0, 3, 48000);
        std::vector<float> l (256), r (256), lr (256), rr (256);
        for (size_t start = 0, k = 0; start < in.size(); ++k)
        {
            const int n = std::min (blocks[k % std::size (blocks)], (int) (in.size() - start));
            std::vector<float> x (in.begin() + (long) start, in.begin() + (long) start + n);
            layer->processLayer (x.data(), l.data(), r.data(), n, true, true);
            referenceExtension (*reference, x.data(), lr.data(), rr.data(), n); // x: the core's output
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (l[(size_t) i] == lr[(size_t) i] && r[(size_t) i] == rr[(size_t) i])
                    << "sample " << start + (size_t) i;
            start += (size_t) n;
        }
    }
}

// Both layers through processLayerPair give, bit for bit, what the high and then the low layer
// give through processLayer: cores (run stage by stage side by side), stereo pairs, with either
// layer switched off and back on, a layer going quiet until it rests, widths on or off, and
// blocks longer than the cores' piece.
TEST (LayerPair, PairGivesEachLayersOwnSamples)
{
    struct Case
    {
        const char* name;
        float highWidth, lowWidth;
        int highOffFrom, highOffTo; // blocks where the high layer is inactive
        int lowQuietFrom;           // sample where the low layer's input falls silent
    };
    const Case cases[] = { { "both running", 0.6f, 0.5f, -1, -1, 1 << 30 },
                           { "high off and back", 0.6f, 0.5f, 40, 90, 1 << 30 },
                           { "low rests", 0.6f, 0.5f, -1, -1, 24000 },
                           { "one without width", 0.0f, 0.5f, 10, 20, 1 << 30 },
                           { "neither with width", 0.0f, 0.0f, -1, -1, 1 << 30 } };
    constexpr int total = 3 * 48000;
    const int blocks[] = { 128, 96, 200, 17, 700 }; // 700: past the cores' prepared piece
    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.name);
        auto pairHigh = makeLayer (9.0f, -0.4f, 0.8f, cs.highWidth, 0.2f);
        auto pairLow = makeLayer (14.0f, 0.5f, 1.2f, cs.lowWidth, 0.0f);
        auto soloHigh = makeLayer (9.0f, -0.4f, 0.8f, cs.highWidth, 0.2f);
        auto soloLow = makeLayer (14.0f, 0.5f, 1.2f, cs.lowWidth, 0.0f);
        const auto highIn = layerInput (total, 440.0, 1, 1 << 30);
        const auto lowIn = layerInput (total, 110.0, 2, cs.lowQuietFrom);

        // Per layer (high, low) and per path (pair, solo): the core buffer and the stereo pair.
        Out pair[2], solo[2];
        std::vector<float> io[2][2][3];
        for (auto& path : io)
            for (auto& layer : path)
                for (auto& b : layer)
                    b.resize (1024);
        for (size_t start = 0, k = 0; start < (size_t) total; ++k)
        {
            const int n = std::min (blocks[k % std::size (blocks)], total - (int) start);
            const bool highActive = ! ((int) k >= cs.highOffFrom && (int) k < cs.highOffTo);
            for (int p = 0; p < 2; ++p)
                for (int m = 0; m < 2; ++m)
                {
                    const auto& in = m == 0 ? highIn : lowIn;
                    std::copy (in.begin() + (long) start, in.begin() + (long) start + n, io[p][m][0].begin());
                }
            auto& ph = io[0][0];
            auto& pl = io[0][1];
            processLayerPair (*pairHigh, *pairLow,
                              { ph[0].data(), ph[1].data(), ph[2].data(), highActive, pl[0].data(), pl[1].data(),
                                pl[2].data(), true },
                              n, true);
            auto& sh = io[1][0];
            auto& sl = io[1][1];
            soloHigh->processLayer (sh[0].data(), sh[1].data(), sh[2].data(), n, true, highActive);
            soloLow->processLayer (sl[0].data(), sl[1].data(), sl[2].data(), n, true, true);
            for (int p = 0; p < 2; ++p)
                for (int m = 0; m < 2; ++m)
                {
                    auto& o = p == 0 ? pair[m] : solo[m];
                    o.core.insert (o.core.end(), io[p][m][0].begin(), io[p][m][0].begin() + n);
                    o.left.insert (o.left.end(), io[p][m][1].begin(), io[p][m][1].begin() + n);
                    o.right.insert (o.right.end(), io[p][m][2].begin(), io[p][m][2].begin() + n);
                }
            start += (size_t) n;
        }
        for (int m = 0; m < 2; ++m)
        {
            SCOPED_TRACE (m == 0 ? "high" : "low");
            EXPECT_EQ (pair[m].core, solo[m].core);
            EXPECT_EQ (pair[m].left, solo[m].left);
            EXPECT_EQ (pair[m].right, solo[m].right);
        }
        EXPECT_GT (*std::max_element (pair[1].left.begin(), pair[1].left.end()), 0.01f);
    }
}
} // namespace trobe::layer_pair_test
