/*
 * Drives the take view's model without a window, setting its public fields or publishing a
 * synthetic render and then comparing spans, rectangles, texts and tuner state. Tests of pure
 * geometry write the plot and view directly through `shape`. Tests that need notes, marks or a
 * pitch window call `publish` and then `prepareFrame`, which brings the published view into the
 * model, so that order matters. Commands given to the model land in the processor's tuner, where
 * the tests read zones, keeps, undo steps and preview positions back. Views are measured in frames
 * and marks in samples, with 480 samples a frame at 48 kHz.
 */
#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/take_view/synthetic_take.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/take_view/take_view_model.h"

#include <cmath>
#include <limits>

namespace take_view_model_test
{
namespace
{
using trobe::ui::TakeViewModel;
using Mark = TakeViewModel::EditMark;
// Stands for a mark without a value of its own, which follows the general CLEAN setting. NaN never
// equals itself, so such a value has to be checked with `std::isnan`.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A model on a live processor's tuner with a clock the test sets.
class TakeViewModelTest : public trobe::test::TempDataDir
{
protected:
    // The base class sets up its data directory before the processor exists. The clock lambda
    // reads `clockMs` on each call, so a test can move time after the model is built.
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor>();
        tuner = proc->takeTuner();
        model = std::make_unique<TakeViewModel> (*tuner, *proc->tree());
        model->clock = [this] { return clockMs; };
    }

    // The model works on the processor's tuner and parameter tree, so it goes first, then the
    // processor, and the data directory last.
    void TearDown() override
    {
        model.reset();
        proc.reset();
        TempDataDir::TearDown();
    }

    // A take of `frames` frames on a 1000-px plot starting at x = 100, in the big editor.
    void shape (int frames, double start = 0.0, double end = -1.0)
    {
        // A negative `end` asks for the whole take: 200 frames give a view of 0 to 199, because
        // the end is the last frame and not one past it.
        model->frames = frames;
        model->bigEditor = true;
        model->plotBounds = {100.0f, 100.0f, 1000.0f, 400.0f};
        model->viewStart = start;
        model->viewEnd = end < 0.0 ? frames - 1 : end;
    }

