#include "vocal/dsp/space/fdn_reverb.h"

#include "tests/support/band_compare.h"
#include "tests/vocal/dsp/dsp_sweep.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/lane_width.h"
#include "vocal/dsp/space/rotor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace trobe
{
namespace
{
std::unique_ptr<FdnReverb> makeReverb (double fs, float decay, float size, float hf, float pre, float lowCut,
                                       float mod, bool soft = false)
{
    auto r = std::make_unique<FdnReverb>();
    r->soft = soft;
    r->prepare (fs);
    r->setParams (decay, size, hf, pre, lowCut, mod);
    return r;
}

// RT60 from Schroeder's backward integral of a band-passed impulse response, fitted
// between -5 and -35 dB.
double measureRt60 (FdnReverb& r, double fs, double seconds, double bandHz)
{
    const int n = (int) (seconds * fs);
    Biquad bp1, bp2;
    bp1.design (BiquadType::bandPass, fs, bandHz, 1.0, 0.0);
    bp2.design (BiquadType::bandPass, fs, bandHz, 1.0, 0.0);
    std::vector<double> energy ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, rr = 0.0f;
        r.process (i == 0 ? 1.0f : 0.0f, l, rr);
        const float y = bp2.process (bp1.process (l + rr));
        energy[(size_t) i] = (double) y * y;
    }
    std::vector<double> edc ((size_t) n);
    double acc = 0.0;
    for (int i = n - 1; i >= 0; --i)
        edc[(size_t) i] = (acc += energy[(size_t) i]);
    const double total = edc[0];
    // Least-squares line through the decay curve in dB between -5 and -35 dB.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const double db = 10.0 * std::log10 (edc[(size_t) i] / total + 1e-30);
        if (db > -5.0 || db < -35.0)
            continue;
        const double t = i / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx); // dB per second
    return -60.0 / slope;
}

// The network written one line after another with the plain ring and oscillator records: the
// lane form must give the same samples.
struct StraightFdn
{
    static constexpr int kLines = 8;
    std::array<DelayLine, kLines> lines;
    std::array<Rotor, kLines> oscillators;
    std::array<float, kLines> lineGain {}, dampState {}, lowState {}, delaySamples {};
    std::array<DelayLine, 4> diffusers;
    std::array<int, 4> diffuserSamples {};
    DelayLine preDelay;
    int preDelaySamples = 1;
    Biquad highPass1, highPass2, lowPass, shelf;
    float lowCutCoeff = 0.0f, lowCutAmount = 0.0f, dampCoeff = 0.0f, modScale = 0.0f;
    bool soft = false;

    // Settings and filters copied from a prepared reverb, which must not have run yet.
    explicit StraightFdn (const FdnReverb& r)
    {
        const double fs = r.sampleRate;
        for (int k = 0; k < kLines; ++k)
        {
            lines[(size_t) k].prepare ((int) (0.2 * fs));
            oscillators[(size_t) k].set (6.283185307179586 * (0.11 + 0.07 * k) / fs, 6.283185307179586 * k / 8.0);
        }
        for (int i = 0; i < 4; ++i)
            diffusers[(size_t) i].prepare ((int) (0.03 * fs));
        preDelay.prepare ((int) (0.25 * fs));
        takeSettings (r);
    }

    void takeSettings (const FdnReverb& r)
    {
        lineGain = r.lineGain;
        delaySamples = r.delaySamples;
        diffuserSamples = r.diffuserSamples;
        preDelaySamples = r.preDelaySamples;
        auto copy = [] (Biquad& to, const Biquad& from) // coefficients only: the states run on
        {
            to.b0 = from.b0, to.b1 = from.b1, to.b2 = from.b2, to.a1 = from.a1, to.a2 = from.a2;
        };
        copy (highPass1, r.highPass1);
        copy (highPass2, r.highPass2);
        copy (lowPass, r.lowPass);
        copy (shelf, r.shelf);
        lowCutCoeff = r.lowCutCoeff;
        lowCutAmount = r.lowCutAmount;
        dampCoeff = r.dampCoeff;
        modScale = r.modDepth * 0.6f * 0.001f * (float) r.sampleRate;
        soft = r.soft;
    }

