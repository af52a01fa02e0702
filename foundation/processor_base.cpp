#include "foundation/processor_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "platform/clock.h"

namespace trobe
{
namespace
{
constexpr const char* kPresetSkip[] = { "voix_hz", "bypass", "duck", "duck_depth", "role", "link_amt", "out_pan" };
constexpr const char* kUndoExempt[] = { "voix_hz", "bypass", "duck", "duck_depth", "role", "link_amt", "fl_fader" };
constexpr int kMaxNameBytes = 47;

bool listed (const juce::String& id, const char* const* first, const char* const* last)
{
    for (auto* p = first; p != last; ++p)
        if (id == *p)
            return true;
    return false;
}

bool isCharProperty (const juce::Identifier& name)
{
    const auto s = name.toString();
    return s.startsWith ("char_") || s.startsWith ("uchar_");
}

// Two 32-bit draws, high half first; top bit cleared and lowest bit set, so never 0 (a free
// link slot) and positive as a signed number.
std::uint64_t makeInstanceId()
{
    thread_local std::mt19937 gen ([]
                                   {
                                       std::random_device rd;
                                       std::seed_seq seq { rd(), rd(), (unsigned) platform::hiResTicks(),
                                                           (unsigned) (platform::hiResTicks() >> 32) };
                                       return std::mt19937 (seq);
                                   }());
    const std::uint64_t hi = gen(), lo = gen();
    return (((hi << 32) | lo) & 0x7fffffffffffffffull) | 1ull;
}

// The UTF-8 bytes of s, cut to at most maxBytes without splitting a character.
std::string cutUtf8 (const juce::String& s, int maxBytes)
{
    std::string bytes (s.toRawUTF8());
    if ((int) bytes.size() <= maxBytes)
        return bytes;
    auto end = (size_t) maxBytes;
    while (end > 0 && (static_cast<unsigned char> (bytes[end]) & 0xc0) == 0x80)
        --end;
    bytes.resize (end);
    return bytes;
}

// Spin lock of the key-source name: 20 quick tries, then yield between tries.
void lockSpin (std::atomic<int>& lock) noexcept
{
    for (int i = 0;; ++i)
    {
        int expected = 0;
        if (lock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
            return;
        if (i >= 19)
            std::this_thread::yield();
    }
}
} // namespace

void ProcessorBase::Snapshot::moveFrom (Snapshot& other) noexcept
{
    valid = other.valid;
    values = std::move (other.values);
    charProps = std::move (other.charProps);
    presetIndex = other.presetIndex;
    presetName.swapWith (other.presetName);
}

ProcessorBase::ProcessorBase()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Entree", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Sortie", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      id (makeInstanceId())
{
    linkNm.store (std::make_shared<const juce::String>());
    for (auto& h : dryHistory)
        h.store (0.0f, std::memory_order_relaxed);
    for (auto& h : wetHistory)
        h.store (0.0f, std::memory_order_relaxed);
    // The subclass sets productName in its constructor; until then the name is the brand.
    setInstanceName ("Kavro");
}

ProcessorBase::~ProcessorBase() = default;

void ProcessorBase::addBaseParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    layout.add (range ("voix_hz", "Voice (Hz)", 60.0f, 800.0f, 196.6f, "Hz", 1, 200.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "duck", 1 }, "Duck", false));
    layout.add (pct ("duck_depth", "Duck depth", 0.6f));
}

void ProcessorBase::setTree (std::unique_ptr<juce::AudioProcessorValueTreeState> t)
{
    params = std::move (t);
    voixHzValue = params->getRawParameterValue ("voix_hz");
    bypassValue = params->getRawParameterValue ("bypass");
    duckValue = params->getRawParameterValue ("duck");
    duckDepthValue = params->getRawParameterValue ("duck_depth");
    // The product name is known once the subclass constructor has run this far.
    setInstanceName (productName);
}

const juce::String ProcessorBase::getName() const { return productName; }

juce::AudioProcessorParameter* ProcessorBase::getBypassParameter() const
{
    return params != nullptr ? params->getParameter ("bypass") : nullptr;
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
        if (sc.size() > 0 && sc != juce::AudioChannelSet::stereo() && sc != juce::AudioChannelSet::mono())
            return false;
    }
    return true;
}

//==============================================================================
// Identity

void ProcessorBase::setInstanceName (const juce::String& name)
{
    const auto bytes = cutUtf8 (name, kMaxNameBytes);
    const auto gen = nameGen.load (std::memory_order_relaxed);
    auto& spare = nameBuf[(gen + 1) & 1];
    std::memset (spare, 0, sizeof (spare));
    std::memcpy (spare, bytes.data(), bytes.size());
    nameGen.store (gen + 1, std::memory_order_release);
}

