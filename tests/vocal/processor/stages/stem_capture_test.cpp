#include "vocal/processor/stages/stem_capture.h"

#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace trobe
{
namespace
{
// Captures live on the heap in the renderer; 58 + 232 filters and four placers are large.
std::unique_ptr<StemCapture> makeCapture (int n)
{
    auto c = std::make_unique<StemCapture>();
    c->prepare (n);
    return c;
}

void fillLane (StemCapture& c, int lane, std::mt19937& rng, float scale)
{
    std::uniform_real_distribution<float> u (-scale, scale);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* p = c.stereoLane (lane, ch);
        for (int i = 0; i < c.capacity(); ++i)
            p[i] = u (rng);
    }
}

float laneSum (const StemCapture& c, int ch, int i)
{
    float s = 0.0f;
    for (int lane = 0; lane < StemCapture::kLanes; ++lane)
        s += c.readLane (lane, ch)[i];
    return s;
}

void setGains (StemCapture& c, int n, float value)
{
    for (int g = 0; g < StemCapture::kGainLanes; ++g)
    {
        float* p = c.gainLane (g);
        for (int i = 0; i < n; ++i)
            p[i] = value;
    }
}
} // namespace

TEST (StemCapture, CapacityRoundsUpAndWrittenLanesStartZeroed)
{
    struct Case
    {
        const char* name;
        int first, second, capacity;
    };
    const Case cases[] = {
        {"exact multiple", 64, 64, 64}, {"rounded up", 61, 61, 64}, {"shrinks without reallocating", 512, 100, 512},
        {"grows", 64, 130, 132},        {"one sample", 1, 1, 4},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto c = makeCapture (k.first);
        std::mt19937 rng (7);
        for (int lane = 0; lane < StemCapture::kLanes; ++lane)
            fillLane (*c, lane, rng, 1.0f);
        setGains (*c, k.first, 0.5f);
        c->prepare (k.second);
        EXPECT_EQ (c->capacity(), k.capacity);
        EXPECT_EQ (c->gains.getNumSamples(), k.capacity);
        for (int ch = 0; ch < 2 * StemCapture::kLanes; ++ch)
            for (int i = 0; i < k.second; ++i)
                ASSERT_EQ (c->stereo.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
        for (int g = 0; g < StemCapture::kGainLanes; ++g)
            for (int i = 0; i < k.second; ++i)
                ASSERT_EQ (c->gains.getSample (g, i), 0.0f);
        // The vox-bass pointers follow the (possibly new) storage.
        for (int j = 0; j < 2 * StemCapture::kVoxBassLanes; ++j)
            EXPECT_EQ (c->voxBassLanes[(size_t)j], c->stereo.getWritePointer (2 * StemCapture::kVoxBassFirst + j));
    }
}

TEST (StemCapture, VoxBassWritesAreClearedAtTheNextBlock)
{
    auto c = makeCapture (64);
    c->prepare (64); // clear and marked so
    c->voxBassWrite()[3][10] = 0.7f;
    c->prepare (64);
    EXPECT_EQ (c->voxBassLanes[3][10], 0.0f);
}

TEST (StemCapture, PreparingWithinCapacityNeverAllocates)
{
    auto c = makeCapture (512);
    std::mt19937 rng (3);
    test::AllocCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        const int n = 1 + (block * 37) % 512;
        c->prepare (n);
        c->stereoLane (StemCapture::reverb, 1)[0] = 1.0f;
        c->gainLane (StemCapture::gMix)[0] = 1.0f;
    }
    EXPECT_EQ (counter.allocations(), 0);
}

TEST (StemCapture, LeadLaneIsTheDryBusLessThePlacedLayers)
{
    const int n = 96;
    auto c = makeCapture (n);
    std::mt19937 rng (11);
    for (int lane = 1; lane <= StemCapture::choir3dLast; ++lane)
        fillLane (*c, lane, rng, 0.3f);
    std::vector<float> dryL (n), dryR (n);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        dryL[(size_t)i] = u (rng);
        dryR[(size_t)i] = u (rng);
    }
    c->formLeadLane (dryL.data(), dryR.data(), n);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_NEAR (laneSum (*c, 0, i), dryL[(size_t)i], 1e-5f);
        EXPECT_NEAR (laneSum (*c, 1, i), dryR[(size_t)i], 1e-5f);
    }
}

