#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "alloc_counter.h"
#include "lock_counter.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"

namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr std::int64_t kStart = 48000; // the take starts 1 s into the song

// A built and rendered take; blocks are played with the take itself as the track's input, as
// when the host plays the recorded voice.
class TakePlayback : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        tuner->prepare (kRate);
        voice = ts::sungPhrase (kRate).audio;
        ASSERT_TRUE (tuner->buildTake (voice, kStart));
        render = tuner->publishedRender();
        ASSERT_NE (render, nullptr);
        ASSERT_EQ (render->lead.size(), voice.size());
    }

    // Plays one block at host `position`; returns the left output.
    std::vector<float> play (std::int64_t position, bool playing = true, int n = kBlock)
    {
        std::vector<float> l (n), r (n);
        for (int i = 0; i < n; ++i)
            l[i] = r[i] = input (position + i);
        trobe::fx::State fx;
        tuner->playBlock (l.data(), r.data(), n, playing, position, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        return l;
    }

    float input (std::int64_t hostSample) const
    {
        const auto k = hostSample - kStart;
        return k >= 0 && k < (std::int64_t)voice.size() ? voice[(size_t)k] : 0.0f;
    }

    float lead (const TakeTuner::Render& r, std::int64_t hostSample) const
    {
        const auto k = hostSample - r.takeStart;
        return k >= 0 && k < (std::int64_t)r.lead.size() ? r.lead[(size_t)k] : 0.0f;
    }

    std::shared_ptr<TakeTuner::Render> copyWithLead (float gain)
    {
        auto copy = std::make_shared<TakeTuner::Render> (*tuner->publishedRender());
        for (auto& x : copy->lead)
            x *= gain;
        return copy;
    }

    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
    std::vector<float> voice;
    std::shared_ptr<const TakeTuner::Render> render;
};

TEST_F (TakePlayback, LeadPlaysAtTheHostPositionAfterAFifteenMsFadeIn)
{
    const std::int64_t from = kStart + 48000; // 1 s into the take
    std::vector<float> out;
    for (int b = 0; b < 40; ++b)
    {
        const auto block = play (from + b * kBlock);
        out.insert (out.end(), block.begin(), block.end());
    }
    // The render's share grows as 1 - exp(-t / 15 ms) from the first sample played.
    for (const int i : {240, 720, 1440})
    {
        const float in = input (from + i), x = lead (*render, from + i);
        if (std::abs (x - in) < 0.02f) continue;
        const double share = (out[(size_t)i] - in) / (x - in);
        EXPECT_NEAR (share, 1.0 - std::exp (-i / (0.015 * kRate)), 0.02) << "sample " << i;
    }
    // After the fade the output is the lead of that host sample.
    for (size_t i = 7200; i < out.size(); ++i)
        ASSERT_NEAR (out[i], lead (*render, from + (std::int64_t)i), 2e-4f) << i;
}

TEST_F (TakePlayback, HostJumpsAndLoopsFollowWithoutAStep)
{
    std::int64_t pos = kStart + 24000;
    for (int b = 0; b < 30; ++b, pos += kBlock)
        play (pos);
    // The loop jumps back 0.5 s: the first sample still continues the old place, 10 ms later
    // only the new place sounds.
    const std::int64_t back = pos - 24000;
    const auto a = play (back);
    const auto b = play (back + kBlock);
    EXPECT_NEAR (a[0], lead (*render, pos), 2e-4f) << "the sound before the jump carries on";
    for (int i = 480 - kBlock; i < kBlock; ++i)
        ASSERT_NEAR (b[(size_t)i], lead (*render, back + kBlock + i), 2e-4f);
}

