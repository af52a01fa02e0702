/*
 * Checks that objects handed to a BufferReleaser are destroyed on its thread rather than the
 * caller's, unless another owner still holds them. Probes write the destroying thread's id into a
 * variable of the test, while weak pointers show whether a shared object is gone. The first tests
 * use local releasers, synchronised by drain() or by the releaser's destruction. The last closes a
 * whole processor and follows its take, render and view through the shared releaser.
 */
#include <gtest/gtest.h>

#include <thread>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "foundation/buffer_releaser.h"

namespace buffer_releaser_test
{
// Records which thread destroyed it.
struct Probe
{
    std::thread::id* freedOn = nullptr;
    std::vector<float> buffer = std::vector<float> (1 << 16, 1.0f);
    Probe (std::thread::id* where) : freedOn (where) {}
    // Clears the source's pointer, so destroying a moved-from Probe records nothing; otherwise the
    // temporary passed to releaseValue would write the calling thread's id too.
    Probe (Probe&& other) noexcept : freedOn (std::exchange (other.freedOn, nullptr)), buffer (std::move (other.buffer)) {}
    ~Probe()
    {
        if (freedOn != nullptr) *freedOn = std::this_thread::get_id();
    }
};

TEST (BufferReleaser, FreesWhatItIsHandedOnItsOwnThread)
{
    trobe::BufferReleaser releaser;
    std::thread::id byValue, byPointer;
    releaser.releaseValue (Probe (&byValue));
    auto shared = std::make_shared<Probe> (&byPointer);
    std::weak_ptr<Probe> watch = shared;
    releaser.release (std::move (shared));
    releaser.release (nullptr); // ignored
    // The ids are written on the releaser's thread, so they may be read only after this wait.
    releaser.drain();

    // Three release calls but a count of 2: the null one is not counted.
    EXPECT_EQ (releaser.handedCount(), 2u);
    EXPECT_EQ (releaser.freedCount(), 2u);
    EXPECT_TRUE (watch.expired());
    for (const auto& id : { byValue, byPointer })
    {
        EXPECT_NE (id, std::thread::id()) << "freed";
        EXPECT_NE (id, std::this_thread::get_id()) << "not on the thread that handed it over";
    }
}

TEST (BufferReleaser, AnItemStillSharedIsFreedByItsLastOwner)
{
    trobe::BufferReleaser releaser;
    std::thread::id freedOn;
    auto shared = std::make_shared<Probe> (&freedOn);
    // Passed as a copy, so the releaser's reference is not the last one.
    releaser.release (shared);
    releaser.drain();
    EXPECT_EQ (freedOn, std::thread::id()) << "still owned here";
    shared.reset();
    EXPECT_EQ (freedOn, std::this_thread::get_id());
}

TEST (BufferReleaser, ItsEndFreesEverythingHandedOver)
{
    std::vector<std::weak_ptr<Probe>> watches;
    // Sized up front and declared outside the releaser's scope, so the probes' pointers into it
    // stay valid until the last is destroyed.
    std::vector<std::thread::id> freedOn (64);
    {
        trobe::BufferReleaser releaser;
        for (auto& id : freedOn)
        {
            auto p = std::make_shared<Probe> (&id);
            watches.push_back (p);
            releaser.release (std::move (p));
        }
    }
    for (const auto& w : watches)
        EXPECT_TRUE (w.expired());
}

class TakeTeardown : public trobe::test::TempDataDir
{
};

// A closing instance leaves its take, renders and caches to the shared releaser, which frees
// them all.
TEST_F (TakeTeardown, AClosingInstanceLeavesItsTakeAndRendersToTheReleaser)
{
    auto& releaser = trobe::BufferReleaser::shared();
    std::weak_ptr<const trobe::TakeTuner::Take> take;
    std::weak_ptr<const trobe::TakeTuner::Render> render;
    std::weak_ptr<const trobe::TakeTuner::View> view;
    {
        auto proc = std::make_unique<VoixProcessor> (true);
        auto& tuner = *proc->takeTuner();
        tuner.prepare (48000.0);
        trobe::testsig::VoiceOptions o;
        o.sampleRate = 48000;
        o.notes = trobe::testsig::defaultPhrase();
        ASSERT_TRUE (tuner.buildTake (trobe::testsig::sungVoice (o).audio, 0));
        take = tuner.analysedTake();
        render = tuner.publishedRender();
        view = tuner.view();
        ASSERT_FALSE (take.expired());
        ASSERT_FALSE (render.expired());
        ASSERT_FALSE (view.expired());

        // The shared releaser may already have counted earlier hand-offs, so only the increase
        // matters.
        const auto handed = releaser.handedCount();
        proc.reset();
        EXPECT_GT (releaser.handedCount(), handed);
    }
    releaser.drain();
    EXPECT_TRUE (take.expired());
    EXPECT_TRUE (render.expired());
    EXPECT_TRUE (view.expired());
    EXPECT_EQ (releaser.freedCount(), releaser.handedCount());
}
} // namespace buffer_releaser_test
