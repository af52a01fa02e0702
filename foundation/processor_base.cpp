#include "foundation/processor_base.h"

#include "foundation/fast_log2.h"
#include "foundation/finite_parameter.h"
#include "foundation/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "foundation/link.h"
#include "foundation/voice_profile.h"
#include "platform/clock.h"
#include "platform/utf8_text.h"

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

// Element nesting of an XML text, counted without parsing it: JUCE's parser recurses once per
// level, so a hostile state of deeply nested elements would exhaust the stack. Counts high
// rather than low on odd text (an unterminated tag counts as open); comments, CDATA,
// declarations and quoted attribute values are skipped.
bool xmlNestingWithin (const char* p, const char* end, int limit) noexcept
{
    const auto skipPast = [&] (const char* q, const char* terminator)
    {
        const auto len = std::strlen (terminator);
        for (; q + len <= end; ++q)
            if (std::memcmp (q, terminator, len) == 0)
                return q + len;
        return end;
    };
    int depth = 0;
    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        const auto rest = end - p;
        if (rest >= 4 && std::memcmp (p, "<!--", 4) == 0)
            p = skipPast (p + 4, "-->");
        else if (rest >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)
            p = skipPast (p + 9, "]]>");
        else if (rest >= 2 && p[1] == '?')
            p = skipPast (p + 2, "?>");
        else if (rest >= 2 && (p[1] == '!' || p[1] == '/'))
        {
            if (p[1] == '/')
                --depth;
            p = skipPast (p + 2, ">");
        }
        else
        {
            char quote = 0;
            const char* q = p + 1;
            for (; q < end; ++q)
            {
                if (quote != 0)
                {
                    if (*q == quote)
                        quote = 0;
                }
                else if (*q == '"' || *q == '\'')
                    quote = *q;
                else if (*q == '>')
                    break;
            }
            const bool selfClosing = q < end && q[-1] == '/';
            if (! selfClosing && ++depth > limit)
                return false;
            p = q < end ? q + 1 : end;
        }
    }
    return true;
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
    // The log and its writer thread exist before the first block when the marker is there.
    diagLog = &kavro::diag::Log::instance();
    diagClock = &platform::hiResSeconds;
}

ProcessorBase::~ProcessorBase()
{
    if (slotKeeper != nullptr)
        slotKeeper->stopTimer();
    slotKeeper.reset();
    if (const auto slot = linkSlot.load(); slot >= 0)
        link::releaseSlot (slot, (std::int64_t) id);
}

void ProcessorBase::addBaseParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // A profile pitch outside 60..800 Hz is limited by the parameter's range.
    layout.add (range ("voix_hz", "Voice (Hz)", 60.0f, 800.0f, readVoiceHz (196.6f), "Hz", 1, 200.0f));
    layout.add (std::make_unique<trobe::BoolParameter> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    layout.add (std::make_unique<trobe::BoolParameter> (juce::ParameterID { "duck", 1 }, "Duck", false));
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
    // Never into a slot another instance took over while we were silent.
    const auto slot = linkSlot.load (std::memory_order_acquire);
    if (link::holdsSlot (slot, (std::int64_t) id))
        link::writeSlotName (slot, name, linkRole());
}

void ProcessorBase::updateTrackProperties (const TrackProperties& properties)
{
    const auto track = properties.name;
    if (track.isEmpty())
        return;
    setInstanceName (track + " / " + productName);
    setLinkName (track + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + stripBrandPrefix (productName));
}

void ProcessorBase::setKeySource (const juce::String& name)
{
    lockSpin (keySrcLock);
    keySrcName = name;
    keySrcLock.store (0, std::memory_order_release);
    hasKeySrc.store (name.isNotEmpty(), std::memory_order_release);
    if (params != nullptr)
        params->state.setProperty ("key_source", name, nullptr);
    keySlot.store (name.isNotEmpty() && ! offline ? link::findSlotByName (name, ownLinkSlot()) : -1,
                   std::memory_order_release);
}

juce::String ProcessorBase::keySourceName() const
{
    lockSpin (keySrcLock);
    auto copy = keySrcName;
    keySrcLock.store (0, std::memory_order_release);
    return copy;
}

void ProcessorBase::setDiagnostics (kavro::diag::Log& log, double (*clockSeconds)() noexcept)
{
    diagLog = &log;
    diagClock = clockSeconds != nullptr ? clockSeconds : &platform::hiResSeconds;
}