TEST_F (TakePlayback, NewRendersCrossfadeOverThirtyFiveMsAndWaitForTheFadeToEnd)
{
    std::int64_t pos = kStart + 48000;
    for (int b = 0; b < 40; ++b, pos += kBlock)
        play (pos);
    const int oldId = render->id;

    auto silent = copyWithLead (0.0f);
    silent->id = oldId + 100;
    tuner->publishRender (silent, nullptr);
    std::vector<float> out;
    for (int b = 0; b < 8; ++b, pos += kBlock)
    {
        const auto block = play (pos);
        out.insert (out.end(), block.begin(), block.end());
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
    for (const int j : {0, length / 4, length / 2, length - 1})
        EXPECT_NEAR (out[(size_t)j], lead (*render, first + j) * (1.0f - (float)j / length), 2e-4f) << j;
    EXPECT_NEAR (out[(size_t)length + 10], 0.0f, 2e-4f) << "only the new (silent) render after the fade";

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
        tuner->prepare (c.rate);
        for (int b = 0; b < 10; ++b)
        {
            const auto pos = c.position + b * kBlock;
            const auto out = play (pos, c.playing);
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ (out[(size_t)i], input (pos + i));
        }
    }
    tuner->renderTake();
    EXPECT_EQ (tuner->status.load(), 5);
    EXPECT_EQ (tuner->statusText (false), "Sample rate changed since capture: press CAPTURE again");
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
        for (int i = 0; i < kBlock; ++i)
            in[(size_t)i] = l[(size_t)i] = r[(size_t)i] = input (pos + i + 62400);
        tuner->playBlock (l.data(), r.data(), kBlock, true, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        if (blocksToMismatch < 0 && tuner->inputMismatch.load()) blocksToMismatch = b;
    }
    ASSERT_GE (blocksToMismatch, 0);
    EXPECT_NEAR (blocksToMismatch * kBlock / kRate, 0.6, 0.1);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR (l[(size_t)i], in[(size_t)i], 1e-5f) << "the render has faded out";

    // The recorded voice again: the render comes back.
    int blocksToMatch = -1;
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
            // Parameter changes and whole new takes meanwhile.
            auto* speed = proc->tree()->getParameter ("speed");
            auto* tune = proc->tree()->getParameter ("tune");
            for (int i = 0; !done.load(); ++i)
            {
                speed->setValueNotifyingHost ((float)(i % 7) / 7.0f);
                tune->setValueNotifyingHost ((float)(i % 5) / 5.0f);
                tuner->fullRenderRequest.store (true);
                if (i % 3 == 0) tuner->publishRender (copyWithLead (0.9f), nullptr);
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
            }
        });
    const int before = tuner->rendersDone.load();
    std::vector<float> l (kBlock), r (kBlock);
    std::vector<float> high (kBlock), low (kBlock), choirL (kBlock), choirR (kBlock), removed (kBlock);
    float* highs[1] = {high.data()};
    float* lows[1] = {low.data()};
    trobe::fx::State fx;
    long allocations = 0, waits = 0;
    std::int64_t pos = kStart;
    const auto began = std::chrono::steady_clock::now();
    for (int b = 0; b < 3000 || (tuner->rendersDone.load() < before + 2 &&
                                 std::chrono::steady_clock::now() - began < std::chrono::seconds (30));
         ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            l[(size_t)i] = r[(size_t)i] = input (pos + i);
        {
            trobe::test::AllocCounter counter;
            trobe::test::LockCounter locks;
            tuner->playBlock (l.data(), r.data(), kBlock, true, pos, highs, lows, choirL.data(), choirR.data(), fx,
                              nullptr, nullptr, nullptr, removed.data(), 1, nullptr, nullptr, nullptr);
            allocations += counter.allocations() + counter.frees();
            waits += locks.waits();
        }
        pos += kBlock;
        if (pos > kStart + (std::int64_t)voice.size()) pos = kStart; // the host loops over the take
        if (b % 4 == 0) std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    done.store (true);
    editor.join();
    EXPECT_GE (tuner->rendersDone.load(), before + 2) << "the worker rendered while the audio thread played";
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (waits, 0);
}
} // namespace