    // Takes the value in the parameter's own unit, such as -6 dB, and converts it to the 0..1
    // range that the host call expects. A failed ASSERT leaves this helper only; the calling test
    // goes on.
    void setPlain (const char* id, float v)
    {
        auto* p = proc->tree()->getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    // Takes its own shared pointer, so a test that passes `v` by copy can still read the notes or
    // the tuned curve of the view it published.
    void publish (std::shared_ptr<trobe::TakeTuner::View> v) { tuner->publishRender (nullptr, std::move (v)); }

    // Declared before `model`, so even the implicit destruction in reverse order would drop the
    // model first. `tuner` is a borrowed pointer and is not deleted here.
    std::unique_ptr<VoixProcessor> proc;
    trobe::TakeTuner* tuner = nullptr;
    std::unique_ptr<TakeViewModel> model;
    double clockMs = 1000.0;
};
} // namespace

// Zoom, scroll and show keep the span inside the take and no smaller than 30 frames.
TEST_F (TakeViewModelTest, SpansStayInsideTheTake)
{
    // `act` makes the moves on a view that shows the whole take; `start` and `end` are the frames
    // expected afterwards.
    struct Case
    {
        const char* name;
        int frames;
        std::function<void (TakeViewModel&)> act;
        double start, end;
    };
    // `showAround` puts the given frame a third into the span: 150 with 30 frames starts at 150 -
    // 0.33 * 30 = 140.1. Asking for 5 frames is raised to 30 first, hence 500 - 9.9 = 490.1. A
    // take shorter than 30 frames is shown whole, so the minimum gives way to the take's length.
    const Case cases[]{
        {"show 1000 frames of a 200-frame take", 200, [] (auto& m) { m.showAround (0, 1000); }, 0.0, 199.0},
        {"show 30 frames around 150", 1000, [] (auto& m) { m.showAround (150, 30); }, 140.1, 170.1},
        {"show less than 30 frames", 1000, [] (auto& m) { m.showAround (500, 5); }, 490.1, 520.1},
        {"zoom in on a 20-frame take", 20, [] (auto& m) { m.zoomAround (0.6, 0.5); }, 0.0, 19.0},
        {"zoom in stops at 30 frames", 2000,
         [] (auto& m)
         {
             // Forty steps of 0.6 would shrink 1999 frames to far less than one. The floor holds
             // the span at 30 around the unchanged centre 999.5, which gives 984.5 to 1014.5.
             for (int i = 0; i < 40; ++i)
                 m.zoomAround (0.6, 0.5);
         },
         984.5, 1014.5},
        {"zoom out past the whole take", 500,
         [] (auto& m)
         {
             // Ten times a 100-frame span is more than the take holds, so both ends stop at its
             // limits.
             m.showAround (300, 100);
             m.zoomAround (10.0, 0.5);
         },
         0.0, 499.0},
        {"scroll past the end", 1000,
         [] (auto& m)
         {
             // Scrolling keeps the 200-frame span: the end stops at 999 and the start at 799,
             // rather than the view shrinking against the edge.
             m.showAround (100, 200);
             m.scrollBy (5000);
         },
         799.0, 999.0},
        {"scroll past the start", 1000,
         [] (auto& m)
         {
             // The view starts at 500 - 66 = 434, so the move runs into frame 0 and the span of
             // 200 is kept.
             m.showAround (500, 200);
             m.scrollBy (-5000);
         },
         0.0, 200.0},
        {"one frame: nothing moves", 1,
         [] (auto& m)
         {
             // One frame has no length to zoom or scroll. `shape` would leave an end of 0, so the
             // case writes -1 itself and checks that neither call touches it.
             m.viewStart = 0.0;
             m.viewEnd = -1.0;
             m.showAround (0, 30);
             m.zoomAround (0.5, 0.5);
         },
         0.0, -1.0},
    };
    for (const auto& c : cases)
    {
        // The cases share one model; `shape` rewrites the frame count and the view so that no case
        // starts from the span the last one left.
        SCOPED_TRACE (c.name);
        shape (c.frames);
        c.act (*model);
        EXPECT_NEAR (model->viewStart, c.start, 1e-9);
        EXPECT_NEAR (model->viewEnd, c.end, 1e-9);
    }
}

// A manual move while something plays stops following; the follow button jumps back to the
// playhead; the timer turns the page only while following and no gesture runs.
TEST_F (TakeViewModelTest, FollowAndPageTurn)
{
    shape (3000, 0, 500);
    // -1 means that nothing plays. The scroll moves the view to 100..600, which is the start the
    // drag check below relies on.
    tuner->playPosition.store (-1);
    model->scrollBy (100);
    EXPECT_TRUE (model->follow) << "nothing plays: scrolling keeps following";

    // Playing at frame 1200 of a take starting at 0 (48 kHz: 480 samples a frame).
    model->sampleRate = 48000.0;
    tuner->playPosition.store (1200 * 480);
    // A note index other than -1 marks a running drag. The playhead is still updated, but turning
    // the page now would move the plot under the mouse.
    model->dragNote = 3;
    model->tickView();
    EXPECT_EQ (model->playheadFrame, 1200.0);
    EXPECT_EQ (model->viewStart, 100.0) << "a note drag keeps the view still";
    // With the drag over, the same playhead at 1200, outside 100..600, turns the page. The new
    // view starts 5 frames before it and keeps the span of 500.
    model->dragNote = -1;
    model->tickView();
    EXPECT_NEAR (model->viewStart, 1195.0, 1e-9) << "the page turns to just before the playhead";
    EXPECT_NEAR (model->viewEnd, 1695.0, 1e-9);

    model->handleWheel ({600.0f, 300.0f}, {}, 0.0f, 1.0f);
    EXPECT_FALSE (model->follow) << "a wheel zoom while playing stops following";
    // The zoom has changed the span from 500, so it is measured here for the position expected
    // after the follow button.
    const double zoomed = model->span();
    // Frame 2500 lies well past the view, so a model that still followed would turn the page on
    // this tick.
    tuner->playPosition.store (2500 * 480);
    model->tickView();
    EXPECT_LT (model->viewEnd, 2500.0) << "not following: the page stays";
    // The button uses the same placing as `showAround`, with the playhead a third into the current
    // span, so the zoom level survives.
    model->followClicked();
    EXPECT_TRUE (model->follow);
    EXPECT_NEAR (model->viewStart, 2500.0 - 0.33 * zoomed, 1e-9) << "the follow button shows the playhead";
}

// Tools: Noises only with cleaning; the toolbar's buttons sit where the layout rules put them.
TEST_F (TakeViewModelTest, ToolsAndToolbar)
{
    // Tool numbers are clamped at both ends. The upper limit depends on whether this processor's
    // tuner can clean, so the test asks it instead of fixing a number.
    EXPECT_EQ (model->toolFor (-1), 0);
    EXPECT_EQ (model->toolFor (1), 1);
    EXPECT_EQ (model->toolFor (5), tuner->cleaningAvailable() ? 2 : 1);
    {
        // A second tuner built with false has no cleaning, which lowers the highest tool to 1. It
        // is declared before its model so that it outlives it.
        trobe::TakeTuner bare (*proc->tree(), false);
        TakeViewModel m (bare, *proc->tree());
        EXPECT_EQ (m.toolFor (2), 1) << "without cleaning, Noises gives Draw";
    }

    using B = TakeViewModel;
    // `expected` names just the buttons worth checking in that layout; an empty rectangle means
    // that the button has no place in this mode.
    struct Case
    {
        const char* name;
        int width, height;
        bool big;
        std::vector<std::pair<int, juce::Rectangle<int>>> expected;
    };
    // Buttons are squares of the height less 8 px above and below: 56 gives 40 and 30 gives 14.
    // From the left they start at 12 with gaps of 8, so 12, 60, 108; undo and redo are three
    // quarters as wide, and 14 * 3/4 is cut to 10. The right group is counted back from the width:
    // 1000 - 12 - 40 = 948. In a 120-px bar the room ends at 108, where the third button keeps its
    // height but gets width 0. A height of 16 leaves squares of side 0.
    const Case cases[]{
        {"small TUNE",
         1000,
         56,
         false,
         {{B::autoScanB, {12, 8, 40, 40}},
          {B::recB, {60, 8, 40, 40}},
          {B::fileB, {108, 8, 40, 40}},
          {B::clearB, {156, 8, 40, 40}},
          {B::undoB, {200, 8, 30, 40}},
          {B::redoB, {232, 8, 30, 40}},
          {B::notesB, {278, 8, 40, 40}},
          {B::drawB, {326, 8, 40, 40}},
          {B::resetB, {948, 8, 40, 40}},
          {B::bigB, {900, 8, 40, 40}},
          {B::fitB, {}},
          {B::backB, {}}}},
        {"big TUNE",
         1000,
         56,
         true,
         {{B::backB, {12, 8, 108, 40}},
          {B::listenB, {128, 8, 48, 40}},
          {B::autoScanB, {192, 8, 40, 40}},
          {B::notesB, {458, 8, 96, 40}},
          {B::drawB, {562, 8, 96, 40}},
          {B::resetB, {948, 8, 40, 40}},
          {B::fitB, {890, 8, 40, 40}},
          {B::zoomInB, {844, 8, 40, 40}},
          {B::zoomOutB, {798, 8, 40, 40}},
          {B::followB, {742, 8, 40, 40}},
          {B::bigB, {}}}},
        {"short: smaller squares",
         400,
         30,
         false,
         {{B::autoScanB, {12, 8, 14, 14}}, {B::undoB, {96, 8, 10, 14}}, {B::resetB, {374, 8, 14, 14}}}},
        {"narrow: widths run out",
         120,
         56,
         false,
         {{B::autoScanB, {12, 8, 40, 40}}, {B::recB, {60, 8, 40, 40}}, {B::fileB, {108, 8, 0, 40}}}},
        {"too low for buttons", 400, 16, false, {{B::recB, {20, 8, 0, 0}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The layout is static and takes sizes and flags, so no state of `model` can affect it.
        // The result is indexed by the button constants.
        const auto r = TakeViewModel::layoutToolbar (c.width, c.height, c.big, true, true, false);
        for (const auto& [b, rect] : c.expected)
            EXPECT_EQ (r[(size_t)b], rect) << "button " << b;
    }
}

// Value, time and mark texts in both languages.
TEST_F (TakeViewModelTest, Texts)
{
    // With this rate and a take start of 0, a time of 100 frames is one second and a mark at
    // sample 48000 sits at 0:01.0.
    model->sampleRate = 48000.0;
    model->takeStart = 0;
    // The true minus sign U+2212, which `valueText` uses while the card text keeps the plain
    // hyphen. It goes through `fromUtf8` because a JUCE string built from a plain char pointer
    // expects ASCII.
    const auto minus = trobe::ui::fromUtf8 ("\xe2\x88\x92");
    struct Case
    {
        const char* name;
        bool french;
        std::function<juce::String (TakeViewModel&)> text;
        juce::String expected;
    };
    // Decibels are rounded to half steps, so -6.25, midway between -6 and -6.5, becomes -6.5. -48
    // reads as removed. Times are cut to tenths and not rounded: 7535 frames are 75.35 s and show
    // 1:15.3. On the card, values very near zero, such as 0.01 dB, read as untouched.
    const Case cases[]{
        {"dB value, halves away from zero", false, [] (auto& m) { return m.valueText (false, -6.25f); },
         minus + "6.5 dB"},
        {"dB value in French", true, [] (auto& m) { return m.valueText (false, -6.25f); }, minus + "6,5 dB"},
        {"whole dB", false, [] (auto& m) { return m.valueText (false, -12.0f); }, minus + "12 dB"},
        {"removed", true, [] (auto& m) { return m.valueText (false, -48.0f); }, trobe::ui::fromUtf8 ("retiré")},
        {"amount", false, [] (auto& m) { return m.valueText (true, 0.455f); }, "46 %"},
        {"card dB keeps the hyphen", false, [] (auto& m) { return m.cardValueText (false, -6.25f); }, "-6.5 dB"},
        {"card untouched", true, [] (auto& m) { return m.cardValueText (false, 0.01f); }, "0 dB (intact)"},
        {"card amount untouched", false, [] (auto& m) { return m.cardValueText (true, 0.001f); }, "0 % (untouched)"},
        {"10 s into the song", false, [] (auto& m) { return m.timeText (1000.0); }, "0:10.0"},
        {"600.05 s", false, [] (auto& m) { return m.timeText (60005.0); }, "10:00.0"},
        {"75.35 s", false, [] (auto& m) { return m.timeText (7535.0); }, "1:15.3"},
        {"seconds like the ruler, also with a host tempo", false,
         [] (auto& m)
         {
             // The tempo is put back to 0 before returning because the later cases use the same
             // model.
             m.tempo = 120.0;
             const auto t = m.timeText (250.0); // 2.5 s, not bar 2 beat 2
             m.tempo = 0.0;
             return t;
         },
         "0:02.5"},
        {"labels", true, [] (auto& m) { return m.kindLabel (1) + "/" + m.kindLabel (0); }, "Clics/Souffle"},
        {"note names", true,
         [] (auto&) { return TakeViewModel::noteName (62, true) + TakeViewModel::noteName (-1, false); },
         trobe::ui::fromUtf8 ("RéB")},
        {"short label of a click group", false,
         [] (auto& m) {
             // The fourth value is the number of clicks the mark groups, and the short label shows
             // this count instead of a setting.
             return m.editText (Mark{1, 0, 10, 3, false, kNaN, 1}, true);
         },
         "3 clicks"},
        {"short label of a zone without value", true,
         [] (auto& m) {
             // NaN can't be printed, so a breath zone without a value shows -24 dB, the default
             // that `defaultZoneValue (0)` gives while breaths are not muted.
             return m.editText (Mark{2, 0, 10, 1, false, kNaN, 0}, true);
         },
         "Souffle " + minus + "24 dB"},
        {"long summary of a breath zone", false,
         [] (auto& m) {
             // The long form adds start and length: 48000 samples are 1 s, and the 12000 samples
             // up to 60000 are 0.25 s.
             return m.editText (Mark{2, 48000, 60000, 1, false, -12.0f, 0}, false);
         },
         trobe::ui::fromUtf8 ("Breath by hand \xc2\xb7 ") + minus +
             trobe::ui::fromUtf8 ("12 dB  \xc2\xb7  0:01.0  \xc2\xb7  0.25 s")},
        {"long summary of a kept click, no length", true,
         [] (auto& m) {
             // The click lasts 100 samples, about 2 ms, so its length is left out. The kept flag
             // changes the wording to say that the original stays.
             return m.editText (Mark{1, 96000, 96100, 1, true, kNaN, 1}, false);
         },
         trobe::ui::fromUtf8 ("Clic retiré — gardé d'origine  \xc2\xb7  0:02.0")},
        {"ruler label under a second", false, [] (auto&) { return TakeViewModel::rulerLabel (3.25, 0.25); }, "0:03.25"},
        {"ruler label", false, [] (auto&) { return TakeViewModel::rulerLabel (67.0, 5.0); }, "1:07"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model->french = c.french;
        EXPECT_EQ (c.text (*model), c.expected);
    }
    // The argument is pixels per second. 5 s at 20 px and 0.25 s at 400 px both put the ticks 100
    // px apart. At 0.5 px the step is 60 s, although the ticks are then just 30 px apart.
    EXPECT_EQ (TakeViewModel::rulerStep (20.0), 5.0) << "20 px a second ticks every 5 s";
    EXPECT_EQ (TakeViewModel::rulerStep (400.0), 0.25);
    EXPECT_EQ (TakeViewModel::rulerStep (0.5), 60.0);
}

// Hit tests on marks and their edges, the remove box and the zone card's parts.
TEST_F (TakeViewModelTest, MarkHitTestsAndCardGeometry)
{
    // 10 px a frame: frame f at x = 100 + 10 f; 480 samples a frame.
    shape (101, 0, 100);
    model->sampleRate = 48000.0;
    model->takeStart = 0;
    // The lane covers the bottom 24 px of the plot, so a point at y = 480 lies in both.
    model->laneBounds = {100.0f, 476.0f, 1000.0f, 24.0f};
    const auto frame = [] (double f) { return (std::int64_t) (f * 480.0); };
    // The order matters, since the hit tests return indexes into this list. The last two zones sit
    // just under and just over the 12 px needed for draggable edges.
    model->edits = {
        {1, frame (10.0), frame (10.3), 1, false, kNaN, 1},    // a 3-px click, centre x = 201.5
        {0, frame (30.0), frame (40.0), 1, false, kNaN, 1},    // breath 400..500
        {1, frame (38.0), frame (38.5), 1, false, kNaN, 1},    // click inside it, centre 482.5
        {1, frame (39.5), frame (39.8), 1, false, kNaN, 1},    // another, centre 496.5
        {2, frame (60.0), frame (61.15), 1, false, -12.0f, 0}, // 11.5 px zone
        {2, frame (70.0), frame (71.25), 1, false, 1.0f, 1},   // 12.5 px zone
    };
    struct Hit
    {
        const char* name;
        float x;
        int mark;
    };
    // A narrow mark is hit up to 9 px from its centre, so the 3-px click reacts over 18 px. At
    // 490.5 the clicks centred on 482.5 and 496.5 are both in reach, at 8 and 6 px, and the nearer
    // one wins. A click also wins over the breath that contains it, which would otherwise hide it.
    const Hit hits[]{
        {"the small click's left end", 201.5f - 9.0f, 0},
        {"its right end", 201.5f + 9.0f, 0},
        {"just outside it", 201.5f + 9.5f, -1},
        {"the breath alone", 420.0f, 1},
        {"over the breath, the click wins", 480.0f, 2},
        {"between two clicks, the nearer", 490.5f, 3},
        {"nowhere", 900.0f, -1},
    };
    for (const auto& h : hits)
    {
        SCOPED_TRACE (h.name);
        EXPECT_EQ (model->editMarkAt ({h.x, 300.0f}, false), h.mark);
    }
    // The flag chooses the area that counts: false for the plot, true for the lane. A point
    // outside that area hits nothing, even when its x lies on a mark.
    EXPECT_EQ (model->editMarkAt ({420.0f, 50.0f}, false), -1) << "outside the plot";
    EXPECT_EQ (model->editMarkAt ({420.0f, 300.0f}, true), -1) << "outside the lane";
    EXPECT_EQ (model->editMarkAt ({420.0f, 480.0f}, true), 1);

    model->module = 0;
    int edge = -1;
    EXPECT_EQ (model->edgeAt ({701.0f, 300.0f}, edge), -1) << "under 12 px wide: no edges";
    // The zone spans x = 800 to 812.5. The call returns the mark's index and writes the side to
    // `edge`: 0 for the start, 1 px away, and 1 for the end, 1.5 px away.
    EXPECT_EQ (model->edgeAt ({801.0f, 300.0f}, edge), 5);
    EXPECT_EQ (edge, 0);
    EXPECT_EQ (model->edgeAt ({811.0f, 300.0f}, edge), 5);
    EXPECT_EQ (edge, 1);
    // The point is 5.5 px from the breath's left edge at x = 400. That is too far for the lane's 5
    // px but within the plot's 6 px, so just the height decides.
    EXPECT_EQ (model->edgeAt ({405.5f, 480.0f}, edge), -1) << "5 px tolerance in the lane";
    EXPECT_EQ (model->edgeAt ({405.5f, 300.0f}, edge), 1) << "6 px in the plot";
    model->module = 1;
    EXPECT_EQ (model->edgeAt ({801.0f, 300.0f}, edge), -1) << "edges only on the CLEAN page";
    model->module = 0;

    // Remove box: s = 20; inside a wide mark's right end, just after a narrow one.
    EXPECT_TRUE (model->removeBoxBounds().isEmpty()) << "nothing selected";
    // The mark ends at x = 500 and the lane is 24 px high, so a 20-px box with a 2-px inset sits
    // at 500 - 2 - 20 = 478, and at 476 + 2 = 478 vertically.
    model->selectEdit (1);
    EXPECT_EQ (model->removeBoxBounds(), (juce::Rectangle<float>{478.0f, 478.0f, 20.0f, 20.0f}));
    // The selection holds its own end in `zoneEnd`, so both are changed together. The mark is now
    // 20 px wide, too narrow for the box, which moves to 3 px after its end: 420 + 3 = 423.
    model->edits[1].end = frame (32.0);
    model->zoneEnd = frame (32.0);
    EXPECT_EQ (model->removeBoxBounds(), (juce::Rectangle<float>{423.0f, 478.0f, 20.0f, 20.0f}));

    // The slider keeps 12 px above and below: 110 - 24 = 86. The stacked buttons start 20 px to
    // its right, 27 px high and 31 px apart, so button 2 is at 316 + 62 = 378. Button 3 is a
    // separate 24-px square in the top right corner.
    model->zoneCardBounds = {200.0f, 300.0f, 700.0f, 110.0f};
    EXPECT_EQ (model->cardSliderBounds(), (juce::Rectangle<float>{384.0f, 312.0f, 274.0f, 86.0f}));
    EXPECT_EQ (model->cardButtonBounds (0), (juce::Rectangle<float>{678.0f, 316.0f, 182.0f, 27.0f}));
    EXPECT_EQ (model->cardButtonBounds (2), (juce::Rectangle<float>{678.0f, 378.0f, 182.0f, 27.0f}));
    EXPECT_EQ (model->cardButtonBounds (3), (juce::Rectangle<float>{870.0f, 304.0f, 24.0f, 24.0f}));
}

// The general CLEAN settings a mark follows, the zone defaults and the card slider's snap.
TEST_F (TakeViewModelTest, GeneralCleanValuesAndTheCardSlider)
{
    // Click settings are in dB but click marks use an amount from 0 to 1. -6 dB leaves a gain of
    // 10^-0.3, about 0.50, so the amount is about 0.50 as well.
    setPlain ("clicks", -6.0f);
    EXPECT_NEAR (model->generalCleanValue (1), 1.0 - std::pow (10.0, -0.3), 1e-4);
    // Mute overrides the slider: the amount is exactly 1 although the setting is still -6 dB.
    setPlain ("ck_mute", 1.0f);
    EXPECT_EQ (model->generalCleanValue (1), 1.0f);
    // A new breath zone doesn't take over the general -3 dB; it starts at -24 dB. Just the mute
    // below changes this, to -48, the value that reads as removed.
    setPlain ("breaths", -3.0f);
    EXPECT_EQ (model->defaultZoneValue (0), -24.0f);
    EXPECT_EQ (model->defaultZoneValue (1), 1.0f);
    setPlain ("br_mute", 1.0f);
    EXPECT_EQ (model->defaultZoneValue (0), -48.0f);
    model->french = true;
    EXPECT_EQ (model->valueText (false, model->defaultZoneValue (0)), trobe::ui::fromUtf8 ("retiré"));
    // Mute must be off again, or the general setting the slider snaps to would not be -3 dB.
    setPlain ("br_mute", 0.0f);

    // The slider of a found breath snaps to the general setting (-3 dB sits at 45/54).
    model->zoneCardBounds = {0.0f, 0.0f, 700.0f, 110.0f};
    const auto slider = model->cardSliderBounds();
    // Kind 0 is a found breath. Its slider runs over 54 dB from -48, so half way is -48 + 27 =
    // -21. The first position is 0.02 * 54, about 1.1 dB, above the general -3 dB and snaps to it,
    // which is stored as NaN.
    model->zoneKind = 0;
    model->setCardValueAt (slider.getX() + slider.getWidth() * (45.0f / 54.0f + 0.02f));
    EXPECT_TRUE (std::isnan (model->zoneValue));
    model->setCardValueAt (slider.getX() + slider.getWidth() * 0.5f);
    EXPECT_EQ (model->zoneValue, -21.0f);
    // Kind 2 is a drawn zone and type 1 makes it a click zone, so the slider gives an amount in
    // whole percent: 0.333 becomes 0.33. A position past the right end is held at 1.
    model->zoneKind = 2;
    model->zoneType = 1;
    model->setCardValueAt (slider.getX() + slider.getWidth() * 0.333f);
    EXPECT_FLOAT_EQ (model->zoneValue, 0.33f);
    model->setCardValueAt (slider.getRight() + 50.0f);
    EXPECT_FLOAT_EQ (model->zoneValue, 1.0f);
}

// The pitch window: the whole-take range, its widening, and the zoomed automatic window.
TEST_F (TakeViewModelTest, PitchWindow)
{
    // Ten values are too few to judge a range, so the fixed window 55..72 is used. A hundred equal
    // values are enough, but their range has no height and is opened to 9 semitones.
    std::vector<float> few (10, 64.0f);
    EXPECT_EQ (TakeViewModel::wholeTakeRange (few), std::make_pair (55.0f, 72.0f)) << "10 voiced values";
    std::vector<float> narrow (100, 64.2f);
    EXPECT_EQ (TakeViewModel::wholeTakeRange (narrow), std::make_pair (60.0f, 69.0f)) << "widened to 9";

    auto v = trobe::test::syntheticTakeView (30.0);
    publish (v);
    model->bigEditor = true;
    const juce::Rectangle<float> local (0.0f, 0.0f, 1000.0f, 600.0f);
    // Brings in the published view: 30 s at 100 frames a second give 3000 frames, and the pitch
    // window is chosen for the whole take.
    model->prepareFrame (local);
    ASSERT_EQ (model->frames, 3000);
    const auto whole = TakeViewModel::wholeTakeRange (v->tuned);
    EXPECT_EQ (std::make_pair (model->pitchLo, model->pitchHi), whole);

    model->viewStart = 0.0;
    // The full span is frames - 1 = 2999. One frame less still counts as the whole take, so a tiny
    // difference does not change the pitch scale.
    model->viewEnd = 2998.0; // a span of frames - 2
    model->prepareFrame (local);
    EXPECT_EQ (std::make_pair (model->pitchLo, model->pitchHi), whole) << "frames - 2 still shows the whole take";
    model->viewEnd = 2997.0;
    model->prepareFrame (local);
    EXPECT_TRUE (model->autoRangeSet) << "frames - 3 switches to the automatic window";

    model->showAround (75.0, 60.0); // inside one note: a range far under 12 semitones
    // The flag is cleared so that `prepareFrame` chooses the window for the new span.
    model->autoRangeSet = false;
    model->prepareFrame (local);
    EXPECT_NEAR (model->pitchHi - model->pitchLo, 12.0f, 1e-4) << "a zoomed window is at least 12 semitones";

    // Ctrl + wheel on a 17-semitone window halves it around the pitch under the mouse.
    model->manualPitchRange = true;
    model->manualPitchLo = 55.0f;
    model->manualPitchHi = 72.0f;
    model->prepareFrame (local);
    const auto y = model->pitchToY (60.0f);
    model->handleWheel ({500.0f, y}, juce::ModifierKeys::ctrlModifier, 0.0f, 1.0f);
    EXPECT_NEAR (model->manualPitchHi - model->manualPitchLo, 8.5f, 1e-4);
    model->prepareFrame (local);
    EXPECT_NEAR (model->pitchToY (60.0f), y, 0.01f) << "the pitch under the mouse stays there";
    // Twenty halvings from 8.5 semitones would end near zero, so the window stops at 4. The
    // opposite loop stops at 72, where further notches change nothing.
    for (int i = 0; i < 20; ++i)
        model->handleWheel ({500.0f, y}, juce::ModifierKeys::ctrlModifier, 0.0f, 1.0f);
    EXPECT_NEAR (model->manualPitchHi - model->manualPitchLo, 4.0f, 1e-4);
    for (int i = 0; i < 20; ++i)
        model->handleWheel ({500.0f, y}, juce::ModifierKeys::ctrlModifier, 0.0f, -1.0f);
    EXPECT_NEAR (model->manualPitchHi - model->manualPitchLo, 72.0f, 1e-4);

    // A new take of another length resets the span and the selection.
    model->selectedFrame = 40;
    publish (trobe::test::syntheticTakeView (20.0));
    model->prepareFrame (local);
    EXPECT_EQ (model->selectedFrame, -1);
    EXPECT_EQ (model->viewStart, 0.0);
    EXPECT_EQ (model->viewEnd, 1999.0);
}

// The big editor's keys: history always, the rest only in the big editor with a take.
TEST_F (TakeViewModelTest, Keys)
{
    using K = juce::KeyPress;
    // JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    auto v = trobe::test::syntheticTakeView (30.0);
    publish (v);
    model->prepareFrame ({0.0f, 0.0f, 1000.0f, 600.0f});

    // A false result says that the key was not used, so the caller can pass it on.
    EXPECT_FALSE (model->handleKey (K (K::pageDownKey))) << "outside the big editor only history keys count";
    tuner->edits.drawZone (96000, 144000, 1, 1.0f); // one undo step
    EXPECT_TRUE (model->handleKey (K ('z', ctrl, 0)));
    EXPECT_TRUE (tuner->zones().empty()) << "Ctrl+Z undid";
    EXPECT_TRUE (model->handleKey (K ('z', ctrl | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (tuner->zones().size(), 1u) << "Ctrl+Shift+Z redid";
    // Undoes once more so that Ctrl+Y has a step to redo.
    EXPECT_TRUE (model->handleKey (K ('z', ctrl, 0)));
    EXPECT_TRUE (model->handleKey (K ('y', ctrl, 0)));
    EXPECT_EQ (tuner->zones().size(), 1u) << "Ctrl+Y redid";
    EXPECT_FALSE (model->handleKey (K ('z', 0, 0))) << "Z alone is not a command";

    model->bigEditor = true;
    // Prepared again because the editor mode has just changed and the view and plot must match it.
    model->prepareFrame ({0.0f, 0.0f, 1000.0f, 600.0f});
    const double whole = model->viewEnd;
    // The keys count as handled even when there is nowhere to scroll.
    for (const int code : {(int)K::pageDownKey, (int)K::endKey, (int)K::rightKey})
        EXPECT_TRUE (model->handleKey (K (code)));
    EXPECT_EQ (model->viewEnd, whole) << "the whole take shown: nothing scrolls";

    // The view is held at 0..300, and Page Down moves it by 0.85 of the span: 0.85 * 300 = 255.
    // The remaining 45 frames stay in sight.
    model->showAround (0, 300);
    EXPECT_TRUE (model->handleKey (K (K::pageDownKey)));
    EXPECT_NEAR (model->viewStart, 255.0, 1e-9);
    EXPECT_TRUE (model->handleKey (K (K::homeKey)));
    EXPECT_EQ (model->viewStart, 0.0);

    // Notes tool: Left and Right walk the notes, clamped at both ends.
    const auto& notes = v->notes;
    model->tool = 0;
    // A note is selected through a frame inside it, not by its index; `selectedNoteIndex` looks up
    // the note that contains the frame.
    model->selectedFrame = (notes[0].first + notes[0].last) / 2;
    EXPECT_TRUE (model->handleKey (K (K::leftKey)));
    EXPECT_EQ (model->selectedNoteIndex(), 0);
    EXPECT_TRUE (model->handleKey (K (K::rightKey)));
    EXPECT_EQ (model->selectedNoteIndex(), 1);
    model->selectedFrame = (notes.back().first + notes.back().last) / 2;
    EXPECT_TRUE (model->handleKey (K (K::rightKey)));
    EXPECT_EQ (model->selectedNoteIndex(), (int)notes.size() - 1);
    EXPECT_GT (model->viewEnd, (double)notes.back().first) << "the view went to the selected note";
    // The first Escape clears the selection. The second finds nothing to clear and leaves the key
    // to others.
    EXPECT_TRUE (model->handleKey (K (K::escapeKey)));
    EXPECT_EQ (model->selectedFrame, -1);
    EXPECT_FALSE (model->handleKey (K (K::escapeKey)));
    EXPECT_FALSE (model->handleKey (K (K::upKey))) << "no selected note";

    // Space: the host gets it while FL is linked, unless a preview plays.
    setPlain ("fl_link", 1.0f);
    EXPECT_FALSE (model->handleKey (K (K::spaceKey)));
    // A position of 0 or more means that a preview plays. Space then belongs to the preview even
    // while linked, and asks for a stop through `listenStop`.
    tuner->listenPosition.store (96000);
    EXPECT_TRUE (model->handleKey (K (K::spaceKey)));
    EXPECT_TRUE (tuner->listenStop.load());
    setPlain ("fl_link", 0.0f);
    // No audio runs in this test to act on the stop request, so the idle state is put back by
    // hand.
    tuner->listenPosition.store (-1);
    tuner->listenStop.store (false);
    tuner->listenCursor.store (-1.0);
    EXPECT_TRUE (model->handleKey (K (K::spaceKey)));
    // The take starts at sample 96000, and the view's start is counted in frames from there, so it
    // is converted at 480 samples a frame and added.
    EXPECT_EQ (tuner->listenPosition.load(), 96000 + (std::int64_t) (model->viewStart * 480.0))
        << "an unset cursor starts the preview at the view's start";
}

// REC arms automatic capture while no take exists, else starts and stops a capture; deleting
// names what undo brings back.
TEST_F (TakeViewModelTest, CaptureAndDelete)
{
    // Gives the tuner its sample rate before the captures below; no audio is ever fed in.
    tuner->prepare (48000.0);
    tuner->autoListen = true;
    model->captureClicked();
    EXPECT_EQ (tuner->autoCaptureArmed.load(), 1) << "no take: the first click arms";
    EXPECT_FALSE (tuner->isCapturing());
    EXPECT_EQ (model->recTipStateNow(), 2);
    model->captureClicked();
    EXPECT_EQ (tuner->autoCaptureArmed.load(), 0) << "the second disarms";
    EXPECT_EQ (model->recTipStateNow(), 1);

    // Turning the automatic scan off changes what the same button does: a click now starts a
    // capture at once instead of arming one.
    tuner->autoListen = false;
    EXPECT_EQ (model->recTipStateNow(), 3) << "automatic scan off, no take";
    EXPECT_TRUE (model->recTooltip (3).startsWith ("REC: record your vocal")) << "not a passage to re-record";
    EXPECT_TRUE (model->recTooltip (3).contains ("your DAW"));
    model->captureClicked();
    EXPECT_TRUE (tuner->isCapturing()) << "manual mode: the click starts a capture";
    EXPECT_EQ (tuner->status.load(), 1);
    // The capture stops without having received any sound, which leads to the status text for an
    // empty recording.
    model->captureClicked();
    EXPECT_FALSE (tuner->isCapturing());
    tuner->captureOffered = true; // the view shows its button
    EXPECT_EQ (tuner->statusText (false), "Nothing recorded: press REC and play your vocal");

    // No edits exist yet, so the message speaks of the take alone. The clock stands still in the
    // test, so the 5000 ms until it disappears can be compared exactly.
    model->deleteTake();
    EXPECT_EQ (model->toastText, trobe::ui::fromUtf8 ("Take deleted.  \xe2\x97\x80 brings it back."));
    EXPECT_EQ (model->toastUntil, clockMs + 5000.0);
    // With a zone drawn, deleting clears the edits too, and the message has to say so. Both go in
    // one undo step.
    tuner->edits.drawZone (1000, 50000, 0, -12.0f);
    model->french = true;
    model->deleteTake();
    EXPECT_EQ (model->toastText, trobe::ui::fromUtf8 ("Prise effacée, avec tes retouches (notes, dessin, parasites).  "
                                                      "\xe2\x97\x80 retrouve tout."));
    EXPECT_TRUE (tuner->zones().empty());
    ASSERT_TRUE (tuner->canUndo());
    model->historyStep (true);
    EXPECT_EQ (tuner->zones().size(), 1u) << "undo brings the zone back";
}

// Marks: removing a found click keeps the original 10 ms wider; removing it again restores the
// edit; zoom and play act around the selected mark.
TEST_F (TakeViewModelTest, MarkCommands)
{
    auto v = trobe::test::syntheticTakeView (30.0);
    const auto start = v->takeStart;
    // The region stands for what a render found; `prepareFrame` turns it into the model's mark.
    v->regions = {{1, start + 48000, start + 48000 + 4800, 1, false, kNaN, 1}}; // 10 frames at 1 s
    publish (v);
    model->bigEditor = true;
    model->module = 0;
    model->prepareFrame ({0.0f, 0.0f, 1000.0f, 600.0f});
    ASSERT_EQ (model->edits.size(), 1u);

    // Removing a found mark doesn't delete it but stores a keep over its span, with 480 samples
    // added at each side.
    model->removeEdit (0);
    EXPECT_EQ (model->toastText, "Original kept here: the edit is removed.  Ctrl+Z to undo.");
    const auto keeps = tuner->keeps();
    ASSERT_EQ (keeps.size(), 1u);
    EXPECT_EQ (keeps[0].start, start + 48000 - 480);
    EXPECT_EQ (keeps[0].end, start + 48000 + 4800 + 480);
    // No new render runs here, so the flag is set by hand. Without it the second call would not
    // know that this mark is already kept.
    model->edits[0].kept = true; // as the next render lists it
    model->removeEdit (0);
    EXPECT_EQ (model->toastText, "Edit restored.  Ctrl+Z to undo.");
    EXPECT_TRUE (tuner->keeps().empty());

    struct Zoom
    {
        int frames;
        double shown;
    };
    // The zoom shows six times the mark's length but at least 120 frames: 50 frames give 300,
    // while 10 would give 60 and are raised to 120.
    for (const auto& z : {Zoom{50, 300.0}, Zoom{10, 120.0}})
    {
        SCOPED_TRACE (z.frames);
        model->edits = {{1, start + 48000, start + 48000 + z.frames * 480, 1, false, kNaN, 1}};
        model->selectEdit (0);
        model->editAction (1);
        EXPECT_NEAR (model->viewEnd - model->viewStart, z.shown, 1e-9);
    }

    // Play 0.6 s before a mark 0.3 s into the take: from the take's start.
    model->edits = {{1, start + 14400, start + 14400 + 480, 1, false, kNaN, 1}};
    model->selectEdit (0);
    model->editAction (0);
    EXPECT_EQ (tuner->listenPosition.load(), start);
    EXPECT_EQ (tuner->listenCursor.load(), (double)start);
    // The same action toggles: it sees the preview position set by the first call and requests a
    // stop.
    model->editAction (0);
    EXPECT_TRUE (tuner->listenStop.load()) << "a second play stops the preview";
}

// The edit menu's items act on the mark found again under the carried span; the confirmed resets
// clear their lists in one undo step.
TEST_F (TakeViewModelTest, MenuItemsAndResets)
{
    auto v = trobe::test::syntheticTakeView (30.0);
    const auto start = v->takeStart;
    const Mark breath{0, start + 48000, start + 57600, 1, false, -12.0f, 1};
    const Mark zone{2, start + 96000, start + 144000, 1, false, -12.0f, 0};
    // The regions repeat the two marks so that the model lists them and the menu can find them by
    // span.
    v->regions = {{0, breath.start, breath.end, 1, false, -12.0f, 1}, {2, zone.start, zone.end, 1, false, -12.0f, 0}};
    publish (v);
    model->bigEditor = true;
    model->module = 0;
    model->prepareFrame ({0.0f, 0.0f, 1000.0f, 600.0f});
    ASSERT_EQ (model->edits.size(), 2u);

    // The stored setting reaches 480 samples past the mark on each side, so the menu's reset must
    // find it by the mark's place and not by equal limits.
    tuner->edits.setMod (0, breath.start - 480, breath.end + 480, -12.0f);
    ASSERT_EQ (tuner->mods().size(), 1u);
    model->modMenu (2, breath, true);
    EXPECT_TRUE (tuner->mods().empty()) << "back to the general CLEAN setting";

    // The listed region is only a picture of a zone; this draws a real one in the tuner for the
    // menu to change.
    tuner->edits.drawZone (zone.start, zone.end, 0, -12.0f);
    // The two types use different units, so -12 dB can't be carried over. The swapped zone gets
    // the click default of 1, and the open card shows the same values.
    model->modMenu (8, zone, true);
    const auto infos = tuner->edits.zoneInfos();
    ASSERT_EQ (infos.size(), 1u);
    EXPECT_EQ (infos[0].kind, 1) << "Breath and Clicks swap";
    EXPECT_EQ (infos[0].value, 1.0f);
    EXPECT_EQ (model->zoneKind, 2) << "its card opens";
    EXPECT_EQ (model->zoneType, 1);
    EXPECT_EQ (model->zoneValue, 1.0f);
    // Item 7 drops the selection, which -1 stands for. This gives the next two checks a clean
    // start.
    model->modMenu (7, zone, true);
    EXPECT_EQ (model->zoneKind, -1);

    // Ten seconds into the take there is no mark, as if the list had changed while the menu was
    // open.
    const Mark elsewhere{0, start + 480000, start + 490000, 1, false, kNaN, 1};
    model->modMenu (3, elsewhere, true);
    EXPECT_EQ (model->zoneKind, -1) << "a mark that is gone opens nothing";
    // Id 0 is what JUCE returns for a menu closed without a choice, so nothing may happen.
    model->modMenu (0, breath, true);
    EXPECT_EQ (model->zoneKind, -1);

    // This item clears the CLEAN edits of the whole take, so it needs no mark and is called with
    // an empty one.
    model->modMenu (6, {}, false);
    EXPECT_TRUE (tuner->zones().empty()) << "Put CLEAN back";
    model->historyStep (true);
    EXPECT_EQ (tuner->zones().size(), 1u) << "one undo step brings it all back";

    tuner->edits.drawPitch ({{20, 61.0f}, {21, 61.2f}});
    ASSERT_TRUE (tuner->hasNoteEdits());
    // Stands for a note being held when the reset comes. It must be let go, since the edits it
    // referred to are gone.
    model->heldFrame = 20;
    model->resetNotesConfirmed();
    EXPECT_FALSE (tuner->hasNoteEdits());
    EXPECT_EQ (model->heldFrame, -1);
    model->historyStep (true);
    EXPECT_TRUE (tuner->hasNoteEdits());
}

// The overview strip drags the window by where it was grabbed; a press outside the window
// centres it there. The wheel zooms around the mouse and scrolls with Shift.
TEST_F (TakeViewModelTest, OverviewDragAndWheel)
{
    shape (1000, 0, 100);
    // 999 px for frames 0 to 999 make x = 600 frame 500, so a window of 100 frames centred there
    // starts at 450.
    model->overviewBounds = {100.0f, 20.0f, 999.0f, 30.0f}; // one px a frame
    model->overviewDrag (600.0f);
    EXPECT_NEAR (model->viewStart, 450.0, 1e-9) << "grabbed outside the window: it centres there";
    // The grab point stays 50 frames into the window, so frame 600 under the mouse gives a start
    // of 550.
    model->overviewDrag (700.0f);
    EXPECT_NEAR (model->viewStart, 550.0, 1e-9);
    // A negative grab starts a new drag. Frame 600 is now inside 550..650, so the offset is taken
    // from there and the window stays put.
    model->overviewGrab = -1.0;
    model->overviewDrag (700.0f);
    EXPECT_NEAR (model->viewStart, 550.0, 1e-9) << "grabbed inside the window: no jump";
    model->overviewGrab = -1.0;

    // x = 100 is the plot's left edge, so the frame to hold is the view's start. 1/1.4 of a notch
    // halves the span from 100 to 50.
    model->handleWheel ({100.0f, 300.0f}, {}, 0.0f, 1.0f / 1.4f);
    EXPECT_NEAR (model->viewStart, 550.0, 1e-6) << "the frame under the mouse stays";
    EXPECT_NEAR (model->span(), 50.0, 1e-6);
    // A negative notch with Shift moves to the right by 0.9 * 50 = 45 frames.
    model->handleWheel ({100.0f, 300.0f}, juce::ModifierKeys::shiftModifier, 0.0f, -1.0f);
    EXPECT_NEAR (model->viewStart, 595.0, 1e-6) << "Shift scrolls by 0.9 span a notch";
    model->bigEditor = false;
    EXPECT_FALSE (model->handleWheel ({100.0f, 300.0f}, {}, 0.0f, 1.0f)) << "outside the big editor the wheel goes on";
}

// The marks' context menu offers what fits the mark under the mouse.
TEST_F (TakeViewModelTest, MarkMenuItems)
{
    struct Case
    {
        const char* name;
        Mark mark;
        std::vector<int> ids; // 0 header, -1 separator
    };
    // Item 8 changes a zone's type and is offered for drawn zones. Item 2 returns to the general
    // setting, so it needs a found mark with its own value; a kept click has a value but gets no
    // such item, since its original sound stays.
    const Case cases[]{
        {"a zone", {2, 96000, 144000, 1, false, -12.0f, 0}, {0, 1, 8, 3, 4, 5, -1, 6}},
        {"a found breath of its own setting", {0, 96000, 144000, 1, false, -12.0f, 1}, {0, 1, 2, 3, 4, 5, -1, 6}},
        {"a found click following the general one", {1, 96000, 96100, 1, false, kNaN, 1}, {0, 1, 3, 4, 5, -1, 6}},
        {"a kept click", {1, 96000, 96100, 1, true, 0.5f, 1}, {0, 1, 3, 4, 5, -1, 6}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model->edits = {c.mark};
        std::vector<int> ids;
        for (const auto& item : model->markMenuItems (0))
            ids.push_back (item.id);
        EXPECT_EQ (ids, c.ids);
    }
    model->french = true;
    model->edits = {{2, 96000, 144000, 1, false, 1.0f, 1}};
    // Item 2 in this list is the type swap, and for a click zone it offers Breath. The mark is in
    // the model's list alone and the tuner holds no edits, so the last item is disabled.
    const auto items = model->markMenuItems (0);
    EXPECT_EQ (items[2].text, trobe::ui::fromUtf8 ("En faire une zone Souffle"));
    EXPECT_FALSE (items.back().enabled) << "nothing to put back";

    tuner->playing = true;
    // Something is selected, so the menu on empty space, asked for with -1, has a selection to
    // drop.
    model->zoneKind = 2;
    const auto empty = model->markMenuItems (-1);
    ASSERT_EQ (empty.size(), 2u) << "empty space: select nothing and put CLEAN back";
    EXPECT_EQ (empty[0].id, 7);
    // Index 4 is the play item in a zone's menu; it stays in the list but is disabled, so the
    // other items keep their places.
    EXPECT_FALSE (model->markMenuItems (0)[4].enabled) << "no playing a passage while the host plays";
    tuner->playing = false;
}
} // namespace take_view_model_test
