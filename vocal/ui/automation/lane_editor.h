#pragma once

#include "vocal/ui/automation/lane_editor_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavro::autodraw
{
// The full-window automation editor around its model: drawing, pointer, wheel and keys, the
// toolbar with the overview strip and the ruler, the five popup menus and the typed value. The
// model holds the copy of the lanes, the view and the commands; this class turns input into
// them. Menus are built and answered by separate functions so that their items and their
// actions can be driven without showing them. Message thread.
class LaneEditor : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit LaneEditor (AutoRec& store);
    ~LaneEditor() override;

    struct Btn
    {
        juce::String icon, label, tip;
        juce::Rectangle<int> area;
        bool on = false, enabled = true;
        std::function<void()> action;
    };

    // Shows the editor on a lane (-1 none) and a beat range, takes the focus, starts the timer.
    void openAt (int lane, double startBeat, double endBeat);
    // Back and Escape: stops the timer and hides the editor.
    void close();
    bool french() const { return model.french(); }

    // --- Toolbar and strips ---
    std::vector<Btn> buttons();
    void paintButton (juce::Graphics& g, const Btn& b);
    void paintOverview (juce::Graphics& g);
    void paintRuler (juce::Graphics& g);
    void paintBubble (juce::Graphics& g, int row, float x, float y, const juce::String& text);
    void zoomAround (double anchor, double factor);
    void fitAll();
    void undo();
    void redo();

    // --- Drawing ---
    void paint (juce::Graphics& g) override;
    void paintLane (juce::Graphics& g, int row);
    void resized() override;

    // --- Pointer and keys ---
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // --- Menus: items, then what a chosen id does ---
    juce::PopupMenu laneMenuItems (int lane);
    void laneMenuChosen (int lane, double beat, float value, int id);
    juce::PopupMenu pointMenuItems (int row, int index, bool onPoint);
    void pointMenuChosen (int lane, double beat, float before, float after, int id);
    juce::PopupMenu gridMenuItems();
    void gridMenuChosen (int id);
    juce::PopupMenu shapeMenuItems();
    void shapeMenuChosen (int lane, int id);
    juce::PopupMenu addLaneMenuItems();
    void addLaneMenuChosen (int id);
    // Shows them at the pointer.
    void laneMenu (int row, juce::Point<int> position);
    void pointMenu (int row, int index, bool onPoint);
    void gridMenu();
    void shapeMenu (int lane);
    void addLaneMenu();
    // The typed-value dialog of one point, and what its OK does with a text.
    void typeValue (int lane, int index);
    void typedValueChosen (int lane, int index, const juce::String& text);
    juce::String typeValueMessage (int lane) const;

    // The 33 ms tick; `showing` is whether the editor is on screen (tests pass true).
    void tick (bool showing);
    void timerCallback() override { tick (isVisible() && isShowing()); }
    // A newer copy of the lanes is being drawn into the overview: the tick repaints meanwhile.
    bool overviewBuilding() const noexcept { return overviewCache.next >= 0; }

    // Tooltip the pointer has now.
    const juce::String& currentTip() const noexcept { return model.tipText; }
    // Toasts and paint read this clock; tests plant their own through the store.
    double nowMs() const { return store.now(); }

    AutoRec& store;
    LaneEditorModel model;
    LaneViewState& view;
    juce::Point<int> downPos, lastPos;
    // Lanes of a newer copy drawn into the overview by one paint (a lane of 10,000 points costs
    // about 0.6 ms at zoom 1.8).
    int overviewLanesPerPaint = 6;
    // Lanes a block of the overview's curves holds.
    int overviewBlock = 8;
    // Called to show a popup menu; tests replace it to catch the menu instead of showing it.
    std::function<void (juce::PopupMenu, std::function<void (int)>)> showMenu;
    // The last menu shown (its items), kept for the tests and for nothing else.
    int menusShown = 0;

private:
    void setTip (const juce::String& tip);
    juce::Rectangle<int> overviewArea() const noexcept;
    juce::Rectangle<int> rulerArea() const noexcept;
    bool inOverview (juce::Point<int> p) const noexcept { return overviewArea().contains (p); }
    bool inRuler (juce::Point<int> p) const noexcept { return rulerArea().contains (p); }
    void startBend (int row, int segment);
    // mouseDown's steps, by what is under the press.
    void notePress (juce::Point<int> pos);
    bool pressToolbarButton (juce::Point<int> pos);
    void pressOverview (int x);
    void pressScrollBar (juce::Point<int> pos);
    void pressLaneHeader (int row, juce::Point<int> pos);
    void pressCurve (int row, juce::Point<int> pos, const juce::ModifierKeys& mods);
    void leftPressCurve (int row, int point, int handle, juce::Point<int> pos, const juce::ModifierKeys& mods);
    void startMovePoints (int row, int point, juce::Point<int> pos, bool addToSelection);
    void rightPressCurve (int row, int point, int handle, juce::Point<int> pos);
    // keyPressed's steps, each true when it used the key.
    bool commandKey (const juce::KeyPress& key, bool shift);
    void copyOneValue();
    void pasteOneValue();
    void duplicateSelection();
    bool pageKey (int code);
    bool arrowKey (int code, bool shift);
    bool toolKey (const juce::KeyPress& key);

    // The overview's curves, drawn again at once when the song length, the width, the current
    // lane, the pixel scale or the theme change. A newer copy of the lanes (while recording it is
    // retaken on every tick, and stroking a few hundred long lanes costs several frames) is drawn
    // into `coming` a few lanes a paint while the last complete image stays on screen. Lanes are
    // kept in blocks of `overviewBlock` composed into `image`: another current lane draws only
    // the two blocks that hold the old and the new one again.
    struct OverviewCache
    {
        juce::Image image;
        std::vector<juce::Image> blocks, coming;
        int version = -1, width = -1, current = -2, theme = -1, next = -1, nextVersion = -1;
        double length = -1.0;
        float scale = 0.0f;
    } overviewCache;
    void straighten (int row, int segment);

    // A row's curve area up to its curves (background, bars, grid, value guides, curves), kept
    // as device pixels while everything it shows stays the same: a playing song repaints every
    // 33 ms and a dense curve's fill and stroke cost far more than copying them. Only the rows
    // painted by the last frame are kept.
    struct CurveLayer
    {
        int lane = -1;
        bool used = false, current = false, hostActive = false;
        juce::Image image;
        juce::Rectangle<int> area, device;
        float scale = 0.0f;
        int theme = -1;
        double viewStart = 0.0, viewEnd = 0.0, grid = 0.0;
        juce::Path own, host;
        juce::String labels[3];
    };
    std::vector<CurveLayer> curveLayers;
    // paintLane's steps, in drawing order.
    bool laneShows (int row) const;
    void paintLaneHeader (juce::Graphics& g, int row);
    void paintLaneTexts (juce::Graphics& g, int row, juce::Rectangle<float> header);
    void paintLaneErase (juce::Graphics& g, int row);
    void paintLaneCurves (juce::Graphics& g, int row, juce::Rectangle<int> c, double bL, double bR);
    void paintBendHandles (juce::Graphics& g, int row, int first, int last);
    void paintLanePoints (juce::Graphics& g, int row, int first, int last, bool all);
    void paintMoveGuides (juce::Graphics& g, int row, juce::Rectangle<int> c);
    void paintPointerReadout (juce::Graphics& g, int row, juce::Rectangle<int> c);
    void paintCurveLayer (juce::Graphics& g, int row, juce::Rectangle<int> c, const juce::Path& own, const juce::Path& host);
    void paintCurveArea (juce::Graphics& g, int row, juce::Rectangle<int> c, const juce::Path& own, const juce::Path& host);
};
} // namespace kavro::autodraw
