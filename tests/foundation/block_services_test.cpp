/*
 * Drives the processor's per-block services directly and checks their numbers: ducking, bypass
 * fade, delayed dry copy, peak history, meters, sidechain choice, voice scan, link slots and
 * diagnostics. Many tests go through Rig, which calls the services in one fixed order: transport
 * and link, dry capture, a plain gain, duck, bypass, peaks. Tests that need shaped input make the
 * calls by hand. The link tests plant entries in slots shared between instances, and the
 * diagnostics tests move a clock held in a global.
 */
#include <gtest/gtest.h>

#include "link_test_blocks.h"
#include "temp_data_dir.h"
#include "test_processor.h"
#include "foundation/voice_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

using trobe::test::TestProcessor;

namespace
{
constexpr double kFs = 44100.0;

// One block through the base's services the way a processor runs them, with the chain
// replaced by a gain on the output.
struct Rig
{
    explicit Rig (double fs = kFs, int block = 512)
    {
        p.prepareToPlay (fs, block);
    }

    // Returns the output of one block: input and sidechain constant, the chain scales by wetGain.
    const juce::AudioBuffer<float>& run (int n, float in, float sc, int scChannels = 2, float wetGain = 1.0f)
    {
        // The last argument keeps the allocation and the old samples are not preserved, so the
        // block is filled again on each call.
        main.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (main.getWritePointer (ch), in, n);
        side.setSize (scChannels, n, false, false, true);
        for (int ch = 0; ch < scChannels; ++ch)
            juce::FloatVectorOperations::fill (side.getWritePointer (ch), sc, n);
        // This goes first because it sets the block's transport and sidechain state. The dry copy
        // must be taken before the gain, and the peaks last, so that they see the output after
        // duck and bypass. With scChannels 0, a null pointer says that there is no sidechain bus.
        returned = p.updateTransportAndLink (main, scChannels > 0 ? &side : nullptr, n);
        out.makeCopyOf (main, true);
        p.captureDry (out, n);
        out.applyGain (wetGain);
        p.applyDuck (out, n);
        p.applyBypass (out, n);
        p.trackPeaks (out, n);
        return out;
    }

    TestProcessor p;
    juce::AudioBuffer<float> main, side, out;
    float returned = 0.0f;
};
} // namespace

