/*
 * Loads a VST3 bundle as a JUCE plug-in instance, sets its parameters and state, runs audio
 * through it offline and measures the result. A caller goes from loadPlugin to prepare to
 * processInBlocks, with parameter and state changes made on the instance in between. Parameter
 * names and state meet in one place: the host knows parameters by number, so parameterIds recovers
 * their text names from the XML that componentState unwraps. Nothing is kept here between calls,
 * so whatever persists lives in the instance or in the plug-in module's factory.
 */
#include "plugin_host.h"

#include <cmath>
#include <dlfcn.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace trobe::testsig
{
namespace
{
// The host's saved state is XML with this root tag, holding the plug-in's own bytes as text in a
// child with the second tag. componentState and setComponentState both depend on these exact
// spellings.
const char* const hostStateTag = "VST3PluginState";
const char* const componentTag = "IComponent";

bool isInteger (const juce::String& t)
{
    // One leading sign is dropped, so "-12" and "+3" pass, while a lone "-" leaves nothing and
    // fails.
    auto s = t.startsWithChar ('-') || t.startsWithChar ('+') ? t.substring (1) : t;
    return s.isNotEmpty() && s.containsOnly ("0123456789");
}

bool isNumber (const juce::String& t)
{
    // The character filter turns away words such as "inf" and "nan" before parsing; a number too
    // large to stay finite is turned away by the last test.
    return t.containsOnly ("0123456789.-+eE") && t.containsAnyOf ("0123456789") && std::isfinite (t.getDoubleValue());
}

// An integer parameter shows consecutive whole numbers on its steps; a choice shows its items
// (which may be numbers, but not 0, 1, 2... one apart).
bool countsInSteps (const juce::AudioProcessorParameter& p)
{
    // Needs at least two steps, since the second step sits at 1 / (steps - 1); setPlainValue calls
    // it only with more than two. Texts "-12" then "-11" count as an integer parameter, "44100"
    // then "48000" as a choice.
    const int steps = p.getNumSteps();
    const auto first = p.getText (0.0f, 64).trim(), second = p.getText (1.0f / (float)(steps - 1), 64).trim();
    return isInteger (first) && isInteger (second) && second.getIntValue() == first.getIntValue() + 1;
}

void copyBusIn (juce::AudioPluginInstance& plugin, int bus, const juce::AudioBuffer<float>& src, int srcPos,
                juce::AudioBuffer<float>& dst, int len)
{
    // A bus the plug-in lacks, or a source without channels, copies nothing and leaves the
    // destination as the caller cleared it.
    if (bus >= plugin.getBusCount (true) || src.getNumChannels() == 0) return;
    const int n = plugin.getChannelCountOfBus (true, bus);
    for (int ch = 0; ch < n; ++ch)
    {
        // A mono source feeds each channel of the bus. A wider one maps channel to channel, and
        // bus channels beyond its last stay silent.
        const int from = src.getNumChannels() == 1 ? 0 : ch;
        // The process buffer holds the buses one after another, so with a stereo main input the
        // first side-chain channel lands at index 2.
        const int to = plugin.getChannelIndexInProcessBlockBuffer (true, bus, ch);
        if (from < src.getNumChannels() && to >= 0 && to < dst.getNumChannels())
            dst.copyFrom (to, 0, src, from, srcPos, len);
    }
}
} // namespace

// Returns null with `error` filled on failure; on success `error` is left as it was. A relative
// path is taken from the working directory.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundlePath, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath);
    if (!file.exists())
    {
        error = "no such plug-in: " + file.getFullPathName();
        return {};
    }
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, file.getFullPathName());
    if (types.isEmpty())
    {
        error = "not a loadable VST3 bundle: " + file.getFullPathName();
        return {};
    }
    juce::String why;
    // A bundle can describe several plug-ins; the first one found is created.
    auto p = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, why);
    if (p == nullptr) error = "could not create the plug-in: " + (why.isNotEmpty() ? why : file.getFullPathName());
    return p;
}

