/*
 * Checks how a newly captured pass is compared with an existing take, spliced into it, and
 * reconciled with the edits drawn on it. The first test calls the island functions directly on
 * synthetic sines. The fixture tests run a live processor: SetUp builds one take, a test writes a
 * pass into the capture buffer and raises punchRequest, then waits until the build count and
 * status show the result. Positions are host samples at 48 kHz, while drawn pitch is keyed by 10
 * ms frames counted from the start of the take, so a take that starts earlier needs its frames
 * renumbered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "tests/support/wait_until.h"

namespace take_punch_test
{
namespace
{
using trobe::TakeEdits;
using trobe::TakeTuner;
constexpr double kFs = 48000.0;

// Truncates to a whole sample. Both the input and the expected value of a check go through this
// function, so a product that falls just under an integer shifts them alike.
constexpr std::int64_t at (double seconds)
{
    return (std::int64_t) (seconds * kFs);
}

std::vector<float> sine (std::int64_t n, double hz, float level)
{
    std::vector<float> x ((size_t)n);
    for (std::int64_t i = 0; i < n; ++i)
        x[(size_t)i] = level * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double)i / kFs);
    return x;
}

// Writes `audio` into the host positions [from, from + size) of a buffer.
void put (float* buffer, std::int64_t from, const std::vector<float>& audio)
{
    std::copy (audio.begin(), audio.end(), buffer + from);
}
} // namespace

// Compares a 5 s pass starting at host 0 with a 4 s take starting at 0.5 s, so the pass also
// covers half a second of silence on either side of the take. The expected spans are the raw
// islands; widening is checked separately at the end.
TEST (TakePunchIslands, ChangedBlocksJoinAcrossShortGaps)
{
    const std::int64_t oldStart = at (0.5);
    const auto old = sine (at (4.0), 220.0, 0.3f);
    struct Case
    {
        const char* name;
        std::function<void (std::vector<float>&)> change; // the pass, over host [0, 5 s)
        std::vector<TakeEdits::Span> islands;
    };
    const auto replace = [] (std::vector<float>& pass, double from, double to)
    {
        // The length is the difference of two converted positions, not a converted difference, so
        // the last sample written lands exactly before at (to), the end the expected islands use.
        const auto other = sine (at (to) - at (from), 330.0, 0.3f);
        put (pass.data(), at (from), other);
    };
    // The gaps bracket the joining distance: 0.2 s of unchanged audio is swallowed into one island
    // from 1.0 to 1.6 s, while 0.4 s keeps two. In the quiet case a single sample out of a
    // 480-sample block moves by 0.01, an RMS of about 0.0005 against roughly 0.21 for the sine.
    const Case cases[]{
        {"the same take within -20 dB",
         [] (std::vector<float>& p)
         {
             // A gain of 1.05 leaves a difference of 0.05 times the signal, about -26 dB, which is
             // under the -20 dB limit.
             for (auto& x : p)
                 x *= 1.05f;
         },
         {}},
        {"a quiet difference is no change", [] (std::vector<float>& p) { p[(size_t)at (1.0)] += 0.01f; }, {}},
        {"two phrases 0.2 s apart: one island",
         [&] (std::vector<float>& p)
         {
             replace (p, 1.0, 1.2);
             replace (p, 1.4, 1.6);
         },
         {{at (1.0), at (1.6)}}},
        {"0.4 s apart: two islands",
         [&] (std::vector<float>& p)
         {
             replace (p, 1.0, 1.2);
             replace (p, 1.6, 1.8);
         },
         {{at (1.0), at (1.2)}, {at (1.6), at (1.8)}}},
        {"sound where the old take has none",
         [&] (std::vector<float>& p) { replace (p, 0.1, 0.3); },
         {{at (0.1), at (0.3)}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> pass ((size_t)at (5.0), 0.0f);
        put (pass.data(), oldStart, old);
        c.change (pass);
        EXPECT_EQ (TakeTuner::punchIslands (pass.data(), 0, at (5.0), old, oldStart, kFs), c.islands);
    }

    // Silence in both never makes an island, however different.
    std::vector<float> hiss ((size_t)at (1.0));
    // Alternating samples of 2e-4 lie near -74 dBFS. The old take here is all zeros, so a purely
    // relative comparison would call every block changed; the empty result shows that an absolute
    // floor applies too.
    for (size_t i = 0; i < hiss.size(); ++i)
        hiss[i] = (i % 2 == 0 ? 2e-4f : -2e-4f);
    EXPECT_TRUE (
        TakeTuner::punchIslands (hiss.data(), 0, at (1.0), std::vector<float> ((size_t)at (1.0)), 0, kFs).empty());

    // One changed 10-ms block reports 0.1 s: 10 ms and 50 ms on each side.
    std::vector<TakeEdits::Span> one{{at (2.0), at (2.0) + 480}};
    // The span is widened in place and the total length is returned in seconds: 480 + 2 * 2400 =
    // 5280 samples, or 0.11 s, which prints as 0.1.
    EXPECT_EQ (juce::String (TakeTuner::widenIslands (one, kFs), 1), "0.1");
    EXPECT_EQ (one[0], (TakeEdits::Span{at (2.0) - 2400, at (2.0) + 480 + 2400}));
    std::vector<TakeEdits::Span> early{{100, 200}};
    TakeTuner::widenIslands (early, kFs);
    // 100 - 2400 would be negative, so the start is clamped to the first host sample.
    EXPECT_EQ (early[0].start, 0);
}

namespace
{
// Gives each test a processor with one finished take at host 2 s and a silenced capture buffer.
// The build in SetUp counts as the first, so a test expecting a new take waits for builds to reach
// 2, and one expecting no build checks that it stays at 1.
class TakePunch : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        p = std::make_unique<VoixProcessor>(); // a live instance keeps a capture buffer
        t = p->takeTuner();
        t->prepare (kFs);
        // The buffer appears some time after prepare, so it has to be awaited before buffer() may
        // be dereferenced. A failed assertion here also keeps the test body from running.
        ASSERT_TRUE (waitFor ([&] { return t->captureBuffer() != nullptr; }));
        old = trobe::testsig::sungPhrase (kFs).audio;
        ASSERT_TRUE (t->buildTake (old, oldStart));
        std::fill (buffer(), buffer() + t->captureBuffer()->length, 0.0f);
    }

    void TearDown() override
    {
        // The processor goes before the temporary data directory is torn down, so it is no longer
        // running when the base class cleans up. From here on t must not be used.
        p.reset();
        TempDataDir::TearDown();
    }

    static bool waitFor (const std::function<bool()>& done)
    {
        return trobe::test::waitUntil (done);
    }

    float* buffer() { return t->captureBuffer()->data.get(); }

    // The player's part: a pass written over host [from, to) with the old take's audio, then
    // the capture stop hands it to the worker.
    void sing (double from, double to, const std::function<void (float*)>& change)
    {
        // Inside the old take the pass repeats its audio sample for sample, and elsewhere it is
        // silent, so only what change writes can differ. The range must fit in the capture buffer.
        for (auto i = at (from); i < at (to); ++i)
            buffer()[i] = i >= oldStart && i < oldEnd() ? old[(size_t)(i - oldStart)] : 0.0f;
        change (buffer());
        t->capturedFirst = at (from);
        t->capturedEnd = at (to);
        t->captureReplacesTake = true;
        // Raised last: the worker acts on this request, so the audio, the span and the replace
        // flag must already be in place.
        t->punchRequest = true;
    }

    std::int64_t oldEnd() const { return oldStart + (std::int64_t)old.size(); }

    std::unique_ptr<VoixProcessor> p;
    // Obtained from p and valid only while p lives.
    TakeTuner* t = nullptr;
    std::vector<float> old;
    // Starting at 2 s leaves room for passes that begin before the take. Frame f of this take lies
    // at 2 s + f * 10 ms, so frame 220 is at 4.2 s.
    const std::int64_t oldStart = at (2.0);
};
} // namespace

// The pass covers 3 to 6 s but differs only from 4.0 to 4.5 s. That island, widened by 50 ms on
// each side to 3.95..4.55 s, decides which edits go; the extent of the pass does not. The edit at
// 3.2 s therefore survives although it was sung over.
TEST_F (TakePunch, ANewPassIsSplicedInAndTheEditsAroundItStay)
{
    // Drawn pitch at host 2.5 s, 3.2 s, 4.2 s and 6.0 s; a level zone over 3.5..5.0 s.
    for (const int frame : {50, 120, 220, 400})
        t->edits.drawPitch ({{frame, 60.0f + (float)frame / 100.0f}});
    t->edits.drawZone (at (3.5), at (5.0), 0, -12.0f);
    t->edits.addKeep (at (4.1), at (4.2));

    const auto changed = sine (at (4.5) - at (4.0), 330.0, 0.3f);
    sing (3.0, 6.0, [&] (float* b) { put (b, at (4.0), changed); });
    ASSERT_TRUE (waitFor ([&] { return t->builds.load() == 2 && t->status.load() == 4; }));

    const auto take = t->analysedTake();
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->start, oldStart) << "the take keeps its place";
    auto expected = old;
    std::copy (changed.begin(), changed.end(), expected.begin() + (at (4.0) - oldStart));
    // The comparison can be exact because the pass and the old take hold identical samples in the
    // 50 ms margins, so it does not matter which of the two supplies them.
    EXPECT_EQ (take->samples, expected) << "the old take around the changed phrase, the new pass in it";

    const auto l = t->edits.snapshot();
    EXPECT_EQ (l.editsBase, oldStart);
    std::vector<int> frames;
    for (const auto& [frame, pitch] : l.drawn)
        frames.push_back (frame);
    EXPECT_EQ (frames, (std::vector<int>{50, 120, 400})) << "only the edit inside the replaced phrase is gone";
    const auto zones = t->edits.zoneInfos();
    ASSERT_EQ (zones.size(), 2u);
    for (const auto& z : zones)
    {
        EXPECT_EQ (z.kind, 0) << "the pieces stay level zones";
        EXPECT_FLOAT_EQ (z.value, -12.0f);
    }
    // The level zone is cut, not dropped: 3.5..5.0 s loses the widened island and leaves 3.5..3.95
    // s and 4.55..5.0 s. The keep at 4.1..4.2 s lies wholly inside and disappears.
    EXPECT_EQ (zones[0].start, at (3.5));
    EXPECT_EQ (zones[0].end, at (3.95));
    EXPECT_EQ (zones[1].start, at (4.55));
    EXPECT_EQ (zones[1].end, at (5.0));
    EXPECT_TRUE (t->edits.keeps().empty());
    EXPECT_TRUE (t->replacedSpans.empty()) << "the build used them up";
}

// The new take starts 0.5 s earlier, so surviving frames move up by 50. The changed island
// 1.5..2.0 s widens to 2.05 s, which catches frame 2 of the old take at 2.02 s.
TEST_F (TakePunch, APassFromBeforeTheTakeExtendsItAndMovesTheNoteEdits)
{
    for (const int frame : {2, 50})
        t->edits.drawPitch ({{frame, 61.0f}});
    const auto lead = sine (at (2.0) - at (1.5), 330.0, 0.3f);
    sing (1.5, 2.5, [&] (float* b) { put (b, at (1.5), lead); });
    ASSERT_TRUE (waitFor ([&] { return t->builds.load() == 2 && t->status.load() == 4; }));

    const auto take = t->analysedTake();
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->start, at (1.5));
    ASSERT_EQ ((std::int64_t)take->samples.size(), oldEnd() - at (1.5)) << "to the old take's end";
    EXPECT_TRUE (std::equal (lead.begin(), lead.end(), take->samples.begin()));
    EXPECT_TRUE (std::equal (old.begin(), old.end(), take->samples.begin() + (oldStart - at (1.5))))
        << "the old take's audio after the pass";

    const auto l = t->edits.snapshot();
    EXPECT_EQ (l.editsBase, at (1.5));
    ASSERT_EQ (l.drawn.size(), 1u) << "the edit at 2.02 s lies in the widened island";
    EXPECT_EQ (l.drawn.begin()->first, 100) << "frame 50 of the old take is frame 100 of the new one";
}

// Between a pass and the old take nothing was sung: the take holds silence there, never what
// an earlier pass or a deleted take left in the capture buffer.
TEST_F (TakePunch, TheSpanBetweenThePassAndTheTakeIsSilence)
{
    struct Case
    {
        const char* name;
        double from, to; // the pass, seconds of host time
    };
    const double oldEndSeconds = (double)oldEnd() / kFs;
    // The cases run in order on the same take: the second pass meets a take that the first has
    // already extended back to 0.5 s. The gaps are 1.0..2.0 s and then the second after the old
    // end.
    const Case cases[]{
        {"a pass before the take", 0.5, 1.0},
        {"a pass after the take", oldEndSeconds + 1.0, oldEndSeconds + 1.5},
    };
    int builds = t->builds.load();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto take = t->analysedTake();
        ASSERT_NE (take, nullptr);
        // Taken before the pass is handed over; the old take is held across the build so that its
        // samples can be compared with the new one.
        const auto s0 = take->start, s1 = take->start + (std::int64_t)take->samples.size();
        // Left over from an older pass: the whole buffer holds sound.
        std::fill (buffer(), buffer() + t->captureBuffer()->length, 0.25f);
        const auto lead = sine (at (c.to) - at (c.from), 330.0, 0.3f);
        sing (c.from, c.to, [&] (float* b) { put (b, at (c.from), lead); });
        ASSERT_TRUE (waitFor ([&] { return t->builds.load() == builds + 1 && t->status.load() == 4; }));
        ++builds;

        const auto now = t->analysedTake();
        ASSERT_NE (now, nullptr);
        const auto first = std::min (at (c.from), s0), end = std::max (at (c.to), s1);
        EXPECT_EQ (now->start, first);
        ASSERT_EQ ((std::int64_t)now->samples.size(), end - first);
        const auto gapFrom = c.from < (double)s0 / kFs ? at (c.to) : s1;
        const auto gapTo = c.from < (double)s0 / kFs ? s0 : at (c.from);
        // An empty gap would let the loop below pass without checking a sample.
        ASSERT_LT (gapFrom, gapTo);
        for (auto i = gapFrom; i < gapTo; ++i)
            ASSERT_EQ (now->samples[(size_t)(i - first)], 0.0f) << "host sample " << i;
        EXPECT_TRUE (std::equal (lead.begin(), lead.end(), now->samples.begin() + (at (c.from) - first)));
        EXPECT_TRUE (std::equal (take->samples.begin(), take->samples.end(), now->samples.begin() + (s0 - first)))
            << "the old take as it was";
    }
}

// The player heard the voice where the take does not account for it: only the heard span of
// the pass becomes the take, the rest of the pass is cleared and the old take dropped.
TEST_F (TakePunch, AfterASuggestedRelocationOnlyTheHeardSpanBecomesTheTake)
{
    // One second long, the same as the heard span 9.5..10.5 s, so the resulting take must equal it
    // exactly. The 0.25 filling around it stands for the part of the pass that has to be cleared.
    const auto lead = sine (at (1.0), 330.0, 0.3f);
    std::fill (buffer() + at (8.0), buffer() + at (12.0), 0.25f);
    put (buffer(), at (9.5), lead);
    t->capturedFirst = at (8.0);
    t->capturedEnd = at (12.0);
    t->heardFirst = at (9.5);
    t->heardEnd = at (10.5);
    // Selects the relocation even though captureReplacesTake is false. Like the spans, it has to
    // be set before the request.
    t->relocateSuggested = true;
    t->captureReplacesTake = false;
    t->punchRequest = true;
    ASSERT_TRUE (waitFor ([&] { return t->builds.load() == 2 && t->status.load() == 4; }));

    const auto take = t->analysedTake();
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->start, at (9.5));
    EXPECT_EQ (take->samples, lead);
    EXPECT_FALSE (t->relocateSuggested.load());
    EXPECT_TRUE (std::all_of (buffer() + at (8.0), buffer() + at (9.5), [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (std::all_of (buffer() + at (10.5), buffer() + at (12.0), [] (float x) { return x == 0.0f; }));
}

TEST_F (TakePunch, ThePassSungAgainKeepsTheTakeAndEveryEdit)
{
    t->edits.drawZone (at (3.0), at (3.5), 1, 0.5f);
    const auto before = t->edits.snapshot();
    sing (3.0, 6.0, [] (float*) {});
    // No build follows an unchanged pass, so the build count cannot signal completion and the
    // status text is awaited instead.
    ASSERT_TRUE (waitFor ([&] { return t->statusText (false).startsWith ("Nothing changed"); }));
    EXPECT_EQ (t->statusText (false), "Nothing changed: your take is the same here (all your edits are kept)");
    // The prefix stops before the accented letter, which keeps the literal plain ASCII.
    EXPECT_TRUE (t->statusText (true).startsWith ("Rien n'a chang"));
    EXPECT_EQ (t->status.load(), 4);
    EXPECT_EQ (t->builds.load(), 1);
    // The captured span goes back from the pass, 3 to 6 s, to the extent of the whole take.
    EXPECT_EQ (t->capturedFirst.load(), oldStart);
    EXPECT_EQ (t->capturedEnd.load(), oldEnd());
    EXPECT_EQ (t->edits.zones(), before.zones);
    EXPECT_EQ (t->edits.mods(), before.mods);
}

TEST_F (TakePunch, ACaptureOverAnUnplacedImportReplacesIt)
{
    // Must precede sing, which raises the request. With the import unplaced there is no common
    // timeline to splice on, so the take becomes the pass alone, without old audio or a silent gap
    // joined to it.
    t->captureOwnsTimeline = false; // an imported file still waiting to be lined up
    t->importAligning = true;
    const auto other = sine (at (2.0), 330.0, 0.3f);
    sing (8.0, 10.0, [&] (float* b) { put (b, at (8.0), other); });
    ASSERT_TRUE (waitFor ([&] { return t->builds.load() == 2 && t->status.load() == 4; }));
    const auto take = t->analysedTake();
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->start, at (8.0));
    EXPECT_EQ (take->samples, other);
    EXPECT_TRUE (t->captureOwnsTimeline);
    EXPECT_FALSE (t->importAligning.load());
}

TEST_F (TakePunch, AnEmptyCaptureLeavesTheTake)
{
    t->capturedFirst = -1;
    t->capturedEnd = -1;
    t->captureReplacesTake = true;
    t->punchRequest = true;
    ASSERT_TRUE (waitFor ([&] { return !t->punchRequest.load() && t->status.load() == 4; }));
    // A cleared request does not prove that no build will follow; the pause gives a late one time
    // to show in the count.
    juce::Thread::sleep (200);
    EXPECT_EQ (t->builds.load(), 1);
    EXPECT_EQ (t->analysedTake()->samples, old);
}

// The editor's capture command over a placed take: the capture is marked as replacing the take
// and the old take goes on the undo stack first; the pass is spliced in and undo brings the
// old take back with the edit the punch-in dropped.
TEST_F (TakePunch, TheCaptureCommandPunchesInAndUndoBringsTheOldTakeBack)
{
    const auto oldId = t->savedId();
    ASSERT_TRUE (oldId.isNotEmpty());
    for (const int frame : {50, 220})
        t->edits.drawPitch ({{frame, 61.0f}});

    t->setCapture (true);
    EXPECT_TRUE (t->captureReplacesTake.load());
    {
        // The lock covers only this block, because top refers into the undo stack and must not
        // outlive it.
        const juce::ScopedLock sl (t->historyLock);
        ASSERT_FALSE (t->undoStack.empty());
        const auto& top = t->undoStack.back();
        EXPECT_FALSE (TakeTuner::isEditSnapshot (top)) << "a whole-take step";
        EXPECT_EQ (top.getProperty ("take_id").toString(), oldId);
    }

    // The player's part while the host plays 3..6 s: the take sung again with one phrase changed.
    const auto changed = sine (at (4.5) - at (4.0), 330.0, 0.3f);
    // Written by hand instead of through sing, since here setCapture (false) has to make the
    // hand-over itself. The audio and span must be complete before that call.
    for (auto i = at (3.0); i < at (6.0); ++i)
        buffer()[i] = i >= oldStart && i < oldEnd() ? old[(size_t)(i - oldStart)] : 0.0f;
    put (buffer(), at (4.0), changed);
    t->capturedFirst = at (3.0);
    t->capturedEnd = at (6.0);
    t->setCapture (false);
    ASSERT_TRUE (waitFor ([&] { return t->builds.load() == 2 && t->status.load() == 4; }));
    EXPECT_FALSE (t->captureReplacesTake.load()) << "the hand-over used it up";
    ASSERT_NE (t->analysedTake(), nullptr);
    EXPECT_EQ (t->analysedTake()->start, oldStart);
    EXPECT_NE (t->savedId(), oldId);
    std::vector<int> frames;
    for (const auto& [frame, pitch] : t->edits.snapshot().drawn)
        frames.push_back (frame);
    EXPECT_EQ (frames, (std::vector<int>{50})) << "the edit inside the new phrase is gone";

    ASSERT_TRUE (t->stepHistory (true));
    EXPECT_EQ (t->savedId(), oldId);
    // The saved id changes with the undo step itself, but the audio is loaded afterwards, so the
    // samples may be read only once loadedId matches.
    ASSERT_TRUE (waitFor ([&] { return t->loadedId() == oldId && t->status.load() == 4; }));
    EXPECT_EQ (t->analysedTake()->samples, old);
    frames.clear();
    for (const auto& [frame, pitch] : t->edits.snapshot().drawn)
        frames.push_back (frame);
    EXPECT_EQ (frames, (std::vector<int>{50, 220}));
}
} // namespace take_punch_test
