#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "foundation/finite_parameter.h"

#include <memory>

namespace trobe::ui
{
// A captioned combo box bound to a choice parameter by identifier. Message thread.
class Choice : public juce::Component
{
public:
    Choice (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId);
    ~Choice() override;

    // Caption, tooltip, and the item names in the interface language (empty: keep the items).
    void setTexts (const juce::String& caption, const juce::String& tooltip, const juce::StringArray& items);

    juce::ComboBox& comboBox() noexcept { return box; }
    const juce::String& caption() const noexcept { return captionText; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::ComboBox box;
    juce::String captionText;
    juce::RangedAudioParameter* ranged = nullptr;
    trobe::ChoiceParameter* param = nullptr;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};
} // namespace trobe::ui