void ProcessorBase::record (const char* tag, float value1, float value2) noexcept
{
    char name[48];
    copyInstanceName (name);
    diagLog->record (id, name, tag, value1, value2);
}

void ProcessorBase::logMidi (const juce::MidiBuffer& midi) noexcept
{
    if (! diagLog->isEnabled())
        return;
    char name[48];
    copyInstanceName (name);
    kavro::diag::logMidi (*diagLog, name, id, midi);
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
    const auto* textStart = reinterpret_cast<const char*> (bytes + 8);
    if (! xmlNestingWithin (textStart, textStart + textBytes, maxStateDepth))
        return;
    const auto text = platform::utf8Text (textStart, textBytes);
    const auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->hasTagName (params->state.getType().toString()))
        return;
    // A saved value that is no finite number counts as missing: the parameter takes its default.
    // Read by the checked reader: a long digit string overflows JUCE's own.
    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute ("value")
            && ! readDecimal (child->getStringAttribute ("value"), -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::max()))
            child->removeAttribute ("value");
    params->replaceState (juce::ValueTree::fromXml (*xml));

    // JUCE skips a parameter whose plain value the state does not change, and its on/off
    // parameter keeps the raw value a host set (0.4 reads as off): such a parameter would
    // read differently from the state. Every parameter is set to what the state holds.
    for (auto* p : getParameters())
    {
        auto* rp = dynamic_cast<juce::RangedAudioParameter*> (p);
        auto* plain = rp != nullptr ? params->getRawParameterValue (rp->getParameterID()) : nullptr;
        if (plain == nullptr)
            continue;
        const auto target = rp->convertTo0to1 (plain->load (std::memory_order_relaxed));
        if (rp->getValue() != target)
            rp->setValueNotifyingHost (target);
    }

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

//==============================================================================
// Per-block services

void ProcessorBase::prepareServices (double sampleRate, int maxBlock)
{
    const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto block = std::max (1, maxBlock);
    transport.sampleRate = fs;
    scan.prepare (fs);
    dryBuffer.setSize (2, 2 * std::max (512, block), false, true, false);
    dryBuffer.clear();
    for (auto* ramp : { &bypassRamp, &duckRamp })
    {
        ramp->reset (fs, 0.03);
        ramp->setCurrentAndTargetValue (ramp->getTargetValue());
    }
    duckAttack = (float) std::exp (-1.0 / (0.001 * fs));
    duckRelease = (float) std::exp (-1.0 / (0.09 * fs));
    duckPeakDecay = (float) std::exp (-1.0 / (2.0 * fs));
    scLevels.assign ((size_t) (2 * std::max (512, block)), 0.0f);
    monoBuf.assign ((size_t) std::max (8192, block), 0.0f);
    const auto name = keySourceName();
    // Maps the link here, on the message thread, so the audio thread never waits for it.
    keySlot.store (name.isNotEmpty() && ! offline ? link::findSlotByName (name, ownLinkSlot()) : -1,
                   std::memory_order_release);
}

void ProcessorBase::setDryDelay (int samples)
{
    dryDelay = std::clamp (samples, 0, 1 << 16);
    dryDelayWrite = 0;
    if (dryDelay == 0)
    {
        dryDelayRing.setSize (2, 0);
        dryDelayMask = 0;
        return;
    }
    // Room for a whole block beside the delay, so the block passes through in runs of memory.
    const auto size = (int) juce::nextPowerOfTwo (dryDelay + 1 + std::max (512, dryBuffer.getNumSamples()));
    dryDelayRing.setSize (2, size);
    dryDelayRing.clear();
    dryDelayMask = size - 1;
}

namespace
{
class SlotKeeper : public juce::Timer
{
public:
    explicit SlotKeeper (ProcessorBase& p) : owner (p) {}
    void timerCallback() override { owner.keepLinkSlot(); }

private:
    ProcessorBase& owner;
};
} // namespace

int ProcessorBase::claimLinkSlot()
{
    if (offline)
        return -1;
    slotWanted.store (true, std::memory_order_release);
    keepLinkSlot();
    if (slotKeeper == nullptr)
    {
        // The heartbeat must stay fresh while the host does not process, or a newly prepared
        // instance would take this slot over.
        slotKeeper = std::make_unique<SlotKeeper> (*this);
        slotKeeper->startTimer (1000);
    }
    return ownLinkSlot();
}