void ProcessorBase::copyInstanceName (char (&dest)[48]) const noexcept
{
    for (int tries = 0; tries < 4; ++tries)
    {
        const auto gen = nameGen.load (std::memory_order_acquire);
        std::memcpy (dest, nameBuf[gen & 1], sizeof (dest));
        if (nameGen.load (std::memory_order_acquire) == gen)
            break;
    }
    dest[47] = 0;
}

juce::String ProcessorBase::instanceName() const
{
    char copy[48];
    copyInstanceName (copy);
    return juce::String::fromUTF8 (copy);
}

juce::String ProcessorBase::linkName() const { return *linkNm.load(); }

void ProcessorBase::setLinkName (const juce::String& name)
{
    linkNm.store (std::make_shared<const juce::String> (name));
    if (linkSlot < 0)
        return;
}

void ProcessorBase::updateTrackProperties (const TrackProperties& properties)
{
    const auto track = properties.name;
    if (track.isEmpty())
        return;
    setInstanceName (track + " / " + productName);
    auto shortName = productName;
    if (shortName.startsWith ("Kavro "))
        shortName = shortName.substring (6);
    setLinkName (track + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + shortName);
}

void ProcessorBase::setKeySource (const juce::String& name)
{
    lockSpin (keySrcLock);
    keySrcName = name;
    keySrcLock.store (0, std::memory_order_release);
    hasKeySrc.store (name.isNotEmpty(), std::memory_order_release);
    if (params != nullptr)
        params->state.setProperty ("key_source", name, nullptr);
    keySlot.store (-1, std::memory_order_release);
}

juce::String ProcessorBase::keySourceName() const
{
    lockSpin (keySrcLock);
    auto copy = keySrcName;
    keySrcLock.store (0, std::memory_order_release);
    return copy;
}

float ProcessorBase::voiceHz() const noexcept
{
    return voixHzValue != nullptr ? voixHzValue->load (std::memory_order_relaxed) : 196.6f;
}

//==============================================================================
// State

void ProcessorBase::getStateInformation (juce::MemoryBlock& dest)
{
    if (params == nullptr)
        return;
    // copyState takes the tree's lock and copies; the XML is made outside it.
    const auto copy = params->copyState();
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, dest);
}

void ProcessorBase::setStateInformation (const void* data, int size)
{
    if (params == nullptr || data == nullptr || size <= 8)
        return;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (! (bytes[0] == 0x56 && bytes[1] == 0x43 && bytes[2] == 0x32 && bytes[3] == 0x21))
        return;
    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16)
                        | ((std::uint32_t) bytes[7] << 24);
    if (length == 0 || (length & 0x80000000u) != 0)
        return;
    const auto textBytes = std::min ((size_t) length, (size_t) size - 8);
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) textBytes);
    const auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->hasTagName (params->state.getType().toString()))
        return;
    params->replaceState (juce::ValueTree::fromXml (*xml));

    // A stored index this build does not have reads as the first preset.
    const int stored = params->state.getProperty ("preset", 0);
    presetIndex = stored >= 0 && stored < (int) factoryPresets().size() ? stored : 0;
}

bool* ProcessorBase::splashDone()
{
    if (params != nullptr)
    {
        if ((bool) params->state.getProperty ("splash_done", false))
            splashShown = true;
        params->state.setProperty ("splash_done", true, nullptr);
    }
    return &splashShown;
}

//==============================================================================
// Built-in presets

void ProcessorBase::applyPreset (int index)
{
    const auto& presets = factoryPresets();
    if (index < 0 || index >= (int) presets.size() || params == nullptr)
        return;
    presetAboutToApply (index);
    presetIndex = index;
    params->state.setProperty ("preset", index, nullptr);

    const auto& list = presets[(size_t) index].values;
    for (auto* p : getParameters())
    {
        auto* rp = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (rp == nullptr)
            continue;
        const auto& pid = rp->getParameterID();
        if (listed (pid, std::begin (kPresetSkip), std::end (kPresetSkip)))
            continue;
        auto target = rp->getDefaultValue();
        for (const auto& v : list)
            if (v.id != nullptr && pid == v.id)
                target = rp->convertTo0to1 (rp->getNormalisableRange().snapToLegalValue (v.value));
        rp->beginChangeGesture();
        rp->setValueNotifyingHost (target);
        rp->endChangeGesture();
    }
    presetApplied (index);
}

std::vector<int> ProcessorBase::factoryPresetOrder() const
{
    const auto n = (int) factoryPresets().size();
    const auto roles = roleNames (false).size();
    std::vector<int> order;
    for (int k = 0; k < roles; ++k)
        for (int i = 0; i < n; ++i)
            if (! factoryPresets()[(size_t) i].hidden && presetRole (i) == k)
                order.push_back (i);
    for (int i = 0; i < n; ++i)
    {
        const auto r = presetRole (i);
        if (! factoryPresets()[(size_t) i].hidden && (r < 0 || r >= roles))
            order.push_back (i);
    }
    return order;
}

