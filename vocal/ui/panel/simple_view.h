#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// Stand-in for the essentials view until it is built. Message thread.
class SimpleView : public juce::Component
{
public:
    // Nothing to show or finish yet: clicks go through to the page under it.
    explicit SimpleView (VoixProcessor&) { setInterceptsMouseClicks (false, false); }
    std::function<void()> onClose;
};
