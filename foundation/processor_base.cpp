#include "foundation/processor_base.h"

#include "foundation/finite_parameter.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>

#include "foundation/link.h"
#include "foundation/voice_profile.h"
#include "platform/clock.h"

// The base's construction, buses, identity (instance, link and key-source names) and link slot.
// Its state and undo are in processor_base_state.cpp, its per-block services in
// processor_base_block.cpp.

namespace trobe
{
namespace
{
constexpr int kMaxNameBytes = 47;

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

// JUCE's desktop, when first made (at the first editor's opening), asks a child process for the
// theme: a fork, after which every page of the process is copy-on-write and the audio thread's
// next write into each of its buffers faults, a few MB of them with every layer on. It is made
// when the first instance is, before prepareToPlay writes those buffers, on the message thread
// only. A VST3 host makes instances on its own thread while JUCE's runs the messages: the desktop
// is made there and this waits a moment for it, never for ever (the message thread may be
// waiting on this one). Asked once a process: a message thread that does not answer in time
// makes it when it next runs, and later instances do not wait again.
std::atomic<bool> desktopAsked { false };

void makeDesktopBeforeBuffers()
{
    auto* const mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || desktopAsked.exchange (true)) return;
    if (mm->isThisTheMessageThread())
    {
        juce::Desktop::getInstance();
        return;
    }
    auto made = std::make_shared<juce::WaitableEvent>();
    if (juce::MessageManager::callAsync ([made] { juce::Desktop::getInstance(); made->signal(); }))
        made->wait (200);
}
} // namespace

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
    makeDesktopBeforeBuffers();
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
    keySlot.store (name.isNotEmpty() && ! offline ? link::findKeySlot (name, ownLinkSlot()) : -1,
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
// Link slot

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
        linkSlotKept (slot);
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
        keySlot.store (link::findKeySlot (keySourceName(), fresh), std::memory_order_release);
}
} // namespace trobe
