#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trobe::ui
{
// JUCE's own file browser (the chooser used where the system has no dialog) takes its words from
// TRANS(). While a chooser for a French window is built, those words are mapped to French; the
// mapping goes with the scope, so a window in English built later keeps JUCE's words. Wrap the
// chooser's launch, which builds its dialog. Message thread.
class ChooserWords
{
public:
    explicit ChooserWords (bool french);
    ~ChooserWords();

    // The mapping, in juce::LocalisedStrings' text form.
    static juce::String frenchMapping();

private:
    bool installed = false;
    JUCE_DECLARE_NON_COPYABLE (ChooserWords)
};

// Where a chooser opens: the folder asked for where it exists, else the home folder. JUCE's browser
// shows a start folder that does not exist as a name in its file box ("Music" where ~/Music was
// never made), as if it were the file to open.
juce::File chooserStart (const juce::File& wanted);
} // namespace trobe::ui