//==============================================================================
TEST (BlockServices, DuckingLaw)
{
    const auto twelveDb = std::pow (10.0, -12.0 / 20.0);
    struct Case
    {
        const char* name;
        float depth;
        float peakLevel;  // sidechain for the first 0.2 s
        double holdLevel; // then for one second
        // The gains in the table fit 1 - 0.92 * depth * (1 - d / 24), d being the dB below the
        // reference: at d = 0, depth 1 gives 0.08 and depth 0.5 gives 0.54; at d = 12, depth 1
        // gives 0.54 too.
        float expected;   // output gain at the end
    };
    // After the peak phase the reference decays as exp(-t / 2 s): holding at 12 dB below the
    // decayed reference makes the law read exactly 12 dB down.
    const Case cases[] = {
        { "at its own peak, depth 1", 1.0f, 0.5f, 0.5, 0.08f },
        { "at its own peak, depth 0.5", 0.5f, 0.5f, 0.5, 0.54f },
        { "12 dB below its peak, depth 1", 1.0f, 1.0f, twelveDb * std::exp (-0.5), 0.54f },
        { "24 dB below: no cut", 1.0f, 1.0f, 0.0631 * std::exp (-0.5) * 0.9, 1.0f },
        { "silent sidechain", 1.0f, 0.0f, 0.0, 1.0f },
        { "depth 0", 0.0f, 0.5f, 0.5, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.p.setPlain ("duck", 1.0f);
        r.p.setPlain ("duck_depth", c.depth);
        // 441 samples last 10 ms at 44.1 kHz, so 20 blocks make the peak phase of 0.2 s and 100
        // the second of holding.
        for (int b = 0; b < 20; ++b)
            r.run (441, 1.0f, c.peakLevel);
        // In the third case the reference falls to exp(-0.5) = 0.607 over this second while the
        // level is held at 0.251 * 0.607 = 0.152, so the gap is 12 dB at the end and wider before.
        for (int b = 0; b < 100; ++b)
            r.run (441, 1.0f, (float) c.holdLevel);
        EXPECT_NEAR (r.out.getSample (0, 440), c.expected, 0.003f);
        EXPECT_NEAR (r.out.getSample (1, 440), c.expected, 0.003f);
    }
}

TEST (BlockServices, DuckOffLeavesTheOutputAlone)
{
    Rig r;
    r.p.setPlain ("duck_depth", 1.0f);
    for (int b = 0; b < 10; ++b)
    {
        // Depth 1 and a loud sidechain would cut hard if the duck acted while off; the comparison
        // is exact because the samples must not be touched at all.
        const auto& out = r.run (512, 0.3f, 0.9f);
        ASSERT_EQ (out.getSample (0, 511), 0.3f);
    }
    // Turned on, the cut ramps in over 30 ms instead of jumping.
    r.p.setPlain ("duck", 1.0f);
    const auto& out = r.run (512, 0.3f, 0.9f);
    // With the sidechain at its own peak, a cut made at once would bring 0.3 down to about 0.024.
    // Sample 0 stays near 0.3, while 512 samples, some 11.6 ms, are enough of the ramp to pass
    // below 0.29.
    EXPECT_GT (out.getSample (0, 0), 0.29f);
    EXPECT_LT (out.getSample (0, 511), 0.29f);
}

TEST (BlockServices, BypassCrossfadeLength)
{
    struct Case
    {
        double fs;
        int steps; // floor(0.03 * fs)
    };
    for (const auto& c : { Case { 44100.0, 1323 }, Case { 48000.0, 1440 }, Case { 96000.0, 2880 } })
    {
        SCOPED_TRACE (c.fs);
        Rig r (c.fs, 512);
        r.p.setPlain ("bypass", 1.0f);
        std::vector<float> y;
        // Eight blocks are 4096 samples, longer than the 2880 steps at 96 kHz, so each case also
        // has a settled tail to check.
        for (int b = 0; b < 8; ++b)
        {
            const auto& out = r.run (512, 1.0f, 0.0f, 0, 0.0f); // the chain mutes: out = 1 - x
            for (int i = 0; i < 512; ++i)
                y.push_back (out.getSample (1, i));
        }
        // Linear: sample k carries (k + 1) / steps of the dry signal, then all of it.
        for (int k : { 0, 99, c.steps / 2 })
            EXPECT_NEAR (y[(size_t) k], (float) (k + 1) / (float) c.steps, 1.0e-5f) << k;
        // The last step before full dry: at 44.1 kHz sample 1321 carries 1322 / 1323, and sample
        // 1322 is the first to reach 1.
        EXPECT_LT (y[(size_t) c.steps - 2], 1.0f);
        for (size_t k = (size_t) c.steps - 1; k < y.size(); ++k)
            ASSERT_FLOAT_EQ (y[k], 1.0f) << k;
    }
}

TEST (BlockServices, BypassOffAtRestIsBitExact)
{
    Rig r;
    for (int b = 0; b < 4; ++b)
    {
        // Compared without tolerance: a crossfade at rest that still mixed in some dry signal
        // would change the last bits.
        const auto& out = r.run (512, 0.7f, 0.0f, 0, 0.123f);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.7f * 0.123f);
    }
}

