/*
 * Builds and tears down the vocal processor and answers small questions about its state. The
 * constructor makes the parameter tree first, caches pointers into it, then adds the tuner, the
 * change listener, the recorder and, on live instances, the bounce, self-check and prod linker.
 * The destructor stops those helpers while the tree they read still exists. Parameter changes
 * reach the dirty listener, which turns them into a flag and two counters. The preset hooks run as
 * a pair around a preset load, the first saving what the second restores.
 */
#include "vocal/processor/voix_processor.h"

#include <cstdio>

#include "foundation/diag_log.h"
#include "foundation/link.h"
#include "foundation/texts.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/worker_thread.h"
#include "ui/palette.h"
#include "vocal/processor/stages/prod_linker.h"

namespace
{
void setWithGesture (juce::RangedAudioParameter& p, float normalised)
{
    // The begin and end calls bracket the change so the host takes it as one complete user edit.
    // The value is normalised, 0 to 1, so callers convert real values first.
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

} // namespace

//==============================================================================
// Construction and destruction

VoixProcessor::VoixProcessor (bool isOffline)
{
    productName = "Tavine";
    trobe::ui::suiteLook = true; // the kit's one look, for every editor of the process
    // Starting values of the records this processor sets itself (44.1 kHz until prepared).
    reverbDucker.set (12.0f, -30.0f);
    // Passing the gate's own slope back in changes the other two settings and leaves the slope as
    // it was.
    inputGate.set (-48.0f, 18.0f, inputGate.slope);
    setOffline (isOffline);
    // A bounce or a listening pass renders what a stem render of the same job renders: no rest
    // on silence and no reverb layer riding on another, whether stems are captured or not.
    skipIdle = ! isOffline;
    if (! isOffline)
        sit.allocate(); // the place map

    setTree (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "KavroOrvan", layout()));
    // The resolvers look parameters up in the tree, so they can only run once setTree has
    // installed it.
    resolveParams();
    resolveOutputRefs();
    resolveBeatRefs();
    resolveLeadParams();

    tuner = trobe::TakeTuner::create (*tree(), true);
    tuner->offline.exchange (isOffline);
    tuner->chosenKeySource = [this] { return keySourceName(); };

    // Timing is decided once, here: the cores get their tick arrays only if the variable was set
    // when the instance was built.
    timer.enabled = trobe::platform::envString ("KAVRO_PROF").isNotEmpty();
    if (timer.enabled)
    {
        mainCore.attachTiming (coreTicksMain.data());
        lowCore.attachTiming (coreTicksLow.data()); // the high layer is never timed
    }
    useOldRender = trobe::platform::envString ("KAVRO_ANCIEN_RENDU").isNotEmpty();

    tuner->autoListen.exchange (! isOffline);
    tuner->fileSearch.exchange (! isOffline);

    // Applied before the dirty listener is attached, so the starting preset's own parameter
    // changes do not pass through it and count as edits.
    applyPreset (0); // "Signature"
    addDirtyListener();

    if (! isOffline)
    {
        bounce = offline_jobs::makeBounce (*this);
        selfCheck = offline_jobs::sharedSelfCheck();
    }

    recorder = std::make_unique<AutoRec> (*this, [] (const juce::String& id) { return isAutomationRecorded (id); });
    if (auto* t = tree())
        recorder->followTree (*t);

    if (! isOffline)
    {
        registerInstance();
        prodLinker = std::make_unique<ProdLinker> (*this); // listens to its seven parameters
    }
}

VoixProcessor::~VoixProcessor()
{
    // Every thread this close stops (MIX AUTO's pass, the bounce, the take worker, the self-check)
    // is waited for within one window: threads stuck on one stalled drive never add up.
    const trobe::platform::WorkerThread::CloseWindow window;
    unregisterInstance();

    if (panSlot >= 0)
    {
        trobe::LivePan::shared().release (panSlot, (std::int64_t) instanceId());
        panSlot = -1;
    }

    if (prodLinker != nullptr)
    {
        // A pending update is dropped before the object goes, so no queued callback can arrive for
        // a deleted linker.
        prodLinker->cancelPendingUpdate();
        prodLinker.reset(); // leaves its parameters
    }

    // Listening stops and both timers go before the state is cleared. The exchange returns the old
    // state while writing 0, so the finish step runs only if the state was still 1 at that moment.
    mixAutoStopListening();
    mixPollTimer.reset();
    mixPlanTimer.reset();
    // A pass that ends with its instance: the others may have been waiting for it to finish.
    if (! isOfflineInstance() && mix.state.exchange (0) == 1)
        mixAutoFinish();

    writeDebugDumps();

    if (bounce != nullptr)
        offline_jobs::closeBounce (*bounce);
    bounce.reset();
    // Needs the tree and the parameters alive, since it walks the same list as addDirtyListener
    // and unregisters by ID.
    removeDirtyListener();
    tuner->close(); // before the tree goes: the worker never reads it again
    tuner.reset();
    selfCheck.reset(); // the last holder closes it
}