// Replaces the host context held by the bundle's factory with null, so the factory is not left
// with a pointer to a host object that may go before the module does.
void releaseFactoryHost (const juce::String& bundlePath)
{
    const auto contents = juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath).getChildFile ("Contents");
    for (const auto& arch : contents.findChildFiles (juce::File::findDirectories, false, "*-linux"))
        for (const auto& library : arch.findChildFiles (juce::File::findFiles, false, "*.so"))
        {
            // Only a module the host has loaded already: this never loads one.
            void* module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
            // A successful lookup counts as one more reference on the module even with
            // RTLD_NOLOAD, which is why dlclose below must balance it.
            if (module == nullptr) continue;
            using GetFactory = Steinberg::IPluginFactory*(PLUGIN_API*)();
            if (auto get = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory")))
                if (auto* factory = get())
                {
                    // queryInterface hands out its own reference, released separately from the
                    // factory's. A factory without this interface takes no host context and is
                    // only released.
                    Steinberg::IPluginFactory3* factory3 = nullptr;
                    if (factory->queryInterface (Steinberg::IPluginFactory3::iid,
                                                 reinterpret_cast<void**> (&factory3)) == Steinberg::kResultOk &&
                        factory3 != nullptr)
                    {
                        factory3->setHostContext (nullptr);
                        factory3->release();
                    }
                    factory->release();
                }
            dlclose (module);
        }
}

juce::uint32 vst3ParamId (const juce::String& id) noexcept
{
    // Clearing the top bit keeps the number within 0 to 2147483647: a hash of -1 becomes
    // 2147483647. This must match the numbering the plug-in uses, or lookups by name find nothing.
    return (juce::uint32)id.hashCode() & 0x7fffffffu;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // The host gives a parameter's number as decimal text, so the hashed id is compared in that
    // form. Null when no parameter has it.
    const auto want = juce::String (vst3ParamId (id));
    for (auto* p : plugin.getParameters())
        if (auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hp->getParameterID() == want) return p;
    return nullptr;
}

// Hashing cannot be undone, so the names come from the plug-in's saved state: each child's "id" is
// hashed and filed under its number, then looked up per parameter. The result has one entry per
// parameter, in the plug-in's order.
juce::StringArray parameterIds (juce::AudioPluginInstance& plugin)
{
    std::map<juce::uint32, juce::String> byNumber;
    const auto blob = componentState (plugin);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize()))
        for (auto* child : xml->getChildIterator())
            if (child->hasAttribute ("id"))
                byNumber[vst3ParamId (child->getStringAttribute ("id"))] = child->getStringAttribute ("id");

    juce::StringArray ids;
    for (auto* p : plugin.getParameters())
    {
        auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        // Parameters with no name in the state keep their number as text, and those the host does
        // not expose with an id use their index.
        const auto number = hp != nullptr ? hp->getParameterID() : juce::String (p->getParameterIndex());
        // Read as 64 bits because an unsigned 32-bit number can exceed what a signed int holds.
        const auto it = byNumber.find ((juce::uint32)number.getLargeIntValue());
        ids.add (it != byNumber.end() ? it->second : number);
    }
    return ids;
}

