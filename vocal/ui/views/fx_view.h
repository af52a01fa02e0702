#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// Stand-in for the reverb (module 4) and echo (module 5) views until they are built. Message thread.
class FxView : public juce::Component
{
public:
    FxView (VoixProcessor&, int moduleIndex, bool) : module (moduleIndex) {}
    void setLanguage (bool f) { french = f; }

    std::function<void (int)> onCharacter;
    std::function<int()> currentCharacter;
    std::function<void()> onRelayout;
    bool expanded = false; // reverb only: the view spreads over the sections under it
    bool french = false;
    int module;
};
