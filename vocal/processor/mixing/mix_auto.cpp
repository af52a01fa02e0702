// MIX AUTO's run: every instance listens to itself (offline through its take, live while the
// song plays, or not at all when its level follows the beat), then one finish step builds a
// plan per voice and applies it. Message thread, under the instance registry lock; the worker
// only runs the mix-learning pass on its offline instance.
#include "vocal/processor/voix_processor.h"

#include "platform/env.h"
#include "platform/owner_lease.h"
#include "platform/worker_thread.h"
#include "vocal/mixauto/chain_dips.h"
#include "vocal/mixauto/mix_plans.h"
#include "vocal/mixauto/portrait_meter.h"
#include "vocal/mixauto/premaster_request.h"
#include "vocal/take/render_cleaning.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// Process-wide run values, guarded by the registry lock except the atomics.
std::atomic<bool> keepEffectsFlag { false };
bool finishPending = false;
bool batchStart = false;
std::atomic<int> passCounter { 0 }; // workers inside the mix-learning pass
constexpr int maxPasses = 3;

int roleOf (const VoixProcessor& p)
{
    return std::clamp ((int) p.paramValue ("role"), 0, 4);
}

// The listening timer: the same work as mixAutoPoll, every 100 ms.
class ListenTimer final : public juce::Timer
{
public:
    explicit ListenTimer (VoixProcessor& p) : owner (p) {}
    void timerCallback() override { owner.mixAutoPoll(); }

private:
    VoixProcessor& owner;
};

// What one pass's thread uses: the instance it renders, the bounce it learns through, its stop
// flag. The thread holds it, never the processor, and reaches the processor's mix state only
// through the lease: a close that finds the thread stuck in a system call (the pass journal on a
// stalled drive) leaves it to end by itself.
struct PassShare
{
    PassShare (VoixProcessor& p, std::unique_ptr<VoixProcessor> offline, offline_jobs::OwnedBounce b, float target)
        : owner (p), instance (std::move (offline)), bounce (std::move (b)), targetDb (target)
    {
    }
    ~PassShare()
    {
        // A thread that outlived the processor lets go last, off the message thread: the instance
        // goes to the message thread while one runs.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (instance != nullptr && mm != nullptr && ! mm->isThisTheMessageThread())
        {
            std::shared_ptr<VoixProcessor> doomed (std::move (instance));
            juce::MessageManager::callAsync ([doomed] {});
        }
    }

    VoixProcessor& owner; // only under `lent`
    trobe::platform::OwnerLease lent;
    std::unique_ptr<VoixProcessor> instance;
    offline_jobs::OwnedBounce bounce;
    float targetDb;
    bool keepOutput = true;
    std::atomic<bool> stop { false };

    // "Tavine MIX AUTO": one mix-learning pass, at most three at once in the process.
    static void run (PassShare& s)
    {
        using trobe::platform::WorkerThread;
        for (;;)
        {
            int n = passCounter.load();
            if (n < maxPasses && passCounter.compare_exchange_weak (n, n + 1))
                break;
            if (s.stop.load() || WorkerThread::stopping())
            {
                if (const auto held = s.lent.borrow())
                    s.owner.mixState().finished.store (true, std::memory_order_release);
                return;
            }
            WorkerThread::waitFor (30);
        }
        float output = 0.0f, passages = -1.0f;
        juce::String status;
        trobe::mixmap::Portrait portrait;
        const bool ok = s.bounce != nullptr && s.instance != nullptr
                        && offline_jobs::learnMix (*s.bounce, *s.instance, s.targetDb, -1.0f, s.stop, output, status,
                                                   s.keepOutput, portrait, passages);
        passCounter.fetch_sub (1);
        const auto held = s.lent.borrow();
        if (! held)
            return; // the processor closed: nobody reads the results
        auto& m = s.owner.mixState();
        m.stagedOutput = output;
        m.statusWord = status;
        m.stagedPortrait = portrait;
        m.stagedPassages = passages;
        if (s.bounce != nullptr)
        {
            m.stagedDeEss = offline_jobs::mixDeEss (*s.bounce);
            m.stagedLevel = offline_jobs::mixLevel (*s.bounce);
            m.stagedUnsettled = offline_jobs::mixTakeUnsettled (*s.bounce);
        }
        m.ok.store (ok);
        m.finished.store (true, std::memory_order_release);
    }
};
} // namespace

