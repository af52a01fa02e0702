#include "vocal/processor/voix_processor.h"

#include "vocal/processor/prod_linker.h"

VoixProcessor::VoixProcessor (bool offline)
{
    productName = "Tavine";
    setOffline (offline);
    if (! offline)
        sit.allocate();
    setTree (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "KavroOrvan", layout()));
    resolveBeatRefs();
    applyPreset (0); // "Signature"
    if (! offline)
    {
        registerInstance();
        prodLinker = std::make_unique<ProdLinker> (*this);
    }
}

VoixProcessor::~VoixProcessor()
{
    unregisterInstance();
    prodLinker.reset();
}

void VoixProcessor::prepareToPlay (double sampleRate, int)
{
    beat.prepare (sampleRate);
    sit.prepare (sampleRate);
    beatFilter.prepare (sampleRate);
}

void VoixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}
