#include <gtest/gtest.h>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"

namespace take_auto_listen_test
{
namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr std::int64_t kStart = 48000; // the take starts 1 s into the song

class TakeAutoListen : public trobe::test::TempDataDir
{
protected:
    // A rendered take whose capture buffer holds it, as after the capture that made it.
    void makeTuner (bool listening)
    {
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        // The worker stays idle (set before the tuner is ready): the test reads the build request
        // the stop leaves for it, which the worker would otherwise race it for.
        tuner->renderAdopted = true;
        tuner->prepare (kRate);
        voice = ts::sungPhrase (kRate).audio;
        ASSERT_TRUE (tuner->buildTake (voice, kStart));
        ASSERT_TRUE (tuner->ensureCaptureBuffer());
        std::copy (voice.begin(), voice.end(), tuner->captureBuffer()->data.get() + kStart);
        tuner->capturedFirst.store (kStart);
        tuner->capturedEnd.store (kStart + (std::int64_t)voice.size());
        tuner->autoListen = listening;
    }

    void play (const std::function<float (std::int64_t)>& track, std::int64_t position, bool playing = true)
    {
        std::vector<float> l (kBlock), r (kBlock);
        for (int i = 0; i < kBlock; ++i)
            l[(size_t)i] = r[(size_t)i] = playing ? track (position + i) : 0.0f;
        trobe::fx::State fx;
        tuner->playBlock (l.data(), r.data(), kBlock, playing, position, nullptr, nullptr, nullptr, nullptr, fx,
                          nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }

    float input (std::int64_t hostSample, std::int64_t shift) const
    {
        const auto k = hostSample - kStart + shift;
        return k >= 0 && k < (std::int64_t)voice.size() ? voice[(size_t)k] : 0.0f;
    }

    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
    std::vector<float> voice;
};

// The saved listening switch ("auto_scan") decides whether the tuner watches the track by itself:
// switched off, voice outside the take is neither counted nor punched in, and a different
// performance over the take does not move it.
TEST_F (TakeAutoListen, ListeningSwitchDecidesTheVoiceWatchAndTheRelocation)
{
    for (const bool listening : {true, false})
    {
        SCOPED_TRACE (listening ? "listening" : "switched off");
        makeTuner (listening);

        // 1.5 s of voice half a second after the take, then the transport stops.
        const auto takeEnd = kStart + (std::int64_t)voice.size();
        const std::int64_t from = takeEnd + 24000;
        const auto sung = ts::sine (kRate, 220.0, 1.5, 0.1f);
        std::int64_t pos = from;
        for (; pos + kBlock <= from + (std::int64_t)sung.size(); pos += kBlock)
            play ([&] (std::int64_t h) { return sung[(size_t)(h - from)]; }, pos);
        EXPECT_EQ (tuner->unmatchedVoice.load(), listening);
        EXPECT_EQ (tuner->heardFirst.load() == from, listening);
        EXPECT_EQ (tuner->unmatchedSeconds.load() > 1.0f, listening);
        tuner->punchRequest.store (false);
        play ({}, pos, false);
        EXPECT_EQ (tuner->punchRequest.load(), listening)
            << "more than a second of voice outside the take is punched in when the host stops";

        // The same phrase sung 1.3 s earlier over the take.
        makeTuner (listening);
        pos = kStart;
        for (int blocks = 0; !tuner->relocateRequest.load() && blocks < 700; ++blocks, pos += kBlock)
            play ([&] (std::int64_t h) { return input (h, 62400); }, pos);
        EXPECT_EQ (tuner->relocateRequest.load(), listening);
        EXPECT_EQ (tuner->relocateCount.load(), listening ? 1 : 0);
    }
}
} // namespace
} // namespace take_auto_listen_test
