#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "import_files.h"
#include "tuner_with_capture.h"
#include "scoped_env.h"
#include "test_signals.h"
#include "tests/support/wait_until.h"
#include "vocal/processor/voix_processor.h"

// The capture buffer between the take worker and the audio thread: a block that meets a span
// the worker holds keeps its samples and writes them once the span is free, so whatever the
// host played is in the buffer afterwards.
namespace capture_hand_over_test
{
namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class CaptureHandOver : public trobe::test::TunerWithCapture
{
protected:
    // One block of `value (position)` on both channels.
    void playBlock (std::int64_t position, const std::function<float (std::int64_t)>& value, bool playing = true)
    {
        std::vector<float> l (kBlock), r (kBlock);
        for (int i = 0; i < kBlock; ++i)
            l[(size_t)i] = r[(size_t)i] = value (position + i);
        trobe::fx::State fx;
        tuner->playBlock (l.data(), r.data(), kBlock, playing, position, nullptr, nullptr, nullptr, nullptr, fx,
                          nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }

    const float* capture() const { return tuner->captureBuffer()->data.get(); }
};

float tagged (int pass, std::int64_t position) { return (float)pass + (float)(position % 1000) * 1.0e-4f; }

// Blocks played while the worker holds a span: what falls outside it is written at once, what
// falls inside is written by the first block after the hold (before that block's own samples, or
// alone once the transport stopped), and what finds no more room is counted.
TEST_F (CaptureHandOver, AHeldSpanIsWrittenOnceItIsFree)
{
    tuner->captureArmed = true; // manual capture: every block is written
    const std::int64_t at = 10 * kBlock;
    const std::int64_t heldFirst = at + 100, heldEnd = at + 300;
    {
        const TakeTuner::CaptureHold hold (*tuner, heldFirst, heldEnd);
        playBlock (at, [] (std::int64_t p) { return tagged (1, p); });
        for (auto p = at; p < at + kBlock; ++p)
            ASSERT_EQ (capture()[p], p >= heldFirst && p < heldEnd ? 0.0f : tagged (1, p)) << p;
    }
    playBlock (100 * kBlock, [] (std::int64_t p) { return tagged (2, p); });
    for (auto p = at; p < at + kBlock; ++p)
        ASSERT_EQ (capture()[p], tagged (1, p)) << "written once the hold ended, at " << p;

    // Played again over a held span, then once more after it: the newest block stands.
    {
        const TakeTuner::CaptureHold hold (*tuner, heldFirst, heldEnd);
        playBlock (at, [] (std::int64_t p) { return tagged (3, p); });
    }
    playBlock (at, [] (std::int64_t p) { return tagged (4, p); });
    for (auto p = at; p < at + kBlock; ++p)
        ASSERT_EQ (capture()[p], tagged (4, p)) << p;
    EXPECT_EQ (tuner->captureLost.load(), 0);

    // A hold longer than the room kept for it (about 4 s): the first 4 s come back, the rest is
    // counted as lost.
    const auto blocks = (std::int64_t) (5.0 * kRate) / kBlock;
    const std::int64_t from = 200 * kBlock;
    {
        const TakeTuner::CaptureHold hold (*tuner, from, from + blocks * kBlock);
        for (std::int64_t b = 0; b < blocks; ++b)
            playBlock (from + b * kBlock, [] (std::int64_t p) { return tagged (5, p); });
    }
    playBlock (0, [] (std::int64_t p) { return tagged (6, p); });
    const auto room = (std::int64_t) (4.0 * kRate);
    for (auto p = from; p < from + blocks * kBlock; ++p)
        ASSERT_EQ (capture()[p], p < from + room ? tagged (5, p) : 0.0f) << p;
    EXPECT_EQ (tuner->captureLost.load(), blocks * kBlock - room);

    // The transport stops right after a held block: the stopped block writes it, before the
    // punch-in that the stop asks for reads the pass.
    {
        const TakeTuner::CaptureHold hold (*tuner, heldFirst, heldEnd);
        playBlock (at, [] (std::int64_t p) { return tagged (7, p); });
    }
    playBlock (at + kBlock, [] (std::int64_t) { return 0.0f; }, false);
    for (auto p = heldFirst; p < heldEnd; ++p)
        ASSERT_EQ (capture()[p], tagged (7, p)) << p;
}

// The host plays in real time, as an audio thread does, while the worker lines a dropped file
// up with the track and places it, then moves it when the track moved 1.5 s earlier while a
// singer sings where its end used to be. Every block and the placed take are in the buffer
// afterwards: the placed span holds the take, the old span only what was sung there after the
// track moved, and everything else the last block played there.
TEST_F (CaptureHandOver, NothingSungIsLostWhileAnImportIsPlacedAndMoved)
{
    // The file: one sung phrase over a room's floor, in 32-bit float so the take is its samples.
    auto song = ts::sungPhrase (kRate, 3).audio;
    const auto floor = ts::whiteNoise (kRate, (double)song.size() / kRate, -66.0f, 31);
    for (size_t i = 0; i < song.size(); ++i)
        song[i] += floor[i];
    const auto L = (std::int64_t)song.size();
    const auto file = root.getChildFile ("voice.wav");
    ASSERT_TRUE (trobe::test::writeAudio (file, kRate, {song}, 32));

    const auto T = 7 * (std::int64_t)kRate + 321; // where the track first has the file
    const auto S = -(std::int64_t) (1.5 * kRate);  // then the track moves
    const auto W = (std::int64_t) (1.5 * kRate);   // the line-up's window
    const auto R0 = T - 3 * (std::int64_t)kRate, R1 = T + L + (std::int64_t)kRate;
    const auto hiss1 = ts::whiteNoise (kRate, (double)(R1 - R0) / kRate, -66.0f, 41);
    const auto hiss2 = ts::whiteNoise (kRate, (double)(R1 - R0) / kRate, -66.0f, 42);
    const auto singer = ts::sungPhrase (kRate, 9).audio;
    const auto input = [&] (int phase, std::int64_t x) -> float
    {
        const auto k = (size_t)(x - R0);
        const auto start = phase == 1 ? T : T + S;
        if (x >= start && x < start + L) return song[(size_t)(x - start)];
        if (phase == 2 && x >= T + S + L && x < T + L && (size_t)(x - (T + S + L)) < singer.size())
            return singer[(size_t)(x - (T + S + L))] + hiss2[k];
        return phase == 1 ? hiss1[k] : hiss2[k];
    };
    // The host loops [from, to) of each phase.
    const std::int64_t loops[3][2] = {{0, 0},
                                      {T - (std::int64_t) (2.5 * kRate), T + L + (std::int64_t) (0.3 * kRate)},
                                      {T + S + L - W - (std::int64_t) (0.4 * kRate), T + L + (std::int64_t) (0.5 * kRate)}};

    tuner->requestFileLoad (file.getFullPathName());
    ASSERT_TRUE (trobe::test::waitUntil (
        [&] { return tuner->importAligning.load() && tuner->status.load() == 4 && tuner->analysedTake() != nullptr; }));
    tuner->autoListen = true; // a live instance: automatic capture

    // The audio thread: a block every 512 samples' time, the last value and phase played at
    // every position kept for the check.
    std::atomic<int> phase { 1 };
    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> movedTrackAt { -1 }, blocksPlayed { 0 }; // where the host plays the moved track
    std::vector<float> lastValue ((size_t)(R1 - R0), 0.0f);
    std::vector<std::int8_t> lastPhase ((size_t)(R1 - R0), 0);
    std::thread audio (
        [&]
        {
            using clock = std::chrono::steady_clock;
            const auto period = std::chrono::microseconds ((std::int64_t) (1.0e6 * kBlock / kRate));
            auto next = clock::now();
            int playing = 1;
            auto at = loops[1][0];
            std::vector<float> l (kBlock), r (kBlock);
            trobe::fx::State fx;
            while (!stop.load())
            {
                if (const int wanted = phase.load(); wanted != playing)
                {
                    playing = wanted;
                    at = loops[playing][0];
                }
                if (at + kBlock > loops[playing][1]) at = loops[playing][0];
                for (int i = 0; i < kBlock; ++i)
                {
                    const auto x = at + i;
                    l[(size_t)i] = r[(size_t)i] = input (playing, x);
                    lastValue[(size_t)(x - R0)] = l[(size_t)i];
                    lastPhase[(size_t)(x - R0)] = (std::int8_t)playing;
                }
                tuner->playBlock (l.data(), r.data(), kBlock, true, at, nullptr, nullptr, nullptr, nullptr, fx,
                                  nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
                at += kBlock;
                if (playing == 2) movedTrackAt.store (at);
                blocksPlayed.fetch_add (1);
                next += period;
                if (next < clock::now()) next = clock::now(); // late: no burst to catch up
                std::this_thread::sleep_until (next);
            }
        });
    const auto playFor = [&] (double seconds)
    {
        const auto until = blocksPlayed.load() + (std::int64_t) (seconds * kRate / kBlock);
        return trobe::test::waitUntil ([&] { return blocksPlayed.load() >= until; });
    };
    const auto finish = [&]
    {
        stop.store (true);
        audio.join();
    };

    // Lined up by itself from what the host plays, then rendered.
    const bool placed = trobe::test::waitUntil (
        [&]
        {
            const auto r = tuner->publishedRender();
            return tuner->captureOwnsTimeline.load() && r != nullptr && r->takeStart == T;
        });
    if (!placed) finish();
    ASSERT_TRUE (placed) << "placed at " << (tuner->analysedTake() != nullptr ? tuner->analysedTake()->start : -1);

    // The track moves; the user records over it, singing where the take used to end. Once the
    // host has played the line-up's window and reached that place, the worker is asked to move
    // the take there.
    tuner->inputMismatch = true;
    tuner->captureArmed = true;
    phase.store (2);
    const auto windowStart = loops[2][0] + (std::int64_t) (0.1 * kRate);
    const bool reached = trobe::test::waitUntil (
        [&]
        {
            const auto p = movedTrackAt.load();
            return p >= T + S + L && p < T + L;
        });
    tuner->relocateVoiceStart = windowStart;
    tuner->relocateRequest = true; // served within the worker's 100 ms poll
    const bool moved = reached && trobe::test::waitUntil ([&] { return tuner->analysedTake()->start == T + S; });
    playFor (0.3);
    finish();
    ASSERT_TRUE (moved) << "at " << tuner->analysedTake()->start;

    std::int64_t lost = 0, first = -1;
    for (auto x = R0; x < R1; ++x)
    {
        const auto k = (size_t)(x - R0);
        float expected = lastPhase[k] > 0 ? lastValue[k] : 0.0f;
        if (x >= T + S && x < T + S + L)
            expected = song[(size_t)(x - (T + S))]; // the placed take (what the track plays there)
        else if (x >= T && x < T + L && lastPhase[k] != 2)
            expected = 0.0f; // the take's old place, not sung over since the move
        if (capture()[x] != expected)
        {
            ++lost;
            if (first < 0) first = x;
        }
    }
    EXPECT_EQ (lost, 0) << "the first at " << (double)(first - T) / kRate << " s from the track's first start";
    EXPECT_EQ (tuner->captureLost.load(), 0);
}
} // namespace
} // namespace capture_hand_over_test