void ProcessorBase::keepLinkSlot()
{
    if (offline || ! slotWanted.load (std::memory_order_acquire))
        return;
    lockSpin (claimLock);
    auto slot = linkSlot.load (std::memory_order_acquire);
    if (slot >= 0 && link::touchSlot (slot, (std::int64_t) id))
    {
        claimLock.store (0, std::memory_order_release);
        return;
    }
    // Lost (taken over while we were silent) or never found: a free slot, never a live one.
    if (slot >= 0)
        linkSlot.compare_exchange_strong (slot, -1, std::memory_order_acq_rel);
    const auto fresh = link::claimSlot ((std::int64_t) id);
    if (fresh >= 0)
    {
        linkSlot.store (fresh, std::memory_order_release);
        const auto name = linkName();
        if (name.isNotEmpty())
            link::writeSlotName (fresh, name, linkRole());
    }
    claimLock.store (0, std::memory_order_release);

    if (fresh >= 0 && hasKeySource())
        keySlot.store (link::findSlotByName (keySourceName(), fresh), std::memory_order_release);
}

namespace
{
// Mono mix of a buffer: the channel sum over max(1, channels); 0 without channels.
void monoMix (const juce::AudioBuffer<float>& b, float* dest, int n) noexcept
{
    const auto chans = b.getNumChannels();
    if (chans <= 0)
    {
        std::fill (dest, dest + n, 0.0f);
        return;
    }
    const auto scale = 1.0f / (float) chans;
    const auto* c0 = b.getReadPointer (0);
    if (chans == 2)
    {
        const auto* c1 = b.getReadPointer (1);
        for (int i = 0; i < n; ++i)
            dest[i] = (c0[i] + c1[i]) * scale;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        auto sum = c0[i];
        for (int ch = 1; ch < chans; ++ch)
            sum += b.getReadPointer (ch)[i];
        dest[i] = sum * scale;
    }
}

float magnitudeOf (const juce::AudioBuffer<float>& b, int n) noexcept
{
    float m = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        m = std::max (m, b.getMagnitude (ch, 0, n));
    return m;
}
} // namespace

