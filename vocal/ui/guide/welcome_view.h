#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// Stand-in for the first-run wizard until it is built: the panel decides when it shows and at
// which phase. Message thread.
class WelcomeView : public juce::Component
{
public:
    explicit WelcomeView (VoixProcessor&) {}
    void setLanguage (bool f) { french = f; }
    void setPhase (int p) { phase = p; }
    std::function<void (bool)> onFinished;
    std::function<void (int)> onRole;
    bool french = false;
    int phase = 0;
};
