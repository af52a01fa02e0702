#pragma once

#include "vocal/processor/instance_registry.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The main panel's MIX AUTO button and popup, without the panel: caption, light and tooltip from
// the project-wide counts, and the popup's entries built from the report texts. Message thread.
namespace trobe::mixbutton
{
struct Look
{
    juce::String caption, tooltip;
    bool lit = false;
    juce::String key; // caption + language letter: the button is rewritten only when it changes
};
Look look (const MixAutoCounts& counts, bool french);

// Popup item ids.
enum : int
{
    stopListening = 1,
    putBack = 3,
    runAgain = 5,
    firstReportItem = 100
};

// One report as a popup entry: a disabled line when it has no ": ", else a submenu labelled
// "<header>   —   <n> items" whose disabled lines are its items.
struct Entry
{
    juce::String label;
    juce::StringArray items;
    bool submenu = false;
};
Entry entryFor (const juce::String& report, bool french);

// The whole popup: header, one entry per report, a separator, then the actions.
juce::PopupMenu buildMenu (const MixAutoCounts& counts, const juce::StringArray& reports, bool french);

// The reports of the instances that took part, numbered over the whole registry.
juce::StringArray collectReports (bool french);
} // namespace trobe::mixbutton
