#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/take_view/synthetic_take.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/take_view/take_view_model.h"

#include <cmath>
#include <limits>

namespace take_view_editing_test
{
// The take view's editing gestures and cards, driven headless through the model's pointer
// handlers: every edit must reach the tuner as exactly one undo step.
namespace
{
using trobe::ui::TakeViewModel;
using Pointer = TakeViewModel::Pointer;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class TakeViewEditingTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        proc = std::make_unique<VoixProcessor>();
        tuner = proc->takeTuner();
        model = std::make_unique<TakeViewModel> (*tuner, *proc->tree());
        model->clock = [this] { return clockMs; };
    }

    void TearDown() override
    {
        model.reset();
        proc.reset();
        TempDataDir::TearDown();
    }

    // The big editor on a 30-s synthetic take showing frames 0..400.
    std::shared_ptr<trobe::TakeTuner::View> open (int module = 1, int tool = 0)
    {
        auto v = trobe::test::syntheticTakeView (30.0);
        publish (v);
        model->bigEditor = true;
        model->module = module;
        model->tool = tool;
        model->manualPitchRange = true; // a fixed pitch window: 52..76
        model->manualPitchLo = 52.0f;
        model->manualPitchHi = 76.0f;
        model->prepareFrame ({0.0f, 0.0f, 1000.0f, 600.0f});
        model->viewStart = 0.0;
        model->viewEnd = 400.0;
        return v;
    }

    void publish (std::shared_ptr<trobe::TakeTuner::View> v) { tuner->publishRender (nullptr, std::move (v)); }
    void repaint() { model->prepareFrame ({0.0f, 0.0f, 1000.0f, 600.0f}); }

    juce::ValueTree state() const { return tuner->snapshotEdits(); }

    // The edits made since `before` are one undo step: undo gives `before` back and redo the edit.
    void expectOneUndoStep (const juce::ValueTree& before)
    {
        const auto after = state();
        ASSERT_FALSE (trobe::TakeTuner::sameSnapshot (after, before, true)) << "the gesture changed the edits";
        ASSERT_TRUE (tuner->stepHistory (true));
        EXPECT_TRUE (trobe::TakeTuner::sameSnapshot (state(), before, true)) << "one undo brings back the state before";
        ASSERT_TRUE (tuner->stepHistory (false));
        EXPECT_TRUE (trobe::TakeTuner::sameSnapshot (state(), after, true)) << "redo brings the edit back";
    }

    size_t undoSteps() const
    {
        const juce::ScopedLock sl (tuner->historyLock);
        return tuner->undoStack.size();
    }

    static Pointer at (float x, float y, bool right = false)
    {
        Pointer p;
        p.pos = {x, y};
        p.right = right;
        return p;
    }

    void gesture (juce::Point<float> from, juce::Point<float> to, bool right = false)
    {
        model->pointerDown (at (from.x, from.y, right));
        model->pointerDrag (at ((from.x + to.x) / 2.0f, (from.y + to.y) / 2.0f, right));
        model->pointerDrag (at (to.x, to.y, right));
        model->pointerUp (at (to.x, to.y, right));
    }

    // Centre of a note on screen, at its shown pitch.
    juce::Point<float> noteCentre (const trobe::tune::Note& n, int index) const
    {
        return {model->frameToX ((n.first + n.last) / 2), model->pitchToY (model->shownNotePitch (index))};
    }

    std::unique_ptr<VoixProcessor> proc;
    trobe::TakeTuner* tuner = nullptr;
    std::unique_ptr<TakeViewModel> model;
    double clockMs = 1000.0;
};
} // namespace

