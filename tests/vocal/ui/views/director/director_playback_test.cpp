#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/wait_until.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/director/director_model.h"

namespace director_playback_test
{
namespace
{
namespace ts = trobe::testsig;
namespace fx = trobe::fx;
namespace dr = trobe::director;

constexpr double kRate = 48000.0;
constexpr std::int64_t kStart = 48000; // the take starts 1 s into the song

// A sung take with creative mode on, played by the tuner, and a director on it that the test
// drives with the mouse as a user would. The worker renders on its own thread: the test waits
// for its published plans (bounded), as the take tests do.
class DirectorPlayback : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        tuner->prepare (kRate);
        setPlain ("fx_on", 1.0f);
        voice = ts::sungPhrase (kRate).audio;
        ASSERT_TRUE (tuner->buildTake (voice, kStart));
        ASSERT_TRUE (waitFor ([&] { return settled(); }));
        model = std::make_unique<dr::DirectorModel> (tuner, proc->tree());
        model->resized (1000, 600, 5);
        model->setOpen (true, false);
    }

    void TearDown() override
    {
        model.reset();
        proc.reset();
        TempDataDir::TearDown();
    }

    void setPlain (const char* id, float v)
    {
        auto* p = proc->tree()->getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    static bool waitFor (const std::function<bool()>& done)
    {
        return trobe::test::waitUntil (done); // a loaded machine only waits longer
    }

    bool settled() const
    {
        return tuner->status.load() == 4 && !tuner->fullRenderRequest.load() && tuner->renderRequests() == 0
               && !tuner->edits.liveFxRequest.load() && tuner->publishedRender() != nullptr;
    }

    // Waits until the playing render's plan is the director's last commit, then lets the
    // director's poll take it.
    void awaitCommit()
    {
        ASSERT_TRUE (waitFor ([&] {
            const auto r = tuner->publishedRender();
            const auto* p = r != nullptr ? r->planSlot.current.load() : nullptr;
            return settled() && p != nullptr && p->editGeneration >= model->committed;
        }));
        model->poll();
    }

    // Ratio of the played output's RMS to the rendered lead's between two take times (s).
    double heardRatio (double from, double to)
    {
        const auto r = tuner->publishedRender();
        double out = 0.0, lead = 0.0;
        const int n = 256;
        for (auto pos = kStart + (std::int64_t)(from * kRate); pos < kStart + (std::int64_t)(to * kRate); pos += n)
        {
            std::vector<float> l (n), rr (n), high (n), tl (n), tr (n), g (n);
            for (int i = 0; i < n; ++i)
            {
                const auto k = pos + i - kStart;
                l[i] = rr[i] = k >= 0 && k < (std::int64_t)voice.size() ? voice[(size_t)k] : 0.0f;
            }
            fx::State st;
            float* highLayer[1] = {high.data()};
            tuner->playBlock (l.data(), rr.data(), n, true, pos, highLayer, nullptr, nullptr, nullptr, st, nullptr, nullptr,
                              nullptr, nullptr, 0, tl.data(), tr.data(), g.data());
            for (int i = 0; i < n; ++i)
            {
                const auto k = pos + i - r->takeStart;
                const float x = k >= 0 && k < (std::int64_t)r->lead.size() ? r->lead[(size_t)k] : 0.0f;
                out += (double)l[i] * l[i];
                lead += (double)x * x;
            }
        }
        return std::sqrt (out / std::max (lead, 1e-12));
    }

    const fx::Block& only() const { return model->blocks.at (0); }
    float xOf (double takeSeconds) const { return model->computeLayout (model->snapshot().get()).timeToX (takeSeconds * kRate); }
    float glitchY() const
    {
        const auto L = model->computeLayout (model->snapshot().get());
        return L.top + 6.5f * L.laneHeight;
    }
    dr::Mouse at (float x) const
    {
        dr::Mouse m;
        m.x = x;
        m.y = glitchY();
        return m;
    }
    void drag (float x0, float x1)
    {
        model->mouseDown (at (x0));
        model->mouseDrag (at (x1));
        model->mouseUp (at (x1), true);
    }

    std::unique_ptr<VoixProcessor> proc;
    trobe::TakeTuner* tuner = nullptr;
    std::unique_ptr<dr::DirectorModel> model;
    std::vector<float> voice;
};

// A glitch moved, stretched and set to a shorter gate in the director is heard where it now is
// and no longer where it was; the edit survives the plug-in state; undo brings the old plan back.
TEST_F (DirectorPlayback, EditedBlocksAreHeardAtTheirNewPlace)
{
    fx::Block chop;
    chop.type = fx::Glitch;
    chop.start = (std::int32_t)(0.85 * kRate);
    chop.end = (std::int32_t)(1.25 * kRate);
    chop.p2 = 0.65f;
    chop.p3 = 0.25f;
    chop.level = 1.0f;
    chop.id = 1;
    chop.manual = 1; // placed by hand
    model->blocks = {chop};
    model->commitEdits();
    awaitCommit();
    ASSERT_EQ (model->blocks.size(), 1u);
    const double gatedHere = heardRatio (0.95, 1.15);
    EXPECT_LT (gatedHere, 0.85) << "the glitch gates the voice under it";
    EXPECT_GT (heardRatio (3.95, 4.15), 0.95);

    // Moved three seconds later, onto the last note.
    drag (xOf (1.05), xOf (4.05));
    awaitCommit();
    const auto moved = only();
    EXPECT_NEAR (moved.start / kRate, 3.85, 0.05);
    EXPECT_GT (heardRatio (0.95, 1.15), 0.95) << "gone from its old place";
    const double gatedThere = heardRatio (moved.start / kRate + 0.1, moved.start / kRate + 0.3);
    EXPECT_LT (gatedThere, 0.85) << "heard at its new place";

    // Stretched by 0.2 s at its end: the added stretch is gated too.
    const double oldEnd = moved.end / kRate;
    drag (xOf (oldEnd) - 2.0f, xOf (oldEnd + 0.2));
    awaitCommit();
    EXPECT_NEAR (only().end / kRate, oldEnd + 0.2, 0.05);
    EXPECT_GT (only().end, moved.end);
    EXPECT_LT (heardRatio (oldEnd + 0.03, only().end / kRate - 0.02), 0.85);

    // A shorter gate from the control panel: less of the voice comes through.
    model->selectBlock (only().id);
    model->dragControl = dr::Gate;
    const auto rects = model->controlBounds (only());
    model->dragControlTo (rects[2].getX(), false);
    EXPECT_FLOAT_EQ (only().p2, 0.25f);
    awaitCommit();
    EXPECT_LT (heardRatio (moved.start / kRate + 0.1, moved.start / kRate + 0.3), gatedThere - 0.05);

    // The hand edits are in the plug-in state and come back in a new instance.
    juce::MemoryBlock state;
    proc->getStateInformation (state);
    {
        VoixProcessor other (true);
        other.setStateInformation (state.getData(), (int)state.getSize());
        const auto stored = other.takeTuner()->edits.fxBlocks();
        ASSERT_EQ (stored.blocks.size(), 1u);
        EXPECT_TRUE (stored.handEdited);
        EXPECT_EQ (stored.blocks[0].start, only().start);
        EXPECT_EQ (stored.blocks[0].end, only().end);
        EXPECT_FLOAT_EQ (stored.blocks[0].p2, 0.25f);
    }

    // Undo three times: the plan the tuner plays is the first one again.
    for (int i = 0; i < 3; ++i)
        model->undo();
    awaitCommit();
    EXPECT_EQ (only().start, chop.start);
    EXPECT_EQ (only().end, chop.end);
    EXPECT_LT (heardRatio (0.95, 1.15), 0.85);
    EXPECT_GT (heardRatio (3.95, 4.15), 0.95);
}
} // namespace
} // namespace director_playback_test
