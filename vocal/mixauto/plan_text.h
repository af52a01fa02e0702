#pragma once

#include "foundation/texts.h"

#include <juce_core/juce_core.h>

#include <array>

// "mix_plan": the part of an applied plan that works in real time, saved with the project.
// Any thread; the processor calls these on the message thread.
namespace trobe::mixmap
{
// One partner place as saved: the partner's instance name, its dip (Hz, dB) and duck (dB).
struct SavedPartner
{
    juce::String name; // empty = no partner
    float dipHz = 0.0f, dipDb = 0.0f, duckDb = 0.0f;
};

struct SavedPlan
{
    float roomHz = 0.0f; // 0 = none
    std::array<SavedPartner, 2> partners;
};

// Fields joined by ";": the room frequency, then "name|dip Hz|dip dB|duck dB" for each place
// with a name ("|" in a name becomes "/", ";" becomes ",").
juce::String writePlanText (const SavedPlan& plan);

enum class PlanTextStatus
{
    empty,  // no text: no plan was applied
    read,   // a plan, values limited to their ranges
    damaged // not a plan this plug-in wrote: nothing taken from it
};

struct PlanTextResult
{
    PlanTextStatus status = PlanTextStatus::empty;
    SavedPlan plan;
};

// Room frequency limited to 0..8000 Hz; partner fields of exactly four parts, dip 200..12000 Hz,
// dip depth 0..6 dB, duck 0..3 dB, filled in the order found; other partner fields and fields
// after the third are ignored. A room or partner number that is not a finite number, or a text
// far longer than any plan, makes the whole text damaged: the result is the empty plan.
PlanTextResult readPlanText (const juce::String& text);

// The line a view shows for a status (empty for a plan read or no text).
Txt planTextStatusText (PlanTextStatus status);
} // namespace trobe::mixmap
