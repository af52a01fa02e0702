#pragma once

#include "vocal/processor/instance_registry.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VoixProcessor;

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
// Where this panel's own instance stands: whether its settings came from the last run, and how
// many voices of the project hold a take (MIX AUTO listens to those at once, transport stopped;
// the others while the song plays).
struct Here
{
    bool mixed = false;
    int instances = 0, withTakes = 0;
};
Look look (const MixAutoCounts& counts, const Here& here, bool french);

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

// The whole popup: header, a line for an instance the last run did not set, one entry per report,
// a separator, then the actions.
juce::PopupMenu buildMenu (const MixAutoCounts& counts, const Here& here, const juce::StringArray& reports,
                           bool french);
// The actions' texts, which the help texts name.
juce::String runAgainText (bool french);

// The reports of the instances that took part, numbered over the whole registry.
juce::StringArray collectReports (bool french);
// This instance's standing for look and buildMenu. Takes the registry lock.
Here hereFor (const VoixProcessor& self);
} // namespace trobe::mixbutton
