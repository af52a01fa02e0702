#pragma once

#include "vocal/automation/auto_rec.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavro::autodraw
{
// The list of recorded controls under the drawer: by default the controls whose automation does
// something in the 16-beat passage of the playhead, or every recorded control of the song. A row
// opens the lane editor; its cross erases the control. Reads the recorder only through its
// locked copies; its 66 ms timer refreshes it while it shows. Message thread.
class HereList : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    struct Row
    {
        int lane = -1;
        juce::String name;
        std::vector<AutoRec::Point> points, hostPoints;
        bool hostActive = false, stepped = false, touching = false;
        double firstBeat = 0.0, lastBeat = 0.0;
    };

    explicit HereList (AutoRec& recorder);
    ~HereList() override;

    std::function<void (int lane, double fromBeat, double toBeat)> onOpen;
    std::function<bool()> french; // the interface language (isFrench by default)

    void refresh (bool force);
    int rowAt (juce::Point<int> p) const noexcept;
    juce::Rectangle<int> rowBox (int row) const noexcept;
    juce::Rectangle<int> thumbRect() const noexcept;
    juce::Rectangle<int> eraseButtonRect (int row) const noexcept;
    // One sample a pixel column; with a tolerance, samples that lie within it (vertically) of the
    // straight line between their neighbours kept are left out.
    static juce::Path curvePath (const std::vector<AutoRec::Point>& points, bool stepped, double fromBeat, double toBeat,
                                 juce::Rectangle<float> box, float tolerance = 0.0f);
    bool scrollable() const noexcept { return maxScroll() > 0.5f; }
    float maxScroll() const noexcept;
    juce::String lineTwoLeft() const;
    juce::String countText() const;
    juce::String tooltipAt (juce::Point<int> p) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // The 66 ms tick; `showing` is whether the list is on screen (tests pass true).
    void tick (bool showing);
    void timerCallback() override { tick (isShowing()); }

    AutoRec& rec;
    std::vector<Row> rows;
    int rowHeight = 36, rowGap = 4;
    float scroll = 0.0f;
    int listX = 0, listY = 0, listW = 0, listH = 0, rowCount = 0;
    int dragMode = 0, dragStartY = 0;
    float scrollAtPress = 0.0f;
    bool dragged = false;
    double passageStart = 0.0, passageEnd = 16.0, lastBeat = -1.0;
    int seenVersion = -1, laneCount = 0, hoverRow = -1;
    bool wholeSong = false;
    juce::Point<int> mousePos { -1, -1 };
    juce::String tipText;

private:
    void layout();
    bool isFr() const { return french ? french() : false; }
    float thumbHeight() const noexcept;
    float contentHeight() const noexcept;
    bool inRowsArea (juce::Point<int> p) const noexcept;
    int wellHeight() const noexcept;
    // paint()'s steps, top to bottom.
    void paintTitleAndTabs (juce::Graphics& g) const;
    void paintLineTwo (juce::Graphics& g) const;
    void paintWell (juce::Graphics& g) const;
    void paintNothingRecorded (juce::Graphics& g) const;
    void paintRows (juce::Graphics& g) const;
    void paintRowName (juce::Graphics& g, const Row& row, juce::Rectangle<int> box, bool fr) const;
    void paintRowCurve (juce::Graphics& g, const Row& row, juce::Rectangle<int> box, double beatNow) const;
    void paintEraseCross (juce::Graphics& g, int j, juce::Rectangle<int> box) const;
    void paintScrollShades (juce::Graphics& g) const;
    void paintBottomButtons (juce::Graphics& g) const;
};
} // namespace kavro::autodraw
