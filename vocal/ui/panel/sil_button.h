#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoixProcessor;

// Stand-in for a removed-sound button (kind 0 breaths, 1 noise floor, 2 clicks; mode 0 mute,
// 1 solo, 2 drag handle) until it is built. Message thread.
class SilButton : public juce::Component
{
public:
    SilButton (VoixProcessor&, int soundKind, int buttonMode) : kind (soundKind), mode (buttonMode) {}
    const int kind, mode;
};
