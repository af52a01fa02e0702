#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <malloc.h>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/engine/breath_finder.h"
#include "vocal/engine/breath_separation.h"
#include "vocal/engine/clean_toolkit.h"
#include "vocal/engine/crackle.h"
#include "vocal/engine/fx_plan.h"
#include "vocal/engine/level_measures.h"
#include "vocal/engine/noise_floor.h"
#include "vocal/engine/pops.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/engine/vbass_track.h"
#include "foundation/buffer_releaser.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/render_view.h"
#include "vocal/take/take_files.h"

namespace abort_checks_test
{
// Closing an instance sets the take worker's abort flag and waits for the worker: every pass
// that runs over a whole take must give up when it sees the flag, or closing waits for the
// rest of a minutes-long pass. Here the flag is set before each pass starts, on a take long
// enough for each to run its loops.
namespace
{
namespace ts = trobe::testsig;
namespace tune = trobe::tune;

constexpr double kFs = 48000.0;

class AbortChecks : public trobe::test::TempDataDir
{
protected:
    void TearDown() override
    {
        tune::setCheckChore (nullptr, nullptr, 0.0);
        tune::setAbortSlot (nullptr);
        TempDataDir::TearDown();
    }
};

TEST_F (AbortChecks, EveryLongPassGivesUpOnceTheFlagIsSet)
{
    const auto phrase = ts::sungPhrase (kFs);
    const auto& x = phrase.audio;
    std::vector<float> f0;
    for (size_t k = 0; k * 480 < phrase.truth.f0Hz.size(); ++k)
        f0.push_back (phrase.truth.f0Hz[k * 480]);
    std::vector<double> pitch, none (f0.size(), 0.0);
    for (const float hz : f0)
        pitch.push_back (hz > 0.0f ? 69.0 + 12.0 * std::log2 (hz / 440.0) : std::nan (""));
    trobe::psola::Analysis analysis;
    trobe::psola::analyse (analysis, x, kFs, f0); // before the flag: the passes below need it

    trobe::TakeRecord take;
    take.sampleRate = kFs;
    take.samples = x;
    take.f0 = f0;
    const juce::String id = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE (trobe::takefile::writeTake (trobe::takefile::takePath (id), take));

    trobe::fx::Block swell;
    swell.type = trobe::fx::Reverse;
    swell.start = 0;
    swell.end = (int) x.size() / 2;
    swell.p3 = 0.5f;
    swell.p4 = 1.0f;

    struct Case
    {
        const char* name;
        std::function<void()> pass;
    };
    const Case cases[] = {
        { "take file read",
          [&]
          {
              trobe::TakeRecord t;
              trobe::takefile::readTake (trobe::takefile::takePath (id), t);
          } },
        { "take file write", [&] { trobe::takefile::writeTake (trobe::takefile::takePath (id), take); } },
        { "crackle search", [&] { trobe::clean::findCrackle (x, kFs); } },
        { "click search", [&] { trobe::clean::findClicks (x, kFs); } },
        { "breath search", [&] { trobe::clean::findBreaths (x, x, kFs, f0); } },
        { "pitch-shift render", [&] { trobe::psola::render (analysis, x, std::vector<double> (f0.size(), 3.0), 0.0, 0.0, 1.0f); } },
        { "vox-bass track", [&] { trobe::vbass::renderTrack (x, x, pitch, none, analysis, kFs, true, 1); } },
        { "reverse swell", [&] { trobe::fx::renderRevAudio (swell, x, kFs, 120.0, 0.0, 0.1f); } },
        { "pitch-mark analysis",
          [&]
          {
              trobe::psola::Analysis a;
              trobe::psola::analyse (a, x, kFs, f0);
          } },
        { "pitch tracking",
          [&] { trobe::tune::trackPitch (x, kFs, trobe::tune::kTakePitchSettings, [] { tune::throwIfAborted(); }); } },
        { "breath separation",
          [&] { trobe::clean::separateBreath (x, kFs, f0, trobe::clean::SeparationSettings {}, [] { tune::throwIfAborted(); }); } },
        { "noise floor", [&] { trobe::clean::reduceNoiseFloor (x, kFs, f0, {}); } },
        { "lead levels", [&] { trobe::clean::blockMeanSquares (x, kFs); } },
        { "frame levels", [&] { trobe::clean::frameRms (x, kFs); } },
        { "overview peaks",
          [&]
          {
              std::vector<float> peaks, rms;
              trobe::overviewPeaks (x, (int) f0.size(), 480.0, peaks, &rms);
          } },
        { "short-time transform",
          [&]
          {
              const trobe::clean::Stft stft (8, 64);
              stft.synthesise (stft.analyse (x, 0, (int) x.size() / 64), (int) x.size());
          } },
        { "take-long copy", [&] { EXPECT_EQ (tune::copyChecked (x), x); } },
        { "take-long fill", [&] { EXPECT_EQ (tune::filledChecked (x.size(), 0.5f), std::vector<float> (x.size(), 0.5f)); } },
    };
    std::atomic<bool> abort { false };
    tune::setAbortSlot (&abort);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        abort = false;
        EXPECT_NO_THROW (c.pass()) << "runs through while the flag is clear";
        abort = true;
        EXPECT_THROW (c.pass(), tune::Cancelled);
    }
}
// Where a close aborts a pass, its take-long buffers are not given back by the unwind, which the
// close waits for: they go to the buffer releaser, whose thread frees them later. Each pass is
// aborted at its middle check, its buffers mapped one by one (a fixed allocation threshold), and
// the mapped bytes are read at the abort and right after the unwind.
namespace unwind
{
std::atomic<int> checks { 0 }, abortAt { -1 };
std::atomic<bool> flag { false };
std::atomic<std::size_t> mappedAtAbort { 0 };

std::size_t mappedBytes() { return mallinfo2().hblkhd; }

void watch (const std::source_location&)
{
    if (checks.fetch_add (1) + 1 == abortAt.load())
    {
        mappedAtAbort = mappedBytes();
        flag = true;
    }
}
} // namespace unwind

TEST_F (AbortChecks, AnAbortedPassLeavesItsTakeLongBuffersToTheReleaser)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' allocators keep their own books";
#else
    mallopt (M_MMAP_THRESHOLD, 1 << 20); // every buffer of a megabyte or more mapped on its own
    std::vector<float> x;
    while (x.size() < (size_t) (12.0 * kFs))
    {
        const auto phrase = ts::sungPhrase (kFs, x.size() + 1);
        x.insert (x.end(), phrase.audio.begin(), phrase.audio.end());
    }
    const auto f0 = trobe::tune::trackPitch (x, kFs, trobe::tune::kTakePitchSettings, {});
    trobe::psola::Analysis analysis;
    trobe::psola::analyse (analysis, x, kFs, f0);
    std::vector<double> shift (f0.size(), 3.0);