// Turns user text into a normalised value, trying numbers first and words second. Each error
// returns before the parameter is touched, so a failed call leaves it unchanged.
bool setPlainValue (juce::AudioProcessorParameter& param, const juce::String& text, juce::String& error)
{
    const auto t = text.trim();
    const int steps = param.getNumSteps();
    const bool isSwitch = param.isDiscrete() && steps == 2;
    const bool isList = param.isDiscrete() && steps > 2;
    // Steps spread evenly over 0..1 with both ends included: step 2 of 5 is 2 / 4 = 0.5.
    const auto stepValue = [steps] (int k) { return (float)k / (float)(steps - 1); };
    float norm = 0.0f;
    if (isNumber (t))
    {
        // A 0 or 1 that passes here is converted further down by the plug-in's own text parsing.
        if (isSwitch && t.getDoubleValue() != 0.0 && t.getDoubleValue() != 1.0)
        {
            error = "a switch takes 0 or 1, not " + t;
            return false;
        }
        if (isList && !isInteger (t))
        {
            error = "a list of steps takes a whole number, not " + t;
            return false;
        }
        if (isList && countsInSteps (param))
        {
            // an integer parameter takes the number itself, inside its range
            const auto lo = param.getText (0.0f, 64).getIntValue(), hi = param.getText (1.0f, 64).getIntValue();
            const auto v = t.getIntValue();
            if (v < lo || v > hi)
            {
                error = t + " is outside " + juce::String (lo) + ".." + juce::String (hi);
                return false;
            }
            // The offset from the lowest value is the step. For -12..12 in 25 steps, 3 is step 15,
            // so 15 / 24 = 0.625.
            norm = stepValue (v - lo);
        }
        else if (isList)
        {
            // a choice takes the item index
            const auto v = t.getIntValue();
            if (v < 0 || v >= steps)
            {
                error = "item " + t + " is outside 0.." + juce::String (steps - 1);
                return false;
            }
            // Item texts that are numbers are not matched here: with items 44100, 48000 and 96000,
            // the text "1" picks 48000 at 1 / 2 = 0.5, while "48000" is out of range.
            norm = stepValue (v);
        }
        else
        {
            norm = param.getValueForText (t); // the plug-in's own plain-value parsing
        }
    }
    else
    {
        // words: a switch's on/off, or a list item by its text (any case)
        static const juce::StringArray onWords{"on", "true", "yes"}, offWords{"off", "false", "no"};
        bool known = false;
        if (isSwitch && (onWords.contains (t.toLowerCase()) || offWords.contains (t.toLowerCase())))
        {
            norm = onWords.contains (t.toLowerCase()) ? 1.0f : 0.0f;
            known = true;
        }
        // Also reached by switches whose two texts are not on/off words. The first matching item
        // wins, and the search stops at 4096 steps so that a very finely stepped parameter stays
        // quick.
        for (int k = 0; param.isDiscrete() && !known && k < steps && k < 4096; ++k)
            if (param.getText (stepValue (k), 1024).trim().equalsIgnoreCase (t))
            {
                norm = stepValue (k);
                known = true;
            }
        if (!known)
        {
            error =
                "\"" + t + "\" is not a plain value (a number" + (param.isDiscrete() ? ", or an item name" : "") + ")";
            return false;
        }
    }
    // The gesture brackets the change as a user's edit would, and the clamp keeps a parsed value
    // outside 0..1 from reaching the parameter.
    param.beginChangeGesture();
    param.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, norm));
    param.endChangeGesture();
    return true;
}

// Gives the plug-in's own bytes without the host's wrapping. State that is not wrapped comes back
// whole; a wrapper whose component is absent or undecodable gives an empty block.
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock all;
    plugin.getStateInformation (all);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (all.getData(), (int)all.getSize()))
        if (xml->hasTagName (hostStateTag))
        {
            juce::MemoryBlock mine;
            if (auto* c = xml->getChildByName (componentTag);
                c != nullptr && mine.fromBase64Encoding (c->getAllSubText()))
                return mine;
            return {};
        }
    return all;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob)
{
    // A blob that already carries the host's wrapper goes in unchanged; wrapping it again would
    // hand the plug-in the wrapper's XML as its state.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize()))
        if (xml->hasTagName (hostStateTag))
        {
            plugin.setStateInformation (blob.getData(), (int)blob.getSize());
            return;
        }
    juce::XmlElement host (hostStateTag);
    // This is JUCE's own base64 form, which starts with the byte count, so it pairs with
    // fromBase64Encoding in componentState and not with a standard decoder.
    host.createNewChildElement (componentTag)->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (host, wrapped);
    plugin.setStateInformation (wrapped.getData(), (int)wrapped.getSize());
}

juce::String describe (const juce::AudioChannelSet& set)
{
    if (set.isDisabled()) return "disabled";
    if (set == juce::AudioChannelSet::mono()) return "mono";
    if (set == juce::AudioChannelSet::stereo()) return "stereo";
    return set.getDescription() + " (" + juce::String (set.size()) + " ch)";
}

// Asks the VST3 processor itself for its latency in samples. Returns -1 when the plug-in is of
// another format or does not give the needed interfaces, which prepare takes as "leave the
// reported value alone".
int preparedLatency (juce::AudioPluginInstance& plugin)
{
    const auto description = plugin.getPluginDescription();
    releaseFactoryHost (description.fileOrIdentifier); // describing handed the factory this instance's context
    if (description.pluginFormatName != "VST3") return -1;
    struct ComponentOf : juce::ExtensionsVisitor
    {
        // Borrowed from the instance, so it is not released here, unlike the processor obtained by
        // queryInterface below.
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    plugin.getExtensions (visitor);
    auto* component = visitor.component;
    if (component == nullptr)
        return -1;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor))
            != Steinberg::kResultOk
        || processor == nullptr)
        return -1;
    const auto latency = (int) processor->getLatencySamples();
    processor->release();
    return latency;
}

