#pragma once

#include "vocal/automation/auto_rec.h"

#include <cstdint>
#include <vector>

namespace kavro::autodraw
{
// What a press of the lane editor is doing.
enum class DragMode : int
{
    None = 0,
    MovePoints,
    Marquee,
    Pan,
    RulerPress,
    RulerPan,
    OverviewDrag,
    Bend,
    PencilDraw,
    PencilErase,
    ScrollDrag,
};

// Where the lane editor looks and what the user has chosen or is dragging: zoom, scroll, the
// current lane and its chosen points, the tool and the state of one press. Kept apart from the
// lanes it shows. Beats are quarter-note beats from the song start; pixels are editor
// coordinates. Message thread only.
struct LaneViewState
{
    double viewStart = 0.0, viewEnd = 16.0;  // beats at the curve area's left and right edge
    double panStartBeat = 0.0;
    double pressBeat = 0.0;
    double anchorBeat = -1.0;                // beat of the grabbed point after the last move
    double overviewGrab = 0.0;
    double pencilLastBeat = -1.0;            // grid beat last written by the pencil stroke
    double snapGuideBeat = -1.0;
    float pressValue = 0.0f;
    float scrollY = 0.0f;                    // px, 0..maxScroll
    float pressShape = 0.0f;
    float pencilLastValue = 0.0f;
    float levelGuide = -1.0f;
    float pressScroll = 0.0f;
    int currentLane = -1;                    // AutoRec lane index whose points can be chosen
    int gridIndex = 2;                       // grid steps 4, 2, 1, 0.5, 0.25 beats
    int anchorPoint = -1;
    int marqueeRow = -1, hoverRow = -1, hoverPoint = -1, hoverHandle = -1;
    int bendSegment = -1;
    int tool = 0;                            // 0 arrow, 1 pencil
    bool snap = true;
    bool follow = false;
    bool changed = false;
    double lastPlayhead = -1.0;
    double overviewLength = 16.0;
    DragMode dragMode = DragMode::None;
    int downX = 0, downY = 0, lastX = 0, lastY = 0;
    int mouseX = -1, mouseY = -1;            // (-1, -1) after the pointer left

    std::vector<AutoRec::Point> pressPoints;           // current lane's points at the press
    std::vector<std::uint8_t> selection, pressSelection; // one flag per point of the current lane
};
} // namespace kavro::autodraw