    void process (float x, float& left, float& right)
    {
        float y = highPass1.process (x);
        y = soft ? shelf.process (lowPass.process (y)) : lowPass.process (highPass2.process (y));
        preDelay.push (y);
        float d = preDelay.read (preDelaySamples);
        for (int i = 0; i < 4; ++i)
        {
            auto& ap = diffusers[(size_t) i];
            const float v = ap.read (diffuserSamples[(size_t) i]);
            const float u = d + 0.62f * v;
            ap.push (u);
            d = v - 0.62f * u;
        }
        float o[kLines];
        float sum = 0.0f;
        for (size_t k = 0; k < kLines; ++k)
        {
            const float v = lines[k].readHermite (delaySamples[k] + modScale * oscillators[k].advance());
            dampState[k] = (dampState[k] - v) * dampCoeff + v;
            lowState[k] = (lowState[k] - dampState[k]) * lowCutCoeff + dampState[k];
            o[k] = dampState[k] - lowState[k] * lowCutAmount;
            sum += o[k];
        }
        const float quarter = sum * 0.25f;
        for (int k = 0; k < kLines; ++k)
            lines[(size_t) k].push ((o[k] - quarter) * lineGain[(size_t) k] + d * ((k & 1) ? 0.5f : -0.5f));
        float l = (o[0] - o[2] + o[4] + 0.7f * o[6] - 0.5f * o[7]) * 0.45f;
        float r = (o[1] + o[3] - o[5] + 0.7f * o[7] - 0.5f * o[6]) * 0.45f;
        if (soft)
        {
            const float sl = (l - 0.3f * r) * 0.9578f;
            r = (r - 0.3f * l) * 0.9578f;
            l = sl;
        }
        left = l;
        right = r;
    }
};
} // namespace

TEST (FdnReverb, LaneFormMatchesTheStraightNetwork)
{
    // Seeded noise with gaps, past several ring wraps and oscillator renormalisations, with the
    // settings changed halfway: every output sample must be the same float, with the lines in
    // eight-float registers (where the processor has them) and in four-float ones.
    struct Case
    {
        const char* name;
        double fs;
        float decay, size, hf, pre, lowCut, mod;
        bool soft;
    };
    const Case cases[] = {
        { "default 48k", 48000.0, 1.8f, 1.0f, 9000.0f, 20.0f, 150.0f, 0.5f, false },
        { "soft, full wobble", 48000.0, 3.0f, 1.3f, 7000.0f, 0.0f, 220.0f, 1.0f, true },
        { "44.1k, no wobble", 44100.0, 0.4f, 0.55f, 16000.0f, 80.0f, 60.0f, 0.0f, false },
        { "largest size clamps", 44100.0, 6.0f, 4.0f, 12000.0f, 5.0f, 100.0f, 1.0f, false },
        { "96k, negative depth", 96000.0, 2.0f, 1.6f, 9000.0f, 10.0f, 150.0f, -0.7f, true },
    };
    struct RestoreLanes
    {
        bool wide = wideLanes();
        ~RestoreLanes() { setWideLanes (wide); }
    } restore;
    for (const bool wide : { true, false })
    {
        for (const auto& c : cases)
        {
            setWideLanes (wide);
            SCOPED_TRACE (std::string (c.name) + (wide ? ", wide lanes" : ", narrow lanes"));
            auto lanes = makeReverb (c.fs, c.decay, c.size, c.hf, c.pre, c.lowCut, c.mod, c.soft);
            StraightFdn straight (*lanes);
            std::mt19937 rng (17);
            std::uniform_real_distribution<float> u (-0.5f, 0.5f);
            const int n = (int) (1.5 * c.fs);
            int mismatches = 0;
            for (int i = 0; i < n; ++i)
            {
                if (i == n / 2)
                {
                    lanes->setParams (c.decay * 0.5f, c.size * 0.8f, c.hf * 0.7f, c.pre + 3.0f, c.lowCut * 1.5f, c.mod * 0.5f);
                    straight.takeSettings (*lanes);
                }
                const float x = (i / 4000) % 3 == 2 ? 0.0f : u (rng);
                float l1 = 0.0f, r1 = 0.0f, l2 = 0.0f, r2 = 0.0f;
                lanes->process (x, l1, r1);
                straight.process (x, l2, r2);
                if (l1 != l2 || r1 != r2)
                    ++mismatches;
            }
            EXPECT_EQ (mismatches, 0);
        }
    }
}

