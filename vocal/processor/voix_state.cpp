#include "vocal/processor/voix_processor.h"

#include "foundation/base64_text.h"
#include "foundation/number_text.h"
#include "foundation/spin_lock.h"
#include "platform/env.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// Restoring learned values and the place map can be switched off for listening tests.
bool learningRestoreOff()
{
    return trobe::platform::envString ("KAVRO_ORVAN_NOLEARN").isNotEmpty();
}

// Optional blanks and sign, then the leading digits, saturated to int; no digits read 0.
int leadingInt (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = p.getAndAdvance() == '-';
    std::int64_t v = 0;
    while (p.isDigit())
        v = std::min<std::int64_t> (v * 10 + (p.getAndAdvance() - '0'), std::numeric_limits<int>::max());
    return (int)(negative ? -v : v);
}

// A saved decimal: its leading number, read by the checked reader; a word reads 0, and a value
// that is no finite number (or no number we would write) counts as missing.
double number (const juce::String& text, double missing)
{
    const auto lead = text.trim().initialSectionContainingOnly ("0123456789+-.eE");
    if (lead.isEmpty())
        return text.trim().startsWithIgnoreCase ("nan") || text.trim().containsIgnoreCase ("inf") ? missing : 0.0;
    return trobe::readDecimal (lead, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max())
        .value_or (missing);
}

// A place-map text whose records really fit the map, else an empty text (an empty map).
juce::String checkedPlaceMap (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ";", "");
    std::size_t bytes = 0;
    const auto maxBytes = (std::size_t)trobe::SitOnBeat::numCells * 16;
    return tokens.size() == 3 && trobe::base64TextFits (tokens[2], maxBytes, bytes) ? text : juce::String();
}

juce::String joinDsLive (float harsh, float sibilance)
{
    return juce::String (harsh, 3) + "," + juce::String (sibilance, 3);
}

// "mix_pan": the share of the voice's output a pan narrows and the pan it was measured at, which
// the live pan's make-up reads; empty where no run measured it.
juce::String joinPanShare (float share, float at)
{
    if (!(share > 0.0f && share <= 1.0f)) return {};
    return juce::String (share, 4) + "," + juce::String (at, 4);
}

std::pair<float, float> readPanShare (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ",", "");
    if (parts.size() != 2) return {-1.0f, 0.0f};
    const auto share = number (parts[0], -1.0), at = number (parts[1], 2.0);
    if (!(share > 0.0 && share <= 1.0) || !(at >= -1.0 && at <= 1.0)) return {-1.0f, 0.0f};
    return {(float)share, (float)at};
}
} // namespace

//==============================================================================
// Learned levels

void trobe::voix::PublishedLevels::store (const RestoredLevels& v) noexcept
{
    guardCount.store (v.guardCount, std::memory_order_relaxed);
    guardLow.store (v.guardBands[0], std::memory_order_relaxed);
    guardRef.store (v.guardBands[1], std::memory_order_relaxed);
    guardCutDb.store (v.guardCutDb, std::memory_order_relaxed);
    guardHintHz.store (v.guardHintHz, std::memory_order_relaxed);
    leadPower.store (v.leadPower, std::memory_order_relaxed);
    levellingDb.store (v.levellingDb, std::memory_order_relaxed);
    mixOverLead.store (v.mixOverLead, std::memory_order_relaxed);
    mixCount.store (v.mixCount, std::memory_order_relaxed);
    trimDb.store (v.trimDb, std::memory_order_relaxed);
    autoGainDb.store (v.autoGainDb, std::memory_order_release);
}

trobe::voix::RestoredLevels trobe::voix::PublishedLevels::load() const noexcept
{
    RestoredLevels v;
    v.autoGainDb = autoGainDb.load (std::memory_order_acquire);
    v.guardCount = guardCount.load (std::memory_order_relaxed);
    v.guardBands[0] = guardLow.load (std::memory_order_relaxed);
    v.guardBands[1] = guardRef.load (std::memory_order_relaxed);
    v.guardCutDb = guardCutDb.load (std::memory_order_relaxed);
    v.guardHintHz = guardHintHz.load (std::memory_order_relaxed);
    v.leadPower = leadPower.load (std::memory_order_relaxed);
    v.levellingDb = levellingDb.load (std::memory_order_relaxed);
    v.mixOverLead = mixOverLead.load (std::memory_order_relaxed);
    v.mixCount = mixCount.load (std::memory_order_relaxed);
    v.trimDb = trimDb.load (std::memory_order_relaxed);
    return v;
}

