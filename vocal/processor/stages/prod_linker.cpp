/*
 * Carries a user's move of one linked parameter over to its partner. parameterChanged() can arrive
 * on any thread, so it only notes a foreign thread and triggers an update; handleAsyncUpdate()
 * then runs on the message thread, compares present values with the last seen ones, writes the
 * partner through set() and records the result. The last seen values are therefore touched by the
 * message thread alone, and offThread is the one flag shared between threads.
 */
#include "vocal/processor/stages/prod_linker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/env.h"

namespace
{
// Prints sit-on-the-beat's once-a-second line to stderr, from the message thread: the audio
// thread only leaves the numbers in atomics.
class PlaceDebugPrinter : public juce::Timer
{
public:
    explicit PlaceDebugPrinter (const trobe::SitOnBeat& s) : sit (s) { startTimer (250); }
    ~PlaceDebugPrinter() override { stopTimer(); }

    void timerCallback() override
    {
        // The serial tells whether new numbers came since the last poll, so an unchanged one
        // prints nothing.
        const auto serial = sit.debug.serial.load (std::memory_order_acquire);
        if (serial == lastSerial)
            return;
        lastSerial = serial;
        const auto& d = sit.debug;
        std::fprintf (stderr, "place t=%6.1f s  place %+5.2f  ecart %+5.2f  voulu %+5.2f  paquets %.0f (bilan %.0f)\n",
                      d.seconds.load(), (double) d.gainDb.load(), (double) d.ratioDb.load(), (double) d.wantedDb.load(),
                      d.accepted.load(), d.total.load());
    }

private:
    const trobe::SitOnBeat& sit;
    std::uint32_t lastSerial = 0;
};

bool placeDebugWanted()
{
    static const bool wanted = trobe::platform::envString ("KAVRO_PLACE_DEBUG").isNotEmpty(); // once per process
    return wanted;
}
} // namespace

VoixProcessor::ProdLinker::ProdLinker (VoixProcessor& p) : proc (p)
{
    if (auto* t = proc.tree())
        for (auto* id : watchedIds)
            t->addParameterListener (id, this);
    if (placeDebugWanted())
        debugPrinter = std::make_unique<PlaceDebugPrinter> (proc.sit);
}

VoixProcessor::ProdLinker::~ProdLinker()
{
    debugPrinter.reset();
    if (auto* t = proc.tree())
        for (auto* id : watchedIds)
            t->removeParameterListener (id, this);
    // Cancelled after the listeners are gone: in the other order a change in between could queue
    // another update for a dying object.
    cancelPendingUpdate();
}

void VoixProcessor::ProdLinker::parameterChanged (const juce::String&, float)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // Triggers that come close together are merged into one update, so a single change from
    // another thread makes the whole batch remembered without linking.
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        offThread.store (true, std::memory_order_release);
    triggerAsyncUpdate();
}

float VoixProcessor::ProdLinker::value (const char* id) const
{
    auto* v = proc.tree()->getRawParameterValue (id);
    return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
}

void VoixProcessor::ProdLinker::set (const char* id, float plain)
{
    auto* p = proc.tree()->getParameter (id);
    if (p == nullptr)
        return;
    const auto& range = p->getNormalisableRange();
    // The gesture pair presents the write to the host as one complete edit.
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (range.snapToLegalValue (std::clamp (plain, range.start, range.end))));
    p->endChangeGesture();
}

// Makes the present values the base, so the user's next move is measured from where automation
// left them.
void VoixProcessor::ProdLinker::recordAll()
{
    lastHp = value ("prod_hp");
    lastLp = value ("prod_lp");
    lastTremLink = value ("prod_trem_link") > 0.5f;
    lastTremDepth = value ("trem_depth");
    lastProdTrem = value ("prod_trem");
    lastTremRate = (int) value ("trem_rate");
    lastProdTremRate = (int) value ("prod_trem_rate");
}

void VoixProcessor::ProdLinker::handleAsyncUpdate()
{
    auto* t = proc.tree();
    if (t == nullptr || t->getParameter ("prod_hp") == nullptr || t->getParameter ("prod_lp") == nullptr)
        return;

    // Host automation or another thread: remembered, never linked.
    if (offThread.exchange (false, std::memory_order_acq_rel))
    {
        recordAll();
        return;
    }

    const float hpNow = value ("prod_hp"), lpNow = value ("prod_lp");
    // The first pass has no earlier corner to form a ratio from, so it only records the pair.
    if (busy || lastHp <= 0.0f)
    {
        lastHp = hpNow;
        lastLp = lpNow;
        return;
    }

    if (value ("prod_link") > 0.5f && lastLp > 0.0f && hpNow > 0.0f && lpNow > 0.0f)
    {
        // Log ratios make the threshold relative: 0.001 is about 0.1 % at any frequency. With the
        // corners last at 100 and 5000 Hz, moving prod_hp to 200 sets prod_lp to 5000 x 200 / 100
        // = 10000 Hz.
        const float f = std::abs (std::log (hpNow / lastHp));
        const float g = std::abs (std::log (lpNow / lastLp));
        busy = true;
        // The corners keep their ratio: only one moved, the other follows.
        if (f > 0.001f && g < 0.0001f)
            set ("prod_lp", std::clamp (lastLp * hpNow / lastHp, 100.0f, 20000.0f));
        else if (g > 0.001f && f < 0.0001f)
            set ("prod_hp", std::clamp (lastHp * lpNow / lastLp, 20.0f, 2000.0f));
        busy = false;
    }
    // Read again because set() may have moved the partner; the update its notification triggers
    // then finds no difference and the link does not echo back.
    lastHp = value ("prod_hp");
    lastLp = value ("prod_lp");

    const bool linkOn = value ("prod_trem_link") > 0.5f;
    if (linkOn && ! busy && lastTremDepth > -1.0f)
    {
        busy = true;
        const int r = (int) value ("trem_rate"), q = (int) value ("prod_trem_rate");
        const float depth = value ("trem_depth"), prodTrem = value ("prod_trem");
        // With the link already on, the side that moved alone leads; when both moved at once
        // neither is written.
        if (lastTremLink)
        {
            const float dDepth = std::abs (depth - lastTremDepth), dProd = std::abs (prodTrem - lastProdTrem);
            if (dDepth > 0.001f && dProd < 0.0001f)
                set ("prod_trem", depth);
            else if (dProd > 0.001f && dDepth < 0.0001f)
                set ("trem_depth", std::min (prodTrem, 24.0f));

            const bool rMoved = r != lastTremRate, qMoved = q != lastProdTremRate;
            if (rMoved && ! qMoved)
            {
                if (r < 6) // the beat has no 1/32 triplet, 1/64 or free rate
                    set ("prod_trem_rate", (float) r);
            }
            else if (qMoved && ! rMoved)
            {
                set ("trem_rate", (float) q);
            }
        }
        else
        {
            // The link was just switched on: the beat tremolo takes over the vocal tremolo's depth
            // and, where it has that choice, its rate.
            set ("prod_trem", depth);
            if (r < 6)
                set ("prod_trem_rate", (float) r);
        }
        busy = false;
    }

    lastTremLink = linkOn;
    lastTremDepth = value ("trem_depth");
    lastProdTrem = value ("prod_trem");
    lastTremRate = (int) value ("trem_rate");
    lastProdTremRate = (int) value ("prod_trem_rate");
}