TEST (FdnReverb, DecayTimeMatchesItsSetting)
{
    // With damping out of the way (20 kHz) and the in-loop low cut off, the loop is flat around
    // 1 kHz: its RT60 there is the set decay time (the cubic reads lose a little).
    struct Case
    {
        double fs;
        float decay, size;
    };
    const Case cases[] = { { 48000.0, 0.6f, 1.0f }, { 48000.0, 1.8f, 1.0f }, { 44100.0, 4.0f, 0.55f },
                           { 96000.0, 2.5f, 1.6f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.decay << " s, size " << c.size);
        auto r = makeReverb (c.fs, c.decay, c.size, 20000.0f, 0.0f, 10.0f, 0.0f);
        r->lowCutAmount = 0.0f;
        const double rt = measureRt60 (*r, c.fs, c.decay * 1.2 + 0.3, 1000.0);
        EXPECT_NEAR (rt, c.decay, 0.06 * c.decay);
    }
}

// A cleared reverb has no tail left anywhere (lines, diffusers, pre-delay, filters) and keeps its
// settings: silence in gives exact zeros, and it still decays as it was set.
TEST (FdnReverb, ClearLeavesNoTailAndKeepsTheSettings)
{
    const double fs = 48000.0;
    auto r = makeReverb (fs, 1.8f, 1.0f, 20000.0f, 20.0f, 10.0f, 0.5f);
    r->lowCutAmount = 0.0f;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> uni (-0.5f, 0.5f);
    float l = 0.0f, rr = 0.0f;
    for (int i = 0; i < 24000; ++i)
        r->process (uni (rng), l, rr);
    r->clear();
    for (int i = 0; i < 48000; ++i)
    {
        r->process (0.0f, l, rr);
        ASSERT_TRUE (l == 0.0f && rr == 0.0f) << i;
    }
    EXPECT_FLOAT_EQ (r->decaySeconds, 1.8f);
    EXPECT_NEAR (measureRt60 (*r, fs, 2.5, 1000.0), 1.8, 0.06 * 1.8);
}

// Noise, silence, noise: a reverb that may rest nulls against one that never rests. It rests
// only once its tail is under -100 dB (a long hall in a short gap keeps running), gives exact
// zeros while resting, wakes on the first sample back, and its line wobble comes back in step
// (a wobble left where it stopped nulls no better than 0 dB).
TEST (FdnReverb, RestsThroughLongSilenceAndResumesAsIfItHadRun)
{
    struct Case
    {
        const char* name;
        float decay, size, mod;
        double silenceSeconds;
        bool rests;
    };
    const Case cases[] = {
        { "short room, long gap", 0.45f, 0.35f, 0.3f, 3.0, true },
        { "hall, long gap", 3.2f, 1.2f, 0.85f, 10.0, true },
        { "long hall, gap shorter than its tail", 6.5f, 1.6f, 0.85f, 3.0, false },
    };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto ref = makeReverb (fs, c.decay, c.size, 8000.0f, 20.0f, 300.0f, c.mod);
        auto rest = makeReverb (fs, c.decay, c.size, 8000.0f, 20.0f, 300.0f, c.mod);
        rest->restOnSilence = true;
        const int burst = (int) fs, gap = (int) (c.silenceSeconds * fs), total = 2 * burst + gap;
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> uni (-0.3f, 0.3f);
        bool rested = false;
        double refPower = 0.0, diffPower = 0.0;
        float worstWhileResting = 0.0f;
        for (int i = 0; i < total; ++i)
        {
            const float x = (i < burst || i >= burst + gap) ? uni (rng) : 0.0f;
            float l0 = 0.0f, r0 = 0.0f, l1 = 0.0f, r1 = 0.0f;
            const bool wasResting = rest->resting();
            ref->process (x, l0, r0);
            rest->process (x, l1, r1);
            if (wasResting && rest->resting())
            {
                rested = true;
                ASSERT_TRUE (l1 == 0.0f && r1 == 0.0f) << i;
                worstWhileResting = std::max ({ worstWhileResting, std::abs (l0), std::abs (r0) });
            }
            if (i == burst + gap)
                EXPECT_FALSE (rest->resting()); // the first sample back wakes it
            refPower += (double) l0 * l0 + (double) r0 * r0;
            diffPower += (double) (l1 - l0) * (l1 - l0) + (double) (r1 - r0) * (r1 - r0);
        }
        EXPECT_EQ (rested, c.rests);
        EXPECT_LT (worstWhileResting, 3.0f * FdnReverb::kQuiet); // what it dropped was under -90 dB
        EXPECT_LT (10.0 * std::log10 (diffPower / refPower + 1e-30), -80.0);
    }
}