// The pass's thread and what it shares with it.
struct MixPass
{
    std::shared_ptr<PassShare> share;
    trobe::platform::WorkerThread worker { "Tavine MIX AUTO" };
};

namespace
{
} // namespace

bool VoixProcessor::mixAutoKeepEffects() noexcept { return keepEffectsFlag.load(); }

float VoixProcessor::mixTargetLevel() const
{
    return roleTargetLevel (roleOf (*this)) - paramValue ("fl_fader");
}

bool VoixProcessor::mixAutoListeningTimerRunning() const
{
    return mixPollTimer != nullptr && mixPollTimer->isTimerRunning();
}

//==============================================================================
// Runs and stops

void VoixProcessor::mixAutoRunAll (bool keepEffects)
{
    const juce::ScopedLock sl (instancesLock());
    const auto source = findKeySource (instances());
    for (auto* p : instances())
    {
        p->adoptedKeySource.clear();
        p->receiveKeySource (source, true);
    }
    keepEffectsFlag.store (keepEffects);
    trobe::premaster::writeOff();
    batchStart = true;
    for (auto* p : instances())
    {
        p->mix.inThisRun = true;
        p->mixAutoBegin();
    }
    batchStart = false;
    finishPending = true;
    mixAutoFinish();
}

void VoixProcessor::mixAutoRun()
{
    const juce::ScopedLock sl (instancesLock());
    if (mix.state.load() == 1)
        return;
    adoptedKeySource.clear();
    receiveKeySource (findKeySource (instances()), true);
    mix.inThisRun = true;
    batchStart = true;
    mixAutoBegin();
    batchStart = false;
    finishPending = true;
    mixAutoFinish();
}

void VoixProcessor::mixAutoStop()
{
    const juce::ScopedLock sl (instancesLock());
    if (mix.state.load() != 1)
        return;
    mix.captureState.store (0);
    mix.state.store (0);
    mix.inThisRun = false;
    mixAutoStopListening();
    if (mixPollTimer != nullptr)
        mixPollTimer->stopTimer();
    mixAutoFinish();
}

void VoixProcessor::mixAutoStopAll()
{
    const juce::ScopedLock sl (instancesLock());
    for (auto* p : instances())
    {
        if (p->mix.state.load() != 1)
            continue;
        p->mix.captureState.store (0);
        p->mix.state.store (0);
        p->mix.inThisRun = false;
        p->mixAutoStopListening();
        if (p->mixPollTimer != nullptr)
            p->mixPollTimer->stopTimer();
    }
    mixAutoFinish();
}

void VoixProcessor::mixAutoStopListening()
{
    mix.stop.store (true);
    if (mixListener != nullptr)
    {
        auto& share = *mixListener->share;
        share.stop.store (true);
        mixListener->worker.signalStop();
        // The pass checks its stop flag between blocks and in its waits: it ends within the
        // close's wait, unless a system call holds it. It then ends by itself and never reaches
        // this processor: the lease goes first.
        share.lent.revoke();
        if (mixListener->worker.close())
            share.instance.reset(); // on the message thread, as every processor dies
        mixListener.reset();
    }
    mixOffline.reset();
}

//==============================================================================
// One pass

