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
    layout.add (range ("voix_hz", "Voice (Hz)", 60.0f, 800.0f, 196.6f, "Hz", 1, 200.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "duck", 1 }, "Duck", false));
    layout.add (pct ("duck_depth", "Duck depth", 0.6f));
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