//==============================================================================
// Snapshots and undo

ProcessorBase::Snapshot ProcessorBase::makeSnapshot() const
{
    Snapshot s;
    s.valid = true;
    s.presetIndex = presetIndex;
    s.presetName = presetName;
    for (auto* p : getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*> (p))
            s.values.emplace_back (rp->getParameterID(), rp->getValue());
    if (params != nullptr)
    {
        const auto& state = params->state;
        for (int i = 0; i < state.getNumProperties(); ++i)
        {
            const auto name = state.getPropertyName (i);
            if (isCharProperty (name))
                s.charProps.emplace_back (name, state.getProperty (name));
        }
    }
    return s;
}

bool ProcessorBase::isUndoExempt (const juce::String& paramId)
{
    return listed (paramId, std::begin (kUndoExempt), std::end (kUndoExempt));
}

bool ProcessorBase::sameAsReference (const Snapshot& s, const juce::String& label) const
{
    const auto& r = undoRef;
    if (label != undoRefLabel || s.presetIndex != r.presetIndex || s.presetName != r.presetName
        || s.values.size() != r.values.size() || s.charProps.size() != r.charProps.size())
        return false;
    for (size_t i = 0; i < s.values.size(); ++i)
    {
        if (s.values[i].first != r.values[i].first)
            return false;
        if (! isUndoExempt (s.values[i].first) && std::abs (s.values[i].second - r.values[i].second) > 0.000001f)
            return false;
    }
    for (size_t i = 0; i < s.charProps.size(); ++i)
        if (s.charProps[i].first != r.charProps[i].first || s.charProps[i].second != r.charProps[i].second)
            return false;
    return true;
}

void ProcessorBase::pushUndo()
{
    auto s = makeSnapshot();
    auto label = undoLabel();
    // A run of changes with nothing in between keeps only the state before the first.
    if (undoStack.empty() || ! undoRefValid || ! sameAsReference (s, label))
    {
        undoStack.push_back ({ std::move (s), std::move (label) });
        if ((int) undoStack.size() > maxUndo)
            undoStack.erase (undoStack.begin());
    }
    redoStack.clear();
}

void ProcessorBase::setUndoReference()
{
    auto s = makeSnapshot();
    undoRef.moveFrom (s);
    undoRefLabel = undoLabel();
    undoRefValid = true;
}

void ProcessorBase::restoreSnapshot (const Snapshot& s)
{
    if (! s.valid)
        return;
    for (const auto& [pid, value] : s.values)
    {
        if (isUndoExempt (pid))
            continue;
        auto* rp = params != nullptr ? params->getParameter (pid) : nullptr;
        if (rp == nullptr || std::abs (rp->getValue() - value) <= 0.000001f)
            continue;
        rp->beginChangeGesture();
        rp->setValueNotifyingHost (value);
        rp->endChangeGesture();
    }
    if (params != nullptr)
    {
        auto& state = params->state;
        // Character properties the snapshot did not have are dropped, so the state matches it.
        for (int i = state.getNumProperties(); --i >= 0;)
        {
            const auto name = state.getPropertyName (i);
            if (! isCharProperty (name))
                continue;
            const auto kept = std::any_of (s.charProps.begin(), s.charProps.end(),
                                           [&] (const auto& cp) { return cp.first == name; });
            if (! kept)
                state.removeProperty (name, nullptr);
        }
        for (const auto& [name, value] : s.charProps)
            state.setProperty (name, value, nullptr);
        state.setProperty ("preset", s.presetIndex, nullptr);
    }
    presetIndex = s.presetIndex;
    presetName = s.presetName;
}

void ProcessorBase::restoreEntry (std::vector<UndoEntry>& from, std::vector<UndoEntry>& to)
{
    to.push_back ({ makeSnapshot(), undoLabel() });
    if ((int) to.size() > maxUndo)
        to.erase (to.begin());
    auto entry = std::move (from.back());
    from.pop_back();
    restoreSnapshot (entry.snap);
    if (entry.label.isNotEmpty())
        snapshotRestored (entry.label);
    undoRefValid = false;
}

bool ProcessorBase::undo()
{
    if (undoStack.empty())
        return false;
    restoreEntry (undoStack, redoStack);
    return true;
}

bool ProcessorBase::redo()
{
    if (redoStack.empty())
        return false;
    restoreEntry (redoStack, undoStack);
    return true;
}

void ProcessorBase::switchAB()
{
    abSnaps[(size_t) abSlot] = makeSnapshot();
    abSlot = 1 - abSlot;
    if (abSnaps[(size_t) abSlot].valid)
        restoreSnapshot (abSnaps[(size_t) abSlot]);
}
} // namespace trobe