// A cleared reverb that may rest rests at once, and an owner that never lets it rest never sees it rest.
TEST (FdnReverb, ClearedReverbRestsOnlyWhenAllowed)
{
    for (bool allowed : { false, true })
    {
        SCOPED_TRACE (allowed);
        auto r = makeReverb (48000.0, 1.8f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.5f);
        r->restOnSilence = allowed;
        float l = 0.0f, rr = 0.0f;
        r->process (0.5f, l, rr);
        r->clear();
        EXPECT_EQ (r->resting(), allowed);
        for (int i = 0; i < 96000; ++i)
            r->process (0.0f, l, rr);
        EXPECT_EQ (r->resting(), allowed);
        r->process (0.5f, l, rr);
        EXPECT_FALSE (r->resting());
    }
}

// A passage played from the host's timeline gives the same tail whatever was played before it:
// the line wobble takes its phase from the position the play starts at. Left to run on, the
// wobble stands wherever the earlier plays left it and the tails part. Played on from the start,
// the synced reverb is the one that never heard of a timeline.
TEST (FdnReverb, APassagePlaysTheSameTailWhateverWasPlayedBefore)
{
    const double fs = 48000.0;
    const int block = 256;
    const std::int64_t passageAt = 5 * 48000;
    struct History
    {
        const char* name;
        double seconds;  // played before, elsewhere on the timeline
        bool stopped;    // then the transport stood a while
    };
    const History histories[] = { { "nothing", 0.0, false },
                                  { "1.3 s of another passage", 1.3, false },
                                  { "7.9 s, then stopped", 7.9, true } };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> uni (-0.3f, 0.3f);
    std::vector<float> passage ((size_t) (2.5 * fs), 0.0f);
    for (size_t i = 0; i < (size_t) fs; ++i)
        passage[i] = uni (rng);

    auto play = [&] (const History& h, bool synced)
    {
        auto r = makeReverb (fs, 2.2f, 1.0f, 9000.0f, 10.0f, 150.0f, 0.9f);
        float l = 0.0f, rr = 0.0f;
        std::int64_t at = 20 * 48000;
        for (int i = 0; i < (int) (h.seconds * fs); i += block, at += block)
        {
            r->syncToTimeline (at, block, synced);
            for (int k = 0; k < block; ++k)
                r->process (uni (rng), l, rr);
        }
        for (int i = 0; h.stopped && i < (int) fs; i += block)
        {
            r->syncToTimeline (at, block, false);
            for (int k = 0; k < block; ++k)
                r->process (0.0f, l, rr);
        }
        r->clear(); // no tail of its own left: only the wobble remembers
        std::vector<float> out;
        for (size_t i = 0; i < passage.size(); i += block)
        {
            r->syncToTimeline (passageAt + (std::int64_t) i, block, synced);
            for (size_t k = i; k < i + block && k < passage.size(); ++k)
            {
                r->process (passage[k], l, rr);
                out.push_back (l);
                out.push_back (rr);
            }
        }
        return out;
    };
    using trobe::testsig::nullDepthDb;

    const auto first = play (histories[0], true);
    const auto unsyncedFirst = play (histories[0], false);
    for (const auto& h : histories)
    {
        SCOPED_TRACE (h.name);
        // What is left is rounding: a read's fraction is taken against the write slot, which
        // stands wherever the rings were left.
        EXPECT_LT (nullDepthDb (first, play (h, true)), -60.0);
        if (h.seconds > 0.0)
            EXPECT_GT (nullDepthDb (unsyncedFirst, play (h, false)), -30.0);
    }

    // From the timeline's start and on without a jump, the wobble is the free-running one.
    auto fromStart = [&] (bool synced)
    {
        auto r = makeReverb (fs, 2.2f, 1.0f, 9000.0f, 10.0f, 150.0f, 0.9f);
        std::vector<float> out;
        float l = 0.0f, rr = 0.0f;
        for (size_t i = 0; i < passage.size(); i += block)
        {
            r->syncToTimeline ((std::int64_t) i, block, synced);
            for (size_t k = i; k < i + block && k < passage.size(); ++k)
            {
                r->process (passage[k], l, rr);
                out.push_back (l);
            }
        }
        return out;
    };
    EXPECT_EQ (fromStart (true), fromStart (false));
}

TEST (FdnReverb, InLoopLowCutShortensTheLowsMost)
{
    double ratio[2] {};
    for (bool soft : { false, true })
    {
        SCOPED_TRACE (soft ? "soft" : "normal");
        auto lows = makeReverb (48000.0, 3.0f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.0f, soft);
        auto mids = makeReverb (48000.0, 3.0f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.0f, soft);
        const double rtLow = measureRt60 (*lows, 48000.0, 4.0, 150.0);
        const double rtMid = measureRt60 (*mids, 48000.0, 4.0, 1500.0);
        EXPECT_GT (rtMid, 0.75 * 3.0);
        EXPECT_LT (rtLow, 0.9 * rtMid);
        ratio[soft ? 1 : 0] = rtLow / rtMid;
    }
    // The soft reverb cuts less inside its loop (0.12 against 0.26).
    EXPECT_LT (ratio[0], 0.75);
    EXPECT_GT (ratio[1], ratio[0] + 0.05);
}