TEST (StemCapture, OutputProcessingAppliesEachLanesGainMixAndSafety)
{
    const int n = 32;
    auto c = makeCapture (n);
    for (int lane = 0; lane < StemCapture::kLanes; ++lane)
        for (int ch = 0; ch < 2; ++ch)
        {
            float* p = c->stereoLane (lane, ch);
            for (int i = 0; i < n; ++i)
                p[i] = 1.0f;
        }
    const float gSpace = 0.5f, gChoir = 0.25f, gVb = 2.0f, gRem = 3.0f, mix = 0.75f, out = 0.8f, safety = 0.9f;
    const float sumGain = 1.8f, dry = 0.4f;
    setGains (*c, n, 0.0f);
    const std::pair<int, float> gainValues[] = {{StemCapture::gSpace, gSpace}, {StemCapture::gChoir, gChoir},
                                                {StemCapture::gVoxBass, gVb},  {StemCapture::gRemoved, gRem},
                                                {StemCapture::gMix, mix},      {StemCapture::gOutput, out},
                                                {StemCapture::gSafety, safety}};
    for (const auto& [g, v] : gainValues)
        for (int i = 0; i < n; ++i)
            c->gainLane (g)[i] = v;
    std::vector<float> dryBuf ((size_t)n, dry);
    c->processOutput (n, sumGain, false, false, dryBuf.data(), dryBuf.data());

    struct Case
    {
        int lane;
        float pre;
    };
    const Case cases[] = {{StemCapture::space, gSpace},
                          {StemCapture::choir, gChoir},
                          {StemCapture::choirReverb, gChoir},
                          {StemCapture::kVoxBassFirst, gVb},
                          {27, gVb},
                          {StemCapture::silences, gRem},
                          {StemCapture::reverb, sumGain},
                          {StemCapture::high, sumGain}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.lane);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (c->readLane (k.lane, ch)[n - 1], k.pre * mix * out * safety, 1e-6f);
    }
    // The lead lane also carries the dry share of the mix.
    EXPECT_NEAR (c->readLane (StemCapture::lead, 0)[5], (sumGain * mix * out + (1.0f - mix) * dry * out) * safety,
                 1e-6f);
}

TEST (StemCapture, DuckingScalesEveryLaneThroughItsPassThroughDip)
{
    const int n = 16;
    auto c = makeCapture (n);
    for (int i = 0; i < n; ++i)
        c->stereoLane (StemCapture::delay, 0)[i] = 1.0f;
    setGains (*c, n, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        c->gainLane (StemCapture::gDuckAmount)[i] = 0.5f;
        c->gainLane (StemCapture::gDuckScale)[i] = 1.0f - 0.37f * 0.5f;
    }
    std::vector<float> dry ((size_t)n, 0.0f);
    c->processOutput (n, 1.0f, false, true, dry.data(), dry.data());
    EXPECT_NEAR (c->readLane (StemCapture::delay, 0)[n - 1], 1.0f - 0.185f, 1e-6f);
}

// The stems must sum to the output whatever happened outside them: a common factor takes
// differences of -6 dB .. +0.4 dB, lane 0 takes the rest.
TEST (StemCapture, ReconciledLanesSumToTheOutput)
{
    struct Case
    {
        const char* name;
        float ratio; // output / lane sum
        bool scaled; // the common factor applies
    };
    const Case cases[] = {
        {"untouched", 1.0f, false},   {"limiter -3 dB", 0.708f, true}, {"trim +0.3 dB", 1.035f, true},
        {"below -6 dB", 0.4f, false}, {"above +0.4 dB", 1.2f, false},  {"inverted", -1.0f, false},
    };
    const int n = 128;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto c = makeCapture (n);
        std::mt19937 rng (5);
        for (int lane : {0, 2, 9, 19, 20, 23})
            fillLane (*c, lane, rng, 0.2f);
        std::vector<float> outL (n), outR (n);
        for (int i = 0; i < n; ++i)
        {
            outL[(size_t)i] = k.ratio * laneSum (*c, 0, i);
            outR[(size_t)i] = k.ratio * laneSum (*c, 1, i);
        }
        const float before9 = c->readLane (9, 0)[17];
        const float sum17 = laneSum (*c, 0, 17);
        c->reconcile (outL.data(), outR.data(), n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (laneSum (*c, 0, i), outL[(size_t)i], 2e-5f);
            ASSERT_NEAR (laneSum (*c, 1, i), outR[(size_t)i], 2e-5f);
        }
        if (std::abs (sum17) > 1e-4f)
            EXPECT_NEAR (c->readLane (9, 0)[17], k.scaled ? before9 * k.ratio : before9, 1e-5f);
        if (k.ratio == 1.0f || k.scaled)
            EXPECT_LT (c->residualEnergy, 1e-8 * c->outputEnergy + 1e-12);
        else
            EXPECT_GT (c->residualEnergy, 0.01 * c->outputEnergy);
        EXPECT_GT (c->outputEnergy, 0.0);
    }
}

TEST (StemCapture, WithEveryLayerOffLaneZeroIsTheOutput)
{
    const int n = 64;
    auto c = makeCapture (n);
    std::vector<float> out (n);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (auto& v : out)
        v = u (rng);
    c->reconcile (out.data(), out.data(), n); // mono output: both channels read the one channel
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (c->readLane (0, ch)[i], out[(size_t)i]);
            for (int lane = 1; lane < StemCapture::kLanes; ++lane)
                ASSERT_EQ (c->readLane (lane, ch)[i], 0.0f);
        }
}
} // namespace trobe
