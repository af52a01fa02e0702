#pragma once

#include "foundation/texts.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

// The effect director's data: lane names and colours, control kinds with their labels, the note
// values, rates and lengths, the choice texts, the settings of a new block and the texts of the
// toolbar and the toasts. Plain tables, read by the model and the painting.
namespace trobe::director
{
constexpr int kLanes = 8;

// Control kinds of the control panel.
enum Control : int
{
    Volume,
    Time,
    Repeats,
    Side,
    PingPong,
    ReverbTime,
    FilterType,
    Depth,
    Octave,
    UpFront,
    Duck,
    Colour,
    Rate,
    Length,
    Blend,
    Formant,
    GlitchType,
    Gate,
    Pitch,
    controlCount
};

struct LaneInfo
{
    Txt name;
    std::uint32_t colour; // theme 0
    double clickSeconds;  // length of a block placed by a click without a template
};
extern const std::array<LaneInfo, kLanes> kLaneInfo;

struct ControlInfo
{
    Txt label;
    int steps;            // 0 = continuous
    float defaultPosition; // double-click (OCTAVE Volume: 0.5)
};
extern const std::array<ControlInfo, controlCount> kControlInfo;

// A new block's settings by type, in the record's order p1, p2, p3, p4, level, beats. ECHO's p1
// (tempo) and side and OCTAVE's direction depend on the click and are set by the model.
extern const std::array<std::array<float, 6>, kLanes> kNewBlock;

struct NoteValue
{
    const char* name;
    double beats;
};
extern const std::array<NoteValue, 20> kDivisions;
extern const std::array<NoteValue, 6> kRates;
extern const std::array<double, 4> kLengths; // beats

// Toolbar buttons, in member order.
enum Button : int
{
    Variation,
    Back,
    Listen,
    Undo,
    Redo,
    Reset,
    Delete,
    ZoomIn,
    ZoomOut,
    Fit,
    Follow,
    Select,
    Copy,
    Paste,
    buttonCount
};
struct ButtonInfo
{
    const char* icon;
    Txt tip;
};
extern const std::array<ButtonInfo, buttonCount> kButtons;

// A lane's colour in the current theme.
juce::Colour laneColour (int type);

namespace text
{
extern const Txt styleTip, stripTip, pressPlay, modeOff, edited, beatHeard, stops, beatNotHeard, beatNotHeardShort,
    noLanesYet, clickToEdit;
extern const Txt help[4];
extern const Txt nothingToPaste, noRoom, templateUsed, selectOn, selectOff;
extern const Txt menuPaste, menuSelectAll, menuCopy, menuDuplicate;
extern const Txt flNotice, hostNotice, cursorHint, cursorLabel, listeningLabel, playingLabel;
extern const Txt bar, length, together, inFront, behind, intoWord, stopsDead;
// The notice after a ruler click the playing host did not follow: the script's setup inside FL
// Studio, elsewhere what the host allows.
juce::String seekNotice (bool french);
} // namespace text
} // namespace trobe::director
