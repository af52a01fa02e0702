#pragma once

#include "vocal/take/take_tuner.h"
#include "vocal/ui/views/director/director_controls.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace trobe::director
{
using View = TakeTuner::View;
using ViewPtr = std::shared_ptr<const View>;
using BlockList = std::vector<Block>;

// Where the lanes, the ruler, the scroll bar and the overview sit, and the visible window
// (take samples). Computed afresh wherever needed.
struct Layout
{
    float left = 0, top = 0, width = 0, height = 0, timeX = 0, lanesTop = 0, timeWidth = 0, lanesHeight = 0;
    juce::Rectangle<float> ruler, scrollbar, overview;
    float laneHeight = 0, labelWidth = 100;
    double viewStart = 0, viewEnd = 1;

    float timeToX (double t) const noexcept
    {
        return timeX + (float)((t - viewStart) / (viewEnd - viewStart) * timeWidth);
    }
    double xToTime (float x) const noexcept
    {
        return viewStart + (x - timeX) / std::max (timeWidth, 1.0f) * (viewEnd - viewStart);
    }
    juce::Rectangle<float> timeRegion() const noexcept { return {timeX, lanesTop, timeWidth, lanesHeight}; }
};

enum class DragMode
{
    None,
    Create,
    Move,
    StretchStart,
    StretchEnd,
    Control,
    ScrollBar,
    Pan,
    Travel,
    Cursor,
    Band
};

enum class Pointer
{
    Normal,
    Hand,      // pointing hand
    Crosshair,
    Dragging,  // dragging hand
    LeftRight
};

// One mouse event as the model needs it (component pixels).
struct Mouse
{
    float x = 0, y = 0;
    bool left = true, right = false, middle = false;
    bool ctrl = false, shift = false, alt = false;
};

// The process-wide clipboard: blocks shifted so the earliest starts at 0, and their rate.
struct Clip
{
    BlockList blocks;
    double sampleRate = 44100.0;
};
Clip& clipboard();

struct Hit
{
    int id = 0;
    int edge = 0; // -1 start edge, 0 body, +1 end edge
};

// Everything of the effect director but its drawing and its JUCE plumbing: the block list
// copied from the take tuner's plan, layout and window, snapping, hit tests and lane rules,
// gestures, selection, clipboard, undo, keys, navigation, preview, the poll and the commit to
// the tuner's live effect edits. Message thread only. The tuner and the tree may be null (no
// take, no parameters); `now` is the millisecond clock, replaceable by tests.
class DirectorModel
{
public:
    DirectorModel (TakeTuner* tuner, juce::AudioProcessorValueTreeState* tree);

    // --- Geometry --------------------------------------------------------------------------
    // Lays out the toolbar and the areas for a component of w x h; buttons are Button order.
    void resized (int w, int h, int styleButtons);
    std::array<juce::Rectangle<int>, buttonCount> buttonBounds{};
    std::vector<juce::Rectangle<int>> tabBounds;
    juce::Rectangle<float> area, panelArea, readoutArea;

    ViewPtr snapshot() const;
    Layout computeLayout (const View* v) const;
    static std::int64_t takeLength (const View* v) noexcept { return v != nullptr ? v->sampleCount : 0; }
    double tempo() const noexcept;
    float param (const char* id) const; // plain value, 0 when missing
    bool fxOn() const { return param ("fx_on") >= 0.5f; }
    float autoReverbSeconds() const;

    static int gridStep (float pxPerSixteenth, int barStep) noexcept;
    double snapTime (double t, const View* v, bool shift) const;
    juce::Rectangle<float> blockBounds (const Layout& L, const Block& b) const;
    Hit hitBlock (const Layout& L, juce::Point<float> p) const;
    static bool shareLane (const Block& a, const Block& b) noexcept;
    bool overlapsLane (const Block& b) const;
    int nearestFreeStart (const Block& b, int wanted, int length, int limit) const;
    const Block* focusedBlock() const;
    Block* focusedBlockMutable();
    const Block* findBlock (int id) const;

    // --- Zoom and window -------------------------------------------------------------------
    void zoomBy (double factor);
    void setZoomRange (double a, double b, double L, double minSpan);
    void centreOn (double t, const View* v);
    void followPlayhead (bool recentre);
    void wheel (float x, float y, float dx, float dy, bool shift);

    // --- Control panel ---------------------------------------------------------------------
    std::vector<juce::Rectangle<float>> controlBounds (const Block& b) const;
    int controlAt (juce::Point<float> p) const;
    void dragControlTo (float x, bool dragging);
    void mirrorControl (const Block& edited, int kind);

    // --- Pointer ---------------------------------------------------------------------------
    void mouseDown (const Mouse& m);
    void mouseDrag (const Mouse& m);
    void mouseUp (const Mouse& m, bool movedSincePress);
    void mouseDoubleClick (const Mouse& m);
    Pointer mouseMove (const Mouse& m); // also keeps mousePos and hover
    void mouseExit();
    std::function<void (juce::Point<float>)> onEmptyMenu; // right-click on an empty lane place

    // --- Selection, editing, clipboard, undo -----------------------------------------------
    void selectBlock (int id);
    void clearSelection();
    bool isSelected (int id) const;
    void toggleSelected (int id);
    std::vector<int> selectedIds() const;
    void pruneSelection();
    void selectAll();
    juce::String selectionStatus (bool fr) const;
    void showToast (const juce::String& text);
    void deleteSelection();
    int groupShift (const BlockList& list, int wanted, int length, int fallback) const;
    Clip collectSelection() const;
    void copySelection (bool cut);
    void paste();
    void duplicateSelection();
    void placeClip (const Clip& clip, int target, bool duplicating);
    void pushUndo (const BlockList& list);
    void undo();
    void redo();
    void nudge (bool right, bool shift);
    bool keyPressed (const juce::KeyPress& key); // false: passed on
    // Context menu items (id, text, enabled) and the answer.
    struct MenuItem
    {
        int id;
        juce::String text;
        bool enabled;
        bool separatorBefore;
    };
    std::vector<MenuItem> emptyMenuItems() const;
    void menuChosen (int id, juce::Point<float> at);

    // --- Tuner -----------------------------------------------------------------------------
    void commitEdits();
    void commitAndRepaint() { commitEdits(); }
    void syncPlan (bool force);
    void dropHandEdits();
    void variation();
    void setOpen (bool o, bool showing);
    void placeCursor (double t, const View* v, bool shift);
    void toggleListen();
    bool previewPlaying() const;
    void stopPreview();

    // What the poll asks the component to repaint.
    enum class Refresh
    {
        None,
        Area,
        All
    };
    Refresh poll();
    std::function<int()> currentPick;

    // --- State -----------------------------------------------------------------------------
    TakeTuner* tuner;
    juce::AudioProcessorValueTreeState* tree;
    std::function<std::uint32_t()> now;
    std::function<void (bool)> onRepaint; // true: whole view

    bool french = false, open = false, hover = false, follow = true, selectTool = false;
    BlockList blocks, dragFrom;
    std::vector<BlockList> undoStack, redoStack;
    std::vector<int> selection, bandBase;
    juce::Point<float> bandFrom, bandTo, mousePos{-1.0f, -1.0f};
    int groupDelta = 0, gapMin = 0, gapMax = 0, focus = 0, committed = 0, dragControl = -1, templateLen = 0;
    juce::String toastText;
    std::uint32_t toastUntil = 0, seekAsked = 0, flNoticeUntil = 0, controlCommitAt = 0;
    double seekTarget = 0, panFrom = 0, dragAnchor = 0, zoomStart = 0, zoomEnd = 0, openAt = -1, sampleRate = 44100;
    float watchSig = -1e9f;
    // Held, not just compared: a freed plan's address can come back as a new plan's.
    std::shared_ptr<const fx::Plan> seenPlan, watchPlan;
    bool previewIcon = false, moved = false;
    DragMode drag = DragMode::None;
    Block dragBlock;
    // Button states the poll keeps (Button order).
    std::array<bool, buttonCount> enabled{}, visible{};

    static constexpr int kUndoDepth = 60;

private:
    void repaint (bool all = true)
    {
        if (onRepaint) onRepaint (all);
    }
    void create (const Mouse& m, const View& v, const Layout& L);
    void finishCreated (const View& v);
    void fitLength (Block& b) const;
    int timeAt (const Layout& L, float x, std::int64_t len) const;
};
} // namespace trobe::director
