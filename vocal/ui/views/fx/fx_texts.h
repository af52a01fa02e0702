#pragma once

#include "foundation/texts.h"

// Names, parameters and texts of the reverb and delay page: tables only.
namespace trobe::fxview
{
constexpr int handleCount = 10;

struct HandleRow
{
    const char* paramId;
    Txt name;
    bool movesVertically; // the up-down cursor, else left-right
    Txt tip;
};
// Handles 0..6 on the decay graph, 7..9 on the advanced view's per-frequency panel.
extern const HandleRow handles[handleCount];

// The chips of the advanced view show these handles, left to right.
extern const int chipHandles[7];

// Echo note values 0..8 (dly_time): caption name and length in beats.
struct NoteValue
{
    const char* name;
    double beats;
};
extern const NoteValue noteValues[9];

struct FxTexts
{
    Txt presetTip, toggleOpen, toggleClose, lengthBox, chip, graph, typeLength, typeValue, cancel, delayLegend,
        spectrumCaption, legendRoom, legendLows, legendHighs, legendTail;
};
extern const FxTexts fxTexts;
} // namespace trobe::fxview