void VoixProcessor::resolveParams()
{
    // Caches the raw value pointers so later reads need no lookup by string. An ID the tree does
    // not know gives a null pointer.
    auto* t = tree();
    auto v = [t] (const char* id) { return t->getRawParameterValue (id); };
    refs.role = v ("role");
    refs.solo = v ("solo");
    refs.bypass = v ("bypass");
    refs.adlAlt = v ("adl_alt");
    refs.panLive = v ("pan_live");
    refs.fxLive = v ("fx_live");
    refs.voicePan = v ("voice_pan");
    refs.chChords = v ("ch_chords");
    refs.chHarmony = v ("ch_harmony");
    refs.fxOn = v ("fx_on");
    refs.spaceOn = v ("space_on");
    refs.cleanOn = v ("clean_on");
    refs.choirOn = v ("choir_on");
    refs.highOn = v ("high_on");
    refs.lowOn = v ("low_on");
    refs.vbOn = v ("vb_on");
    const char* layerIds[4] = { "choir_on", "high_on", "low_on", "vb_on" };
    for (size_t i = 0; i < 4; ++i)
    {
        // A layer whose parameter is missing keeps a null pointer and index -1, so test for either
        // before using the entry.
        refs.layerParam[i] = t->getParameter (layerIds[i]);
        refs.layerIndex[i] = refs.layerParam[i] != nullptr ? refs.layerParam[i]->getParameterIndex() : -1;
    }
}

