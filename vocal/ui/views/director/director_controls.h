#pragma once

#include "vocal/engine/fx_plan.h"
#include "vocal/ui/views/director/director_tables.h"

#include <juce_core/juce_core.h>

#include <vector>

// The settings of an effect block as the control panel shows them: which controls a block has,
// their positions 0..1, how a position is written back, their texts and the tag painted inside
// a block. Pure functions of the block, the tempo (BPM) and the take's sample rate.
// Field use, by the record's names: p1 echo time (s) / send / filter, colour or glitch type /
// semitones; p2 side / reverb time / direction / gate; p3 repeats / rate (beats); p4 ping-pong,
// up front or blend; level volume or depth; beats echo note value; noDuck inverted duck.
namespace trobe::director
{
using Block = fx::Block;

int clampType (int type) noexcept;
double beatSeconds (double tempo) noexcept; // 60 / max(tempo, 40)
// Rounding halves away from zero, as the director rounds unless it says otherwise.
inline double roundAway (double v) noexcept { return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5); }

std::vector<int> controlsFor (const Block& b);
int controlSteps (int kind) noexcept;
double divisionBeats (int index) noexcept;
double rateBeats (int index) noexcept;
double lengthBeats (int index) noexcept;
int nearestDivision (const Block& b, double tempo) noexcept;
int nearestRate (float beats) noexcept;
int nearestLength (double beats) noexcept;

float controlValue (const Block& b, int kind, double tempo, double sampleRate) noexcept;
void setControlValue (Block& b, int kind, float position, double tempo, double sampleRate) noexcept;
// Default position of a double-clicked control.
float defaultPosition (const Block& b, int kind) noexcept;

Txt choiceText (int kind, int index);
juce::String controlValueText (const Block& b, int kind, double tempo, bool french, float autoReverbSeconds);
juce::String blockTag (const Block& b, bool french);
// Decibels of a linear level, floored at -60.
double levelDb (float gain) noexcept;
} // namespace trobe::director
