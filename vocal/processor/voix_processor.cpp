#include "vocal/processor/voix_processor.h"

VoixProcessor::VoixProcessor (bool)
{
    productName = "Tavine";
    setTree (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "KavroOrvan", layout()));
    applyPreset (0); // "Signature"
}

VoixProcessor::~VoixProcessor() = default;

void VoixProcessor::prepareToPlay (double, int) {}

void VoixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}