void VoixProcessor::addDirtyListener()
{
    for (auto* p : getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
            tree()->addParameterListener (r->getParameterID(), &dirtyListener);
}

void VoixProcessor::removeDirtyListener()
{
    for (auto* p : getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
            tree()->removeParameterListener (r->getParameterID(), &dirtyListener);
}

void VoixProcessor::DirtyListener::parameterChanged (const juce::String& id, float)
{
    // May run on whichever thread changes the parameter, hence the atomics. "solo" or an ID ending
    // in "_mute" raises the dirty flag and muteGen, an "fl_" ID raises the flag alone, and others
    // such as "role" raise the flag and editGen.
    owner.dirty.exchange (true, std::memory_order_acq_rel);
    if (id == "solo" || id.endsWith ("_mute"))
    {
        owner.muteGen.fetch_add (1, std::memory_order_acq_rel);
        return;
    }
    if (id.startsWith ("fl_"))
        return;
    owner.editGen.fetch_add (1, std::memory_order_acq_rel);
}

void VoixProcessor::copyLearnedEqOfCore (const trobe::CoreVoice& from, trobe::CoreVoice& to) noexcept
{
    // Only the accumulated powers and their times are carried over; the target's other learner
    // fields stay as they are.
    to.learner.learnedPower = from.learner.learnedPower;
    to.learner.fastPower = from.learner.fastPower;
    to.learner.learnedSeconds = from.learner.learnedSeconds;
    to.learner.elapsedSeconds = from.learner.elapsedSeconds;
}

bool VoixProcessor::copyLearnedEq (const VoixProcessor& source)
{
    // Refuses a copy from itself, from a learner with no valid step, or from one with under eight
    // steps learned: with a 0.5 s step, 3.9 s is refused and 4.0 s accepted. Only the main core is
    // tested; the high and low cores are copied along with it.
    const auto& eq = source.mainCore.learner;
    if (&source == this || eq.stepSeconds <= 0.0f || eq.learnedSeconds < 8.0f * eq.stepSeconds)
        return false;
    copyLearnedEqOfCore (source.mainCore, mainCore);
    copyLearnedEqOfCore (source.highCore, highCore);
    copyLearnedEqOfCore (source.lowCore, lowCore);
    copiedEq = true;
    return true;
}

void VoixProcessor::writeDebugDumps() const
{
    if (trobe::platform::envString ("KAVRO_EQ_DEBUG").isNotEmpty())
    {
        const auto& eq = mainCore.learner;
        float levels[trobe::EqLearner::kBands] {};
        eq.bandLevelsDb (levels);
        auto col = [] (float v, int width) { return juce::String::formatted ("%.1f", v).paddedLeft (' ', width); };
        juce::String text = "EQ learned " + juce::String::formatted ("%.1f", eq.learnedSeconds) + " s\r\n"
                            + "fc     target  stat  tame  voice\r\n";
        for (int k = 0; k < trobe::EqLearner::kBands; ++k)
        {
            // The small floor keeps the logarithm finite: a band with zero learned power prints as
            // -140 dB.
            const auto stat = 10.0f * std::log10 (eq.learnedPower[(size_t) k] + 1.0e-14f);
            text += juce::String ((int) eq.centreHz[(size_t) k]).paddedLeft (' ', 6) + col (eq.targetDb[(size_t) k], 8)
                    + col (stat, 7) + col (eq.heldCutDb[(size_t) k], 7) + col (levels[k], 7) + "\r\n";
        }
        std::fputs (text.toRawUTF8(), stderr);
        std::fflush (stderr);
    }
    if (timer.enabled && timer.blocks > 0)
    {
        const auto text = timer.report (coreTicksMain, coreTicksLow);
        std::fputs (text.toRawUTF8(), stderr);
        std::fflush (stderr);
    }
}

//==============================================================================
// Small overrides and queries

float VoixProcessor::paramValue (const juce::String& id) const noexcept
{
    // A missing tree and an unknown ID both read as 0, so a caller cannot tell them from a
    // parameter really set to 0.
    if (tree() == nullptr)
        return 0.0f;
    const auto* v = tree()->getRawParameterValue (id);
    return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
}

std::pair<float, float> VoixProcessor::eqTargets() const noexcept
{
    const auto match = paramValue ("eq_match");
    // With "natural" on, the second target is pinned at 1 and the "keep_warm" setting is ignored.
    return { match, paramValue ("natural") > 0.5f ? 1.0f : paramValue ("keep_warm") };
}

bool VoixProcessor::eqTargetChanged (double takeStamp) const noexcept
{
    return eqFromTake.isStale (takeStamp, eqTargets());
}

bool VoixProcessor::hasMidiHarmony() const noexcept
{
    // Value 7 of "ch_harmony" is the MIDI choice, and it counts only once the tuner holds at least
    // one note.
    return (int) raw (refs.chHarmony) == 7 && tuner != nullptr && tuner->midiNoteCount() > 0;
}

bool VoixProcessor::chordsWanted() const noexcept
{
    return raw (refs.chChords) > 0.5f || (int) raw (refs.chHarmony) == 7;
}

bool VoixProcessor::hasKeyReference() const noexcept
{
    return hasKeySource() || keySourceSlot() >= 0 || sidechainSeen.load (std::memory_order_relaxed);
}

int VoixProcessor::welcomePhase() const
{
    if (tuner != nullptr)
    {
        // Evidence of a take wins over the saved step: status 2 or 3, a loaded file, or more than
        // 0.05 s of voice gives phase 2 directly.
        const auto st = tuner->status.load (std::memory_order_relaxed);
        if (st == 2 || st == 3 || tuner->loadedFromFile.load (std::memory_order_relaxed)
            || tuner->voicedSeconds.load (std::memory_order_relaxed) > 0.05f)
            return 2;
    }
    if (tree() == nullptr)
        return 0;
    const auto v = tree()->state.getProperty ("welcome_step");
    const auto text = v.toString().trim();
    // The saved step may be malformed. Empty text or "1.5" gives 0, since the point is not an
    // accepted character, while "7" is clamped to 2 and "-3" to 0.
    if (text.isEmpty() || ! text.containsOnly ("+-0123456789"))
        return 0;
    return std::clamp (text.getIntValue(), 0, 2);
}

bool VoixProcessor::isAutomationRecorded (const juce::String& id)
{
    static const juce::StringArray never { "bypass", "solo", "rec_mon", "light", "ch_chords", "adl_alt", "prod_link" };
    return ! never.contains (id) && ! id.endsWith ("_mute") && ! id.startsWith ("fl_");
}

void VoixProcessor::forceNaturalAndGuard()
{
    // Parameters already at 0.5 or above are left alone, so no needless gesture is sent to the
    // host.
    for (const auto* id : { "natural", "guard" })
        if (auto* p = tree()->getParameter (id); p != nullptr && p->getValue() < 0.5f)
            setWithGesture (*p, 1.0f);
}

// Must be read before the preset overwrites "ch_harmony"; presetApplied uses the answer and clears
// it.
void VoixProcessor::presetAboutToApply (int) { midiHarmonyMemory = hasMidiHarmony(); }

void VoixProcessor::presetApplied (int index)
{
    auto* harmony = tree()->getParameter ("ch_harmony");
    // Puts the MIDI choice back if it was in use before the load, whatever the preset set. The
    // plain value 7 is converted to the normalised range first.
    if (midiHarmonyMemory && harmony != nullptr)
        setWithGesture (*harmony, harmony->convertTo0to1 (7.0f));
    midiHarmonyMemory = false;
    forceNaturalAndGuard();

    if (auto* role = tree()->getParameter ("role"))
    {
        const auto g = presetRole (index);
        // Only preset roles 1 and 2 are imposed; others keep the current role. The tolerance skips
        // the gesture when the parameter already holds that role.
        if ((g == 1 || g == 2) && std::abs (role->convertTo0to1 ((float) g) - role->getValue()) > 1.0e-6f)
            setWithGesture (*role, role->convertTo0to1 ((float) g));
        // Read back after the possible change above, so switchRole gets the role now in force.
        // Role 0 skips the switch, and values above 4 are passed as 4.
        const auto r = (int) raw (refs.role);
        if (r > 0)
            switchRole (0, std::min (r, 4));
    }
    applyAutoEq();
}

// Unlike presetApplied, this leaves the harmony choice and the role as the loaded preset set them.
void VoixProcessor::userPresetLoaded() { forceNaturalAndGuard(); }

void VoixProcessor::updateTrackProperties (const TrackProperties& properties)
{
    ProcessorBase::updateTrackProperties (properties);
    // The tuner exists only between its creation in the constructor and its reset in the
    // destructor, hence the null test.
    if (tuner != nullptr)
        tuner->setTrackName (properties.name);
}
