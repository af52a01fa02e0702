#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// Stand-in for the voice EQ view until it is built. Message thread.
class EqView : public juce::Component
{
public:
    explicit EqView (VoixProcessor&) {}
    std::function<void()> onParametric; // asks for the detailed EQ page
    bool french = false;
};
