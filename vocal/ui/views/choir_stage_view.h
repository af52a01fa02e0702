#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoixProcessor;

// Stand-in for the choir stage view until it is built. Message thread.
class ChoirStageView : public juce::Component
{
public:
    explicit ChoirStageView (VoixProcessor&) {}
    void setLanguage (bool f) { french = f; }
    bool french = false;
};
