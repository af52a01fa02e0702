#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe
{
// What a plug-in factory hands the host when its real processor failed to construct: the same
// buses, audio passed through, no parameters. The host's wrapper cannot take "no instance".
class InertProcessor : public juce::AudioProcessor
{
public:
    explicit InertProcessor (juce::String productName)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Entree", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Sortie", juce::AudioChannelSet::stereo(), true)),
          name (std::move (productName))
    {
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        // JUCE processes in place, so input channels left untouched are already the output.
        // Channels beyond the inputs may hold old data and are silenced; with two inputs and a
        // two-channel buffer the loop does nothing.
        for (int ch = getTotalNumInputChannels(); ch < b.getNumChannels(); ++ch)
            b.clear (ch, 0, b.getNumSamples());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // One program rather than none, because some hosts cope badly with a count of zero.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::String name;
};
} // namespace trobe
