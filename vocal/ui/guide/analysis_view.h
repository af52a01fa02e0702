#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// Stand-in for the analysis report until it is built. Message thread.
class AnalysisView : public juce::Component
{
public:
    // Nothing to show or finish yet: clicks go through to the page under it.
    explicit AnalysisView (VoixProcessor&) { setInterceptsMouseClicks (false, false); }
    void refresh() {}
    std::function<void()> onClose;
    bool french = false;
};