void VoixProcessor::mixAutoBegin()
{
    if (mix.state.load() == 1)
        return;
    mix.tookPart = true;
    mix.reportAvailable.store (true);
    mix.changes.clear();
    mix.deEss = {};
    mix.peakLimited = false;
    mix.liveRounds = 0;
    mix.takeUnsettled = false;
    mix.backgroundUnknown = false;
    mix.landingOn.store (false);
    mix.landedDb.store (-200.0f);
    mix.passagesAmount = -1.0f;
    mix.appliedPlan = {};
    mix.outputHeld = false;
    mix.passLevel = {};
    mix.partnerNames.clear();
    mix.captureReset.store (1);
    mix.passMoves.clear();

    const bool keepEffects = keepEffectsFlag.load();
    if (roleOf (*this) == 0 && ! keepEffects)
    {
        mix.notingPass = true;
        if (paramValue ("choir_on") > 0.5f)
            mixCap ("ch_level", 0.0f);
        mixCap ("high_doubles", 1.0f);
        mixCap ("low_doubles", 1.0f);
        mixCap ("high_level", 0.0f);
        mixCap ("low_level", 0.0f);
        if (paramValue ("dbl_on") > 0.5f)
        {
            mixCap ("dbl_level", -6.0f);
            mixCap ("dbl_width", 0.7f);
        }
        mix.notingPass = false;
    }
    for (const auto* id : { "lvl_ride", "sortie" })
        mix.changes.push_back ({ id, paramValue (id), paramValue (id) });

    // A take is heard through the whole chain and its level set from what is heard, "Sit on the
    // beat" or not: the placement only measures the voice against the beat, it moves no audio,
    // so an output left at 0 dB for it would leave the voice at its chain's own level.
    const bool beatMode = paramValue ("prod_place") > 0.5f && hasKeyReference();
    mix.modeWord.clear();
    mix.outputBase = paramValue ("sortie");
    mix.keepOutput = true;
    mix.passagesOff = paramValue ("lvl_ride") < 0.01f;
    mix.state.store (1);

    if (mixPollTimer == nullptr)
        mixPollTimer = std::make_unique<ListenTimer> (*this);
    mixPollTimer->startTimer (100);

    mixAutoStopListening();
    mixOffline.reset();
    if (bounce != nullptr && trobe::platform::envString ("KAVRO_MIX_LIVE").isEmpty())
        mixOffline = offline_jobs::prepareMixInstance (*bounce);

    if (mixOffline != nullptr)
    {
        mix.liveMeasure.store (false);
        mix.stop.store (false);
        mix.finished.store (false);
        mix.ok.store (false);
        mix.statusWord.clear();
        auto pass = std::make_shared<MixPass>();
        pass->share = std::make_shared<PassShare> (*this, std::move (mixOffline), bounce, mixTargetLevel());
        pass->share->keepOutput = mix.keepOutput;
        pass->worker.start ([share = pass->share] { PassShare::run (*share); });
        mixListener = std::move (pass);
        return;
    }
    if (beatMode)
    {
        // Nothing to hear: the level follows the beat.
        mix.modeWord = "prod";
        mix.outputBase = 0.0f;
        mix.keepOutput = false;
        mixAutoApplyLevels();
        return;
    }
    mix.liveMeasure.store (true);
    mix.modeWord.clear();
    mix.captureReset.store (1);
    mix.captureProgress.store (0.0f);
    mix.captureState.store (1, std::memory_order_release);
}

