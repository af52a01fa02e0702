#pragma once

#include "foundation/processor_base.h"

// Kavro Key's processor on the instrumental track.
class KeyProcessor : public trobe::ProcessorBase
{
public:
    KeyProcessor();
    ~KeyProcessor() override;

    juce::String productCode() const override { return "KEY"; }
    double getTailLengthSeconds() const override { return 0.0; }
    const std::vector<FactoryPreset>& factoryPresets() const override;
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorEditor* createEditor() override;
};
