#pragma once

#include "ui/snap_slider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace trobe::ui
{
// The parameter knob of both plug-ins: a rotary SnapSlider bound to one host parameter, a caption
// strip and an editable value line under it. The slider carries the property "param" with the
// identifier, which the host-parameter menu reads. Message thread.
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId, const juce::String& iconName = {});
    ~Knob() override;

    // Caption, the slider's help text, and the value line's hint in the interface language.
    void setTexts (const juce::String& caption, const juce::String& help, bool french);

    // Puts the parameter's value text into the value line unless it is being edited.
    void refreshValueText();

    SnapSlider& slider() noexcept { return knob; }
    juce::Label& valueLabel() noexcept { return value; }
    const juce::String& caption() const noexcept { return captionText; }
    const juce::String& iconName() const noexcept { return icon; }
    juce::RangedAudioParameter* parameter() const noexcept { return param; }

    // The caption's font height and letter spacing for a strip `stripWidth` px wide.
    struct CaptionFit
    {
        float height, spacing;
    };
    static CaptionFit fitCaption (const juce::String& upperCaption, float stripWidth);
    juce::Rectangle<int> captionStrip() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void commitTypedText();

    SnapSlider knob;
    juce::String id, captionText, icon;
    juce::Label value;
    juce::RangedAudioParameter* param = nullptr;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
} // namespace trobe::ui