void VoixProcessor::mixAutoPoll()
{
    if (mix.state.load() != 1)
    {
        mixAutoStopListening();
        if (mixPollTimer != nullptr)
            mixPollTimer->stopTimer();
        return;
    }
    if (mix.liveMeasure.load())
    {
        if (mix.captureState.load (std::memory_order_acquire) != 2)
            return;
        mix.captureState.store (0);
        if (! mixAutoLiveLevelStep())
            return;
        mixAutoApplyLevels();
        return;
    }
    if (! mix.finished.load (std::memory_order_acquire))
        return;
    const bool ok = mix.ok.load();
    const float output = mix.stagedOutput;
    mixAutoStopListening();
    if (! ok)
    {
        // A pass that failed moves nothing: its own ceilings go back and it gets no plan.
        if (mix.modeWord != "prod")
            mix.modeWord = mix.statusWord.isNotEmpty() ? mix.statusWord : juce::String ("?");
        undoPassMoves();
        mix.inThisRun = false;
        mix.state.store (2);
        if (mixPollTimer != nullptr)
            mixPollTimer->stopTimer();
        mixAutoFinish();
        return;
    }
    // Its pitch is the one the pass heard the take sung at, never the tracker's subharmonic of a
    // stack of singers.
    if (mix.stagedPortrait.valid)
        mix.portrait = mix.stagedPortrait;
    mix.passagesAmount = mix.stagedPassages;
    mix.deEss = mix.stagedDeEss;
    mix.takeUnsettled = mix.stagedUnsettled;
    mix.backgroundUnknown = tuner != nullptr && tuner->backgroundDb.load() == trobe::backgroundNone;
    if (mix.keepOutput)
    {
        mix.outputBase = output;
        mix.passLevel = mix.stagedLevel;
    }
    mixAutoApplyLevels();
}

bool VoixProcessor::mixAutoLiveLevelStep()
{
    const float h = mix.peak995Db.load(), m = mix.meanOutDb.load();
    const float d = std::clamp (mixTargetLevel() - m, -12.0f, 12.0f);
    mix.peakLimited = h + d > -1.0f;
    const float e = mix.peakLimited ? -1.0f - h : d;
    const float current = paramValue ("sortie");
    const float next = trobe::mixmap::roundTo (std::clamp (current + e, -18.0f, 6.0f), 0.1f);
    // Where this correction leaves the voice, and the limit that holds it short of its target.
    auto& held = mix.passLevel;
    held = {};
    held.targetDb = mixTargetLevel();
    held.reachDb = m + (std::abs (next - current) < 0.5f ? 0.0f : next - current);
    if (const float miss = held.reachDb - held.targetDb; std::abs (miss) >= 0.5f)
        held.limit = miss < 0.0f && mix.peakLimited   ? trobe::mixmap::PassLevel::peak
                     : next <= -17.95f && miss > 0.0f ? trobe::mixmap::PassLevel::floor
                     : next >= 5.95f && miss < 0.0f   ? trobe::mixmap::PassLevel::ceiling
                                                      : trobe::mixmap::PassLevel::none;
    mix.outputBase = current;
    if (std::abs (next - current) < 0.5f)
        return true;
    mix.outputBase = next;
    mixLedgerNote ("sortie", current, next);
    setParam ("sortie", next);
    // As many rounds as the offline pass takes, each measured anew at the moved output.
    if (std::abs (next - current) > 2.0f && ++mix.liveRounds < trobe::mixmap::PassLevel::maxRounds && ! mix.peakLimited)
    {
        mix.captureReset.store (1);
        mix.captureProgress.store (0.0f);
        mix.captureState.store (1, std::memory_order_release);
        return false;
    }
    return true;
}

