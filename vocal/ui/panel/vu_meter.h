#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoixProcessor;

// Stand-in for the gain-reduction meter of the Core page until it is built. Message thread.
class VuMeter : public juce::Component
{
public:
    explicit VuMeter (VoixProcessor&) {}
};
