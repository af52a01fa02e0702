#pragma once

#include <juce_core/juce_core.h>

// Who set the key the tuning follows, in the words every view credits it with: the root comes
// from a source (by hand, Kavro Key, the take or none) and the mode may be picked by hand apart
// from it. The status bar and the scale board read these, so they never credit Kavro Key with a
// mode the user picked. Any thread.
namespace trobe::keycredit
{
// The `scale` parameter (0 automatic, 1 major, 2 minor, 3 chromatic, 4 custom) picks the mode
// while the root comes from elsewhere than the hand (`source` 1 Kavro Key, 2 the take, 3 none).
bool modePickedApart (int source, int scaleParam) noexcept;

// "minor by hand" for mode 0 major, 1 minor, 2 chromatic, 3 custom.
juce::String modeByHand (int mode, bool french);
} // namespace trobe::keycredit
