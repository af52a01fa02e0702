#pragma once

#include "vocal/automation/auto_rec.h"

namespace kavro::autodraw
{
// A lane's name in the interface language. Parameter names are English only: in French a lane of
// a panel control takes the control's French caption (with its section's title when several
// controls share that caption); any other lane keeps the parameter's name. Message thread.
juce::String laneTitle (const juce::String& paramId, const juce::String& english, bool french);
inline juce::String laneTitle (const AutoRec& rec, int lane, const juce::String& english, bool french)
{
    return french ? laneTitle (rec.laneParamId (lane), english, true) : english;
}
} // namespace kavro::autodraw
