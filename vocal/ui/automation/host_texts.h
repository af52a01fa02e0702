#pragma once

#include <juce_core/juce_core.h>

// The automation views' texts about the host's own automation. Inside FL Studio they name its
// clips, menus and Record button; elsewhere they say what every host does (its automation plays
// over a control, or it records), named after the host. Message thread.
namespace kavro::autodraw::hosttext
{
// The REC button's help.
juce::String recHelp (bool french);
// The drawer's status while the host records; `held`: moves of ours go into its automation.
juce::String hostRecording (bool held, bool french);
// The drawer's status for a while after the host's automation of a control ended.
juce::String hostEnded (bool french);

// The lane editor: the badge of a row the host drives, its help, the curve's help and the
// toast once the badge handed the control back.
juce::String laneBadge (bool french);
juce::String laneBadgeTip (bool french);
juce::String laneCurveTip (bool french);
juce::String takenBackToast (bool french);

// The list under the drawer: the small badge after the name of a row the host drives, and the
// row's help.
juce::String listBadge();
juce::String listRowTip (bool french);
} // namespace kavro::autodraw::hosttext
