#pragma once

// Hosting a built .vst3 bundle the way a host does (JUCE's VST3 hosting, no display needed),
// for the integration tests and the render tool. Message thread only: the caller owns a JUCE
// environment (juce::ScopedJuceInitialiser_GUI) on the calling thread.
//
//   juce::String error;
//   auto p = trobe::testsig::loadPlugin (TAVINE_VST3, 48000.0, 512, error);
//   trobe::testsig::prepare (*p, 48000.0, 512);
//   auto out = trobe::testsig::processInBlocks (*p, trobe::testsig::toBuffer (signal.audio), 512);

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>

namespace trobe::testsig
{
// The first plug-in class in the bundle, or null with a reason in `error`.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundlePath, double sampleRate, int blockSize,
                                                       juce::String& error);

// JUCE's VST3 host gives the plug-in's factory (one per loaded module) the host context of each
// instance it describes (getPluginDescription). The context keeps a plain pointer to its instance,
// and the factory keeps the context after the instance is deleted: a restart the plug-in asked
// for from its own message thread (the latency it reports when prepared) then reaches the deleted
// instance when the message loop runs later in the process. This takes the context back from the
// factory of the bundle's module, if it is loaded; call it after describing an instance.
void releaseFactoryHost (const juce::String& bundlePath);

// Host-side number of the parameter declared with identifier `id`: JUCE's VST3 wrapper uses
// the identifier's hash with the top bit cleared.
juce::uint32 vst3ParamId (const juce::String& id) noexcept;

// The hosted parameter declared with `id`, or null.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id);

// Declared identifiers by host index, recovered from the parameter children of the plug-in's
// saved state (a parameter whose identifier the state does not carry gets its host number).
juce::StringArray parameterIds (juce::AudioPluginInstance& plugin);

// Sets a parameter from a plain value as the plug-in declares it ("220" Hz, "0.6" for 60 %,
// "1"/"on" for a switch, an item index or item text for a choice, a whole number inside an
// integer parameter's range). Floats are clamped to their range. False with a reason on text
// that is not such a value.
bool setPlainValue (juce::AudioProcessorParameter& param, const juce::String& text, juce::String& error);

// The plug-in's own state blob (what the plug-in writes for a host) and its restoration.
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin);
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob);

// A single description of a channel layout for messages, e.g. "stereo", "mono", "disabled".
juce::String describe (const juce::AudioChannelSet& set);

// Prepares the plug-in; afterwards getLatencySamples() is the latency it reported while preparing.
void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);
// The latency a hosted VST3 plug-in reports now, asked through its own interface; -1 for
// other formats.
int preparedLatency (juce::AudioPluginInstance& plugin);

// Runs `mainIn` (channels beyond the main input are dropped, a mono source feeds every input
// channel) and optionally a sidechain through a prepared plug-in in blocks of at most
// `blockSize`; returns the main output, as long as the input.
juce::AudioBuffer<float> processInBlocks (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& mainIn,
                                          int blockSize, const juce::AudioBuffer<float>* sidechain = nullptr);

juce::AudioBuffer<float> toBuffer (std::span<const float> mono, int channels = 2);

// Over every channel (dB floor -200).
float peakDb (const juce::AudioBuffer<float>& b);
float rmsDb (const juce::AudioBuffer<float>& b);
bool allFinite (const juce::AudioBuffer<float>& b);
} // namespace trobe::testsig