// Call before processInBlocks, with a block size at least as large as the one used there.
void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
    // JUCE's VST3 host reads the latency before it activates the plug-in and hears of the
    // prepared one only through a restart request that its message loop delivers later: until
    // then it reports the old value. Ask the plug-in directly.
    if (const auto latency = preparedLatency (plugin); latency >= 0 && latency != plugin.getLatencySamples())
        plugin.setLatencySamples (latency);
}

// Returns the main output bus only, as long as the input. The plug-in's latency is not trimmed, so
// delayed output stays delayed and its tail is cut at the end.
juce::AudioBuffer<float> processInBlocks (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& mainIn,
                                          int blockSize, const juce::AudioBuffer<float>* sidechain)
{
    const int total = mainIn.getNumSamples();
    const int outChans = plugin.getBusCount (false) > 0 ? plugin.getChannelCountOfBus (false, 0) : 0;
    // The plug-in works in place, so one buffer must be wide enough for all its inputs and for all
    // its outputs.
    const int chans = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 1);
    // A block size of zero would never advance the loop.
    blockSize = juce::jmax (1, blockSize);
    juce::AudioBuffer<float> out (outChans, total);
    out.clear();
    juce::AudioBuffer<float> buf (chans, blockSize);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += blockSize)
    {
        const int len = juce::jmin (blockSize, total - pos);
        // The last block may be short: 1000 samples in blocks of 512 run as 512 and 488. The final
        // argument reuses the existing allocation.
        buf.setSize (chans, len, false, false, true);
        // The buffer still holds the previous block's output, which would otherwise feed back into
        // inputs that receive no copy.
        buf.clear();
        copyBusIn (plugin, 0, mainIn, pos, buf, len);
        // A side chain that ends inside a block is left out of that whole block, which then hears
        // silence there.
        if (sidechain != nullptr && sidechain->getNumSamples() >= pos + len)
            copyBusIn (plugin, 1, *sidechain, pos, buf, len);
        // Events the plug-in wrote in the previous block must not come back as input.
        midi.clear();
        plugin.processBlock (buf, midi);
        for (int ch = 0; ch < outChans; ++ch)
        {
            const int from = plugin.getChannelIndexInProcessBlockBuffer (false, 0, ch);
            if (from >= 0 && from < buf.getNumChannels()) out.copyFrom (ch, pos, buf, from, 0, len);
        }
    }
    return out;
}

juce::AudioBuffer<float> toBuffer (std::span<const float> mono, int channels)
{
    // Asking for zero channels or fewer still gives one.
    juce::AudioBuffer<float> b (juce::jmax (1, channels), (int)mono.size());
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        std::copy (mono.begin(), mono.end(), b.getWritePointer (ch));
    return b;
}

float peakDb (const juce::AudioBuffer<float>& b)
{
    float p = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        p = juce::jmax (p, b.getMagnitude (ch, 0, b.getNumSamples()));
    // The floor keeps the logarithm finite: silence or an empty buffer reads -200 dB.
    return 20.0f * std::log10 (juce::jmax (p, 1e-10f));
}

float rmsDb (const juce::AudioBuffer<float>& b)
{
    // Averages over all channels together, so a stereo buffer with one silent side reads about 3
    // dB below the other side alone. The sum is in double so that long buffers do not lose small
    // samples to rounding.
    double sum = 0.0;
    const auto n = (double)b.getNumSamples() * b.getNumChannels();
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double)b.getSample (ch, i) * b.getSample (ch, i);
    const double rms = n > 0 ? std::sqrt (sum / n) : 0.0;
    return (float)(20.0 * std::log10 (juce::jmax (rms, 1e-10)));
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    // True for an empty buffer; one NaN or infinity in any channel makes it false.
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite (b.getSample (ch, i))) return false;
    return true;
}
} // namespace trobe::testsig
