#pragma once

#include "vocal/automation/auto_rec.h"
#include "vocal/ui/automation/lane_view_state.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace kavro::autodraw
{
// The copied value of the lane editors: one per process, shared by every editor of every
// instance, kept in memory only (never the system clipboard). Message thread.
struct ValueClip
{
    bool has = false;
    int lane = -1;
    float value = 0.0f;
    juce::String text;
};
ValueClip& valueClip();
// The copied run of points, with the beats they had in their lane. Message thread.
std::vector<AutoRec::Point>& pointClip();

// Everything of the automation lane editor but its drawing and its pointer handlers: the copy
// of the store's lanes, the layout, the mapping between beats, values and pixels, the hit tests
// the painter and the handlers share, the texts, the copy's sync with the store and the point
// edit commands. The editor component owns one and paints from it. Message thread only; it
// reaches the store only through the store's own operations and never holds its lock.
class LaneEditorModel
{
public:
    using Point = AutoRec::Point;

    explicit LaneEditorModel (AutoRec& store);

    // --- Size and opening ----------------------------------------------------------------------
    void setSize (int w, int h);
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    // Opens on an AutoRec lane index (-1 for none) and a beat range of at least 4 beats; the
    // component then shows itself, takes the focus and starts its 33 ms timer.
    void openAt (int lane, double startBeat, double endBeat);
    void resized();

    // --- Layout (px) ---------------------------------------------------------------------------
    static constexpr int lanesTop = 166, curveLeft = 196, frameLeft = 20;
    int lanesAreaHeight() const noexcept;  // LA
    float laneHeight() const noexcept;
    float maxScroll() const noexcept;
    int rowTop (int row) const noexcept;
    int rowHeight() const noexcept;
    juce::Rectangle<int> rowBounds (int row) const noexcept;
    juce::Rectangle<int> headerBounds (int row) const noexcept;
    juce::Rectangle<int> eraseButtonBounds (int row) const noexcept;
    juce::Rectangle<float> hostBadgeBounds (int row) const noexcept;
    juce::Rectangle<int> curveBounds (int row) const noexcept;
    juce::Rectangle<float> valueBounds (int row) const noexcept;
    juce::Rectangle<int> scrollColumn() const noexcept;
    juce::Rectangle<float> scrollTrack() const noexcept;
    juce::Rectangle<float> scrollThumb() const noexcept;
    juce::Rectangle<int> hintLine() const noexcept;

    // --- Mapping ----------------------------------------------------------------------------------
    float beatToX (double beat) const noexcept;
    double xToBeat (double x) const noexcept;
    float valueToY (int row, float value) const noexcept;
    float yToValue (int row, float y) const noexcept;
    juce::Point<float> pointToScreen (int row, const Point& p) const noexcept;
    double songLength() const;
    float overviewX (double beat) const;

    double gridStep() const noexcept;
    double snapToGrid (double beat) const noexcept;
    double snapBeat (double beat) const noexcept;

    // --- Hit tests (-1 or false for a miss) ---------------------------------------------------------
    int rowAt (int x, int y) const noexcept;
    int pointAt (int row, float x, float y) const noexcept;
    int handleAt (int row, float x, float y) const noexcept;
    int segmentAt (int row, double beat) const noexcept;
    int rowOfLane (int lane) const noexcept;
    bool isSelected (int i) const noexcept;

    // --- State changes ------------------------------------------------------------------------------
    void selectLane (int lane, bool flag);
    void showToast (const juce::String& text);
    void scrollBeats (double delta);
    void jumpToPlayhead();

    // --- Texts (in the language of isFrench() when built) -------------------------------------------
    static juce::String barBeatText (double beat);
    juce::String headerText() const;
    juce::String toolHint() const;

    // --- Store sync ---------------------------------------------------------------------------------
    // Retakes the copy when the store's version moved (always when forced), except during a drag
    // whose steps write the store themselves.
    void syncFromStore (bool force);
    // The 33 ms tick while open: sync, follow paging; true when the editor should repaint.
    bool tick (bool showing);

    // --- Edit commands ------------------------------------------------------------------------------
    void moveSelection (int row, double dBeat, float dValue);
    void addPoint (int row, double beat, float value);
    void pencilDraw (int row, float x, float y);
    void pencilErase (int row, float x);
    void deletePoints (int lane, std::vector<int> indices);
    void deleteSelection();
    void setShape (int lane, int index, int kind);
    void copyValue (int row, int index);
    float pasteValueFor (int lane) const;
    void setPointValue (int lane, int index, float value);
    void copySelection();
    void pasteAt (double beat);
    void simplifyLanes();
    static std::vector<Point> simplify (const std::vector<Point>& points, bool stepped);
    static void simplifySpan (const std::vector<Point>& points, int a, int b, float tol, std::vector<std::uint8_t>& keep);

    // The press of a move or nudge: the current lane's points and choice as they are now.
    void beginPress();

    AutoRec& store;
    std::vector<AutoRec::LaneCopy> lanes; // row i shows lanes[i]
    LaneViewState view;
    int seenVersion = -1;
    juce::String tipText, toastText;
    double toastUntilMs = 0.0;

    std::function<void (double)> onSeek; // moves the host's playhead; empty when it cannot
    std::function<void()> onRepaint;     // the component repaints
    std::function<bool()> french;        // the interface language (isFrench by default)
    // Reads a copied value's text with a parameter: its normalised value, or negative when the
    // parameter cannot read it. The toolkit's reader plugs in here.
    std::function<float (juce::RangedAudioParameter&, const juce::String&)> readText;

    static constexpr double toastMs = 3500.0;

private:
    void repaint() const;
    float quantizeFor (int lane, float v) const;
    const AutoRec::LaneCopy* laneCopy (int lane) const noexcept;
    void writeOwnCopy (int row, std::vector<Point> points, std::vector<std::uint8_t> flags);
    void putPencilPoint (std::vector<Point>& pts, double b, float v, double step) const;

    int width = 0, height = 0;
};

// The reader used when none is planted: a parameter with value names (a choice, a switch) reads
// its names only; any other reads a number through its own text conversion (a decimal comma and
// the minus sign accepted). -1 when it cannot read the text.
float readParameterText (juce::RangedAudioParameter& param, const juce::String& text);
} // namespace kavro::autodraw