float ProcessorBase::updateTransportAndLink (const juce::AudioBuffer<float>& main,
                                             const juce::AudioBuffer<float>* sidechain, int n) noexcept
{
    transport.update (getPlayHead(), n);
    n = std::max (0, std::min (n, main.getNumChannels() > 0 ? main.getNumSamples() : n));
    // Only a block longer than the preparation allowed for allocates here.
    if ((int) monoBuf.size() < n)
        monoBuf.resize ((size_t) n);
    if ((int) scLevels.size() < n)
        scLevels.resize ((size_t) n);

    monoMix (main, monoBuf.data(), n);
    linkNowMs = link::nowMs(); // the block's one clock read for the link
    if (auto slot = linkSlot.load (std::memory_order_acquire); slot >= 0 && ! offline)
        if (! link::publishPeaks (slot, (std::int64_t) id, transport.playing ? transport.hostSamplePosition : -1,
                                  monoBuf.data(), n, linkNowMs))
            linkSlot.compare_exchange_strong (slot, -1, std::memory_order_acq_rel); // lost: the keeper claims again

    const auto scChannels = sidechain != nullptr ? sidechain->getNumChannels() : 0;
    const auto scN = scChannels > 0 ? std::min (n, sidechain->getNumSamples()) : 0;
    const bool realSidechain = scChannels > 0 && magnitudeOf (*sidechain, scN) > 0.0001f;

    if (++blockCounter >= 64)
    {
        blockCounter = 0;
        int expected = 0;
        // One try: a writer holding the lock means a new name that it resolves itself.
        if (keySrcLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        {
            if (! offline && keySlot.load (std::memory_order_relaxed) < 0 && keySrcName.isNotEmpty())
                keySlot.store (link::findSlotByName (keySrcName.toRawUTF8(), ownLinkSlot()), std::memory_order_release);
            keySrcLock.store (0, std::memory_order_release);
        }
    }

    const auto slot = keySlot.load (std::memory_order_acquire);
    const auto now = linkNowMs;
    // Look back one bar when the source has not reached the position yet.
    const auto lookBack = (std::int64_t) (transport.samplesPerBeat() * transport.beatsPerBar);
    float blockLevel = 0.0f;
    if (! realSidechain && slot < 0)
        std::fill (scLevels.begin(), scLevels.begin() + n, 0.0f); // no beat to follow
    else
        for (int i = 0; i < n; ++i)
        {
            float level = 0.0f;
            if (realSidechain)
            {
                for (int ch = 0; ch < scChannels; ++ch)
                    level = std::max (level, std::abs (i < scN ? sidechain->getReadPointer (ch)[i] : 0.0f));
            }
            else
            {
                level = link::readPeak (slot, transport.playing ? transport.hostSamplePosition + i : -1, lookBack, now);
            }
            scLevels[(size_t) i] = level;
            blockLevel = std::max (blockLevel, level);
        }

    if (realSidechain)
    {
        sidechainSource.store (1, std::memory_order_relaxed);
        lastSidechainMs.store (platform::hiResMs(), std::memory_order_relaxed);
    }
    else
    {
        sidechainSource.store (slot >= 0 ? 2 : 0, std::memory_order_relaxed);
    }
    const auto meter = std::max (0.85f * sidechainMeter.load (std::memory_order_relaxed), blockLevel);
    sidechainMeter.store (meter, std::memory_order_relaxed);

    if (scan.isEnabled())
    {
        const bool fromSidechain = scChannels > 0 && magnitudeOf (*sidechain, scN) > 0.0001f;
        if (fromSidechain)
            monoMix (*sidechain, monoBuf.data(), scN);
        scan.push (monoBuf.data(), fromSidechain ? scN : n);
        return 0.0f;
    }
    return meter;
}

std::int64_t ProcessorBase::blockLinkMs() const noexcept { return linkNowMs >= 0 ? linkNowMs : link::nowMs(); }

bool ProcessorBase::hasRecentSidechain() const noexcept
{
    const auto last = lastSidechainMs.load (std::memory_order_relaxed);
    return last > 0.0 && platform::hiResMs() - last < 4000.0;
}

void ProcessorBase::captureDry (const juce::AudioBuffer<float>& out, int n) noexcept
{
    if (diagLog->isEnabled())
    {
        bool playing = false;
        if (auto* ph = getPlayHead())
            if (const auto pos = ph->getPosition())
                playing = pos->getIsPlaying();
        const auto bypass = bypassValue != nullptr ? bypassValue->load (std::memory_order_relaxed) : 0.0f;
        const auto now = diagClock();
        diag.blockDuration = n / std::max (1.0, getSampleRate());
        // A host that stops calling for a while (a stall or a dropout) leaves a gap.
        if (diag.lastBlockTime > 0.0 && now - diag.lastBlockTime > std::max (4.0 * diag.blockDuration, 0.1))
            record ("TROU_ms", (float) ((now - diag.lastBlockTime) * 1000.0), 0.0f);
        diag.lastBlockTime = now;
        if (bypass != diag.lastBypass)
        {
            if (diag.lastBypass >= 0.0f)
                record ("BYPASS", bypass, 0.0f);
            diag.lastBypass = bypass;
        }
        if ((int) playing != diag.lastPlaying)
        {
            if (diag.lastPlaying != -1)
                record (playing ? "LECTURE" : "STOP", 0.0f, 0.0f);
            diag.lastPlaying = (int) playing;
        }
    }

    n = std::min (n, out.getNumSamples());
    if (dryBuffer.getNumSamples() < n)
        dryBuffer.setSize (2, n, false, false, true);
    if (out.getNumChannels() <= 0 || n <= 0)
    {
        dryBuffer.clear();
        return;
    }
    // copyFrom zeroes the channel instead when the output is marked clear.
    dryBuffer.copyFrom (0, 0, out, 0, 0, n);
    dryBuffer.copyFrom (1, 0, out, out.getNumChannels() > 1 ? 1 : 0, 0, n);

    if (dryDelay > 0 && dryDelayRing.getNumSamples() > dryDelay && n + dryDelay <= dryDelayRing.getNumSamples())
    {
        // The block goes into the ring first, then comes out `delay` later: with the block and
        // the delay inside the ring no write lands where a read of this block still has to look,
        // so the runs of memory give what the sample-by-sample exchange gives.
        const auto size = dryDelayRing.getNumSamples(), delay = dryDelay, w = dryDelayWrite;
        const auto r = (w - delay + size) & dryDelayMask;
        for (int c = 0; c < 2; ++c)
        {
            auto* ring = dryDelayRing.getWritePointer (c);
            auto* d = dryBuffer.getWritePointer (c);
            const auto first = std::min (n, size - w);
            std::copy (d, d + first, ring + w);
            std::copy (d + first, d + n, ring);
            const auto back = std::min (n, size - r);
            std::copy (ring + r, ring + r + back, d);
            std::copy (ring, ring + (n - back), d + back);
        }
        dryDelayWrite = (dryDelayWrite + n) & dryDelayMask;
    }
    else if (dryDelay > 0 && dryDelayRing.getNumSamples() > dryDelay)
    {
        const auto mask = dryDelayMask, delay = dryDelay;
        for (int c = 0; c < 2; ++c)
        {
            auto* ring = dryDelayRing.getWritePointer (c);
            auto* d = dryBuffer.getWritePointer (c);
            auto w = dryDelayWrite;
            for (int i = 0; i < n; ++i)
            {
                ring[w] = d[i];
                d[i] = ring[(w - delay) & mask];
                w = (w + 1) & mask;
            }
        }
        dryDelayWrite = (dryDelayWrite + n) & mask;
    }
}

void ProcessorBase::applyDuck (juce::AudioBuffer<float>& out, int n) noexcept
{
    const bool on = duckValue != nullptr && duckValue->load (std::memory_order_relaxed) > 0.5f;
    duckRamp.setTargetValue (on ? 1.0f : 0.0f);
    if (! duckRamp.isSmoothing() && duckRamp.getCurrentValue() < 0.0001f)
        return;
    n = std::min ({ n, out.getNumSamples(), (int) scLevels.size() });
    const auto depth = duckDepthValue != nullptr ? duckDepthValue->load (std::memory_order_relaxed) : 0.0f;
    const auto chans = std::min (2, out.getNumChannels());
    float* ch[2] = { chans > 0 ? out.getWritePointer (0) : nullptr, chans > 1 ? out.getWritePointer (1) : nullptr };
    auto env = duckEnv, ref = duckRefPeak;
    for (int i = 0; i < n; ++i)
    {
        const auto x = scLevels[(size_t) i];
        env = x + (env - x) * (env < x ? duckAttack : duckRelease);
        ref = std::max (duckPeakDecay * ref, env);
        float f = 0.0f;
        if (ref > 0.0001f)
            f = std::clamp ((6.0206f * fastLog2 ((env + 0.000001f) / (ref + 0.000001f)) + 24.0f) / 24.0f, 0.0f, 1.0f);
        const auto g = 1.0f - duckRamp.getNextValue() * depth * 0.92f * f;
        for (int c = 0; c < chans; ++c)
            ch[c][i] *= g;
    }
    duckEnv = env;
    duckRefPeak = ref;
}

void ProcessorBase::applyBypass (juce::AudioBuffer<float>& out, int n) noexcept
{
    const bool on = (bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f) || bypassHold > 0;
    bypassHold = std::max (0, bypassHold - n);
    bypassRamp.setTargetValue (on ? 1.0f : 0.0f);
    if (! bypassRamp.isSmoothing() && bypassRamp.getCurrentValue() < 0.0001f)
        return;
    n = std::min ({ n, out.getNumSamples(), dryBuffer.getNumSamples() });
    const auto chans = std::min (2, out.getNumChannels());
    if (! bypassRamp.isSmoothing())
    {
        // Settled: every sample takes the same share, channel by channel.
        const auto x = bypassRamp.getTargetValue();
        for (int c = 0; c < chans; ++c)
        {
            auto* o = out.getWritePointer (c);
            const auto* d = dryBuffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                o[i] = (1.0f - x) * o[i] + x * d[i];
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const auto x = bypassRamp.getNextValue();
        for (int c = 0; c < chans; ++c)
        {
            auto* o = out.getWritePointer (c);
            o[i] = (1.0f - x) * o[i] + x * dryBuffer.getReadPointer (c)[i];
        }
    }
}

bool ProcessorBase::bypassSettled() const noexcept
{
    const bool on = bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f;
    return on && ! bypassRamp.isSmoothing() && bypassRamp.getCurrentValue() >= 1.0f;
}

void ProcessorBase::trackPeaks (const juce::AudioBuffer<float>& out, int n) noexcept
{
    const auto span = std::max (0.25, historyBeats());
    historySpan.store (span, std::memory_order_relaxed);

    dryMeter.store (std::max (0.9f * dryMeter.load (std::memory_order_relaxed), blockDryPeak), std::memory_order_relaxed);
    wetMeter.store (std::max (0.9f * wetMeter.load (std::memory_order_relaxed), blockWetPeak), std::memory_order_relaxed);
    blockDryPeak = blockWetPeak = 0.0f;

    n = std::min ({ n, out.getNumSamples(), dryBuffer.getNumSamples() });
    if (out.getNumChannels() <= 0)
        n = 0;
    const auto* d0 = dryBuffer.getReadPointer (0);
    const auto* d1 = dryBuffer.getReadPointer (1);
    const auto* o0 = n > 0 ? out.getReadPointer (0) : nullptr;
    const auto* o1 = n > 0 ? out.getReadPointer (out.getNumChannels() > 1 ? 1 : 0) : nullptr;
    const auto step = transport.beatsPerSample();
    const auto start = transport.position - transport.barOffset;
    auto binAt = [&] (int i)
    {
        const auto p = (step * i + start) / span;
        return std::clamp ((int) ((p - std::floor (p)) * historyBins), 0, historyBins - 1);
    };
    // In a block shorter than half the span the bin only climbs, or falls once where the span
    // starts again, so each bin holds one run of samples: its end is found by halving instead of
    // working the bin out sample by sample. Longer blocks go sample by sample.
    const bool runs = step >= 0.0 && step * n < 0.5 * span;
    for (int i = 0; i < n;)
    {
        const int bin = binAt (i);
        int end = i + 1;
        if (runs && binAt (n - 1) == bin)
            end = n;
        else if (runs)
        {
            int lo = i, hi = n - 1; // this bin at lo, another at hi
            while (hi - lo > 1)
            {
                const int mid = lo + (hi - lo) / 2;
                (binAt (mid) == bin ? lo : hi) = mid;
            }
            end = hi;
        }
        if (bin != curBin)
        {
            dryHistory[(size_t) curBin].store (binDryPeak, std::memory_order_relaxed);
            wetHistory[(size_t) curBin].store (binWetPeak, std::memory_order_relaxed);
            curBin = bin;
            binDryPeak = binWetPeak = 0.0f;
        }
        // The run's largest magnitudes four samples at a time: a largest value is the same in any
        // order, and a NaN is passed over as the running maxima pass it over.
        using Lanes = float __attribute__ ((vector_size (16)));
        using Bits = std::int32_t __attribute__ ((vector_size (16)));
        auto magnitudes = [] (const float* x)
        {
            Bits b;
            std::memcpy (&b, x, sizeof (b));
            return (Lanes) (b & 0x7fffffff);
        };
        auto larger = [] (Lanes a, Lanes b) { return a > b ? a : b; };
        auto largest = [] (Lanes a) { return std::max (std::max (a[0], a[1]), std::max (a[2], a[3])); };
        if (end - i >= 4)
        {
            Lanes binDry = Lanes {} + binDryPeak, binWet = Lanes {} + binWetPeak;
            Lanes blockDry = Lanes {} + blockDryPeak, blockWet = Lanes {} + blockWetPeak;
            for (; i + 4 <= end; i += 4)
            {
                const auto a0 = magnitudes (d0 + i), a1 = magnitudes (d1 + i);
                binDry = larger (a0 + a1, binDry);
                blockDry = larger (a1, larger (a0, blockDry));
                const auto w0 = magnitudes (o0 + i), w1 = magnitudes (o1 + i);
                blockWet = larger (w1, larger (w0, blockWet));
                binWet = larger (w0 + w1, binWet);
            }
            binDryPeak = largest (binDry);
            binWetPeak = largest (binWet);
            blockDryPeak = largest (blockDry);
            blockWetPeak = largest (blockWet);
        }
        for (; i < end; ++i)
        {
            const auto a0 = std::abs (d0[i]), a1 = std::abs (d1[i]);
            binDryPeak = std::max (binDryPeak, a0 + a1);
            blockDryPeak = std::max ({ blockDryPeak, a0, a1 });
            const auto w0 = std::abs (o0[i]), w1 = std::abs (o1[i]);
            blockWetPeak = std::max ({ blockWetPeak, w0, w1 });
            binWetPeak = std::max (binWetPeak, w0 + w1);
        }
    }

    if (diagLog->isEnabled())
    {
        const auto now = diagClock();
        const int sound = blockWetPeak > 0.0001f ? 1 : 0;
        if (sound != diag.lastSound)
        {
            if (diag.lastSound != -1)
                record (sound ? "SON" : "SILENCE", 20.0f * std::log10 (blockWetPeak + 0.000000001f),
                        sound ? (float) (now - diag.silenceStart) : 0.0f);
            diag.lastSound = sound;
            if (! sound)
                diag.silenceStart = now;
        }
    }
}
} // namespace trobe