void VoixProcessor::mixAutoApplyLevels()
{
    const int role = roleOf (*this);
    float amount = mix.passagesAmount;
    if (amount == -1.0f)
    {
        const int count = std::min (mix.perSecondCount.load (std::memory_order_acquire), trobe::MixState::maxSeconds);
        if (mix.liveMeasure.load() && mix.passagesOff && count > 5)
        {
            std::vector<float> levels (mix.perSecondDb.begin(), mix.perSecondDb.begin() + count);
            const float spread = trobe::mixmap::PortraitMeter::phraseSpread (levels);
            amount = trobe::mixmap::passagesAmount (role, spread);
            mix.portrait.values[trobe::mixmap::Portrait::spreadAt] = spread;
        }
        else
        {
            amount = mix.passagesOff ? trobe::mixmap::passagesAmount (role, -1.0f) : paramValue ("lvl_ride");
        }
    }
    mix.passagesAmount = amount;
    const float ride = paramValue ("lvl_ride");
    if (std::abs (amount - ride) > 0.004f)
    {
        mixLedgerNote ("lvl_ride", ride, amount);
        setParam ("lvl_ride", amount);
    }
    for (auto& c : mix.changes)
        if (c.id == "lvl_ride")
            c.after = amount;

    const auto& ds = mix.deEss;
    if (ds.valid)
    {
        if (ds.harshDepth > 0.0f)
        {
            mixSet ("mix_dh_hz", ds.harshHz);
            mixSet ("mix_dh_thr", trobe::mixmap::roundTo (ds.harshThresholdDb, 0.1f));
        }
        if (ds.sibDepth > 0.0f)
        {
            mixSet ("mix_ds_hz", ds.sibHz);
            mixSet ("mix_ds_thr", trobe::mixmap::roundTo (ds.sibThresholdDb, 0.1f));
            mixSet ("mix_ds_oct", trobe::mixmap::roundTo (ds.sibWidth, 0.01f));
        }
        mixSet ("mix_ds_h", ds.harshDepth);
        mixSet ("mix_ds_s", ds.sibDepth);
        mixSet ("mix_ds_live", 1.0f);
        mix.deEssHarshOffset.store (0.0f);
        mix.deEssSibOffset.store (0.0f);
        mix.deEssPending.store (true, std::memory_order_release);
    }

    mix.state.store (2);
    if (mixPollTimer != nullptr)
        mixPollTimer->stopTimer();
    mixAutoFinish();
}

void VoixProcessor::undoPassMoves()
{
    for (auto it = mix.passMoves.rbegin(); it != mix.passMoves.rend(); ++it)
    {
        auto* param = tree() != nullptr ? tree()->getParameter (it->id) : nullptr;
        if (param == nullptr)
            continue;
        const auto range = param->getNormalisableRange();
        if (std::abs (param->getValue() - range.convertTo0to1 (range.snapToLegalValue (it->after))) <= 1.0e-4f)
        {
            if (it->before01 >= 0.0f)
                setParam01 (it->id, it->before01);
            else
                setParam (it->id, it->before);
        }
        if (it->newInLedger)
        {
            mix.ledger.entries.erase (it->id);
            mix.ledgerBefore01.erase (it->id);
        }
        else if (auto e = mix.ledger.entries.find (it->id); e != mix.ledger.entries.end())
            e->second.after = it->before;
        mix.changes.erase (std::remove_if (mix.changes.begin(), mix.changes.end(),
                                           [&] (const trobe::mixmap::MixChange& c) { return c.id == it->id; }),
                           mix.changes.end());
    }
    mix.passMoves.clear();
}

//==============================================================================
// Finish

trobe::mixmap::ActivityMask VoixProcessor::mixActivityMask() const
{
    trobe::mixmap::ActivityMask mask;
    mixTakeSteps (&mask, nullptr);
    return mask;
}

void VoixProcessor::mixTakeSteps (trobe::mixmap::ActivityMask* mask, trobe::mixmap::TakeSteps* steps) const
{
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    if (tuner == nullptr || ! tuner->currentTake (take, start) || take == nullptr || take->samples.empty())
        return;
    const double rate = sampleRate > 1000.0 ? sampleRate : 44100.0;
    const auto n = (std::int64_t) take->samples.size();
    // The take's hiss is no singing, in the frames as in the steps; its notes are, to their soft ends.
    const double floor = trobe::mixmap::sungFloor (tuner->backgroundDb.load (std::memory_order_relaxed));
    if (mask != nullptr)
        *mask = trobe::mixmap::activityMask (take->samples.data(), n, start, rate, floor, take->f0);
    if (steps != nullptr)
    {
        *steps = trobe::mixmap::takeSteps (take->samples.data(), n, start, rate);
        steps->floor = floor;
        steps->notes = trobe::mixmap::noteSteps (take->f0, start, rate, std::max<std::int64_t> (1, (std::int64_t) (0.01 * rate)),
                                                 steps->power.size());
    }
}

