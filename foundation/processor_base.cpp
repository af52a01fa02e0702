#include "foundation/processor_base.h"

namespace trobe
{
ProcessorBase::ProcessorBase()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Entree", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Sortie", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false))
{
}

ProcessorBase::~ProcessorBase() = default;

void ProcessorBase::addBaseParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    using namespace juce;
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "voix_hz", 1 }, "Voice (Hz)",
                                                       NormalisableRange<float> (60.0f, 800.0f, 0.0f, 0.4163f), 196.6f));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "bypass", 1 }, "Bypass", false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "duck", 1 }, "Duck", false));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "duck_depth", 1 }, "Duck depth",
                                                       NormalisableRange<float> (0.0f, 1.0f), 0.6f));
}

const juce::String ProcessorBase::getName() const { return productName; }

juce::AudioProcessorParameter* ProcessorBase::getBypassParameter() const
{
    return params != nullptr ? params->getParameter ("bypass") : nullptr;
}

void ProcessorBase::getStateInformation (juce::MemoryBlock& dest)
{
    if (params == nullptr)
        return;
    if (auto xml = params->copyState().createXml())
        copyXmlToBinary (*xml, dest);
}

void ProcessorBase::setStateInformation (const void* data, int size)
{
    if (params == nullptr)
        return;
    if (auto xml = getXmlFromBinary (data, size))
        if (xml->hasTagName (params->state.getType()))
            params->replaceState (juce::ValueTree::fromXml (*xml));
}

bool ProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (out != juce::AudioChannelSet::stereo())
        return false;
    if (in != juce::AudioChannelSet::stereo() && in != juce::AudioChannelSet::mono())
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto sc = layouts.inputBuses[1];
        if (! sc.isDisabled() && sc != juce::AudioChannelSet::stereo() && sc != juce::AudioChannelSet::mono())
            return false;
    }
    return true;
}
} // namespace trobe
