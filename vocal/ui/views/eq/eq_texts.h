#pragma once

#include "foundation/texts.h"

// Names and texts of the parametric EQ page and the voice EQ curve: tables only.
namespace trobe::eqview
{
// Pins 0..5: their names on the plot, the on switch and the info line.
extern const Txt pinNames[6];
// Shapes 0..5 (a pin's "_t" value): bell, low shelf, high shelf, low cut, high cut, notch.
extern const Txt shapeNames[6];
// Cut slope of a pin's "_s" index 0..5, dB/oct.
extern const int slopeTable[6];
// Parameter suffixes of a pin's six fields, in field order.
extern const char* const fieldSuffixes[6];

struct ParamEqTexts
{
    Txt viewTip, onTip, shapeCaption, shapeTip, freqCaption, freqHelp, gainCaption, gainHelp, slopeTip, qCaption,
        qHelp, resetCaption, resetTip, undoCaption, undoTip, off;
};
extern const ParamEqTexts paramEqTexts;

struct VoiceEqTexts
{
    Txt tip, listening;
};
extern const VoiceEqTexts voiceEqTexts;
} // namespace trobe::eqview
