/*
 * Checks how a pair of peer requests, each with a slot, a frequency, a notch gain and a depth,
 * turns into a cut on one instance's stereo signal. A processor is prepared, given both requests
 * through setUp together with its own slot, offline flag, role and link amount, then run sample by
 * sample with one level per peer. setUp decides whether a request may act; process moves the
 * envelopes that set how far the notch and the dip go.
 */
#include "vocal/processor/mixing/peer_notches.h"

#include "vocal/dsp/dsp_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace peer_notches_test
{
namespace
{
constexpr double kFs = 48000.0;
using Request = trobe::PeerNotches::Request;
} // namespace

TEST (PeerNotches, OnlyALinkedLiveBacksVoiceNotchesUnderAnother)
{
    struct Case
    {
        const char* name;
        Request request;
        int ownSlot;
        bool offline;
        int role;
        float linkAmount;
        bool valid;
    };
    // The first row passes with this request. The others must be refused, either for a bad field
    // or for the instance it is set up on, such as own slot 3 meeting the request's slot 3.
    const Request good{3, 2500.0f, 4.0f, 3.0f};
    const Case cases[] = {
        {"backs under a peer", good, 1, false, 1, 0.5f, true},
        {"the Lead never notches", good, 1, false, 0, 0.5f, false},
        {"offline instance", good, 1, true, 1, 0.5f, false},
        {"own slot", good, 3, false, 1, 0.5f, false},
        {"no slot", {-1, 2500.0f, 4.0f, 3.0f}, 1, false, 1, 0.5f, false},
        {"no gain", {3, 2500.0f, 0.0f, 3.0f}, 1, false, 1, 0.5f, false},
        {"no frequency", {3, 0.0f, 4.0f, 3.0f}, 1, false, 1, 0.5f, false},
        {"not linked", good, 1, false, 2, 0.001f, false},
        {"non-finite gain", {3, 2500.0f, NAN, 3.0f}, 1, false, 1, 0.5f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (trobe::PeerNotches::isValid (c.request, c.ownSlot, c.offline, c.role, c.linkAmount), c.valid);
        trobe::PeerNotches p;
        p.prepare (kFs);
        EXPECT_EQ (p.setUp ({c.request, Request{}}, c.ownSlot, c.offline, c.role, c.linkAmount), c.valid);
        // An inactive notch leaves the signal alone whatever the peer does.
        float l = 0.5f, r = -0.25f;
        // Both peers are at full level, so a refused request that still acted would show as a
        // nonzero amount or a changed sample.
        const float d = p.process (l, r, {1.0f, 1.0f});
        if (!c.valid)
        {
            EXPECT_EQ (d, 0.0f);
            EXPECT_EQ (l, 0.5f);
            EXPECT_EQ (r, -0.25f);
        }
    }
}

TEST (PeerNotches, ASingingPeerCutsItsFrequencyAndDipsTheLevel)
{
    // Peer 0 sings steadily: after the attack the amount is 1; at the notch frequency the cut
    // is the notch gain plus the depth, far from it the depth alone.
    struct Case
    {
        const char* name;
        double hz, expectDb;
    };
    // 4 dB of notch and 3 dB of dip make -7 dB at 2500 Hz; at 150 Hz, four octaves lower, the
    // dip's -3 dB is left.
    const Case cases[] = {{"at the notch", 2500.0, -4.0 - 3.0}, {"far below", 150.0, -3.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::PeerNotches p;
        p.prepare (kFs);
        ASSERT_TRUE (p.setUp ({Request{2, 2500.0f, 4.0f, 3.0f}, Request{}}, 0, false, 1, 1.0f));
        double in = 0.0, out = 0.0;
        float amount = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float x = 0.1f * (float)std::sin (2.0 * 3.14159265358979 * c.hz * i / kFs);
            float l = x, r = x;
            amount = p.process (l, r, {0.3f, 0.0f});
            // Only the second half second is summed, which keeps the attack and the filter's
            // settling out of the power ratio.
            if (i >= 24000)
            {
                in += (double)x * x;
                out += (double)l * l;
            }
        }
        EXPECT_NEAR (amount, 1.0f, 1e-3f);
        EXPECT_NEAR (10.0 * std::log10 (out / in), c.expectDb, 0.2);
    }
}

TEST (PeerNotches, AnEntryThatGoesInvalidForgetsItsEnvelope)
{
    trobe::PeerNotches p;
    p.prepare (kFs);
    const Request peer{5, 3000.0f, 3.0f, 2.0f};
    // The peer is the second entry, so its level is the second one given to process and its state
    // is in entries[1].
    ASSERT_TRUE (p.setUp ({Request{}, peer}, 0, false, 3, 1.0f));
    float l = 0.1f, r = 0.1f;
    for (int i = 0; i < 4800; ++i)
        p.process (l, r, {0.0f, 0.5f});
    EXPECT_GT (p.entries[1].duck.hold, 0.4f);
    // Role 0 makes the same request invalid. setUp itself clears hold and envelope, so the old
    // peak cannot carry over into a later valid request.
    EXPECT_FALSE (p.setUp ({Request{}, peer}, 0, false, 0, 1.0f)) << "this instance became the Lead";
    EXPECT_EQ (p.entries[1].duck.hold, 0.0f);
    EXPECT_EQ (p.entries[1].duck.envelope, 0.0f);
}
} // namespace peer_notches_test
