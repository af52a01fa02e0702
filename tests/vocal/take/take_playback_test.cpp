/*
 * Plays a rendered take block by block through playBlock, the test standing in for the host's
 * audio thread, and checks the sound and the state left on the tuner. The fixture builds one take
 * of a sung phrase at a known song position; input() gives the recorded voice and lead() the
 * rendered one at the same host sample, so expected output can be computed from the two. Tests
 * that need another render copy the published one, give it a new id and publish it. Requests and
 * answers pass through atomics on the tuner, which the worker thread also uses.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

#include "alloc_counter.h"
#include "lock_counter.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/dsp/voice_block.h"
#include "vocal/processor/voix_processor.h"
#include "tests/support/wait_until.h"

namespace take_playback_test
{
namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;
// 5.33 ms at 48 kHz. The block counts in the tests turn into times through this: 40 blocks are 213
// ms, 8 blocks 43 ms.
constexpr int kBlock = 256;
constexpr std::int64_t kStart = 48000; // the take starts 1 s into the song

// A built and rendered take; blocks are played with the take itself as the track's input, as
// when the host plays the recorded voice.
class TakePlayback : public trobe::test::TempDataDir
{
protected:
    // The order matters: the idle flag goes in before prepare, and the take is built after it, at
    // the prepared rate. The render is read straight after buildTake, so buildTake itself must
    // have published one.
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        // Set before the tuner is ready, so no worker cycle runs at all (not even one begun earlier).
        if (idleWorker) tuner->renderAdopted = true;
        tuner->prepare (kRate);
        tuner->autoListen = true; // as in a live instance: the tuner watches its track by itself
        voice = ts::sungPhrase (kRate).audio;
        ASSERT_TRUE (tuner->buildTake (voice, kStart));
        // Holding the shared pointer keeps this render alive as the reference, even after a test
        // publishes another in its place.
        render = tuner->publishedRender();
        ASSERT_NE (render, nullptr);
        ASSERT_EQ (render->lead.size(), voice.size());
        // One value for each 480 samples, 10 ms, and one more for the part frame at the end.
        bassCurve.assign (voice.size() / 480 + 1, 0.5f);
        for (auto& track : stemTrack)
            track.resize (voice.size());
        for (size_t i = 0; i < voice.size(); ++i)
        {
            // The ramp stops at 19999, so both it and its negative fit in 16 bits. The two voices
            // differ in sign, which shows up a swapped lane.
            stemTrack[0][i] = (std::int16_t)(i % 20000);
            stemTrack[1][i] = (std::int16_t) - (std::int16_t)(i % 20000);
        }
    }

    // Plays one block at host `position`; returns the left output.
    std::vector<float> play (std::int64_t position, bool playing = true, int n = kBlock)
    {
        std::vector<float> l (n), r (n);
        for (int i = 0; i < n; ++i)
            l[i] = r[i] = input (position + i);
        // playBlock works in place: l and r go in as the track's voice and come back as the
        // output. The null arguments leave out the harmony, choir, stem and bass outputs.
        trobe::fx::State fx;
        tuner->playBlock (l.data(), r.data(), n, playing, position, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        return l;
    }

    // The recorded voice at a host sample, and silence outside the take. Adding an offset to the
    // position plays the same phrase early, which the mismatch tests use.
    float input (std::int64_t hostSample) const
    {
        const auto k = hostSample - kStart;
        return k >= 0 && k < (std::int64_t)voice.size() ? voice[(size_t)k] : 0.0f;
    }

    float lead (const TakeTuner::Render& r, std::int64_t hostSample) const
    {
        // Uses the render's own start and length rather than kStart and the voice, so it stays
        // right for a render that covers another span.
        const auto k = hostSample - r.takeStart;
        return k >= 0 && k < (std::int64_t)r.lead.size() ? r.lead[(size_t)k] : 0.0f;
    }

    // A copy of the published render with two 16-bit stems (a ramp and its negative).
    std::shared_ptr<TakeTuner::Render> copyWithStems (float gain)
    {
        auto copy = copyWithLead (gain);
        // The copy brings the published render's id with it, so a fresh one is needed. The counter
        // makes each copy differ from the last: 501 above the first render's id, then 502, and so
        // on.
        copy->id = render->id + 500 + ++stemCopies; // a new render for the player
        copy->stemTracks.voices = 2;
        copy->stemTracks.scale = 1.0f / 32768.0f;
        for (int v = 0; v < 2; ++v)
        {
            // These are bare pointers into the fixture's buffers; the render does not own the
            // samples. The buffers must therefore not be resized while such a render can still be
            // played.
            copy->stemTracks.track[(size_t)v] = stemTrack[(size_t)v].data();
            copy->stemTracks.length[(size_t)v] = (std::int64_t)stemTrack[(size_t)v].size();
            copy->stemTracks.section[(size_t)v] = v;
            copy->stemTracks.centre[(size_t)v] = 60.0f + 5.0f * (float)v;
            copy->stemTracks.levelDb[(size_t)v] = -20.0f - (float)v;
        }
        // A plain vox-bass track too: the note, level and confidence curves.
        auto& bass = copy->bassLanes;
        bass.hop = 480.0;
        bass.frames = (int)bassCurve.size();
        // The three curves share one buffer of constant 0.5. The values do not matter to the tests
        // that use this copy; the curves only have to be there to be read.
        bass.note = bass.level = bass.confidence = bassCurve.data();
        return copy;
    }

    std::shared_ptr<TakeTuner::Render> copyWithLead (float gain)
    {
        // Copies what is published at the moment of the call, not the fixture's `render`, and
        // keeps its id. A caller that wants the player to see a new render must set another id
        // before publishing.
        auto copy = std::make_shared<TakeTuner::Render> (*tuner->publishedRender());
        for (auto& x : copy->lead)
            x *= gain;
        return copy;
    }

    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
    std::vector<float> voice;
    std::shared_ptr<const TakeTuner::Render> render;
    std::array<std::vector<std::int16_t>, 2> stemTrack; // outlive every render that points at them
    int stemCopies = 0;
    std::vector<float> bassCurve;
    bool idleWorker = false;
};

// The worker stays idle: a test reads the requests the audio thread leaves for it, which the
// worker would otherwise take first whenever it wins the race.
class TakePlaybackRequests : public TakePlayback
{
protected:
    // The fixture's constructor runs before SetUp, so SetUp already finds the flag set when it
    // decides about the worker.
    TakePlaybackRequests() { idleWorker = true; }
};

TEST_F (TakePlayback, LeadPlaysAtTheHostPositionAfterAFifteenMsFadeIn)
{
    const std::int64_t from = kStart + 48000; // 1 s into the take
    std::vector<float> out;
    // Forty blocks give 10240 samples. The last check starts at sample 7200, ten time constants
    // in, where about 0.005 % of the fade is still to come.
    for (int b = 0; b < 40; ++b)
    {
        const auto block = play (from + b * kBlock);
        out.insert (out.end(), block.begin(), block.end());
    }
    // The render's share grows as 1 - exp(-t / 15 ms) from the first sample played.
    for (const int i : {240, 720, 1440})
    {
        const float in = input (from + i), x = lead (*render, from + i);
        // Where voice and render nearly agree, the division below would blow small errors up, so
        // such a sample is passed over.
        if (std::abs (x - in) < 0.02f) continue;
        // The output is in + share * (x - in), solved here for the share. At sample 720, 15 ms in,
        // it should be 1 - 1/e = 0.632; at 240 it should be 0.283 and at 1440 0.865.
        const double share = (out[(size_t)i] - in) / (x - in);
        EXPECT_NEAR (share, 1.0 - std::exp (-i / (0.015 * kRate)), 0.02) << "sample " << i;
    }
    // After the fade the output is the lead of that host sample.
    for (size_t i = 7200; i < out.size(); ++i)
        ASSERT_NEAR (out[i], lead (*render, from + (std::int64_t)i), 2e-4f) << i;
}

// Every output the processor hands over starts silent each block, whatever it held; the effect
// tails are written only as a pair, so one tail buffer alone is left as it was.
TEST_F (TakePlayback, OutputsAreZeroedEachBlockAndTheTailsOnlyAsAPair)
{
    struct Case
    {
        const char* name;
        bool giveLeft, giveRight, playing;
        std::int64_t position;
    };
    const Case cases[] = {
        {"both tails, playing inside the take", true, true, true, kStart + 48000},
        {"both tails, outside the take", true, true, true, 0},
        {"both tails, stopped", true, true, false, kStart + 48000},
        {"left tail only, playing", true, false, true, kStart + 48000},
        {"right tail only, stopped", false, true, false, kStart + 48000},
    };
    // Far above the level of the material, so anything left over from before the call breaks the
    // bound of 1 checked below.
    constexpr float junk = 7.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> l (kBlock), r (kBlock), high (kBlock, junk), low (kBlock, junk), cl (kBlock, junk),
            cr (kBlock, junk), removed (kBlock, junk), tl (kBlock, junk), tr (kBlock, junk), glitch (kBlock, junk);
        for (int i = 0; i < kBlock; ++i)
            l[(size_t)i] = r[(size_t)i] = input (c.position + i);
        std::vector<std::vector<float>> stems (4, std::vector<float> (kBlock, junk));
        float* stemLanes[4] = {stems[0].data(), stems[1].data(), stems[2].data(), stems[3].data()};
        std::vector<float> level (kBlock, junk);
        trobe::VoiceBlock vb;
        vb.lanes[0] = level.data();
        // Set to true beforehand, as is the record's flag below, so that the call has to clear
        // them itself when it has nothing to deliver.
        vb.valid = true;
        TakeTuner::ChoirLaneRecord record;
        record.valid.store (1);
        record.laneCount = 3;
        record.pitch.fill (junk);
        record.levelDb.fill (junk);
        float* highLayer[1] = {high.data()};
        float* lowLayer[1] = {low.data()};
        trobe::fx::State fx;
        fx.echo = junk;
        tuner->playBlock (l.data(), r.data(), kBlock, c.playing, c.position, highLayer, lowLayer, cl.data(), cr.data(),
                          fx, stemLanes, &record, &vb, removed.data(), 1, c.giveLeft ? tl.data() : nullptr,
                          c.giveRight ? tr.data() : nullptr, glitch.data());
        EXPECT_EQ (fx.echo, 0.0f);
        EXPECT_EQ (record.valid.load(), 0);
        EXPECT_EQ (record.laneCount, 0);
        EXPECT_EQ (record.pitch[2], 0.0f);
        EXPECT_EQ (record.levelDb[1], 0.0f);
        // This fails just when the flag is still set after a stopped block. While the host plays,
        // either value is accepted.
        EXPECT_FALSE (vb.valid && ! c.playing) << "nothing analysed while stopped";
        // A bound and not zero, because a block playing inside the take may rightly write sound
        // into these buffers after clearing them.
        for (const auto* out : {&high, &low, &cl, &cr, &removed, &glitch, &level, &stems[0], &stems[3]})
            for (const float x : *out)
                ASSERT_LE (std::abs (x), 1.0f) << "left over from before the block";
        // With one pointer null, the tail that was passed must still hold 7 throughout. The other
        // was not handed over at all, so it keeps its 7 as well.
        const bool pair = c.giveLeft && c.giveRight;
        for (const auto* tail : {&tl, &tr})
            for (const float x : *tail)
                ASSERT_EQ (x, pair ? 0.0f : junk);
    }
}

TEST_F (TakePlayback, HostJumpsAndLoopsFollowWithoutAStep)
{
    std::int64_t pos = kStart + 24000;
    for (int b = 0; b < 30; ++b, pos += kBlock)
        play (pos);
    // The loop jumps back 0.5 s: the first sample still continues the old place, 10 ms later
    // only the new place sounds.
    const std::int64_t back = pos - 24000;
    // The first block at the new place. Its first sample is compared with the lead at `pos`, where
    // playback would have gone on without the jump.
    const auto a = play (back);
    const auto b = play (back + kBlock);
    EXPECT_NEAR (a[0], lead (*render, pos), 2e-4f) << "the sound before the jump carries on";
    // Sample 480 after the jump, 10 ms, is index 480 - 256 = 224 of the second block. From there
    // on the old place must be gone.
    for (int i = 480 - kBlock; i < kBlock; ++i)
        ASSERT_NEAR (b[(size_t)i], lead (*render, back + kBlock + i), 2e-4f);
}

TEST_F (TakePlayback, NewRendersCrossfadeOverThirtyFiveMsAndWaitForTheFadeToEnd)
{
    std::int64_t pos = kStart + 48000;
    for (int b = 0; b < 40; ++b, pos += kBlock)
        play (pos);
    const int oldId = render->id;

    // A silent lead makes the crossfade easy to read: whatever still sounds is the old render's
    // share.
    auto silent = copyWithLead (0.0f);
    silent->id = oldId + 100;
    tuner->publishRender (silent, nullptr);
    std::vector<float> out;
    for (int b = 0; b < 8; ++b, pos += kBlock)
    {
        const auto block = play (pos);
        out.insert (out.end(), block.begin(), block.end());
        // After two blocks 512 of the fade's 1680 samples have passed, so the third render arrives
        // well inside it.
        if (b == 1)
        {
            // A third render during the fade is picked up only once the fade ends.
            auto third = copyWithLead (0.5f);
            third->id = oldId + 200;
            tuner->publishRender (third, nullptr);
        }
    }
    const std::int64_t first = pos - 8 * kBlock;
    const int length = (int)(0.035 * kRate);
    // The old render's gain falls in a straight line: 1 at the start, 0.75 at sample 420, 0.5 at
    // 840 and 1/1680 at the last. The new one adds nothing.
    for (const int j : {0, length / 4, length / 2, length - 1})
        EXPECT_NEAR (out[(size_t)j], lead (*render, first + j) * (1.0f - (float)j / length), 2e-4f) << j;
    // Sample 1690 lies in the seventh block, just after the fade's end at 1680. The eighth block
    // starts at 1792 and is the one in which the third render can show up in heldIds.
    EXPECT_NEAR (out[(size_t)length + 10], 0.0f, 2e-4f) << "only the new (silent) render after the fade";

    // Slot 0 holds the id of the render now playing and slot 1 that of the one fading out, or -1
    // when no fade runs.
    EXPECT_EQ (tuner->heldIds[0].load(), oldId + 200) << "picked up once the fade ended";
    EXPECT_EQ (tuner->heldIds[1].load(), oldId + 100);
    for (int b = 0; b < 8; ++b, pos += kBlock)
        play (pos);
    EXPECT_EQ (tuner->heldIds[0].load(), oldId + 200) << "picked up after the fade";
    EXPECT_EQ (tuner->heldIds[1].load(), -1) << "its own fade is over";
}

TEST_F (TakePlayback, OutsideTheTakeStoppedOrAtAnotherRateTheVoicePasses)
{
    struct Case
    {
        const char* name;
        std::int64_t position;
        bool playing;
        double rate;
    };
    const Case cases[] = {
        {"before the take", 0, true, kRate},
        {"after the take", kStart + (std::int64_t)20 * 48000, true, kRate},
        {"host stopped, nothing to listen to", kStart + 48000, false, kRate},
        {"host at 44.1 kHz", kStart + 48000, true, 44100.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row prepares the tuner anew. The row at 44.1 kHz has to stay last, because the
        // status checked after the loop depends on the rate it leaves behind.
        tuner->prepare (c.rate);
        for (int b = 0; b < 10; ++b)
        {
            const auto pos = c.position + b * kBlock;
            const auto out = play (pos, c.playing);
            // An exact comparison: here the voice must pass bit for bit, not merely at a gain
            // close to 1.
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ (out[(size_t)i], input (pos + i));
        }
    }
    // Called for the status: rendering at the changed rate is what must set it to 5, the value
    // behind the text below.
    tuner->renderTake();
    EXPECT_EQ (tuner->status.load(), 5);
    // The window has no CAPTURE button to offer.
    EXPECT_EQ (tuner->statusText (false), "Sample rate changed since the take was recorded: this take cannot play");
}

TEST_F (TakePlayback, SilenceOnTheTrackClosesTheGate)
{
    std::int64_t pos = kStart + 48000;
    for (int b = 0; b < 20; ++b, pos += kBlock)
        play (pos);
    // The host plays nothing where the take sings: within a few ms the render falls silent.
    std::vector<float> l (kBlock), r (kBlock);
    trobe::fx::State fx;
    float last = 1.0f;
    // `last` starts again in each block, so the final check sees the eighth block alone, about 37
    // to 43 ms after the input went silent.
    for (int b = 0; b < 8; ++b, pos += kBlock)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        tuner->playBlock (l.data(), r.data(), kBlock, true, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        last = 0.0f;
        for (float x : l)
            last = std::max (last, std::abs (x));
    }
    EXPECT_LT (last, 1e-4f);
}

TEST_F (TakePlayback, ADifferentPerformanceFadesTheRenderOutUntilTheTakeReturns)
{
    std::int64_t pos = kStart + 24000;
    for (int b = 0; b < 20; ++b, pos += kBlock)
        play (pos);
    ASSERT_FALSE (tuner->inputMismatch.load());

    // Another performance over the take for a second: the same phrase sung 1.3 s earlier.
    std::vector<float> l (kBlock), r (kBlock), in (kBlock);
    trobe::fx::State fx;
    int blocksToMismatch = -1;
    for (int b = 0; b < 250; ++b, pos += kBlock)
    {
        // A copy of the input is kept in `in`, since playBlock overwrites l and r and the faded
        // result is compared with what went in. The offset of 62400 samples is 1.3 s.
        for (int i = 0; i < kBlock; ++i)
            in[(size_t)i] = l[(size_t)i] = r[(size_t)i] = input (pos + i + 62400);
        tuner->playBlock (l.data(), r.data(), kBlock, true, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        // Keeps the first block at which the flag was seen. The expected 0.6 s is about block 112
        // of 250, which leaves some 0.7 s for the render to fade out.
        if (blocksToMismatch < 0 && tuner->inputMismatch.load()) blocksToMismatch = b;
    }
    ASSERT_GE (blocksToMismatch, 0);
    EXPECT_NEAR (blocksToMismatch * kBlock / kRate, 0.6, 0.1);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR (l[(size_t)i], in[(size_t)i], 1e-5f) << "the render has faded out";

    // The recorded voice again: the render comes back.
    int blocksToMatch = -1;
    // 160 blocks last 0.85 s, slightly more than the 0.8 s allowed, so a late return is reported
    // by the time check and not as a missing one.
    for (int b = 0; b < 160; ++b, pos += kBlock)
    {
        play (pos);
        if (blocksToMatch < 0 && !tuner->inputMismatch.load()) blocksToMatch = b;
    }
    ASSERT_GE (blocksToMatch, 0);
    // Once the decayed correlation (0.2 s) has forgotten the other performance.
    EXPECT_LT (blocksToMatch * kBlock / kRate, 0.8);
}

TEST_F (TakePlayback, AudioThreadNeverAllocatesOrBlocksWhileTheWorkerRendersAndPublishes)
{
    std::atomic<bool> done{false};
    std::thread editor (
        [&]
        {
            // Parameter changes, edits that run every cleaning and note stage, and whole new
            // takes meanwhile.
            auto* speed = proc->tree()->getParameter ("speed");
            auto* tune = proc->tree()->getParameter ("tune");
            auto* breaths = proc->tree()->getParameter ("breaths");
            auto& edits = tuner->edits;
            trobe::NoteEdit louder;
            louder.amount5 = 3.0f;
            for (int i = 0; !done.load(); ++i)
            {
                speed->setValueNotifyingHost ((float)(i % 7) / 7.0f);
                tune->setValueNotifyingHost ((float)(i % 5) / 5.0f);
                breaths->setValueNotifyingHost ((float)(i % 3) / 3.0f);
                // Moves in steps of 0.1 s over the first four seconds of the take, so the edits
                // fall on changing places.
                const std::int64_t at = kStart + 4800 * (i % 40);
                switch (i % 5)
                {
                    case 0: edits.drawZone (at, at + 9600, i % 2, -12.0f); break;
                    case 1: edits.addKeep (at, at + 4800); break;
                    case 2: edits.setMod (0, at, at + 24000, -30.0f); break;
                    case 3: edits.setNoteFx (20 + (i % 300), louder); break;
                    default: edits.drawPitch ({ { 50 + (i % 300), 60.0f }, { 60 + (i % 300), 61.0f } }); break;
                }
                if (i % 20 == 19) edits.clearRegionEdits();
                tuner->fullRenderRequest.store (true);
                // Publishes from this thread too, so the player meets renders with stems and bass
                // curves between those of the worker.
                if (i % 3 == 0) tuner->publishRender (copyWithStems (0.9f), nullptr);
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
            }
        });
    const int before = tuner->rendersDone.load();
    std::vector<float> l (kBlock), r (kBlock);
    // All buffers are allocated before the loop, outside the counted scope, so that just what
    // playBlock does is measured.
    std::vector<float> high (kBlock), low (kBlock), choirL (kBlock), choirR (kBlock), removed (kBlock);
    std::vector<std::vector<float>> stems (4, std::vector<float> (kBlock));
    float* stemLanes[4] = { stems[0].data(), stems[1].data(), stems[2].data(), stems[3].data() };
    TakeTuner::ChoirLaneRecord record;
    std::vector<std::vector<float>> bassLanes (6, std::vector<float> (kBlock));
    trobe::VoiceBlock vb;
    vb.pitch = bassLanes[0].data();
    vb.pitch2 = bassLanes[1].data();
    for (int lane = 0; lane < 4; ++lane)
        vb.lanes[lane] = bassLanes[(size_t)lane + 2].data();
    float* highs[1] = {high.data()};
    float* lows[1] = {low.data()};
    trobe::fx::State fx;
    long allocations = 0, waits = 0;
    std::int64_t pos = kStart;
    const auto began = std::chrono::steady_clock::now();
    // Plays at least 3000 blocks, 16 s of audio, and then goes on until the worker has finished
    // two more renders or 30 s have passed. On a slow machine the zero counts would otherwise say
    // nothing about playing during a render.
    for (int b = 0; b < 3000 || (tuner->rendersDone.load() < before + 2 &&
                                 std::chrono::steady_clock::now() - began < std::chrono::seconds (30));
         ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            l[(size_t)i] = r[(size_t)i] = input (pos + i);
        // Now and then the host stops and the editor listens from a place in the take.
        const bool listening = b % 200 >= 180;
        // Stored once, at the start of each stretch of 20 stopped blocks. playBlock moves the
        // position on from there.
        if (b % 200 == 180) tuner->listenPosition.store (kStart + 24000 * (b % 7));
        {
            // The counters live in a scope that holds the playBlock call alone; the sleep and the
            // filling of the input stay outside it.
            trobe::test::AllocCounter counter;
            trobe::test::LockCounter locks;
            tuner->playBlock (l.data(), r.data(), kBlock, !listening, pos, highs, lows, choirL.data(), choirR.data(),
                              fx, stemLanes, &record, &vb, removed.data(), 1 + 2 * (b % 2), nullptr, nullptr,
                              nullptr);
            // Frees count as well: if the audio thread dropped the last reference to an old
            // render, the memory would be released on that thread.
            allocations += counter.allocations() + counter.frees();
            waits += locks.waits();
        }
        pos += kBlock;
        if (pos > kStart + (std::int64_t)voice.size()) pos = kStart; // the host loops over the take
        if (b % 4 == 0) std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // The flag must be set before the join, or the editor's loop would not end. No ASSERT may
    // stand between the thread's start and the join: its early return would destroy a joinable
    // std::thread, which terminates the program.
    done.store (true);
    editor.join();
    EXPECT_GE (tuner->rendersDone.load(), before + 2) << "the worker rendered while the audio thread played";
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (waits, 0);
}

TEST_F (TakePlayback, ListenPlaysFromTheEditorsPositionWithTwelveMsFadesAndCanBeStopped)
{
    const std::int64_t from = kStart + 48000;
    tuner->listenPosition.store (from);
    std::vector<float> out, removedOut;
    const auto* noise = render->removedNoise.get();
    ASSERT_NE (noise, nullptr) << "the default floor reduction leaves a noise layer";
    std::vector<float> l (kBlock), r (kBlock), removed (kBlock);
    trobe::fx::State fx;
    for (int b = 0; b < 8; ++b)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        // The host is stopped and its position is 0, so the sound can come from the listen
        // position alone. The input is cleared each time, as the buffers still hold the last
        // output.
        tuner->playBlock (l.data(), r.data(), kBlock, false, 0, nullptr, nullptr, nullptr, nullptr, fx, nullptr, nullptr,
                          nullptr, removed.data(), 3, nullptr, nullptr, nullptr);
        out.insert (out.end(), l.begin(), l.end());
        removedOut.insert (removedOut.end(), removed.begin(), removed.end());
        EXPECT_EQ (tuner->listenPosition.load(), from + (b + 1) * kBlock) << "the position advances";
    }
    const int fade = (int)(0.012 * kRate);
    for (int i = fade; i < (int)out.size(); ++i)
    {
        ASSERT_NEAR (out[(size_t)i], lead (*render, from + i), 1e-6f);
        // The noise layer is indexed from the take's start, not from the song's, so the first
        // value checked is 48000 + 576.
        ASSERT_NEAR (removedOut[(size_t)i], (*noise)[(size_t)(from + i - kStart)], 1e-6f);
    }
    // A straight ramp over 576 samples would stand at 10 / 576 = 1.7 % here. The limit of 1 %
    // therefore asks for a fade that starts more gently.
    EXPECT_LT (std::abs (out[10]), std::abs (lead (*render, from + 10)) * 0.01f + 1e-6f) << "fades in";

    // An editor's new position during playback wins; stopping fades out within 12 ms.
    tuner->listenPosition.store (from + 96000);
    play (0, false);
    EXPECT_EQ (tuner->listenPosition.load(), from + 96000 + kBlock);
    tuner->listenStop.store (true);
    // Four blocks are 1024 samples, enough for the fade of 576. The loop ends early once the
    // position has turned to -1, the sign that nothing is being listened to.
    for (int b = 0; b < 4 && tuner->listenPosition.load() >= 0; ++b)
        play (0, false);
    EXPECT_EQ (tuner->listenPosition.load(), -1);
    // The stop request is used up with the fade; if it stayed set, it could end the next listening
    // too.
    EXPECT_FALSE (tuner->listenStop.load());
    // Host position 0 lies before the take, so the input is silent and exact zeros show that
    // listening has ended.
    const auto after = play (0, false);
    EXPECT_TRUE (std::all_of (after.begin(), after.end(), [] (float v) { return v == 0.0f; }));

    // With cleaning off, listening is refused.
    auto* cleanOn = proc->tree()->getParameter ("clean_on");
    cleanOn->setValueNotifyingHost (0.0f);
    tuner->listenPosition.store (from);
    play (0, false);
    EXPECT_EQ (tuner->listenPosition.load(), -1);
}

TEST_F (TakePlayback, StemsPlayWithTheLeadAndFillTheLaneRecord)
{
    std::int64_t pos = kStart + 24000;
    for (int b = 0; b < 10; ++b, pos += kBlock)
        play (pos);
    tuner->publishRender (copyWithStems (1.0f), nullptr);
    std::vector<std::vector<float>> lanes (4, std::vector<float> (kBlock));
    float* out[4] = { lanes[0].data(), lanes[1].data(), lanes[2].data(), lanes[3].data() };
    TakeTuner::ChoirLaneRecord record;
    trobe::fx::State fx;
    std::vector<float> l (kBlock), r (kBlock);
    for (int b = 0; b < 12; ++b, pos += kBlock) // past the 35-ms crossfade
    {
        for (int i = 0; i < kBlock; ++i)
            l[(size_t)i] = r[(size_t)i] = input (pos + i);
        tuner->playBlock (l.data(), r.data(), kBlock, true, pos, nullptr, nullptr, nullptr, nullptr, fx, out, &record,
                          nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    // The buffers hold the last block played, so the position goes back to where that block began.
    pos -= kBlock;
    for (int i = 0; i < kBlock; ++i)
    {
        // The first sample here is 24000 + 21 * 256 = 29376 into the take. The ramp stands at 9376
        // there, so lane 0 should read 0.286 and lane 1 the same below zero.
        const auto k = (size_t)(pos + i - kStart);
        ASSERT_NEAR (lanes[0][(size_t)i], (float)stemTrack[0][k] / 32768.0f, 2e-3f);
        ASSERT_NEAR (lanes[1][(size_t)i], (float)stemTrack[1][k] / 32768.0f, 2e-3f);
        ASSERT_EQ (lanes[2][(size_t)i], 0.0f) << "no third voice";
    }
    EXPECT_EQ (record.valid.load(), 1);
    EXPECT_EQ (record.laneCount, 2);
    // Lane 1 has the centre 60 + 5 * 1 = 65, and lane 0 the level -20, as set in copyWithStems.
    EXPECT_FLOAT_EQ (record.pitch[1], 65.0f);
    EXPECT_FLOAT_EQ (record.levelDb[0], -20.0f);
}

TEST_F (TakePlayback, VoiceOutsideTheTakeIsWatchedAndPunchedInWhenTheHostStops)
{
    ASSERT_TRUE (tuner->ensureCaptureBuffer()) << "automatic mode needs the capture buffer";
    // The capture buffer holds the take, as after the capture that made it.
    const auto* capture = tuner->captureBuffer();
    // The capture buffer is indexed by host sample, so the take is copied to kStart and not to the
    // front. The two values below mark the filled span, its end being one past the last sample.
    std::copy (voice.begin(), voice.end(), capture->data.get() + kStart);
    tuner->capturedFirst.store (kStart);
    tuner->capturedEnd.store (kStart + (std::int64_t)voice.size());
    const int builds = tuner->builds.load();
    const auto takeEnd = kStart + (std::int64_t)voice.size();
    const std::int64_t from = takeEnd + 24000; // half a second after the take
    const auto sung = ts::sine (kRate, 220.0, 1.5, 0.1f);
    std::vector<float> l (kBlock), r (kBlock);
    trobe::fx::State fx;
    std::int64_t pos = from;
    // Plays whole blocks only: 281 of them, 71936 samples or 1.499 s, which is why the seconds are
    // checked with a tolerance.
    for (; pos + kBlock <= from + (std::int64_t)sung.size(); pos += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
            l[(size_t)i] = r[(size_t)i] = sung[(size_t)(pos - from + i)];
        tuner->playBlock (l.data(), r.data(), kBlock, true, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    EXPECT_TRUE (tuner->unmatchedVoice.load());
    EXPECT_NEAR (tuner->unmatchedSeconds.load(), 1.5, 0.02);
    EXPECT_EQ (tuner->heardFirst.load(), from);

    // Stopping after more than a second of voice outside the take punches it in: the take is
    // kept and the new span joins it.
    play (pos, false);
    // The build runs on the worker, so the test waits for the count to change before it looks at
    // the take.
    trobe::test::waitUntil ([&] { return tuner->builds.load() != builds; });
    ASSERT_GT (tuner->builds.load(), builds);
    const auto t = tuner->analysedTake();
    EXPECT_EQ (t->start, kStart);
    // The take now reaches to the end of the last block played, with the half second between the
    // old end and the new voice included.
    EXPECT_EQ (t->start + (std::int64_t)t->samples.size(), pos);
    for (size_t i = 0; i < voice.size(); i += 101)
        ASSERT_EQ (t->samples[i], voice[i]) << "the take is kept";
    EXPECT_EQ (tuner->unmatchedSeconds.load(), 0.0f);
}

TEST_F (TakePlaybackRequests, ADifferentPerformanceOverTheTakeAsksForARelocationOnce)
{
    ASSERT_TRUE (tuner->ensureCaptureBuffer());
    std::vector<float> l (kBlock), r (kBlock);
    trobe::fx::State fx;
    std::int64_t pos = kStart;
    int blocks = 0;
    // Stops at the first request or after 700 blocks, 3.7 s. With the worker idle, the request
    // stays in place to be read.
    for (; !tuner->relocateRequest.load() && blocks < 700; ++blocks, pos += kBlock)
    {
        for (int i = 0; i < kBlock; ++i) // the same phrase sung 1.3 s earlier
            l[(size_t)i] = r[(size_t)i] = input (pos + i + 62400);
        tuner->playBlock (l.data(), r.data(), kBlock, true, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    EXPECT_TRUE (tuner->inputMismatch.load());
    ASSERT_TRUE (tuner->relocateRequest.load());
    // More than 1.8 s means at least 338 blocks: a request raised together with the mismatch flag
    // would come too early.
    EXPECT_GT (blocks * kBlock / kRate, 0.6 + 1.2) << "after the mismatch, more than 1.2 s of voice";
    EXPECT_EQ (tuner->relocateCount.load(), 1);
    EXPECT_FALSE (tuner->relocateSuggested.load());
    EXPECT_TRUE (tuner->unmatchedVoice.load());
}

TEST_F (TakePlayback, VoxBassLanesFollowTheTrackAtThePlayPosition)
{
    // A track of 10-ms frames: the note rises 0.01 semitone per frame, the bass sits an octave
    // below, the dropped voice is a ramp.
    const int frames = (int)(voice.size() / 480) + 1;
    // The curves hold one value per frame and the bands ten per frame, frame after frame, while
    // the dropped voice has one value per sample.
    std::vector<float> note (frames), bass (frames), octave (frames, -12.0f), level (frames, 0.5f),
        confidence (frames, 1.0f), bands ((size_t)frames * 10), dropped (voice.size());
    for (int f = 0; f < frames; ++f)
    {
        note[(size_t)f] = 60.0f + 0.01f * (float)f;
        bass[(size_t)f] = 48.0f;
        for (int b = 0; b < 10; ++b)
            bands[(size_t)f * 10 + (size_t)b] = (float)b - 5.0f;
    }
    for (size_t i = 0; i < dropped.size(); ++i)
        dropped[i] = (float)(i % 1000) / 1000.0f;
    auto copy = copyWithLead (1.0f);
    copy->id = render->id + 900;
    auto& lanes = copy->bassLanes;
    lanes.hop = 480.0;
    lanes.frames = lanes.bassFrames = lanes.bandFrames = frames;
    lanes.note = note.data();
    lanes.bass = bass.data();
    lanes.octave = octave.data();
    lanes.level = level.data();
    lanes.confidence = confidence.data();
    lanes.bands = bands.data();
    lanes.droppedLeft = lanes.droppedRight = dropped.data();
    lanes.droppedLength = (std::int64_t)dropped.size();
    // Differs from the octave curve's -12 on purpose of the check below: this value must arrive in
    // `analysis`, while the curve goes into the pitch.
    lanes.octaveDrop = -24;

    std::int64_t pos = kStart + 48000;
    for (int b = 0; b < 10; ++b, pos += kBlock)
        play (pos);
    tuner->publishRender (copy, nullptr);
    std::vector<float> pitch (kBlock), pitch2 (kBlock), lv (kBlock), cf (kBlock), dl (kBlock), dr (kBlock);
    trobe::VoiceBlock vb;
    vb.pitch = pitch.data();
    vb.pitch2 = pitch2.data();
    vb.lanes[0] = lv.data();
    vb.lanes[1] = cf.data();
    vb.lanes[2] = dl.data();
    vb.lanes[3] = dr.data();
    std::vector<float> l (kBlock), r (kBlock);
    trobe::fx::State fx;
    for (int b = 0; b < 12; ++b, pos += kBlock) // past the 35-ms crossfade
    {
        for (int i = 0; i < kBlock; ++i)
            l[(size_t)i] = r[(size_t)i] = input (pos + i);
        tuner->playBlock (l.data(), r.data(), kBlock, true, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, &vb, nullptr, 0, nullptr, nullptr, nullptr);
    }
    pos -= kBlock;
    for (int i = 0; i < kBlock; i += 17)
    {
        const auto k = pos + i - kStart;
        // The position in frames, with its fraction. The first sample is 53376 into the take,
        // frame 111.2, so the pitch should be 60 + 1.112 - 12 = 49.112. The narrow tolerance asks
        // for interpolation; a value held from frame 111 would be 0.002 off.
        const float f = (float)k / 480.0f;
        ASSERT_NEAR (pitch[(size_t)i], 60.0f + 0.01f * f - 12.0f, 1e-4f);
        ASSERT_EQ (pitch2[(size_t)i], 48.0f);
        ASSERT_NEAR (lv[(size_t)i], 0.5f, 1e-6f);
        ASSERT_NEAR (cf[(size_t)i], 1.0f, 0.02f) << "the confidence carries the playback gain";
        // The confidence curve is 1 throughout, so the lane read back is the playback gain itself,
        // and the dropped voice must carry the same gain.
        ASSERT_NEAR (dl[(size_t)i], cf[(size_t)i] * dropped[(size_t)k], 1e-5f);
    }
    EXPECT_TRUE (vb.valid);
    EXPECT_EQ (vb.mode, 1);
    EXPECT_EQ (vb.analysis, -24.0f);
    // The bands were filled with b - 5 in each frame, so the last of the ten is 4 wherever the
    // block lies.
    EXPECT_EQ (vb.bands[9], 4.0f);
}
} // namespace
} // namespace take_playback_test
