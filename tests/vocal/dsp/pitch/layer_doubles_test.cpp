/*
 * Tests the layer doubles, which turn one mono sample into a stereo pair: it is filtered by two
 * shelves, written to a delay ring, read back by up to four wobbling taps, pitch-shifted per tap
 * and panned. Gains, echo times and silence are checked directly, and a plainer reference with one
 * ring per tap must match sample for sample. A doubles is prepared first, then given its tone,
 * voices and active tap count, and only then run. The reference copies all of these, so it has to
 * be built after them and before the first sample.
 */
#include "vocal/dsp/pitch/layer_doubles.h"

#include "tests/vocal/dsp/dsp_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace trobe
{
namespace
{
// At 48 kHz the ring is asked for 4 + 2880 samples and the grain window is 2160. The longest delay
// used here, 34 ms stretched by a 4% wobble, needs about 1697 samples and fits.
std::unique_ptr<LayerDoubles> makeDoubles (double fs, float windowSeconds = 0.045f)
{
    auto d = std::make_unique<LayerDoubles>();
    d->prepare (fs, 4 + (int) (0.06 * fs), windowSeconds * (float) fs);
    d->setTone (0.0f, 0.0f);
    return d;
}
} // namespace

TEST (LayerDoubles, ConstantPowerPan)
{
    auto d = makeDoubles (48000.0);
    struct Case
    {
        float pan, gainDb, left, right;
    };
    const float g6 = std::pow (10.0f, -6.0f / 20.0f);
    // The pan turns an angle from 0 to 90 degrees, with cosine on the left and sine on the right.
    // Pan -0.5 is 22.5 degrees, giving 0.92388 and 0.38268, whose squares add up to 1.
    const Case cases[] = { { -1.0f, 0.0f, 1.0f, 0.0f },          { 1.0f, 0.0f, 0.0f, 1.0f },
                           { 0.0f, 0.0f, 0.70711f, 0.70711f },  { 0.0f, -6.0f, 0.70711f * g6, 0.70711f * g6 },
                           { -0.5f, 0.0f, 0.92388f, 0.38268f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pan " << c.pan << ", " << c.gainDb << " dB");
        // Set to something other than -1 before every call, so the check below proves that
        // setVoice itself wrote the -1.
        d->lastAmount = 0.5f;
        d->setVoice (1, 19.0f, c.gainDb, c.pan, 0.0f);
        EXPECT_NEAR (d->taps[1].gainLeft, c.left, 2e-4f);
        EXPECT_NEAR (d->taps[1].gainRight, c.right, 2e-4f);
        EXPECT_EQ (d->lastAmount, -1.0f); // forces the owner's next spread update
    }
    d->setVoice (7, 10.0f, 0.0f, 0.0f, 0.0f); // out of range: ignored
}

TEST (LayerDoubles, ImpulseArrivesAtTapDelayPlusGrainTaps)
{
    // Ratio 1 keeps the grain phase at 0: its three taps sit at 2, w/3 + 2 and 2w/3 + 2 samples with
    // sin^2 weights 0, 0.75, 0.75, scaled by 2/3: two echoes of half the tap's gain each.
    constexpr double fs = 48000.0;
    auto d = makeDoubles (fs);
    d->activeTaps = 1;
    d->setVoice (0, 11.0f, 0.0f, -1.0f, 0.0f);
    const float window = 0.045f * (float) fs;
    const int n = 4000;
    std::vector<float> left (n), right (n);
    for (int i = 0; i < n; ++i)
        d->process (i == 0 ? 1.0f : 0.0f, left[(size_t) i], right[(size_t) i]);

    const double tapDelay = 11.0 * 0.001 * fs - 1.0; // pushed before the read: delay 1 is the newest
    for (double grain : { window / 3.0 + 2.0, 2.0 * window / 3.0 + 2.0 })
    {
        // The tap delay is 528 - 1 = 527 samples and the window 2160, so the echoes are expected
        // at 527 + 722 = 1249 and 527 + 1442 = 1969.
        const int centre = (int) std::lround (tapDelay + grain);
        SCOPED_TRACE (centre);
        double sum = 0.0;
        int peakAt = -1;
        float peak = 0.0f;
        // A read between samples spreads the impulse over its neighbours, so the echo's gain is
        // the sum around the centre and not the peak. The peak only shows the time, with 3 samples
        // of slack.
        for (int i = centre - 8; i <= centre + 8; ++i)
        {
            sum += left[(size_t) i];
            if (std::abs (left[(size_t) i]) > peak)
            {
                peak = std::abs (left[(size_t) i]);
                peakAt = i;
            }
        }
        EXPECT_NEAR (sum, 0.5, 0.02);
        EXPECT_NEAR (peakAt, centre, 3);
    }
    for (float r : right)
        EXPECT_EQ (r, 0.0f); // hard left
}

TEST (LayerDoubles, InactiveTapsAreSilent)
{
    auto d = makeDoubles (48000.0);
    for (int t = 0; t < 4; ++t)
        d->setVoice (t, 20.0f, 0.0f, 0.0f, 7.0f);
    d->activeTaps = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // Starting from 1 catches a process that leaves its outputs untouched when no tap is
        // active.
        float l = 1.0f, r = 1.0f;
        d->process (std::sin (0.05f * (float) i), l, r);
        ASSERT_EQ (l, 0.0f);
        ASSERT_EQ (r, 0.0f);
    }
}

// The doubles as they first ran: a ring per tap, each tap's read and shifter one after the other.
// The shared ring and the taps side by side must give the very same samples.
namespace
{
struct FirstDoubles
{
    struct Tap
    {
        DelayLine line;
        GrainShifter shifter;
        Rotor wobble;
        float delayMs = 0.0f, gainLeft = 0.0f, gainRight = 0.0f;
    };
    std::array<Tap, 4> taps;
    Biquad lowShelf, highShelf;
    double sampleRate = 48000.0;
    int activeTaps = 4;

    // A copy of `d` as prepared and set, before it processed anything.
    explicit FirstDoubles (const LayerDoubles& d)
        : lowShelf (d.lowShelf), highShelf (d.highShelf), sampleRate (d.sampleRate), activeTaps (d.activeTaps)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            auto& t = taps[k];
            // Every tap gets its own copy of the ring, which matches the shared one only while
            // nothing has been pushed.
            t.line = d.line;
            t.shifter = d.taps[k].shifter;
            t.wobble = d.taps[k].wobble;
            t.delayMs = d.taps[k].delayMs;
            t.gainLeft = d.taps[k].gainLeft;
            t.gainRight = d.taps[k].gainRight;
        }
    }

    void process (float x, float& left, float& right)
    {
        const float z = highShelf.process (lowShelf.process (x));
        float l = 0.0f, r = 0.0f;
        // A tap that is off stands still: its ring takes no sample, and its wobble and shifter
        // don't advance.
        for (int i = 0; i < activeTaps; ++i)
        {
            auto& t = taps[(size_t) i];
            t.line.push (z);
            const float wobble = t.wobble.advance();
            // The wobble moves the delay by up to 4%, so 34 ms at 48 kHz swings 65 samples either
            // side of 1632. The limits leave the interpolation its neighbouring samples at both
            // ends of the ring. The inner max keeps the upper limit from dropping below 2, as
            // std::clamp needs ordered bounds.
            const float d = std::clamp ((1.0f + 0.04f * wobble) * t.delayMs * 0.001f * (float) sampleRate, 2.0f,
                                        std::max (2.0f, (float) (t.line.size() - 3)));
            const float w = t.shifter.process (t.line.readHermite (d));
            l += w * t.gainLeft;
            r += w * t.gainRight;
        }
        left = l;
        right = r;
    }
};
} // namespace

