#include "vocal/dsp/space/choir_stage.h"
#include "vocal/dsp/space/live_pan.h"
#include "vocal/mixauto/chain_dips.h"
#include "vocal/mixauto/colour_bands.h"
#include "vocal/mixauto/portrait_meter.h"
#include "vocal/processor/mixing/link_duck.h"
#include "vocal/processor/mixing/peer_notches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace chain_dips_test
{
namespace
{
using namespace trobe::mixmap;
constexpr double kRate = 48000.0;
constexpr int kPeak = 32; // samples per published peak

// A buzzy vowel at `hz`, sung `on` seconds of every `period` from `offset`, `seconds` long.
std::vector<float> voice (double hz, double period, double on, double offset, double seconds, float amplitude)
{
    std::vector<float> out ((size_t) (seconds * kRate), 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double s = (double) i / kRate, in = std::fmod (s - offset + 100.0 * period, period);
        if (s < offset || in >= on)
            continue;
        double x = 0.0;
        for (int h = 1; h <= 8; ++h)
            x += std::sin (2.0 * juce::MathConstants<double>::pi * hz * h * s) / h;
        out[i] = amplitude * (float) (x * std::min ({ 1.0, in / 0.04, (on - in) / 0.04 }));
    }
    return out;
}

// The peaks the link publishes of a track: the largest magnitude of every 32 samples.
float peakAt (const std::vector<float>& x, size_t i)
{
    float p = 0.0f;
    for (size_t k = i / kPeak * kPeak; k < std::min (x.size(), i / kPeak * kPeak + kPeak); ++k)
        p = std::max (p, std::abs (x[k]));
    return p;
}

Portrait portraitOf (const std::vector<float>& x, float pitch = 0.0f)
{
    PortraitMeter m;
    m.prepare (kRate);
    for (size_t at = 0; at < x.size(); at += 480)
    {
        const int n = (int) std::min<size_t> (480, x.size() - at);
        m.process (x.data() + at, x.data() + at, x.data() + at, n);
    }
    return m.portrait (pitch);
}

// Level change (dB) of `me` over its sung 10 ms steps when the chain's own records duck it under
// the lead and dip it under one partner, sample by sample.
double chainRun (const std::vector<float>& me, const std::vector<float>& lead, float linkAmount, double roomHz,
                 const std::vector<float>& partner, float dipHz, float dipDb, float duckDb)
{
    trobe::LinkDuck duck;
    duck.prepare (kRate);
    std::array<trobe::Biquad, 2> room;
    for (auto& f : room)
        f.design (trobe::BiquadType::peak, kRate, roomHz, 0.9, -6.0);
    trobe::PeerNotches notches;
    notches.prepare (kRate);
    std::array<trobe::PeerNotches::Request, 2> requests {};
    if (! partner.empty())
        requests[0] = { 3, dipHz, dipDb, duckDb };
    notches.setUp (requests, 1, false, 1, 1.0f);
    double dry = 0.0, out = 0.0, stepDry = 0.0, stepOut = 0.0, stepIn = 0.0;
    for (size_t i = 0; i < me.size(); ++i)
    {
        float l = me[i], r = me[i];
        if (! lead.empty())
        {
            const float x = linkAmount * duck.follow (peakAt (lead, i));
            l = ((room[0].process (l) - l) * x + l) * (1.0f - 0.37f * x);
            r = ((room[1].process (r) - r) * x + r) * (1.0f - 0.37f * x);
        }
        if (! partner.empty())
            notches.process (l, r, { peakAt (partner, i), 0.0f });
        stepIn += (double) me[i] * me[i];
        stepDry += (double) me[i] * me[i];
        stepOut += (double) l * l;
        if ((i + 1) % 480 == 0)
        {
            if (stepIn / 480.0 > 1e-5)
            {
                dry += stepDry;
                out += stepOut;
            }
            stepIn = stepDry = stepOut = 0.0;
        }
    }
    return 10.0 * std::log10 (out / dry);
}

// The prediction from the takes against the chain's own ducking and dips run on the same voices.
TEST (ChainDips, LossFromTheTakesIsWhatTheChainTakes)
{
    const double seconds = 12.0;
    const auto lead = voice (220.0, 2.0, 1.5, 0.0, seconds, 0.1f);
    const auto adlib = voice (392.0, 3.0, 1.0, 0.7, seconds, 0.05f);
    struct Case
    {
        const char* name;
        std::vector<float> me;
        bool underLead, underPartner;
        float linkAmount;
        double roomHz;
    };
    const Case cases[] = {
        { "sings with the lead", voice (330.0, 2.0, 1.5, 0.0, seconds, 0.05f), true, false, 1.0f, 2500.0 },
        { "half the time with the lead, link 60 %", voice (262.0, 4.0, 3.0, 1.0, seconds, 0.08f), true, false, 0.6f,
          1600.0 },
        { "in the lead's gaps", voice (294.0, 2.0, 0.4, 1.55, seconds, 0.05f), true, false, 1.0f, 4000.0 },
        { "under the lead and a partner", voice (330.0, 2.0, 1.5, 0.0, seconds, 0.05f), true, true, 0.6f, 2500.0 },
        { "under a partner only", voice (262.0, 4.0, 3.0, 1.0, seconds, 0.08f), false, true, 0.6f, 2500.0 },
    };
    const auto leadSteps = takeSteps (lead.data(), (std::int64_t) lead.size(), 0, kRate);
    const auto adlibSteps = takeSteps (adlib.data(), (std::int64_t) adlib.size(), 0, kRate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto steps = takeSteps (c.me.data(), (std::int64_t) c.me.size(), 0, kRate);
        std::vector<ChainDip> dips;
        if (c.underLead)
            dips.push_back (
                { &leadSteps, c.linkAmount, (float) c.roomHz, 0.9f, 6.0f, -20.0f * std::log10 (1.0f - leadDuckScale) });
        if (c.underPartner)
            dips.push_back ({ &adlibSteps, 1.0f, 2500.0f, 1.1f, 3.5f, 1.5f });
        const float predicted = chainLossDb (steps, portraitOf (c.me), dips);
        const double measured = chainRun (c.me, c.underLead ? lead : std::vector<float> {}, c.linkAmount, c.roomHz,
                                          c.underPartner ? adlib : std::vector<float> {}, 2500.0f, 3.5f, 1.5f);
        EXPECT_LT (measured, -0.5) << "the chain takes something";
        EXPECT_NEAR (predicted, measured, 0.5);
    }
}

TEST (ChainDips, StepsOfATakeOnTheHostTimeline)
{
    const auto x = voice (220.0, 10.0, 2.0, 0.0, 2.0, 0.1f);
    const auto late = takeSteps (x.data(), (std::int64_t) x.size(), 48000, kRate);
    ASSERT_EQ (late.power.size(), 301u);
    EXPECT_EQ (late.power[50], 0.0f) << "nothing before the take";
    EXPECT_GT (late.power[150], 1e-4f);
    EXPECT_GT (late.depth[150], 0.9f) << "a steady voice holds the follower near its held level";
    EXPECT_EQ (late.depth[50], 0.0f);
    const auto early = takeSteps (x.data(), (std::int64_t) x.size(), -48000, kRate);
    ASSERT_EQ (early.power.size(), 101u) << "what lies before the host's zero is left out";
    EXPECT_NEAR (early.power[10], late.power[210], 1e-6f);
    EXPECT_TRUE (takeSteps (x.data(), (std::int64_t) x.size(), -96000, kRate).empty());
    EXPECT_TRUE (takeSteps (nullptr, 0, 0, kRate).empty());

    // After the voice stops the follower lets go within half a second.
    const auto tail = takeSteps (x.data(), (std::int64_t) x.size(), 0, kRate);
    std::vector<float> padded (x);
    padded.resize ((size_t) (3.0 * kRate), 0.0f);
    const auto released = takeSteps (padded.data(), (std::int64_t) padded.size(), 0, kRate);
    EXPECT_GT (released.depth[199], 0.5f);
    EXPECT_EQ (released.depth[260], 0.0f);
    EXPECT_EQ (tail.depth.size(), 201u);
}

// The pan's level change, worked out from the side's share, is what the pan stage does to a
// stereo voice: a mono voice keeps its level at any pan, a wide one loses its side's share as it
// moves off centre, and gets it back when it comes home.
TEST (ChainDips, PanLossIsWhatThePanTakesFromTheSide)
{
    struct Case
    {
        const char* name;
        double sideGain; // of an uncorrelated side against a unit mid
        float from, to;
    };
    const Case cases[] = {
        { "mono voice", 0.0, 0.0f, 0.65f },
        { "wide voice to one side", 0.6, 0.0f, -0.65f },
        { "all side", 4.0, 0.0f, 0.65f },
        { "from one side to the other", 0.6, 0.3f, -0.65f },
        { "back to the centre", 0.6, 0.65f, 0.0f },
    };
    const int n = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / kRate;
            const double mid = std::sin (2.0 * M_PI * 220.0 * t), side = c.sideGain * std::sin (2.0 * M_PI * 331.0 * t);
            left[(size_t) i] = (float) (0.1 * (mid + side));
            right[(size_t) i] = (float) (0.1 * (mid - side));
        }
        auto panned = [&] (float pan)
        {
            auto l = left, r = right;
            trobe::PanRamp ramp;
            ramp.count = n;
            ramp.from = ramp.to = pan;
            ramp.process (l.data(), r.data());
            double power = 0.0, midPower = 0.0, sidePower = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double a = l[(size_t) i], b = r[(size_t) i];
                power += a * a + b * b;
                midPower += 0.25 * (a + b) * (a + b);
                sidePower += 0.25 * (a - b) * (a - b);
            }
            return std::array<double, 3> { power, midPower, sidePower };
        };
        const auto heard = panned (c.from), after = panned (c.to);
        const auto share = (float) (heard[2] / (heard[1] + heard[2]));
        const double measured = 10.0 * std::log10 (after[0] / heard[0]);
        EXPECT_NEAR (panSideLossDb (share, c.from, c.to), measured, 0.1);
    }
    EXPECT_EQ (panSideLossDb (0.5f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ (panSideLossDb (std::nanf (""), 0.0f, 0.65f), 0.0f);
}

// What the listening pass measures of a pan, the output panned hard to its side against the output
// heard, gives the level change of any pan, also where a wide bus after the pan (the space bus)
// keeps its width: the portrait's side share counts that bus as side the pan would narrow.
TEST (ChainDips, PanShareLossIsWhatThePanTakesWithAWideBusAfterIt)
{
    struct Case
    {
        const char* name;
        double sideGain, busGain; // of an uncorrelated side and a wide bus against a unit mid
        float from, to;
    };
    const Case cases[] = {
        {"wide voice, no bus", 0.6, 0.0, 0.0f, 0.65f},       {"wide voice and a wide bus", 0.6, 0.5, 0.0f, -0.65f},
        {"mono voice and a wide bus", 0.0, 0.5, 0.0f, 0.8f}, {"from one side to the other", 0.6, 0.5, 0.3f, -0.65f},
        {"back towards the centre", 0.6, 0.5, 0.65f, 0.35f},
    };
    const int n = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto power = [&] (float pan)
        {
            std::vector<float> l ((size_t)n), r ((size_t)n);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / kRate;
                const double mid = std::sin (2.0 * M_PI * 220.0 * t),
                             side = c.sideGain * std::sin (2.0 * M_PI * 331.0 * t);
                l[(size_t)i] = (float)(0.1 * (mid + side));
                r[(size_t)i] = (float)(0.1 * (mid - side));
            }
            trobe::PanRamp ramp;
            ramp.count = n;
            ramp.from = ramp.to = pan;
            ramp.process (l.data(), r.data());
            double p = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double bus = 0.1 * c.busGain * std::sin (2.0 * M_PI * 517.0 * i / kRate);
                const double a = l[(size_t)i] + bus, b = r[(size_t)i] - bus;
                p += a * a + b * b;
            }
            return p;
        };
        const double heard = power (c.from);
        const auto share = (float)(1.0 - power (c.from < 0.0f ? -1.0f : 1.0f) / heard);
        EXPECT_NEAR (panShareLossDb (share, c.from, c.to), 10.0 * std::log10 (power (c.to) / heard), 0.05);
    }
    EXPECT_EQ (panShareLossDb (0.4f, 0.3f, 0.3f), 0.0f);
    EXPECT_EQ (panShareLossDb (0.4f, 1.0f, 0.3f), 0.0f) << "heard hard to one side, nothing left to narrow";
    EXPECT_EQ (panShareLossDb (std::nanf (""), 0.0f, 0.65f), 0.0f);
}

