#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoixProcessor;

// Stand-in for the parametric EQ view until it is built. Message thread.
class ParamEqView : public juce::Component
{
public:
    explicit ParamEqView (VoixProcessor&) {}
    void setLanguage (bool f) { french = f; }
    bool french = false;
};