TEST (BlockServices, DryCopyOfAMonoOutputFillsBothChannels)
{
    TestProcessor p;
    p.prepareToPlay (kFs, 256);
    juce::AudioBuffer<float> mono (1, 300); // longer than prepared for: the dry copy grows
    for (int i = 0; i < 300; ++i)
        mono.setSample (0, i, (float) i);
    p.captureDry (mono, 300);
    ASSERT_GE (p.dryBlock().getNumSamples(), 300);
    EXPECT_EQ (p.dryBlock().getSample (0, 299), 299.0f);
    EXPECT_EQ (p.dryBlock().getSample (1, 299), 299.0f);

    // A second capture, of silence, shows that the second channel is written afresh and does not
    // keep the earlier ramp.
    mono.clear();
    p.captureDry (mono, 300);
    EXPECT_EQ (p.dryBlock().getSample (1, 299), 0.0f);
}

// The dry copy comes out exactly `delay` samples late whatever the block lengths, also for a
// block longer than prepared, which with the delay passes the ring's length.
TEST (BlockServices, DryCopyComesOutDelayedByTheLatency)
{
    struct DelayedProcessor : TestProcessor
    {
        using ProcessorBase::setDryDelay;
    };
    struct Case
    {
        int delay;
        std::vector<int> blocks; // repeated
    };
    // The delays lie below, near and above the prepared 512 samples; in the last case 3000 samples
    // arrive in one call on top of a delay of 300.
    const Case cases[] = {
        { 1, { 128 } }, { 300, { 128, 37, 300 } }, { 511, { 64, 1 } }, { 700, { 512, 200 } }, { 300, { 3000, 128 } }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        DelayedProcessor p;
        p.prepareToPlay (kFs, 512);
        p.setDryDelay (c.delay);
        juce::AudioBuffer<float> out;
        int done = 0;
        for (int k = 0; done < 6000; ++k)
        {
            const int n = c.blocks[(size_t) k % c.blocks.size()];
            out.setSize (2, n);
            for (int i = 0; i < n; ++i)
            {
                // The ramp starts at 1, so a 0 in the dry copy can only be the silence before the
                // first sample. The second channel is negated to expose swapped channels, and the
                // values stay far below 2^24, up to which floats hold integers exactly.
                out.setSample (0, i, (float) (done + i + 1));
                out.setSample (1, i, -(float) (done + i + 1));
            }
            p.captureDry (out, n);
            for (int i = 0; i < n; ++i)
            {
                const int at = done + i;
                // With a delay of 300, sample 299 is still 0 and sample 300 is 300 - 300 + 1 = 1,
                // the first value fed in.
                const float expected = at >= c.delay ? (float) (at - c.delay + 1) : 0.0f;
                ASSERT_EQ (p.dryBlock().getSample (0, i), expected) << "sample " << at;
                ASSERT_EQ (p.dryBlock().getSample (1, i), -expected) << "sample " << at;
            }
            done += n;
        }
    }
}

TEST (BlockServices, PeakHistoryBinsFollowTheBar)
{
    struct Case
    {
        double beatsPerBar;
        int impulseAt; // samples from the start of the bar
        int bin;       // floor(impulseAt / (bar length / 384))
    };
    // 120 BPM at 44.1 kHz: a 4/4 bar is 88,200 samples (229.69 per bin), a 3/4 bar 66,150.
    const Case cases[] = { { 4.0, 10000, 43 }, { 4.0, 230, 1 }, { 3.0, 10000, 58 }, { 4.0, 88199, 383 } };
    // Sample 10000 falls in bin 43 of a 4/4 bar, as 10000 / 229.69 = 43.5, and in bin 58 of a 3/4
    // bar, whose bins are 172.27 samples long. Sample 88199 is the last of its bar.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.beatsPerBar) + " beats, sample " + juce::String (c.impulseAt));
        Rig r;
        r.p.transport.beatsPerBar = c.beatsPerBar;
        // A bin is stored when the position moves on to the next one, so 1000 samples follow the
        // impulse, more than four bins in 4/4. After sample 88199 they run into the next bar.
        const int total = c.impulseAt + 1000;
        for (int start = 0; start < total; start += 500)
        {
            const auto n = std::min (500, total - start);
            r.main.setSize (2, n);
            r.main.clear();
            if (c.impulseAt >= start && c.impulseAt < start + n)
                for (int ch = 0; ch < 2; ++ch)
                    r.main.setSample (ch, c.impulseAt - start, 0.5f);
            // Called by hand, in Rig's order without duck and bypass, since run would fill the
            // block with a constant.
            r.p.updateTransportAndLink (r.main, nullptr, n);
            r.out.makeCopyOf (r.main);
            r.p.captureDry (r.out, n);
            r.out.applyGain (0.25f);
            r.p.trackPeaks (r.out, n);
        }
        EXPECT_DOUBLE_EQ (r.p.historySpan.load(), c.beatsPerBar);
        const auto bin = (size_t) c.bin;
        EXPECT_FLOAT_EQ (r.p.dryHistory[bin].load(), 1.0f);   // both channels added
        EXPECT_FLOAT_EQ (r.p.wetHistory[bin].load(), 0.25f);
        // Adding 383 modulo 384 steps one bin back and wraps from 0 to 383; for bin 43 it gives
        // 42. The bin after is skipped for 383, where the index would pass the end.
        EXPECT_EQ (r.p.dryHistory[(bin + 383) % 384].load(), 0.0f);
        if (c.bin < 383)
            EXPECT_EQ (r.p.dryHistory[bin + 1].load(), 0.0f);
    }
}