// The crowd trim takes from the voice's sends only while others sing with it: with others over the
// whole song it settles where LivePan::crowdTrimDb puts it (a Lead counting apart), in their gaps
// it takes almost nothing, and without sends or others nothing at all.
TEST (ChainDips, CrowdLossFollowsTheOthersPresence)
{
    const double seconds = 12.0;
    const auto me = voice (330.0, 2.0, 1.5, 0.0, seconds, 0.05f);
    const auto steps = takeSteps (me.data(), (std::int64_t)me.size(), 0, kRate);
    const auto with = voice (262.0, 2.0, 1.9, 0.0, seconds, 0.05f),
               gaps = voice (262.0, 2.0, 0.35, 1.55, seconds, 0.05f);
    const auto withSteps = takeSteps (with.data(), (std::int64_t)with.size(), 0, kRate);
    const auto gapSteps = takeSteps (gaps.data(), (std::int64_t)gaps.size(), 0, kRate);
    auto settled = [] (float wet, float presenceSum, float leadPresence)
    {
        trobe::LivePan::Others o;
        o.presenceSum = presenceSum;
        o.leadPresence = leadPresence;
        const double g = std::pow (10.0, trobe::LivePan::crowdTrimDb (o) / 10.0);
        return (float)(10.0 * std::log10 (1.0 - wet + wet * g));
    };
    struct Case
    {
        const char* name;
        float wet;
        std::vector<CrowdVoice> others;
        float expected, tolerance;
    };
    const Case cases[] = {
        {"a backing voice through every phrase", 0.2f, {{&withSteps, false}}, settled (0.2f, 1.0f, 0.0f), 0.05f},
        {"two of them", 0.2f, {{&withSteps, false}, {&withSteps, false}}, settled (0.2f, 2.0f, 0.0f), 0.05f},
        {"a Lead counts apart", 0.2f, {{&withSteps, true}}, settled (0.2f, 0.0f, 1.0f), 0.05f},
        {"others in its gaps", 0.2f, {{&gapSteps, false}}, 0.0f, 0.15f},
        {"no sends", 0.0f, {{&withSteps, false}}, 0.0f, 0.0f},
        {"no others", 0.2f, {}, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float loss = crowdLossDb (steps, c.wet, c.others);
        EXPECT_NEAR (loss, c.expected, c.tolerance);
        EXPECT_LE (loss, 0.0f);
    }
}

TEST (ChainDips, NothingToDuckUnderTakesNothing)
{
    const auto x = voice (330.0, 2.0, 1.5, 0.0, 4.0, 0.05f);
    const auto steps = takeSteps (x.data(), (std::int64_t) x.size(), 0, kRate);
    EXPECT_EQ (chainLossDb (steps, portraitOf (x), {}), 0.0f);
    const TakeSteps silent;
    EXPECT_EQ (chainLossDb (steps, portraitOf (x), { { &silent, 1.0f, 2500.0f, 0.9f, 6.0f, 4.0f } }), 0.0f);
    EXPECT_EQ (chainLossDb ({}, portraitOf (x), { { &steps, 1.0f, 2500.0f, 0.9f, 6.0f, 4.0f } }), 0.0f);
}
// The colour's level change follows the voice's spectrum: a cut where the voice has no energy
// takes nothing; a voice that is all air at the shelf's 10 kHz corner loses half the shelf's gain.
TEST (ChainDips, ColourLevelFollowsTheVoicesSpectrum)
{
    Portrait air;
    air.valid = true;
    for (int b = 0; b < 11; ++b)
        air.values[(size_t) b] = b == 10 ? -20.0f : -90.0f;
    const std::array<float, 5> flat {}, lowMidCut { -6.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        airCut { 0.0f, 0.0f, 0.0f, -4.0f, 0.0f };
    EXPECT_EQ (colourLevelDb (air, flat, 0.0f, flat, 0.0f), 0.0f);
    EXPECT_NEAR (colourLevelDb (air, flat, 0.0f, lowMidCut, 0.0f), 0.0f, 0.05f);
    EXPECT_NEAR (colourLevelDb (air, flat, 0.0f, airCut, 0.0f), -2.0f, 0.1f);
    EXPECT_NEAR (colourLevelDb (air, airCut, 0.0f, flat, 0.0f), 2.0f, 0.1f) << "from the voice's current gains";
}

// What the ensemble colour's filters take from a sung vowel, run on it, against the estimate from
// its portrait and pitch: within 0.2 dB, wherever its partials fall against the cuts.
TEST (ChainDips, ColourLevelIsWhatTheColourTakesFromASungVoice)
{
    const std::array<float, 5> flat {};
    const std::array<std::array<float, 5>, 3> colours { { { -6.0f, -6.0f, 1.0f, 1.0f, 0.0f },
                                                          { -3.0f, -5.7f, -2.0f, 1.0f, 0.0f },
                                                          { -6.0f, 0.0f, 0.0f, 0.0f, 0.0f } } };
    for (const double hz : { 196.0, 277.0, 311.0, 440.0, 523.0 })
        for (const auto& colour : colours)
        {
            SCOPED_TRACE (juce::String (hz) + " Hz, low-mid " + juce::String (colour[0]) + ", mid " + juce::String (colour[1]));
            const auto x = voice (hz, 2.0, 1.5, 0.0, 4.0, 0.05f);
            std::array<trobe::Biquad, 5> bands;
            for (int type = 0; type < 5; ++type)
                trobe::mixmap::colourBandCoefs (bands[(size_t) type], type, kRate, colour[(size_t) type], 0.0f);
            double before = 0.0, after = 0.0;
            for (float v : x)
            {
                double y = v;
                for (auto& b : bands)
                    y = b.process ((float) y);
                before += (double) v * v;
                after += y * y;
            }
            const double taken = 10.0 * std::log10 (after / before);
            EXPECT_NEAR (colourLevelDb (portraitOf (x, (float) hz), flat, 0.0f, colour, 0.0f), taken, 0.2);
        }
}
} // namespace
} // namespace chain_dips_test