TEST (LayerDoubles, SharedRingAndSideBySideTapsGiveTheFirstVersionsSamples)
{
    constexpr double fs = 48000.0;
    const float delays[] = { 11, 19, 27, 34 }, gains[] = { -4, -6, -7, -8 }, pans[] = { -0.8f, 0.8f, -0.5f, 0.5f },
                cents[] = { 7, -8, 12, -12 };
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);
    for (int active : { 4, 3, 1 })
    {
        SCOPED_TRACE (active);
        auto d = makeDoubles (fs);
        d->setTone (0.0f, 1.5f);
        for (int t = 0; t < 4; ++t)
            d->setVoice (t, delays[t], gains[t], pans[t], cents[t]);
        d->activeTaps = active;
        FirstDoubles first (*d);
        // Past 4096 samples: the wobbles renormalise on the way.
        for (int i = 0; i < 30000; ++i)
        {
            // Each 9000 samples hold 6000 of tone with noise and then 3000 of silence, so the
            // comparison also covers stops and restarts.
            const float x = i % 9000 < 6000 ? 0.5f * std::sin (0.03f * (float) i) + 0.2f * uni (rng) : 0.0f;
            float l = 0.0f, r = 0.0f, fl = 0.0f, fr = 0.0f;
            d->process (x, l, r);
            first.process (x, fl, fr);
            // Exact equality, not a tolerance: adding the taps in another order could round
            // differently and fail here.
            ASSERT_EQ (l, fl) << i;
            ASSERT_EQ (r, fr) << i;
        }
    }
}

TEST (LayerDoubles, FiniteOnSweep)
{
    test::expectFiniteOnSweep (
        [] (double fs, int)
        {
            // The returned lambda shares ownership, so the doubles outlives this factory call and
            // the lambda can still be copied, which a captured unique_ptr would prevent.
            auto d = std::shared_ptr<LayerDoubles> (makeDoubles (fs));
            const float delays[] = { 11, 19, 27, 34 }, gains[] = { -4, -6, -7, -8 }, pans[] = { -0.8f, 0.8f, -0.5f, 0.5f },
                        cents[] = { 7, -8, 12, -12 };
            d->setTone (0.0f, 1.5f);
            for (int t = 0; t < 4; ++t)
                d->setVoice (t, delays[t], gains[t], pans[t], cents[t]);
            d->activeTaps = 4;
            return [d] (float* x, int n)
            {
                for (int i = 0; i < n; ++i)
                {
                    float l = 0.0f, r = 0.0f;
                    d->process (x[i], l, r);
                    // Folds both outputs into the one channel the sweep checks. A NaN or infinity
                    // on either side can't cancel out, since infinity minus infinity is NaN.
                    x[i] = l - r;
                }
            };
        });
}
} // namespace trobe