TEST (FdnReverb, LineGainsAndPreDelayFromSettings)
{
    auto r = makeReverb (48000.0, 0.0f, 1.0f, 9000.0f, 10.0f, 150.0f, 0.5f);
    EXPECT_FLOAT_EQ (r->decaySeconds, 0.1f);
    EXPECT_NEAR (r->lineGain[7], std::pow (10.0, -2.193), 1e-5);
    EXPECT_EQ (r->preDelaySamples, 480);
    for (int k = 0; k < FdnReverb::kLines; ++k)
        EXPECT_NEAR (r->delaySamples[(size_t) k], 48000.0 * r->baseDelayMs[(size_t) k] * 0.001 + 2.0, 1e-2);

    r->setParams (1.8f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.5f);
    EXPECT_EQ (r->preDelaySamples, 1); // no delay
    EXPECT_NEAR (r->dampCoeff, std::exp (-2.0 * 3.14159265 * 9000.0 / 48000.0), 1e-6);

    // Soft mode takes less low cut inside the loop.
    EXPECT_FLOAT_EQ (r->lowCutAmount, 0.26f);
    r->soft = true;
    r->setParams (1.8f, 1.0f, 9000.0f, 0.0f, 150.0f, 0.5f);
    EXPECT_FLOAT_EQ (r->lowCutAmount, 0.12f);
}

TEST (FdnReverb, NothingArrivesBeforePreDelayPlusShortestLine)
{
    struct Case
    {
        double fs;
        float preMs, size;
        bool soft;
    };
    const Case cases[] = { { 48000.0, 0.0f, 1.0f, false }, { 48000.0, 25.0f, 0.5f, true }, { 44100.0, 120.0f, 1.6f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, pre " << c.preMs << " ms, size " << c.size);
        auto r = makeReverb (c.fs, 1.8f, c.size, 9000.0f, c.preMs, 150.0f, 0.0f, c.soft);
        const int pre = std::max (1, (int) std::lround (c.preMs * 0.001 * c.fs));
        const double shortest = c.fs * c.size * 0.0297 + 2.0;
        const int earliest = pre - 1 + (int) std::floor (shortest) - 2; // the cubic looks 2 samples ahead
        int first = -1;
        for (int i = 0; i < earliest + 200; ++i)
        {
            float l = 0.0f, rr = 0.0f;
            r->process (i == 0 ? 1.0f : 0.0f, l, rr);
            if (first < 0 && (l != 0.0f || rr != 0.0f))
                first = i;
        }
        EXPECT_GE (first, earliest);
        EXPECT_LE (first, earliest + 4);
    }
}

TEST (FdnReverb, StaysBoundedOnLongLoudInput)
{
    // Longest decay and largest size with full movement: the loop must stay stable.
    auto r = makeReverb (48000.0, 6.0f, 1.6f, 16000.0f, 120.0f, 60.0f, 1.0f);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    float peak = 0.0f;
    for (int i = 0; i < 48000 * 8; ++i)
    {
        float l = 0.0f, rr = 0.0f;
        r->process (i < 48000 * 4 ? u (rng) : 0.0f, l, rr);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (rr)) << i;
        peak = std::max ({ peak, std::abs (l), std::abs (rr) });
    }
    EXPECT_LT (peak, 8.0f);
    EXPECT_GT (peak, 0.05f);
}

TEST (FdnReverb, FiniteOnSweep)
{
    for (bool soft : { false, true })
    {
        SCOPED_TRACE (soft ? "soft" : "normal");
        test::expectFiniteOnSweep (
            [soft] (double fs, int)
            {
                auto r = std::shared_ptr<FdnReverb> (makeReverb (fs, 2.0f, 1.0f, 9000.0f, 20.0f, 150.0f, 0.5f, soft));
                return [r] (float* x, int n)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        float l = 0.0f, rr = 0.0f;
                        r->process (x[i], l, rr);
                        x[i] = 0.5f * (l + rr);
                    }
                };
            },
            6000, { test::SettleRule::Kind::decays, 1.0, 25.0f }); // a 2 s decay falls about 30 dB a second
    }
}
} // namespace trobe
