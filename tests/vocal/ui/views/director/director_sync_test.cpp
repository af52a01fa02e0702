#include "tests/vocal/ui/views/director/director_fixture.h"

#include "scoped_env.h"

namespace director_sync_test
{
namespace
{
namespace dr = trobe::director;
namespace fx = trobe::fx;
using Fixture = trobe::test::DirectorFixture;

class DirectorSyncTest : public Fixture
{
protected:
    // Publishes a plan of the same take as the current view, as the worker does after an edit.
    const fx::Plan* republish (const std::vector<fx::Block>& blocks, int version)
    {
        auto v = std::make_shared<trobe::TakeTuner::View> (*model->snapshot());
        auto plan = std::make_shared<fx::Plan>();
        plan->blocks = blocks;
        plan->editGeneration = version;
        plan->edited = true;
        v->plan = plan;
        tuner->publishRender (nullptr, v);
        return plan.get();
    }
};

// A commit hands the list to the tuner's live edits; the view keeps its own list until a plan
// of that edit version or a later one arrives, and never while a gesture runs.
TEST_F (DirectorSyncTest, PlansOlderThanTheLastCommitAreIgnored)
{
    publish ({block (1, fx::Echo, 0, 48000)});
    model->blocks.push_back (block (2, fx::Room, 96000, 144000));
    model->commitEdits();
    const auto stored = tuner->edits.fxBlocks();
    EXPECT_TRUE (stored.handEdited);
    EXPECT_EQ (stored.blocks.size(), 2u);
    EXPECT_EQ (model->committed, stored.version);

    republish ({block (1, fx::Echo, 0, 48000)}, stored.version - 1);
    model->poll();
    EXPECT_EQ (model->blocks.size(), 2u) << "a plan rendered from older edits";

    // During a drag the list stays; the first poll after the release takes the plan.
    model->drag = dr::DragMode::Move;
    const auto* fresh = republish ({block (1, fx::Echo, 0, 48000), block (2, fx::Room, 96000, 144000), block (3, fx::Lush, 0, 96000)},
                                   stored.version);
    model->poll();
    EXPECT_EQ (model->blocks.size(), 2u);
    model->drag = dr::DragMode::None;
    model->poll();
    EXPECT_EQ (model->blocks.size(), 3u);
    EXPECT_EQ (model->seenPlan.get(), fresh);
}

// Dropping the hand edits: nothing without them; with them one undo step, an empty tuner list,
// and the next plan taken whatever its version.
TEST_F (DirectorSyncTest, DroppingHandEdits)
{
    publish ({block (1, fx::Echo, 0, 48000)});
    model->dropHandEdits();
    EXPECT_TRUE (model->undoStack.empty());

    model->selectBlock (1);
    model->deleteSelection(); // a commit: the tuner now holds hand edits
    ASSERT_TRUE (tuner->edits.fxManual());
    const auto undoDepth = model->undoStack.size();
    model->dropHandEdits();
    EXPECT_EQ (model->undoStack.size(), undoDepth + 1);
    EXPECT_FALSE (tuner->edits.fxManual());
    EXPECT_TRUE (tuner->edits.fxBlocks().blocks.empty());
    EXPECT_EQ (model->committed, 0);
    republish ({block (5, fx::Glitch, 0, 48000)}, 0);
    model->poll();
    ASSERT_EQ (model->blocks.size(), 1u);
    EXPECT_EQ (model->blocks[0].id, 5);

    // Undoing the drop commits the old list again as hand edits.
    model->undo();
    EXPECT_TRUE (tuner->edits.fxManual());
}

// The variation button steps fx_seed and wraps 31 to 0.
TEST_F (DirectorSyncTest, VariationWraps)
{
    setPlain ("fx_seed", 30.0f);
    model->variation();
    EXPECT_FLOAT_EQ (model->param ("fx_seed"), 31.0f);
    model->variation();
    EXPECT_FLOAT_EQ (model->param ("fx_seed"), 0.0f);
}

// Opening: a short take shows whole, a long one a ten-second window with the click at a third;
// the environment's preview aids select blocks.
TEST_F (DirectorSyncTest, OpeningPlacesTheFirstWindow)
{
    model->open = false;
    publish ({block (1, fx::Echo, 0, 48000), block (2, fx::Glitch, 48000, 96000), block (3, fx::Glitch, 200000, 300000)}, 60.0);
    model->openAt = 30.0 * kRate;
    model->setOpen (true, false);
    EXPECT_NEAR (model->zoomStart / kRate, 26.7, 1e-9);
    EXPECT_NEAR (model->zoomEnd / kRate, 36.7, 1e-9);
    EXPECT_EQ (model->openAt, -1.0);

    model->setOpen (false, false);
    publish ({block (1, fx::Echo, 0, 48000)}, 14.0);
    model->setOpen (true, false);
    EXPECT_EQ (model->zoomStart, model->zoomEnd);

    model->setOpen (false, false);
    publish ({block (1, fx::Echo, 0, 48000), block (2, fx::Glitch, 48000, 96000), block (3, fx::Glitch, 200000, 300000)}, 60.0);
    trobe::test::ScopedEnv multi ("KAVRO_FX_MULTI", "6");
    trobe::test::ScopedEnv toast ("KAVRO_FX_TOAST", "1");
    model->setOpen (true, false);
    EXPECT_EQ (model->selection, (std::vector<int>{2, 3}));
    EXPECT_EQ (model->focus, 2);
    EXPECT_TRUE (model->toastText.startsWith ("2 effects selected"));
}

// Navigation keeps the window inside the take and at least a second long.
TEST_F (DirectorSyncTest, NavigationWindowRules)
{
    publish ({}, 90.0);
    const double L = 90.0 * kRate;
    auto v = model->snapshot();
    // An overview click from the whole take gives a 30 s window centred on the click.
    model->centreOn (10.0 * kRate, v.get());
    EXPECT_DOUBLE_EQ (model->zoomStart, 0.0) << "shifted to stay inside the take";
    EXPECT_DOUBLE_EQ (model->zoomEnd, 30.0 * kRate);
    model->centreOn (45.0 * kRate, v.get());
    EXPECT_DOUBLE_EQ (model->zoomStart, 30.0 * kRate);

    model->setZoomRange (-5000, 1000, L, kRate);
    EXPECT_DOUBLE_EQ (model->zoomStart, 0.0);
    EXPECT_DOUBLE_EQ (model->zoomEnd, kRate) << "never shorter than a second";
    model->setZoomRange (0, L - 0.5, L, kRate);
    EXPECT_EQ (model->zoomStart, model->zoomEnd) << "the whole take";

    // Shift + wheel pans by 60 % of the window per unit; a vertical wheel zooms around the mouse.
    model->setZoomRange (30.0 * kRate, 40.0 * kRate, L, kRate);
    model->wheel (500, 300, 0.0f, -0.5f, true);
    EXPECT_DOUBLE_EQ (model->zoomStart, 33.0 * kRate);
    const auto before = model->computeLayout (v.get());
    const double under = before.xToTime (500.0f);
    model->wheel (500, 300, 0.0f, 0.5f, false);
    const auto after = model->computeLayout (v.get());
    EXPECT_NEAR (after.xToTime (500.0f), under, 1.0);
    EXPECT_NEAR (after.viewEnd - after.viewStart, 10.0 * kRate * std::exp (-0.65), 1.0);

    // Following the play position turns a page when it leaves the window.
    model->setZoomRange (30.0 * kRate, 40.0 * kRate, L, kRate);
    tuner->playPosition.store ((std::int64_t)(96000 + 45.0 * kRate));
    model->followPlayhead (false);
    EXPECT_NEAR (model->zoomStart, 45.0 * kRate - 0.1 * kRate, 1.0);
    model->followPlayhead (true);
    EXPECT_NEAR (model->zoomStart, 45.0 * kRate - 3.3 * kRate, 1.0);
    tuner->playPosition.store (-1);
}

// Listening starts at the cursor, or at the window's start when the cursor sits in the take's
// last 50 ms; a second press stops it.
TEST_F (DirectorSyncTest, ListeningFromTheCursor)
{
    publish ({}, 20.0);
    tuner->listenCursor.store (96000.0 + 5.0 * kRate);
    model->toggleListen();
    EXPECT_EQ (tuner->listenPosition.load(), (std::int64_t)(96000 + 5.0 * kRate));
    EXPECT_FALSE (tuner->listenStop.load());
    model->toggleListen();
    EXPECT_TRUE (tuner->listenStop.load());

    tuner->listenPosition.store (-1);
    tuner->listenCursor.store (96000.0 + 20.0 * kRate - 100.0);
    model->setZoomRange (4.0 * kRate, 8.0 * kRate, 20.0 * kRate, kRate);
    model->toggleListen();
    EXPECT_EQ (tuner->listenPosition.load(), (std::int64_t)(96000 + 4.0 * kRate));
    EXPECT_DOUBLE_EQ (tuner->listenCursor.load(), 96000.0 + 4.0 * kRate);
    tuner->listenPosition.store (-1);
}
} // namespace
} // namespace director_sync_test