    VoixProcessor processor (true);
    auto& tuner = *processor.takeTuner();
    tuner.prepare (kFs);
    ASSERT_TRUE (tuner.buildTake (x, 0));
    for (const auto* id : { "high_on", "low_on" })
        if (auto* p = processor.tree()->getParameter (id))
            p->setValueNotifyingHost (1.0f);

    struct Case
    {
        const char* name;
        std::function<void()> pass;
    };
    const Case cases[] = {
        { "formant-shifted render",
          [&] { trobe::psola::render (analysis, x, shift, 0.0, 4.0, 1.0f, nullptr, true, trobe::psola::warpUnvoicedFormants); } },
        { "crackle search", [&] { trobe::clean::findCrackle (x, kFs); } },
        { "click search", [&] { trobe::clean::findClicks (x, kFs); } },
        { "pitch tracking", [&] { trobe::tune::trackPitch (x, kFs, trobe::tune::kTakePitchSettings, [] { tune::throwIfAborted(); }); } },
        { "breath separation",
          [&] { trobe::clean::separateBreath (x, kFs, f0, trobe::clean::SeparationSettings {}, [] { tune::throwIfAborted(); }); } },
        { "a take's render with its harmony layers", [&] { tuner.renderTake(); } },
        { "buffers let go one by one",
          [&]
          {
              std::vector<float> a (x), b (x), c (x);
              tune::releaseChecked (a, b, c);
          } },
    };
    auto& releaser = trobe::BufferReleaser::shared();
    tune::setAbortSlot (&unwind::flag);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        releaser.drain();
        unwind::flag = false;
        unwind::checks = 0;
        unwind::abortAt = -1;
        tune::watchAbortChecks (&unwind::watch);
        c.pass(); // counts its checks
        const int total = unwind::checks.load();
        ASSERT_GE (total, 3);
        releaser.drain();
        const auto handed = releaser.handedCount();
        unwind::checks = 0;
        unwind::abortAt = total / 2;
        EXPECT_THROW (c.pass(), tune::Cancelled);
        const auto afterUnwind = unwind::mappedBytes();
        tune::watchAbortChecks (nullptr);
        const auto atAbort = unwind::mappedAtAbort.load();
        EXPECT_GT (releaser.handedCount(), handed) << "take-long buffers were held at the abort";
        EXPECT_LT (atAbort - std::min (atAbort, afterUnwind), (size_t) 1 << 20) << "the unwind gave buffers back";
    }
    tune::setAbortSlot (nullptr);
    releaser.drain();
#endif
}

// A pass's checks keep the worker's chore going (the capture buffer's fault-ahead) at the
// chore's own pace however often they come, and still throw once the flag is set; a thread
// without an abort slot runs no chore, and a cleared chore runs no more.
TEST_F (AbortChecks, ChecksRunTheWorkersChoreAtItsPace)
{
    using Clock = std::chrono::steady_clock;
    int calls = 0;
    std::atomic<bool> flag{false};
    tune::setCheckChore ([] (void* c) { ++*static_cast<int*> (c); }, &calls, 20.0);
    const auto checkFor = [] (double ms)
    {
        const auto start = Clock::now();
        while (std::chrono::duration<double, std::milli> (Clock::now() - start).count() < ms)
            tune::throwIfAborted();
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    };
    checkFor (30.0);
    EXPECT_EQ (calls, 0) << "no abort slot";

    tune::setAbortSlot (&flag);
    const double elapsed = checkFor (200.0);
    EXPECT_GE (calls, 2);
    EXPECT_LE (calls, elapsed / 20.0 + 1.0) << "once per 20 ms at most";

    tune::setCheckChore (nullptr, nullptr, 0.0);
    const int before = calls;
    checkFor (50.0);
    EXPECT_EQ (calls, before);
    flag = true;
    EXPECT_THROW (tune::throwIfAborted(), tune::Cancelled);
}
} // namespace
} // namespace abort_checks_test
