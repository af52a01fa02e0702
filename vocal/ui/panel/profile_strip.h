#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stand-in for a quick-profile strip of a detail page until it is built. Message thread.
class ProfileStrip : public juce::Component
{
public:
    explicit ProfileStrip (int stripIndex) : index (stripIndex) {}
    const int index;
};
