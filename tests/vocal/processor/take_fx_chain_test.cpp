/*
 * Plays one synthetic sung phrase through a complete processor, first without effect blocks and
 * then once for each block under test, and compares the loudness of the outputs. playChain builds
 * the take, hands over the blocks and waits until the render with those blocks is published before
 * it feeds any audio. levelDb then measures a time window, optionally through a filter, and the
 * test judges the difference from the plain run. Each run creates its own processor, so no tail or
 * setting carries over between cases.
 */
#include "tests/vocal/processor/voix_test_rig.h"

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/take/take_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include "tests/support/wait_until.h"

namespace take_fx_chain_test
{
namespace
{
namespace ts = trobe::testsig;
namespace fx = trobe::fx;
using trobe::test::setPlain;
constexpr double kFs = 48000.0;
constexpr int kBlock = 480;

// Times are given in seconds and truncated to sample positions at kFs, so 2.25 s becomes sample
// 108000.
fx::Block block (int type, double from, double to, float p1 = 0.8f)
{
    fx::Block b;
    b.type = type;
    b.start = (int)(from * kFs);
    b.end = (int)(to * kFs);
    b.p1 = p1;
    b.manual = 1;
    return b;
}

// The whole chain playing the sung phrase as its take (from host sample 0) with the given effect
// blocks; returns the left output, 5.6 s long.
std::vector<float> playChain (const std::vector<fx::Block>& blocks)
{
    trobe::test::PlayingHead head;
    VoixProcessor p (true);
    p.setPlayHead (&head);
    p.prepareToPlay (kFs, kBlock);
    setPlain (p, "rec_mon", 0.0f);
    setPlain (p, "fx_on", 1.0f);
    auto& t = *p.takeTuner();
    auto& edits = t.edits;
    const auto voice = ts::sungPhrase (kFs).audio;
    // Only EXPECT works here: a fatal ASSERT returns without a value, which a function returning a
    // vector cannot do.
    EXPECT_TRUE (t.buildTake (voice, 0));
    const int version = edits.setFxEvents (blocks);
    // True once the published plan carries the version returned by setFxEvents, no request is
    // pending and the render's block signature matches that plan. Playing earlier could measure
    // audio rendered before the blocks were in place.
    const auto settled = [&]
    {
        const auto r = t.publishedRender();
        const auto* plan = r != nullptr ? r->planSlot.current.load() : nullptr;
        return plan != nullptr && plan->editGeneration == version && t.status.load() == 4
               && !t.fullRenderRequest.load() && t.renderRequests() == 0 && !edits.liveFxRequest.load()
               && r->blocksSignature == fx::eventsSignature (plan);
    };
    EXPECT_TRUE (trobe::test::waitUntil (settled));

    juce::AudioBuffer<float> buf (2, kBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    // 5.6 s at 48 kHz is 268800 samples, which makes 560 blocks of 480.
    for (std::int64_t pos = 0; pos < (std::int64_t)(5.6 * kFs); pos += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const auto k = pos + i;
            // Past the end of the voice the input is silence, so sound late in the output comes
            // from the chain itself.
            const float x = k < (std::int64_t)voice.size() ? voice[(size_t)k] : 0.0f;
            buf.setSample (0, i, x);
            buf.setSample (1, i, x);
        }
        p.processBlock (buf, midi);
        // The head moves on after the block, so during processBlock the host position is that of
        // the block's first sample.
        head.samples += kBlock;
        out.insert (out.end(), buf.getReadPointer (0), buf.getReadPointer (0) + kBlock);
    }
    p.setPlayHead (nullptr);
    return out;
}

// Level (dB) between two times, optionally through a filter.
double levelDb (const std::vector<float>& x, double from, double to, int type = -1, double hz = 0.0)
{
    trobe::Biquad f;
    if (type >= 0) f.design (type, kFs, hz, 0.7071, 0.0);
    double s = 0.0;
    const auto a = (size_t)(from * kFs), b = (size_t)(to * kFs);
    // The filter runs from sample 0 although only samples from a onwards are summed, so its
    // start-up transient has died away before the window opens.
    for (size_t i = 0; i < b && i < x.size(); ++i)
    {
        const float y = type >= 0 ? f.process (x[i]) : x[i];
        if (i >= a) s += (double)y * y;
    }
    // This is the mean square in dB; the tiny added term keeps the logarithm finite and puts pure
    // silence at -200 dB.
    return 10.0 * std::log10 (s / (double)(b - a) + 1e-20);
}

class TakeFxChain : public trobe::test::TempDataDir
{
};

// Every block type heard through the whole chain against the same take with no blocks: the last
// note (C4, 3.75 .. 4.5 s) carries the block; the take ends at 4.8 s.
TEST_F (TakeFxChain, EachBlockTypeIsHeardThroughTheChain)
{
    const auto plain = playChain ({});
    ASSERT_TRUE (ts::allFinite (plain));
    auto down = block (fx::Octave, 3.8, 4.45, 1.0f);
    down.level = 2.0f;
    auto chop = block (fx::Glitch, 3.8, 4.45, 0.0f);
    chop.p2 = 0.4f;
    chop.p3 = 0.25f;
    auto echo = block (fx::Echo, 3.8, 4.45, 0.25f);
    echo.p3 = 0.6f;
    struct Case
    {
        const char* name;
        fx::Block block;
        std::function<double (const std::vector<float>&)> measure; // dB
        // The sign picks the comparison: 6.0 demands more than 6 dB gained, -6.0 more than 6 dB
        // lost.
        double change;                                               // dB against no blocks, signed
    };
    const auto after = [] (const std::vector<float>& x) { return levelDb (x, 4.9, 5.5); };
    // The windows sit where each effect stands out. C4 is near 262 Hz and its lower octave near
    // 131 Hz, so a 180 Hz low pass favours the added octave over the lead.
    const std::vector<Case> cases {
        {"echo repeats after the phrase", echo, after, 6.0},
        {"lush reverb after the phrase", block (fx::Lush, 3.8, 4.45, 1.0f), after, 6.0},
        {"room under the phrase", block (fx::Room, 3.8, 4.45, 1.0f),
         [] (const std::vector<float>& x) { return levelDb (x, 4.2, 4.45); }, 2.0},
        {"close filter takes the highs", block (fx::Filter, 3.8, 4.45, 1.0f),
         [] (const std::vector<float>& x) { return levelDb (x, 4.2, 4.4, trobe::BiquadType::highPass, 4000.0); }, -6.0},
        {"octave down adds the low octave", down,
         [] (const std::vector<float>& x) { return levelDb (x, 4.0, 4.4, trobe::BiquadType::lowPass, 180.0); }, 1.5},
        {"chop gates the lead", chop, [] (const std::vector<float>& x) { return levelDb (x, 3.9, 4.4); }, -1.5},
        {"reverse swells into the phrase", block (fx::Reverse, 2.25, 2.65, 0.0f),
         [] (const std::vector<float>& x) { return levelDb (x, 2.5, 2.64); }, 3.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto y = playChain ({c.block});
        ASSERT_TRUE (ts::allFinite (y));
        const double delta = c.measure (y) - c.measure (plain);
        if (c.change > 0.0)
            EXPECT_GT (delta, c.change);
        else
            EXPECT_LT (delta, c.change);
    }
}
} // namespace
} // namespace take_fx_chain_test
