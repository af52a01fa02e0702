#pragma once

#include "vocal/ui/views/mix_guide/mix_guide_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The MIX AUTO guide: an overlay over the whole panel with a card that checks the project and
// offers the two ways to run. It changes nothing itself: a choice closes it and calls `onChoice`
// (true = keep my effects). Message thread.
class MixGuide : public juce::Component, private juce::Timer
{
public:
    MixGuide();
    ~MixGuide() override;

    void open (bool french);
    void close();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void timerCallback() override;

    trobe::mixguide::Layout currentLayout() const;

    std::function<void (bool keepEffects)> onChoice;
    juce::Rectangle<float> contentArea; // where the card is centred, in the guide's coordinates
    trobe::mixguide::MixGuideModel model;
};
