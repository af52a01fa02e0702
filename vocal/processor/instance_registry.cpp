#include "vocal/processor/instance_registry.h"

#include <cmath>

#include "foundation/link.h"
#include "vocal/processor/voix_processor.h"

namespace
{
float plainOf (const VoixProcessor& p, const char* id)
{
    auto* t = p.tree();
    auto* v = t != nullptr ? t->getRawParameterValue (id) : nullptr;
    return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
}
} // namespace

juce::Array<VoixProcessor*>& VoixProcessor::instances()
{
    static juce::Array<VoixProcessor*> list; // created on first use, lives until unload
    return list;
}

juce::CriticalSection& VoixProcessor::instancesLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void VoixProcessor::registerInstance()
{
    const juce::ScopedLock sl (instancesLock());
    instances().add (this);
}

void VoixProcessor::unregisterInstance()
{
    const juce::ScopedLock sl (instancesLock());
    auto& list = instances();
    for (int i = list.size(); --i >= 0;)
        if (list.getUnchecked (i) == this)
            list.remove (i); // shrinks the storage to max (count, 8) once below half full
}

bool VoixProcessor::mayAdoptKeySource (bool alongSidechain) const
{
    return !isOfflineInstance() && !hasKeySource() &&
           (alongSidechain || (sidechainSourceKind() != 1 && !hasRecentSidechain()));
}

void VoixProcessor::selectKeySource (const juce::String& name)
{
    if (auto* t = tree())
        t->state.setProperty ("key_none", name.isEmpty(), nullptr); // notifies only on a change
    if (name.isEmpty() || isOfflineInstance())
        return;
    const juce::ScopedLock sl (instancesLock());
    for (auto* other : instances())
        if (other != this && ! other->isOfflineInstance())
            other->receiveKeySource (name);
}

void VoixProcessor::receiveKeySource (const juce::String& name, bool alongSidechain)
{
    if (name.isEmpty() || !mayAdoptKeySource (alongSidechain)) return;
    auto* t = tree();
    if (t == nullptr)
        return;
    if (keySourceName().isNotEmpty() || (bool) t->state.getProperty ("key_none", false))
        return;
    setKeySource (name);
    adoptedKeySource = name;
}

juce::String VoixProcessor::getKeySource() const { return keySourceName(); }

bool VoixProcessor::keySourceAlive() const
{
    const auto name = getKeySource();
    return name.isNotEmpty() && trobe::link::findKeySlot (name, ownLinkSlot()) >= 0;
}

bool VoixProcessor::hearsBeatNow() const
{
    return keySourceAlive() || sidechainSeen.load (std::memory_order_relaxed);
}

juce::String VoixProcessor::findKeySource (const juce::Array<VoixProcessor*>& list)
{
    auto isLead = [] (const VoixProcessor* p) { return (int) plainOf (*p, "role") == 0; };
    // A name another instance still holds for a key plug-in deleted since is no source.
    auto liveSource = [] (const VoixProcessor* p)
    {
        auto name = p->getKeySource();
        return name.isNotEmpty() && trobe::link::findKeySlot (name, -1) >= 0 ? name : juce::String();
    };
    for (auto* p : list)
        if (! p->isOfflineInstance() && isLead (p))
            if (auto name = liveSource (p); name.isNotEmpty())
                return name;
    for (auto* p : list)
        if (! p->isOfflineInstance())
            if (auto name = liveSource (p); name.isNotEmpty())
                return name;

    // No instance holds one: the one key plug-in of the session, when there is exactly one.
    juce::String only;
    int keys = 0;
    for (const auto& s : trobe::link::listSlots (-1))
        if (s.isKey)
        {
            ++keys;
            only = s.name;
        }
    return keys == 1 ? only : juce::String();
}

void VoixProcessor::followSharedKeySource()
{
    if (! mayAdoptKeySource())
        return;
    juce::String name;
    {
        const juce::ScopedLock sl (instancesLock());
        name = findKeySource (instances());
    }
    receiveKeySource (name);
}

bool VoixProcessor::copyKeyFromLead()
{
    if (isOfflineInstance() || tree() == nullptr)
        return false;
    const juce::ScopedLock sl (instancesLock());
    VoixProcessor* source = nullptr;
    for (auto* p : instances())
    {
        if (p == this || p->isOfflineInstance() || p->tree() == nullptr || (int) plainOf (*p, "key") <= 0)
            continue;
        source = p; // the last one with a key set by hand, unless a Lead comes first
        if ((int) plainOf (*p, "role") == 0)
            break;
    }
    if (source == nullptr)
        return false;
    for (auto* id : { "key", "scale", "notes" })
    {
        auto* mine = tree()->getParameter (id);
        auto* theirs = source->tree()->getParameter (id);
        if (mine == nullptr || theirs == nullptr)
            continue;
        const auto v = theirs->getValue();
        if (std::abs (v - mine->getValue()) <= 1.0e-6f)
            continue;
        mine->beginChangeGesture();
        mine->setValueNotifyingHost (v);
        mine->endChangeGesture();
    }
    return true;
}

void VoixProcessor::setParam (const juce::String& id, float plain)
{
    auto* t = tree();
    auto* p = t != nullptr ? t->getParameter (id) : nullptr;
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (plain)));
    p->endChangeGesture();
}

MixAutoCounts VoixProcessor::mixAutoCounts()
{
    MixAutoCounts c;
    const juce::ScopedLock sl (instancesLock());
    for (auto* p : instances())
    {
        ++c.instances;
        auto& m = p->mixState();
        const int state = m.state.load (std::memory_order_acquire);
        if (state == 2)
            ++c.done;
        else if (state == 1)
        {
            ++c.listening;
            if (m.liveMeasure.load (std::memory_order_relaxed))
                ++c.measuringLive;
        }
        c.anyReport = c.anyReport || m.reportAvailable.load (std::memory_order_relaxed);
    }
    return c;
}

InstanceOverview VoixProcessor::instanceOverview()
{
    InstanceOverview o;
    const juce::ScopedLock sl (instancesLock());
    for (auto* p : instances())
    {
        ++o.instances;
        if ((int) plainOf (*p, "role") == 0)
            ++o.leads;
        if (auto* t = p->takeTuner(); t != nullptr && t->hasTake())
        {
            ++o.withTakes;
            if (t->importAligning.load (std::memory_order_acquire))
                ++o.takesToLineUp;
        }
        if (p->hearsBeatNow())
            ++o.withKeyReference;
        if (trobe::link::isProdAlive (p->keySourceSlot()))
            ++o.withLiveKeySource;
    }
    return o;
}
