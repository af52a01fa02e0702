#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// Stand-in for the essentials view until it is built. Message thread.
class SimpleView : public juce::Component
{
public:
    explicit SimpleView (VoixProcessor&) {}
    std::function<void()> onClose;
};
