#include "key/key_processor.h"

KeyProcessor::KeyProcessor()
{
    productName = "Kavro Key";
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    addBaseParameters (l);
    setTree (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "KavroKey", std::move (l)));
}

KeyProcessor::~KeyProcessor() = default;

void KeyProcessor::prepareToPlay (double, int) {}

void KeyProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* KeyProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

const std::vector<trobe::ProcessorBase::FactoryPreset>& KeyProcessor::factoryPresets() const
{
    static const std::vector<FactoryPreset> presets { { "Init", "Init", {}, false } };
    return presets;
}
