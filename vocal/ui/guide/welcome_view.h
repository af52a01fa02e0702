#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// Stand-in for the first-run wizard until it is built: the panel decides when it shows and at
// which phase. Message thread.
class WelcomeView : public juce::Component
{
public:
    // Nothing to show or finish yet: clicks go through to the page under it.
    explicit WelcomeView (VoixProcessor&) { setInterceptsMouseClicks (false, false); }
    void setLanguage (bool f) { french = f; }
    void setPhase (int p) { phase = p; }
    std::function<void (bool)> onFinished;
    std::function<void (int)> onRole;
    bool french = false;
    int phase = 0;
};
