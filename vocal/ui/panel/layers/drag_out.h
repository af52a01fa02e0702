#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trobe::ui
{
// What the drag-out buttons need of the system: the external file drag, the left button's state
// at this moment and a millisecond clock. The defaults are the real ones (JUCE's file drag, on
// Linux its X drag protocol); tests put in a fake drag sink and their own clock. Message thread.
struct DragOut
{
    // Hands the files to the system as a drag, not movable, without completion callback. False
    // when no drag could start (no display, or the system refused it).
    std::function<bool (const juce::StringArray& files, juce::Component& source)> startDrag;
    std::function<bool()> leftButtonHeld;
    std::function<double()> nowMs;

    static DragOut system();
};

// The notice a button gives when the system refused the drag: the files are in `folder`.
juce::String refusedDragText (const juce::File& folder, bool french);
} // namespace trobe::ui
