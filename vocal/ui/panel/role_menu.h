#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoixProcessor;

namespace trobe::ui
{
// The role button's menu and the one path that changes the role (roles 0..4: Lead, Backs,
// Ad-libs, Pad, Choir). Message thread; the panel calls these, tests drive them directly.
namespace roles
{
constexpr int leadNote = 90;

// The menu as it stands now: roles, the link to the Lead with its room, the sound options.
juce::PopupMenu buildMenu (VoixProcessor& processor, bool french);
// A chosen item other than a role (11..13 room, 20..27 options); roles, 0 and 90 do nothing.
void applyOption (VoixProcessor& processor, int id);
// Sets the role (clamped), moves the role defaults when it changed and refits the automatic EQ
// when the EQ points were still automatic.
void setRole (VoixProcessor& processor, int role);

// The button: its key (link + 10 x role + 100 in French), caption and tooltip.
int labelKey (VoixProcessor& processor, bool french);
juce::String caption (int role, bool french);
juce::String tooltip (bool french);
// 0 Lead (or no role), 1 no Lead instance found, 2 following a Lead instance.
int linkState (VoixProcessor& processor);
} // namespace roles
} // namespace trobe::ui
