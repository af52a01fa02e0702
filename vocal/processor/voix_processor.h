#pragma once

#include "foundation/processor_base.h"

// Tavine's processor. Audio passes through until the chain is built.
class VoixProcessor : public trobe::ProcessorBase
{
public:
    explicit VoixProcessor (bool offline = false);
    ~VoixProcessor() override;

    juce::String productCode() const override { return "TAVINE"; }
    const std::vector<FactoryPreset>& factoryPresets() const override;
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorEditor* createEditor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();
};
