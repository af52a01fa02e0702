#pragma once

#include "foundation/texts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// A row of quick-profile buttons on a detail page: a click applies a profile, and the button of
// the profile the settings hold stays lit (polled every 166 ms while shown). Message thread.
class ProfileStrip : public juce::Component, public juce::Timer
{
public:
    explicit ProfileStrip (std::vector<trobe::Txt> names);
    ~ProfileStrip() override;

    void setLanguage (bool french);
    void refresh();

    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override { refresh(); }

    std::function<void (int)> onPick;
    std::function<int()> currentIndex;
    std::vector<trobe::Txt> names;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
};