juce::String VoixProcessor::writeLearned (const RestoredLevels& v)
{
    juce::StringArray parts;
    parts.add (juce::String (v.autoGainDb, 3));
    parts.add (juce::String (v.guardCutDb, 3));
    parts.add (juce::String (v.guardHintHz, 2));
    parts.add (juce::String (v.guardBands[0], 12));
    parts.add (juce::String (v.guardBands[1], 12));
    parts.add (juce::String (v.guardCount));
    parts.add (juce::String (v.levellingDb, 3));
    parts.add (juce::String (v.leadPower, 12));
    parts.add (juce::String (v.trimDb, 3));
    parts.add (juce::String (v.mixOverLead, 3));
    parts.add (juce::String (v.mixCount));
    return parts.joinIntoString (",");
}

bool VoixProcessor::readLearned (const juce::String& text, RestoredLevels& out)
{
    juce::StringArray parts;
    parts.addTokens (text, ",", "");
    if (parts.size() < 8) return false;

    // Energies and powers are averages of squares of the output: never below 0, and never above
    // a full-scale square wave's, or a damaged state would pin the guard and the levelling for
    // as long as the averages take to come down from it.
    const auto power = [&] (int i) { return std::clamp (number (parts[i], 0.0), 0.0, 1.0); };
    RestoredLevels v;
    // The input stage only uses a restored gain above -100 dB, within its own +-24 dB.
    const auto gain = number (parts[0], -200.0);
    v.autoGainDb = (float)(gain > -100.0 ? std::clamp (gain, -24.0, 24.0) : std::max (gain, -1000.0));
    v.guardCutDb = (float)std::clamp (number (parts[1], 0.0), 0.0, 12.0);
    v.guardHintHz = (float)std::clamp (number (parts[2], 0.0), 0.0, 20000.0);
    v.guardBands[0] = power (3);
    v.guardBands[1] = power (4);
    v.guardCount = std::clamp (leadingInt (parts[5]), 0, 100000); // the guard's own cap
    v.levellingDb = (float)std::clamp (number (parts[6], 0.0), -8.0, 10.0);
    v.leadPower = power (7);
    if (parts.size() >= 9) v.trimDb = (float)std::clamp (number (parts[8], 0.0), -9.0, 9.0);
    if (parts.size() >= 11)
    {
        v.mixOverLead = std::clamp (number (parts[9], 0.0), 0.0, 20.0);
        v.mixCount = std::clamp (leadingInt (parts[10]), 0, 1000000);
    }
    out = v;
    return true;
}

//==============================================================================
// MIX AUTO texts

trobe::mixmap::ProdTone VoixProcessor::prodToneSummary() const
{
    // The beat heard live once it has been heard long enough, else the one saved with the song.
    const int heard = beatBandUpdates();
    if (heard < 200) return mix.storedProdTone;
    trobe::mixmap::ProdTone tone;
    tone.valid = true;
    tone.frames = heard;
    for (int b = 0; b < trobe::mixmap::numBands; ++b)
        tone.bandsDb[(size_t)b] = beatBandDb (b);
    return tone;
}

//==============================================================================
// Save and load

void VoixProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    auto* t = tree();
    if (t == nullptr) return;

    // MIX AUTO keeps its results on the message thread: they go into the live tree there, so a
    // save from another thread still finds the last ones.
    if (onMessageThread())
    {
        t->state.setProperty ("mix_portrait", trobe::mixmap::writePortrait (mix.portrait), nullptr);
        t->state.setProperty ("ds_live",
                              joinDsLive (mix.deEssHarshOffset.load (std::memory_order_relaxed),
                                          mix.deEssSibOffset.load (std::memory_order_relaxed)),
                              nullptr);
        t->state.setProperty ("mix_plan", saveMixPlan(), nullptr);
        t->state.setProperty ("mix_pan",
                              joinPanShare (mix.panShare.load (std::memory_order_relaxed),
                                            mix.panShareAt.load (std::memory_order_relaxed)),
                              nullptr);
        const auto tone = prodToneSummary();
        if (tone.valid)
        {
            juce::StringArray parts;
            parts.add (juce::String (tone.frames));
            for (auto db : tone.bandsDb)
                parts.add (juce::String (db, 2));
            t->state.setProperty ("mix_prod", parts.joinIntoString (","), nullptr);
        }
    }

    // Everything else is added to a copy taken under the tree's lock: the host may call this
    // from any thread, and the live tree belongs to the message thread.
    auto state = t->copyState();
    addStateExtras (state);
    if (const auto record = autoEqRecord.load(); record->isNotEmpty())
        state.setProperty (trobe::AutoEq::stateKey, *record, nullptr);
    else
        state.removeProperty (trobe::AutoEq::stateKey, nullptr);
    if (tuner != nullptr) tuner->storeExtras (state);
    if (recorder != nullptr) recorder->writeState (state);
    state.setProperty ("learned", writeLearned (publishedLevels.load()), nullptr);
    if (!isOfflineInstance())
    {
        // A map loaded but not yet taken over by a block is saved as it was loaded.
        bool loadedOnly = false;
        juce::String text;
        {
            trobe::SpinGuard g (sit.pendingLock);
            loadedOnly = sit.pending;
            if (loadedOnly) text = pendingPlaceText;
        }
        state.setProperty ("place_map", loadedOnly ? text : placeMapText(), nullptr);
    }

    if (auto xml = state.createXml()) copyXmlToBinary (*xml, dest);
}

void VoixProcessor::setStateInformation (const void* data, int size)
{
    auto* t = tree();
    if (t == nullptr) return;
    const auto before = t->state;
    trobe::ProcessorBase::setStateInformation (data, size);
    // A refused blob leaves the tree object in place: keep the take, lanes and levels as they are.
    if (t->state == before) return;

    const auto state = t->copyState();
    autoEqRecord.store (std::make_shared<const juce::String> (state.getProperty (trobe::AutoEq::stateKey).toString()));
    if (tuner != nullptr) tuner->restoreExtras (state);
    if (recorder != nullptr) recorder->readState (state);

    if (onMessageThread() && !isOfflineInstance())
    {
        mix.portrait = trobe::mixmap::parsePortrait (state.getProperty ("mix_portrait").toString());
        juce::StringArray ds;
        ds.addTokens (state.getProperty ("ds_live").toString(), ",", "");
        const bool two = ds.size() == 2;
        mix.deEssHarshOffset.store (two ? (float)number (ds[0], 0.0) : 0.0f, std::memory_order_relaxed);
        mix.deEssSibOffset.store (two ? (float)number (ds[1], 0.0) : 0.0f, std::memory_order_relaxed);
        mix.deEssPending.store (true, std::memory_order_release);
        loadMixPlan (state.getProperty ("mix_plan").toString());
        // After the plan: a plan loaded from the state is no fresh run, and it clears the share.
        const auto [share, at] = readPanShare (state.getProperty ("mix_pan").toString());
        mix.panShare.store (share, std::memory_order_relaxed);
        mix.panShareAt.store (at, std::memory_order_relaxed);
        mix.storedProdTone = trobe::mixmap::parseProdTone (state.getProperty ("mix_prod").toString());
    }

    const bool restoreLearning = !learningRestoreOff();
    if (!isOfflineInstance() && restoreLearning)
    {
        const auto text = checkedPlaceMap (state.getProperty ("place_map").toString());
        parsePlaceMap (text);
        trobe::SpinGuard g (sit.pendingLock);
        pendingPlaceText = text;
    }

    RestoredLevels levels;
    if (restoreLearning && readLearned (state.getProperty ("learned").toString(), levels))
    {
        // Hand-over to the audio thread: a whole copy, however quickly the next load follows.
        restoredLevels.publish (levels);
        publishedLevels.store (levels);
        sitState().publishedGainDb.store (levels.trimDb, std::memory_order_relaxed);
    }
}