// A vertical note drag lands on the nearest note of the scale, as one pitch edit at the note's
// middle frame and one undo step; a drag that never reaches the next scale note is a click and
// opens the note card instead.
TEST_F (TakeViewEditingTest, NoteDragMovesByScaleSteps)
{
    const auto v = open();
    const auto& n = v->notes[2]; // E4, tuned to 64.0, frames 109..168
    const int middle = (n.first + n.last) / 2;
    ASSERT_NEAR (model->shownNotePitch (2), 64.0f, 1e-4f);
    const auto from = noteCentre (n, 2);
    const float semitone = model->plotBounds.getHeight() / (model->pitchHi - model->pitchLo);

    struct Case
    {
        const char* name;
        float semitones; // mouse travel
        float expected;  // NaN: no edit
    };
    const Case cases[]{
        {"one semitone up: F", 1.0f, 65.0f},
        {"2.6 up: G, the nearer scale note", 2.6f, 67.0f},
        {"two up: F# is not in C major, the tie goes down to F", 2.0f, 65.0f},
        {"1.6 down: D", -1.6f, 62.0f},
        {"far above the plot: held 20 px beyond its top", 40.0f,
         (float)v->scale.nearestNote (model->pitchAtY (model->plotBounds.getY() - 20.0f))},
        {"a few pixels: a click", 3.0f / semitone, kNaN},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model->closeNoteCard();
        const auto before = undoSteps();
        const auto was = state();
        gesture (from, from.translated (0.0f, -c.semitones * semitone));
        const auto edits = tuner->edits.snapshot().pitchEdits;
        if (std::isnan (c.expected))
        {
            EXPECT_EQ (undoSteps(), before);
            EXPECT_TRUE (edits.empty());
            EXPECT_EQ (model->noteCardNote, middle) << "the click opened the note card";
            continue;
        }
        expectOneUndoStep (was);
        ASSERT_EQ (edits.size(), 1u);
        EXPECT_EQ (edits[0].frame, middle);
        EXPECT_NEAR (edits[0].target, c.expected, 1e-4);
        EXPECT_EQ (model->heldFrame, middle) << "the moved note is held until the render catches up";
        EXPECT_NEAR (model->shownNotePitch (2), c.expected, 1e-4f);
        EXPECT_EQ (model->noteCardNote, -1);
        model->historyStep (true);
        EXPECT_TRUE (tuner->edits.snapshot().pitchEdits.empty()) << "one undo takes the move back";
    }
}

// A note's hand-drawn pitch moves with it; right click and double click put the note back to
// the automatic tuning and erase its drawing in the same single step.
TEST_F (TakeViewEditingTest, DrawnPitchFollowsAndRightClickResets)
{
    const auto v = open();
    const auto& n = v->notes[2];
    auto drawn = std::make_shared<trobe::TakeTuner::View> (*v);
    drawn->drawn.assign (v->pitch.size(), kNaN);
    for (int f = n.first; f <= n.last; ++f)
        drawn->drawn[(size_t)f] = 64.5f;
    publish (drawn);
    repaint();
    tuner->edits.drawPitch ({{n.first, 64.5f}, {n.last, 64.5f}});
    ASSERT_NEAR (model->shownNotePitch (2), 64.5f, 1e-4f);

    const float semitone = model->plotBounds.getHeight() / (model->pitchHi - model->pitchLo);
    const auto from = noteCentre (n, 2);
    gesture (from, from.translated (0.0f, -1.0f * semitone));
    auto lists = tuner->edits.snapshot();
    ASSERT_EQ (lists.pitchEdits.size(), 1u);
    EXPECT_NEAR (lists.pitchEdits[0].target, 65.0, 1e-4);
    EXPECT_NEAR (lists.drawn.at (n.first), 65.0f, 1e-4f) << "the drawing moved by the same half semitone";

    for (const bool doubleClick : {false, true})
    {
        SCOPED_TRACE (doubleClick ? "double click" : "right click");
        tuner->edits.setNotePitch ((n.first + n.last) / 2, 65.0f, 0.0f);
        tuner->edits.drawPitch ({{n.first, 65.0f}, {n.last, 65.0f}});
        const auto was = state();
        const auto p = noteCentre (n, 2);
        if (doubleClick)
        {
            model->pointerDoubleClick (at (p.x, p.y));
        }
        else
        {
            model->pointerDown (at (p.x, p.y, true));
            model->pointerUp (at (p.x, p.y, true));
        }
        lists = tuner->edits.snapshot();
        EXPECT_TRUE (lists.pitchEdits.empty());
        EXPECT_TRUE (lists.drawn.empty());
        EXPECT_EQ (model->heldFrame, -1);
        expectOneUndoStep (was);
    }
}

