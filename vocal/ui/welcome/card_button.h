#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The wizard's role card: an icon, the role's name and one line under it. The wizard sets its
// texts, toggle state (the selected role) and "dim" property (every other card). Message thread.
class CardButton : public juce::Button // juce::Button already carries a settable tooltip
{
public:
    CardButton() : juce::Button ({}) {}

    juce::String iconName, title, subtitle;

    // Where the parts of a card of w x h go (also for tests).
    static juce::Rectangle<float> iconBox (int w, int h);
    static juce::Rectangle<float> titleBox (int w, int h);
    static juce::Rectangle<float> subtitleBox (int w, int h);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
