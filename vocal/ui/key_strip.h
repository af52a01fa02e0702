#pragma once

#include "foundation/processor_base.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace trobe::ui
{
// The strip above the top bar: the sidechain source chooser, DUCK and its depth. Message thread.
class KeyStrip : public juce::Component, private juce::Timer
{
public:
    explicit KeyStrip (ProcessorBase& processor);
    ~KeyStrip() override;

    // Link-slot names are outside input: at most 64 bytes, stopped at the first zero byte even
    // when none terminates them, read as UTF-8 with bad sequences replaced.
    static juce::String slotName (const char* bytes, std::size_t capacity);

    // Refills the source list from the names given (the current source stays chosen).
    void setSources (const juce::StringArray& names);
    void refreshSources (bool force);

    bool french = false;
    juce::ComboBox sourceBox;
    juce::TextButton duckButton { "DUCK" };
    juce::Slider depthSlider;

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { refreshSources (false); }

    ProcessorBase& proc;
    juce::StringArray shown;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> duckAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;
};
} // namespace trobe::ui