void VoixProcessor::mixAutoFinish()
{
    const juce::ScopedLock sl (instancesLock());
    if (! finishPending || batchStart)
        return;
    for (auto* p : instances())
        if (p->mix.state.load() == 1)
            return;
    finishPending = false;

    static const char* colourIds[5] = { "mix_col_lo", "mix_col_mid", "mix_col_pres", "mix_col_air", "mix_col_low" };
    std::vector<trobe::mixmap::Voice> voices;
    for (auto* p : instances())
    {
        trobe::mixmap::Voice v;
        v.role = roleOf (*p);
        v.portrait = p->mix.portrait;
        p->mixTakeSteps (&v.mask, &v.steps);
        v.linkAmount = std::clamp (p->paramValue ("link_amt"), 0.0f, 1.0f);
        v.wetShare = p->mix.passLevel.wetShare;
        v.panShare = p->mix.passLevel.panShare;
        v.wetShareHard = p->mix.passLevel.wetShareHard;
        v.name = p->linkName();
        v.beatTone = p->prodToneSummary();
        v.targetOffset = trobe::mixmap::roleTargetOffset (v.role);
        v.pan = p->paramValue ("voice_pan");
        for (size_t k = 0; k < 5; ++k)
            v.colourGains[k] = p->paramValue (colourIds[k]);
        v.colourLowHz = p->paramValue ("mix_col_low_hz");
        v.lowOn = p->paramValue ("low_on") > 0.5f;
        v.lowLevel = p->paramValue ("low_level");
        v.warmth = p->paramValue ("eq_warmth");
        voices.push_back (std::move (v));
    }
    auto plans = trobe::mixmap::buildPlans (voices);
    for (size_t i = 0; i < voices.size(); ++i)
    {
        if (voices[i].role != 0)
            continue;
        auto* lead = instances()[(int) i];
        for (auto& plan : plans)
        {
            plan.leadSpaceTime = lead->paramValue ("space_time");
            plan.leadSpacePre = lead->paramValue ("space_pre");
            plan.leadReverbTime = lead->paramValue ("rev_time");
        }
        break;
    }
    for (int i = 0; i < instances().size() && (size_t) i < plans.size(); ++i)
    {
        auto* p = instances()[i];
        if (! p->mix.inThisRun)
            continue;
        p->mix.inThisRun = false;
        if (p->mix.state.load() != 2)
            continue;
        juce::StringArray names;
        for (const auto& link : plans[(size_t) i].partners)
            names.add (link.voice >= 0 && (size_t) link.voice < voices.size() ? voices[(size_t) link.voice].name
                                                                               : juce::String());
        p->applyMixPlan (plans[(size_t) i], names);
    }
}

void VoixProcessor::mixAutoPutBackAll()
{
    const juce::ScopedLock sl (instancesLock());
    trobe::premaster::writeOff();
    for (auto* p : instances())
        p->mixAutoPutBack();
    finishPending = false;
}

//==============================================================================
// Reports

juce::StringArray VoixProcessor::mixAutoReports (bool french)
{
    juce::StringArray out;
    const juce::ScopedLock sl (instancesLock());
    juce::StringArray names;
    for (auto* p : instances())
        names.add (textBeforeDot (p->linkName()));
    int number = 0;
    for (auto* p : instances())
    {
        const auto name = names[number++];
        if (!p->mix.tookPart) continue;
        // Counted over every instance: the one the run missed still takes its number.
        int same = 0, before = 0;
        for (int k = 0; k < names.size(); ++k)
            if (names[k] == name)
            {
                ++same;
                before += k < number - 1 ? 1 : 0;
            }
        out.add (p->mixAutoReport (french, number, name.isNotEmpty() && same > 1 ? before + 1 : 0));
    }
    return out;
}