// The history's bins hold what the bar's samples in them reached, found run by run: the same
// floats as the bin worked out sample by sample, over block lengths that split bins anywhere,
// across the bar's wrap, and in blocks longer than half the span; a NaN is passed over.
TEST (BlockServices, PeakHistoryRunsGiveTheSampleBySampleBins)
{
    struct Case
    {
        const char* name;
        double beatsPerBar;
        std::vector<int> blocks; // repeated
    };
    const Case cases[] = { { "4/4, 64-sample blocks", 4.0, { 64 } },
                           { "3/4, uneven blocks", 3.0, { 500, 37, 129 } },
                           { "quarter-beat span, blocks longer than half of it", 0.25, { 4096, 3000 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.p.transport.beatsPerBar = c.beatsPerBar;
        // The bins worked out sample by sample.
        int curBin = 0;
        // These live outside the block loop because a bin can span blocks: an open bin keeps its
        // number and maximum into the next block, and the meters need the previous block's peak.
        float binDry = 0.0f, binWet = 0.0f, blockDry = 0.0f, blockWet = 0.0f, dryMeter = 0.0f, wetMeter = 0.0f;
        std::array<float, 384> dry {}, wet {};
        juce::Random random (7);
        int done = 0;
        for (int k = 0; done < 200000; ++k)
        {
            const int n = c.blocks[(size_t) k % c.blocks.size()];
            r.main.setSize (2, n);
            // A NaN falls on the first channel where the running sample index is a multiple of 997
            // and on the second three samples later, so the two never meet in one sample.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    r.main.setSample (ch, i, (done + i) % 997 == 3 * ch ? std::numeric_limits<float>::quiet_NaN()
                                                                        : random.nextFloat() - 0.5f);
            r.p.updateTransportAndLink (r.main, nullptr, n);
            r.out.makeCopyOf (r.main);
            r.p.captureDry (r.out, n);
            r.out.applyGain (0.5f);
            const auto& t = r.p.transport;
            // Read after updateTransportAndLink, which places the transport at this block; start
            // is the block's first sample in beats from the start of the bar.
            const double step = t.beatsPerSample(), start = t.position - t.barOffset, span = c.beatsPerBar;
            r.p.trackPeaks (r.out, n);
            done += n;

            // The meter takes the peak left by the previous block, so this has to come before
            // blockDry and blockWet are cleared and refilled.
            dryMeter = std::max (0.9f * dryMeter, blockDry);
            wetMeter = std::max (0.9f * wetMeter, blockWet);
            blockDry = blockWet = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                // At 120 BPM in 4/4, sample 10000 is 0.4535 beats in, or 0.1134 of the bar; times
                // 384 that is 43.5, so bin 43. Taking off the floor wraps later bars, and clamp
                // covers a product that rounds up to 384.
                const auto p = (step * i + start) / span;
                const auto bin = std::clamp ((int) ((p - std::floor (p)) * 384), 0, 383);
                if (bin != curBin)
                {
                    // A bin is published on leaving it; until then the history still shows what
                    // the previous pass left there.
                    dry[(size_t) curBin] = binDry;
                    wet[(size_t) curBin] = binWet;
                    curBin = bin;
                    binDry = binWet = 0.0f;
                }
                const auto a0 = std::abs (r.p.dryBlock().getSample (0, i)), a1 = std::abs (r.p.dryBlock().getSample (1, i));
                // std::max returns its first argument when the comparison with a NaN is false, so
                // the running peak goes first. A NaN in one channel makes the sum NaN and drops
                // the whole sample from the bin; in the meter's list it drops that channel alone.
                binDry = std::max (binDry, a0 + a1);
                blockDry = std::max ({ blockDry, a0, a1 });
                const auto w0 = std::abs (r.out.getSample (0, i)), w1 = std::abs (r.out.getSample (1, i));
                blockWet = std::max ({ blockWet, w0, w1 });
                binWet = std::max (binWet, w0 + w1);
            }
            ASSERT_EQ (r.p.dryMeter.load(), dryMeter) << "block " << k;
            ASSERT_EQ (r.p.wetMeter.load(), wetMeter) << "block " << k;
            // The whole history is compared after each block, so a bin stored too early or too
            // late fails at the block where it happens.
            for (size_t b = 0; b < 384; ++b)
            {
                ASSERT_EQ (r.p.dryHistory[b].load(), dry[b]) << "block " << k << ", bin " << b;
                ASSERT_EQ (r.p.wetHistory[b].load(), wet[b]) << "block " << k << ", bin " << b;
            }
        }
        // Every bin was reached.
        EXPECT_GT (*std::min_element (dry.begin(), dry.end()), 0.0f);
    }
}