// Up and Down step to the next scale note that is more than half a semitone away; Shift moves to
// the scale note nearest an octave away.
TEST_F (TakeViewEditingTest, KeysMoveTheSelectedNote)
{
    using K = juce::KeyPress;
    struct Case
    {
        const char* name;
        int mask, note, key;
        bool shift;
        float expected;
    };
    const Case cases[]{
        {"C major, E up: F", 2741, 2, K::upKey, false, 65.0f},
        {"C major, C up: D, two semitones", 2741, 0, K::upKey, false, 62.0f},
        {"C major, C down: B", 2741, 0, K::downKey, false, 59.0f},
        {"only C: C up is the next C", 1, 0, K::upKey, false, 72.0f},
        {"C major, Shift+Up on E: E5", 2741, 2, K::upKey, true, 76.0f},
        {"C major, Shift+Down on D: D3", 2741, 1, K::downKey, true, 50.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto v = trobe::test::syntheticTakeView (30.0);
        v->scale = {0, c.mask, 0.0f};
        tuner->edits.clearNoteEdits();
        publish (v);
        model->bigEditor = true;
        model->tool = 0;
        repaint();
        const auto& n = v->notes[(size_t)c.note];
        model->selectedFrame = (n.first + n.last) / 2;
        model->heldFrame = -1;
        const auto was = state();
        EXPECT_TRUE (model->handleKey (K (c.key, c.shift ? juce::ModifierKeys::shiftModifier : 0, 0)));
        const auto edits = tuner->edits.snapshot().pitchEdits;
        ASSERT_EQ (edits.size(), 1u);
        EXPECT_NEAR (edits[0].target, c.expected, 1e-4);
        EXPECT_NEAR (model->shownNotePitch (c.note), c.expected, 1e-4f) << "held until the render catches up";
        expectOneUndoStep (was);
    }
}

// Draw strokes: a click draws two frames, a later stroke over the same frames replaces them, and
// an erase stroke removes the drawing and the pitch edits whose middle frame lies in its span.
TEST_F (TakeViewEditingTest, DrawAndEraseStrokes)
{
    const auto v = open (1, 1);
    const auto& pb = model->plotBounds;
    const auto frameX = [&] (int f) { return model->frameToX (f); };
    const float y1 = pb.getY() + 100.0f, y2 = pb.getY() + 200.0f;

    auto was = state();
    model->pointerDown (at (frameX (50), y1));
    model->pointerUp (at (frameX (50), y1));
    auto drawn = tuner->edits.snapshot().drawn;
    ASSERT_EQ (drawn.size(), 2u);
    EXPECT_NEAR (drawn.at (50), model->pitchAtY (y1), 1e-4f);
    EXPECT_NEAR (drawn.at (51), model->pitchAtY (y1), 1e-4f);
    expectOneUndoStep (was);

    was = state();
    gesture ({frameX (40), y2}, {frameX (60), y2});
    drawn = tuner->edits.snapshot().drawn;
    EXPECT_EQ (drawn.size(), 21u);
    for (const int f : {40, 50, 51, 60})
        EXPECT_NEAR (drawn.at (f), model->pitchAtY (y2), 1e-3f) << f;
    expectOneUndoStep (was);

    const auto& n = v->notes[0]; // frames 10..54, middle 32
    tuner->edits.setNotePitch (32, 62.0f, 0.0f);
    was = state();
    gesture ({frameX (30), y1}, {frameX (45), y1}, true);
    const auto lists = tuner->edits.snapshot();
    EXPECT_TRUE (lists.pitchEdits.empty()) << "the note's middle frame " << (n.first + n.last) / 2;
    ASSERT_EQ (lists.drawn.size(), 15u);
    EXPECT_EQ (lists.drawn.begin()->first, 46);
    expectOneUndoStep (was);
}

// Pan keeps the span; a click on empty space drops the selection and the note card; the ruler
// places the listen cursor and asks the host to seek; in a page of the suite look a click opens
// the big editor on release, a right click does nothing.
TEST_F (TakeViewEditingTest, PanRulerAndSmallView)
{
    const auto v = open();
    const auto& pb = model->plotBounds;
    const juce::Point<float> empty (pb.getX() + 300.0f, pb.getY() + 5.0f); // far above every note
    ASSERT_LT (model->noteAt (empty), 0);
    model->viewStart = 200.0;
    model->viewEnd = 600.0;
    tuner->playPosition = 96000; // the host plays: the view follows it
    gesture (empty, empty.translated (91.2f, 0.0f));
    tuner->playPosition = -1;
    EXPECT_NEAR (model->viewStart, 200.0 - 91.2 / pb.getWidth() * 400.0, 1e-3);
    EXPECT_NEAR (model->viewEnd - model->viewStart, 400.0, 1e-9);
    EXPECT_FALSE (model->follow) << "a pan stops following the playhead";

    model->selectedFrame = 138;
    model->openNoteCard (2);
    ASSERT_EQ (model->noteCardNote, 138);
    model->pointerDown (at (empty.x, empty.y));
    model->pointerUp (at (empty.x, empty.y));
    EXPECT_EQ (model->selectedFrame, -1);
    EXPECT_EQ (model->noteCardNote, -1);

    double sought = -1.0;
    tuner->seekHook.set (this, [&] (double s) { sought = s; });
    const auto ruler = model->rulerBounds.getCentre();
    model->pointerDown (at (ruler.x, ruler.y));
    EXPECT_TRUE (model->cursorDragging);
    model->pointerUp (at (ruler.x, ruler.y));
    EXPECT_EQ (tuner->listenCursor.load(), (double)model->sampleAtX (ruler.x));
    EXPECT_EQ (sought, (double)model->sampleAtX (ruler.x));
    tuner->seekHook.clear (this);

    int opened = 0;
    model->onBigEditor = [&] (bool on) { opened += on ? 1 : 0; };
    model->bigEditor = false;
    repaint();
    const auto spot = model->plotBounds.getCentre();
    model->pointerDown (at (spot.x, spot.y, true));
    model->pointerUp (at (spot.x, spot.y, true));
    EXPECT_EQ (opened, 0) << "a right click opens nothing";
    model->pointerDown (at (spot.x, spot.y));
    EXPECT_EQ (opened, 0) << "the release opens it";
    model->pointerUp (at (spot.x, spot.y));
    EXPECT_EQ (opened, 1);
    EXPECT_NEAR (model->requestedFrame, model->frameAtX (spot.x), 1e-3);
    EXPECT_TRUE (tuner->edits.snapshot().pitchEdits.empty());
}

// The note card's sliders: values in their steps, snapping to the default, and their texts.
TEST_F (TakeViewEditingTest, NoteCardSliderValuesAndTexts)
{
    struct Case
    {
        int slider;
        float proportion, value;
        const char *english, *french;
    };
    const Case cases[]{
        {0, 0.5f, 0.5f, "50 %", "50 %"},
        {0, 0.98f, 1.0f, "100 %", "100 %"},
        {1, 0.0f, 0.0f, "instant", "immédiate"},
        {1, 0.5f, 150.0f, "150 ms", "150 ms"},
        {2, 0.51f, 1.0f, "100 %", "100 %"},
        {2, 0.25f, 0.5f, "50 %", "50 %"},
        {3, 0.62f, 12.0f, "+12 ct", "+12 ct"},
        {3, 0.38f, -12.0f, "-12 ct", "-12 ct"},
        {3, 0.51f, 0.0f, "0", "0"},
        {4, 41.0f / 60.0f, 2.5f, "+2.5 dB", "+2.5 dB"},
        {4, 0.59f, 0.0f, "0 dB", "0 dB"},
        {4, -1.0f, -18.0f, "-18.0 dB", "-18.0 dB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.slider) + " at " + juce::String (c.proportion));
        std::array<float, 5> values{1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        TakeViewModel::setNoteSlider (values, c.slider, c.proportion);
        EXPECT_NEAR (values[(size_t)c.slider], c.value, 1e-4f);
        model->noteCardValues = values;
        for (const bool french : {false, true})
        {
            model->french = french;
            EXPECT_EQ (model->noteValueText (c.slider), trobe::ui::fromUtf8 (french ? c.french : c.english));
        }
    }
}

// The note card opens on a click, sits away from its note, and sends one undo step per slider
// release and per button; ORIGINAL plays the note as sung, DEFAULT clears it.
TEST_F (TakeViewEditingTest, NoteCardEdits)
{
    const auto v = open();
    const auto& n = v->notes[2];
    const int middle = (n.first + n.last) / 2;
    const auto click = noteCentre (n, 2);
    model->pointerDown (at (click.x, click.y));
    model->pointerUp (at (click.x, click.y));
    ASSERT_EQ (model->noteCardNote, middle);
    repaint();
    const bool upper = model->shownNotePitch (2) > (model->pitchLo + model->pitchHi) / 2.0f;
    EXPECT_EQ (model->noteCardBounds.getY() > model->plotBounds.getCentreY(), upper)
        << "the card keeps clear of its note";
    EXPECT_FALSE (model->noteCardBounds.contains (click));

    // VOLUME to +2.5 dB, then dragged back onto its default: the entry goes.
    const auto& volume = model->noteCardLayout.columns[4];
    const float y = volume.getCentreY();
    const auto before = undoSteps();
    auto was = state();
    model->pointerDown (at (volume.getX() + volume.getWidth() * 41.0f / 60.0f, y));
    EXPECT_EQ (undoSteps(), before) << "nothing is sent while the slider moves";
    model->pointerUp (at (volume.getX() + volume.getWidth() * 41.0f / 60.0f, y));
    expectOneUndoStep (was);
    auto fx = tuner->edits.snapshot().noteFx;
    ASSERT_EQ (fx.size(), 1u);
    EXPECT_EQ (fx[0].frame, middle);
    EXPECT_NEAR (fx[0].edit.amount5, 2.5f, 1e-4f);
    model->pointerDown (at (volume.getX() + volume.getWidth() * 0.61f, y));
    model->pointerDrag (at (volume.getX() + volume.getWidth() * 0.59f, y));
    model->pointerUp (at (volume.getX() + volume.getWidth() * 0.59f, y));
    EXPECT_TRUE (tuner->edits.snapshot().noteFx.empty()) << "neutral values store no entry";

    // ORIGINAL on a moved, drawn note: everything goes in one step and the note plays as sung.
    tuner->edits.setNotePitch (middle, 65.0f, 0.0f);
    tuner->edits.drawPitch ({{n.first, 65.0f}, {n.last, 65.0f}});
    was = state();
    const auto origin = model->noteCardLayout.buttons[0].getCentre();
    model->pointerDown (at (origin.x, origin.y));
    model->pointerUp (at (origin.x, origin.y));
    auto lists = tuner->edits.snapshot();
    EXPECT_TRUE (lists.pitchEdits.empty());
    EXPECT_TRUE (lists.drawn.empty());
    ASSERT_EQ (lists.noteFx.size(), 1u);
    EXPECT_EQ (lists.noteFx[0].edit.amount1, 0.0f);
    EXPECT_EQ (model->noteCardValues[0], 0.0f);
    EXPECT_EQ (model->toastText, "Note back to exactly how you sang it.  Ctrl+Z to undo.");
    expectOneUndoStep (was);
    model->historyStep (true);
    lists = tuner->edits.snapshot();
    EXPECT_EQ (lists.pitchEdits.size(), 1u) << "one undo brings the move back";
    EXPECT_FALSE (lists.drawn.empty());

    const auto reset = model->noteCardLayout.buttons[1].getCentre();
    model->pointerDown (at (reset.x, reset.y));
    model->pointerUp (at (reset.x, reset.y));
    lists = tuner->edits.snapshot();
    EXPECT_TRUE (lists.pitchEdits.empty() && lists.drawn.empty() && lists.noteFx.empty());

    const auto close = model->noteCardLayout.close.getCentre();
    model->pointerDown (at (close.x, close.y));
    EXPECT_EQ (model->noteCardNote, -1);
}

namespace
{
// A take with one breath (own level -30 dB) at 1.0..1.4 s and one click at 3 s, in the big
// CLEAN editor with the Noises tool.
std::shared_ptr<trobe::TakeTuner::View> cleanTake (float breathValue = -30.0f)
{
    auto v = trobe::test::syntheticTakeView (30.0);
    const auto s = v->takeStart;
    v->regions = {{0, s + 48000, s + 67200, 1, false, breathValue, 1}, {1, s + 144000, s + 144480, 1, false, kNaN, 1}};
    return v;
}
} // namespace

// A Noises drag makes a Breath zone over breaths and a Clicks zone elsewhere, as one undo step;
// the card points at the zone the next render brings and closes when a later one lacks it.
TEST_F (TakeViewEditingTest, NoisesZoneRules)
{
    tuner->takeHasLayers = true;
    open (0, 2);
    publish (cleanTake());
    repaint();
    const auto s = tuner->view()->takeStart;
    const float y = model->plotBounds.getY() + 60.0f;
    const auto x = [&] (double seconds) { return model->xOfSample ((double)s + seconds * 48000.0); };

    struct Case
    {
        const char* name;
        double from, to;
        int zones, type;
        float value;
    };
    const Case cases[]{
        {"a 4-px drag: nothing", 2.0, -1.0, 0, 0, 0.0f},
        {"over the breath: its own level", 0.95, 1.45, 1, 0, -30.0f},
        {"over the click: a Clicks zone", 2.9, 3.1, 1, 1, 1.0f},
        {"over nothing: a Clicks zone", 2.0, 2.3, 1, 1, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tuner->edits.clearRegionEdits();
        model->closeZoneCard();
        const auto before = undoSteps();
        const auto was = state();
        const float x0 = x (c.from), x1 = c.to < 0.0 ? x0 + 4.0f : x (c.to);
        gesture ({x0, y}, {x1, y});
        const auto zones = tuner->edits.zoneInfos();
        ASSERT_EQ ((int)zones.size(), c.zones);
        if (c.zones == 0)
        {
            EXPECT_EQ (undoSteps(), before) << "nothing to undo";
            continue;
        }
        expectOneUndoStep (was);
        EXPECT_EQ (zones[0].kind, c.type);
        EXPECT_NEAR (zones[0].value, c.value, 1e-4f);
        EXPECT_EQ (zones[0].start, model->sampleAtX (x0));
        EXPECT_EQ (model->zoneKind, 2) << "the card waits for the zone";
        EXPECT_EQ (model->settleZoneCard(), -1) << "hidden while the render has not come";
        EXPECT_EQ (model->zoneKind, 2);
    }

    // The render brings the zone: the card shows it; a later render without it closes the card.
    auto withZone = cleanTake();
    const auto z = tuner->edits.zoneInfos()[0];
    withZone->regions.push_back ({2, z.start, z.end, 1, false, 1.0f, 1});
    publish (withZone);
    repaint();
    EXPECT_GE (model->settleZoneCard(), 0);
    EXPECT_FALSE (model->zoneCardBounds.isEmpty());
    publish (cleanTake());
    repaint();
    EXPECT_EQ (model->zoneKind, -1);
}

// Stretching a found breath by an edge makes it a zone of its own with the breath's level and
// keeps the original where the mark was left out; clicks on a mark toggle its card.
TEST_F (TakeViewEditingTest, EdgeStretchAndCardToggle)
{
    tuner->takeHasLayers = true;
    open (0, 2);
    publish (cleanTake());
    repaint();
    const auto s = tuner->view()->takeStart;
    const std::int64_t start = s + 48000, end = s + 67200;
    const float y = model->plotBounds.getY() + 60.0f;
    const float x0 = model->xOfSample ((double)start), x1 = model->xOfSample ((double)end);
    ASSERT_GT (x1 - x0, 12.0f) << "wide enough to have edges";

    // The start edge moved 30 px right: the left part keeps the original.
    const auto was = state();
    gesture ({x0, y}, {x0 + 30.0f, y});
    expectOneUndoStep (was);
    const auto cut = model->sampleAtX (x0 + 30.0f);
    const auto keeps = tuner->keeps();
    ASSERT_EQ (keeps.size(), 1u);
    EXPECT_EQ (keeps[0].start, start);
    EXPECT_EQ (keeps[0].end, cut);
    const auto zones = tuner->edits.zoneInfos();
    ASSERT_EQ (zones.size(), 1u);
    EXPECT_EQ (zones[0].start, cut);
    EXPECT_EQ (zones[0].end, end);
    EXPECT_EQ (zones[0].kind, 0);
    EXPECT_NEAR (zones[0].value, -30.0f, 1e-4f);
    EXPECT_EQ (model->toastText, trobe::ui::fromUtf8 ("Breath stretched: it's now your zone (\xe2\x88\x92"
                                                      "30 dB).  Ctrl+Z to undo."));
    EXPECT_EQ (model->zoneKind, 2);

    // Clicks on the found click mark: open, then close.
    tuner->edits.clearRegionEdits();
    model->closeZoneCard();
    const float cx = model->xOfSample ((double)s + 144240.0);
    model->pointerDown (at (cx, y));
    model->pointerUp (at (cx, y));
    EXPECT_EQ (model->zoneKind, 1);
    repaint();
    model->pointerDown (at (cx, y));
    model->pointerUp (at (cx, y));
    EXPECT_EQ (model->zoneKind, -1);
    EXPECT_TRUE (tuner->edits.zoneInfos().empty()) << "a click makes no zone";
}

// The removed sound is exported from the view; without a render it says so and writes nothing.
TEST_F (TakeViewEditingTest, RemovedSoundExport)
{
    juce::String error;
    EXPECT_EQ (model->exportRemovedSound (2, error), juce::File());
    EXPECT_EQ (error, "notake");
    EXPECT_EQ (trobe::dataFolder().getChildFile ("exports").getNumberOfChildFiles (juce::File::findFiles), 0);
}

// The hover names what a press would do: the cursor by place and tool, and the remove box's tip.
TEST_F (TakeViewEditingTest, HoverCursorsAndTips)
{
    using C = TakeViewModel::Cursor;
    const auto v = open();
    const auto onNote = noteCentre (v->notes[2], 2);
    const juce::Point<float> empty (model->plotBounds.getX() + 300.0f, model->plotBounds.getY() + 5.0f);
    struct Case
    {
        const char* name;
        bool big;
        int tool;
        juce::Point<float> at;
        C cursor;
        int note;
    };
    const Case cases[]{
        {"over a note", true, 0, onNote, C::upDown, 2},
        {"empty plot, Notes: pan", true, 0, empty, C::draggingHand, -1},
        {"Draw tool", true, 1, empty, C::crosshair, -1},
        {"ruler", true, 0, model->rulerBounds.getCentre(), C::pointingHand, -1},
        {"module page: a click opens the big editor", false, 0, empty, C::pointingHand, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model->bigEditor = c.big;
        model->tool = c.tool;
        model->pointerMove (c.at);
        EXPECT_EQ (model->hoverCursor, c.cursor);
        EXPECT_EQ (model->hoverNote, c.note);
    }

    // CLEAN: a mark's edge stretches, its remove box names what it does.
    publish (cleanTake());
    model->bigEditor = true;
    model->module = 0;
    model->tool = 2;
    repaint();
    const float edge = model->xOfSample ((double)tuner->view()->takeStart + 48000.0);
    model->pointerMove ({edge, model->plotBounds.getY() + 80.0f});
    EXPECT_EQ (model->hoverCursor, C::leftRight);
    model->selectEdit (0);
    const auto box = model->removeBoxBounds();
    ASSERT_FALSE (box.isEmpty());
    model->pointerMove (box.getCentre());
    EXPECT_EQ (model->hoverTip, "Keep the original here (Delete).");
    EXPECT_EQ (model->hoverCursor, C::pointingHand);
}
} // namespace take_view_editing_test
