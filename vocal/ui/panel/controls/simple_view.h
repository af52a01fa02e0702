#pragma once

#include "ui/knob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class VoixProcessor;

// The essentials view: one plate with four knobs (pitch, presence, reverb, echo), power buttons
// for their modules and a button back to the full chain; everything else keeps the preset's
// settings. Message thread.
class SimpleView : public juce::Component
{
public:
    explicit SimpleView (VoixProcessor& processor);
    ~SimpleView() override;

    void setLanguage (bool french);
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onFullChain;
    VoixProcessor& processor;
    std::array<std::unique_ptr<trobe::ui::Knob>, 4> knobs;
    std::array<std::unique_ptr<juce::TextButton>, 4> powerButtons;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 4> powerAttachments;
    juce::TextButton fullChainButton;
    bool french = false;
};