TEST (BlockServices, MetersTakeThePreviousBlockAndDecay)
{
    Rig r;
    r.run (512, 0.5f, 0.0f, 0, 0.5f);
    EXPECT_EQ (r.p.dryMeter.load(), 0.0f); // the meters lag one block
    // A silent block brings the first block's peaks to the meters: 0.5 dry and 0.5 * 0.5 = 0.25
    // wet.
    r.run (512, 0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ (r.p.dryMeter.load(), 0.5f);
    EXPECT_FLOAT_EQ (r.p.wetMeter.load(), 0.25f);
    // Nothing louder has followed, so the meter falls to 0.9 * 0.5 = 0.45.
    r.run (512, 0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ (r.p.dryMeter.load(), 0.45f);
}

TEST (BlockServices, SidechainCountsAsRealAboveAThreshold)
{
    struct Case
    {
        const char* name;
        float level;
        int channels;
        int source;
        float meter;
    };
    // The threshold is exclusive: 0.0001 itself counts as no signal and reads as zero, while
    // 0.00011 passes unchanged. Source 1 is the own sidechain, 0 is none.
    const Case cases[] = {
        { "exactly 0.0001", 0.0001f, 2, 0, 0.0f },
        { "0.00011", 0.00011f, 2, 1, 0.00011f },
        { "mono 0.5", 0.5f, 1, 1, 0.5f },
        { "no sidechain bus", 0.5f, 0, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.run (256, 0.2f, c.level, c.channels);
        EXPECT_EQ (r.p.sidechainSourceKind(), c.source);
        EXPECT_FLOAT_EQ (r.p.sidechainLevel(), c.meter);
        EXPECT_FLOAT_EQ (r.returned, c.meter);
        EXPECT_EQ (r.p.hasRecentSidechain(), c.source == 1);
        // Checked at the block's last sample: a sidechain that does not count gives zeros here,
        // not its faint level.
        EXPECT_FLOAT_EQ (r.p.sidechainLevels()[255], c.source == 1 ? c.level : 0.0f);
    }
    // The meter falls by 0.85 per quiet block.
    Rig r;
    r.run (256, 0.0f, 0.8f);
    r.run (256, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (r.p.sidechainLevel(), 0.68f);
}

TEST (BlockServices, VoiceScanTakesTheSidechainWhenItCarriesSignal)
{
    Rig r;
    r.p.scan.start();
    // The sidechain bus is there but silent, so the scan has to listen to the input.
    r.run (400, 0.25f, 0.0f, 2);
    EXPECT_EQ (r.returned, 0.0f);
    EXPECT_EQ (r.p.scan.numReady(), 100); // 400 samples, decimated by 4
    r.run (400, 0.25f, 0.5f, 2);
    EXPECT_EQ (r.returned, 0.0f); // the scan silences the meter's return
    EXPECT_EQ (r.p.scan.numReady(), 200);
    std::vector<float> q (200);
    r.p.scan.pop (q.data(), 200);
    // The low-pass has settled on each block's DC by its end: input, then sidechain.
    EXPECT_NEAR (q[99], 0.25f, 0.02f);
    EXPECT_NEAR (q[199], 0.5f, 0.02f);
}

//==============================================================================
class BlockServicesLink : public trobe::linktest::LinkTest
{
};

TEST_F (BlockServicesLink, OwnSlotCarriesNamePeaksAndIsReleased)
{
    // Declared outside the inner scope so that the slot can still be looked up once the processor
    // has been destroyed.
    int slot = -1;
    {
        TestProcessor p;
        p.prepareToPlay (kFs, 512);
        slot = p.claimLinkSlot();
        ASSERT_GE (slot, 0);
        EXPECT_EQ (lb->slots[slot].owner, (std::int64_t) p.instanceId());

        juce::AudioProcessor::TrackProperties tp;
        // Sixty characters, of which the slot keeps the first 40.
        tp.name = juce::String::repeatedString ("abcdefghij", 6);
        p.updateTrackProperties (tp);
        EXPECT_EQ (std::string (lb->slots[slot].name), tp.name.substring (0, 40).toStdString());

        juce::AudioBuffer<float> in (2, 512);
        // Opposite signs tell a mix from a maximum: (0.8 - 0.4) / 2 = 0.2, where the loudest
        // channel would give 0.8.
        juce::FloatVectorOperations::fill (in.getWritePointer (0), 0.8f, 512);
        juce::FloatVectorOperations::fill (in.getWritePointer (1), -0.4f, 512);
        p.updateTransportAndLink (in, nullptr, 512);
        EXPECT_GE (lb->slots[slot].peakPos, 0);
        EXPECT_NEAR (trobe::link::readPeak (slot, -1, 0), 0.2f, 1.0e-6f); // the mono mix's peak
    }
    EXPECT_EQ (lb->slots[slot].owner, 0); // released by the destructor
}

TEST_F (BlockServicesLink, KeySourceLevelComesFromTheOtherSlot)
{
    // Bytes c2 b7 are a middle dot in UTF-8. A juce::String made from a plain char pointer expects
    // ASCII, hence the CharPointer_UTF8 below.
    const char* name = "Beat \xc2\xb7 Key";
    plantSlot (5, 4242, 0, trobe::link::roleKey, name);
    lb->slots[5].peakPos = -1;
    std::vector<float> beat (4096, 0.6f);
    trobe::link::publishPeaks (5, -1, beat.data(), (int) beat.size());

    Rig r;
    r.p.setKeySource (juce::String (juce::CharPointer_UTF8 (name)));
    EXPECT_EQ (r.p.keySourceSlot(), 5);
    // There is no sidechain bus here, so the level comes from the linked slot, reported as source
    // 2.
    r.run (256, 0.1f, 0.0f, 0);
    EXPECT_EQ (r.p.sidechainSourceKind(), 2);
    EXPECT_NEAR (r.p.sidechainLevel(), 0.6f, 1.0e-6f);
    EXPECT_NEAR (r.p.sidechainLevels()[0], 0.6f, 1.0e-6f);

    // A real signal on the own sidechain wins over the linked source.
    r.run (256, 0.1f, 0.3f, 2);
    EXPECT_EQ (r.p.sidechainSourceKind(), 1);
    EXPECT_FLOAT_EQ (r.p.sidechainLevels()[0], 0.3f);
}

TEST_F (BlockServicesLink, UnknownKeySourceIsRetriedEvery64Blocks)
{
    Rig r (48000.0, 480);
    // Asked for before the slot exists, so this first lookup fails and the name has to be kept for
    // the retry.
    r.p.setKeySource ("Later");
    ASSERT_EQ (r.p.keySourceSlot(), -1);
    plantSlot (3, 777, 0, 0, "Later");
    // The counter was at 0: the 64th block re-resolves (0.64 s at 48 kHz with 480-sample blocks).
    for (int b = 1; b < 64; ++b)
    {
        // A lookup made on each block would already find the slot at b = 1 and fail the check
        // below.
        r.run (480, 0.0f, 0.0f, 0);
        ASSERT_EQ (r.p.keySourceSlot(), -1) << b;
    }
    r.run (480, 0.0f, 0.0f, 0);
    EXPECT_EQ (r.p.keySourceSlot(), 3);
}

//==============================================================================
class VoiceDefault : public trobe::test::TempDataDir
{
};

TEST_F (VoiceDefault, VoiceParameterStartsAtTheProfilePitch)
{
    struct Case
    {
        const char* profile; // nullptr: no file
        float expected;
    };
    // The range is 60 to 800 Hz: 900 and 55 are pulled to its ends, while 1200 is dropped and
    // leaves the default of 196.6, as with no file.
    const Case cases[] = {
        { nullptr, 196.6f },
        { R"({"voix_hz": 250.0})", 250.0f },
        { R"({"voix_hz": 900.0})", 800.0f }, // accepted by the profile, limited by the range
        { R"({"voix_hz": 55.0})", 60.0f },
        { R"({"voix_hz": 1200.0})", 196.6f }, // refused by the profile
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.profile != nullptr ? c.profile : "no profile");
        trobe::voiceProfileFile().deleteFile();
        if (c.profile != nullptr)
            writeText (trobe::voiceProfileFile(), c.profile);
        // The profile has to be on disk before this line, because the parameter takes its start
        // value while the processor is constructed.
        TestProcessor p;
        EXPECT_NEAR (p.voiceHz(), c.expected, 1.0e-3f);
    }
}

TEST_F (BlockServicesLink, OfflineCopyTakesNoPartInTheLink)
{
    // A slot with the requested name exists, so the -1 below comes from being offline and not from
    // a missing source.
    plantSlot (2, 99, 0, 0, "Src");
    TestProcessor p;
    p.setOffline (true);
    p.prepareToPlay (kFs, 512);
    EXPECT_EQ (p.claimLinkSlot(), -1);
    p.setKeySource ("Src");
    EXPECT_EQ (p.keySourceSlot(), -1);
    for (const auto& s : lb->slots)
        EXPECT_NE (s.owner, (std::int64_t) p.instanceId());
}

//==============================================================================
namespace
{
// A global because the clock is passed as a plain function pointer, which carries no state; SetUp
// puts it back to 100 for each test.
double fakeNow = 0.0;
double fakeClock() noexcept { return fakeNow; }

// A processor whose diagnostics go to a log of its own in a temp folder, on a clock the test moves.
class DiagRig : public ::testing::Test
{
protected:
    // The .on file is made before the log that is built on it, which must come up enabled. Log and
    // clock are handed over before prepareToPlay, so the processor is prepared with them in place.
    void SetUp() override
    {
        dir = juce::File::createTempFile ("kavro_diag");
        ASSERT_TRUE (dir.createDirectory().wasOk());
        ASSERT_TRUE (dir.getChildFile ("kavro_diag.on").create().wasOk());
        log = std::make_unique<kavro::diag::Log> (dir.getChildFile ("kavro_diag.on"), dir.getChildFile ("kavro_diag.log"),
                                                  false);
        ASSERT_TRUE (log->isEnabled());
        fakeNow = 100.0;
        p.setDiagnostics (*log, &fakeClock);
        p.setRateAndBufferSizeDetails (kFs, 441);
        p.prepareToPlay (kFs, 441);
        juce::AudioProcessor::TrackProperties tp;
        // events() picks lines by this name; without it the tests would see none.
        tp.name = "Vox";
        p.updateTrackProperties (tp);
    }
    void TearDown() override
    {
        // The processor is a member and outlives TearDown, so it is pointed back at the common log
        // before its own is destroyed.
        p.setDiagnostics (kavro::diag::Log::instance(), nullptr);
        log.reset();
        dir.deleteRecursively();
    }

    // A 10 ms block of a constant level; the clock moves by `gapMs` first.
    void block (float level, double gapMs = 10.0)
    {
        fakeNow += gapMs / 1000.0;
        juce::AudioBuffer<float> b (2, 441);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), level, 441);
        // One buffer serves as input and output, since no chain runs between the dry capture and
        // the duck.
        p.updateTransportAndLink (b, nullptr, 441);
        p.captureDry (b, 441);
        p.applyDuck (b, 441);
        p.applyBypass (b, 441);
        p.trackPeaks (b, 441);
    }

    // The logged events as "TAG v1 v2".
    juce::StringArray events()
    {
        // Pending entries are flushed first and the whole file is read, so a later call returns
        // the earlier events again.
        log->writePending();
        juce::StringArray lines, out;
        lines.addLines (dir.getChildFile ("kavro_diag.log").loadFileAsString());
        for (auto& l : lines)
        {
            juce::StringArray parts;
            // Runs of spaces give empty tokens, which are dropped. An event leaves four words: the
            // one right after the #, the tag and two values; joining from index 1 leaves out the
            // first.
            for (auto& f : juce::StringArray::fromTokens (l.fromFirstOccurrenceOf (" #", false, false), " ", ""))
                if (f.isNotEmpty())
                    parts.add (f);
            if (parts.size() == 4 && l.contains ("Vox / Tavine #"))
                out.add (parts.joinIntoString (" ", 1));
        }
        return out;
    }

    juce::File dir;
    std::unique_ptr<kavro::diag::Log> log;
    TestProcessor p;
};
} // namespace

TEST_F (DiagRig, FirstBlockOnlyInitialisesThenChangesAreRecorded)
{
    // This block runs at 100.01 on the fake clock and gives the starting state, so the silence is
    // counted from here.
    block (0.0f);
    EXPECT_TRUE (events().isEmpty());

    p.setPlain ("bypass", 1.0f);
    block (0.0f);
    block (0.5f);        // silence lasted 20 ms
    block (0.5f, 150.0); // the host paused for 150 ms
    block (0.5f, 90.0);  // below the 100 ms floor: no gap
    block (0.0f);
    // A level of 0.5 is 20 * log10 (0.5) = -6.02 dB, reached after 100.03 - 100.01 = 0.02 s of
    // silence. Silence itself reads as -180 dB. The 90 ms step leaves no entry.
    EXPECT_EQ (events(), (juce::StringArray { "BYPASS 1.00 0.00", "SON -6.02 0.02", "TROU_ms 150.00 0.00",
                                             "SILENCE -180.00 0.00" }));
}

TEST_F (DiagRig, MidiIsLoggedUnderTheInstanceName)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 10);
    p.logMidi (midi);
    // The controller comes out first, with its number and value, though it lies later in the
    // buffer; the note's number 60 and velocity 100 do not appear in its entry.
    EXPECT_EQ (events(), (juce::StringArray { "MIDI_CC 7.00 64.00", "NOTE_ON 1.00 0.00" }));
}
