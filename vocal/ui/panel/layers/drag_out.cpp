/*
 * Fills the drag seam with JUCE's real functions and words the notice for a refused drag, which
 * names the folder so the user can fetch the files by hand.
 */
#include "vocal/ui/panel/layers/drag_out.h"

#include "foundation/texts.h"

namespace trobe::ui
{
DragOut DragOut::system()
{
    DragOut d;
    d.startDrag = [] (const juce::StringArray& files, juce::Component& source)
    { return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, &source, nullptr); };
    // Read live, because a timer asks for it outside any mouse event.
    d.leftButtonHeld = [] { return juce::ModifierKeys::getCurrentModifiersRealtime().isLeftButtonDown(); };
    d.nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    return d;
}

juce::String refusedDragText (const juce::File& folder, bool french)
{
    return Txt{"The drag didn't go through: the WAV is in ", "Le glisser n'est pas passé : le WAV est dans "}.text (french)
           + folder.getFullPathName();
}
} // namespace trobe::ui
