/*
 * Gathers parameters, transport and key-source state into plain input structs for the two beat
 * stages, beat and sit. resolveBeatRefs fills the parameter pointers that processBeatModule and
 * sitOnBeat read on each call. The stages meet in sit.gainDb, which is handed to beat as the
 * placement gain, so beat works with whatever gain sit last left there. sitOnBeat also publishes
 * the lead's level for other instances.
 */
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

void VoixProcessor::resolveBeatRefs()
{
    auto* t = tree();
    // Without a tree the pointers keep their earlier values.
    if (t == nullptr)
        return;
    // The tree finds a parameter by its text ID, so the lookup is done here and the block
    // functions read through the stored pointers. An unknown ID gives a null pointer, which is why
    // the readers go through rawOr with a default.
    auto ref = [t] (const char* id) { return t->getRawParameterValue (id); };
    beatRefs.role = ref ("role");
    beatRefs.solo = ref ("solo");
    beatRefs.bypass = ref ("bypass");
    beatRefs.sortie = ref ("sortie");
    beatRefs.flLink = ref ("fl_link");
    beatRefs.flFader = ref ("fl_fader");
    beatRefs.prodOn = ref ("prod_on");
    beatRefs.prodMix = ref ("prod_mix");
    beatRefs.prodHp = ref ("prod_hp");
    beatRefs.prodLp = ref ("prod_lp");
    beatRefs.prodVoice = ref ("prod_voice");
    beatRefs.prodDip = ref ("prod_dip");
    beatRefs.prodRes = ref ("prod_res");
    beatRefs.prodMidHz = ref ("prod_mid_hz");
    beatRefs.prodMidDb = ref ("prod_mid_db");
    beatRefs.prodTrem = ref ("prod_trem");
    beatRefs.prodTremRate = ref ("prod_trem_rate");
    beatRefs.prodTremLink = ref ("prod_trem_link");
    beatRefs.prodPlace = ref ("prod_place");
    beatRefs.tremRate = ref ("trem_rate");
    beatRefs.tremHz = ref ("trem_hz");
    beatRefs.tremShape = ref ("trem_shape");
    beatRefs.tremStereo = ref ("trem_stereo");
}

void VoixProcessor::processBeatModule (float* left, float* right, int n) noexcept
{
    const auto& r = beatRefs;
    // The struct is built afresh for each block, so the stage sees one set of values from start to
    // end even if a parameter moves meanwhile.
    trobe::BeatModuleInput in;
    in.on = rawOr (r.prodOn, 0.0f);
    in.mix = rawOr (r.prodMix, 1.0f);
    in.highPass = rawOr (r.prodHp, 20.0f);
    in.lowPass = rawOr (r.prodLp, 20000.0f);
    in.voice = rawOr (r.prodVoice, 0.0f);
    in.dip = rawOr (r.prodDip, 0.5f);
    in.resonance = rawOr (r.prodRes, 1.0f);
    in.midHz = rawOr (r.prodMidHz, 400.0f);
    in.midDb = rawOr (r.prodMidDb, 0.0f);
    in.tremDb = rawOr (r.prodTrem, 0.0f);
    in.tremRate = rawOr (r.prodTremRate, 1.0f);
    in.tremLink = rawOr (r.prodTremLink, 0.0f);
    in.vocalTremRate = rawOr (r.tremRate, 5.0f);
    in.vocalTremHz = rawOr (r.tremHz, 18.0f);
    in.vocalTremShape = rawOr (r.tremShape, 0.7f);
    in.vocalTremStereo = rawOr (r.tremStereo, 0.28f);
    // A rate of zero, as before the host has set one, would break any division by it; 44100 stands
    // in.
    in.sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    in.offline = isOfflineInstance();
    in.nonRealtime = isNonRealtime();
    in.ownId = (std::int64_t) instanceId();
    in.keySlot = keySourceSlot();
    in.sidechainState = sidechainSource.load (std::memory_order_relaxed);
    in.hasKeyReference = hasKeyReference();
    in.playing = transport.playing;
    in.position = transport.hostSamplePosition;
    in.tempo = transport.tempo;
    in.placementGainDb = sit.gainDb;
    in.linkMs = blockLinkMs();
    beat.process (left, right, n, in, &beatFilter);
}

void VoixProcessor::sitOnBeat (float* left, float* right, int n, float rampStart, float rampIncrement,
                               float rampScale) noexcept
{
    const auto& r = beatRefs;
    trobe::SitOnBeatInput in;
    in.sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    in.playing = transport.playing;
    in.position = transport.hostSamplePosition;
    in.sourceMode = beatSourceMode;
    in.offline = isOfflineInstance();
    in.placeOn = rawOr (r.prodPlace, 1.0f);
    in.bypass = rawOr (r.bypass, 0.0f);
    in.solo = rawOr (r.solo, 0.0f);
    in.role = (int) rawOr (r.role, 0.0f);
    in.sortieDb = rawOr (r.sortie, 0.0f);
    in.flLink = rawOr (r.flLink, 0.0f);
    in.flFaderDb = rawOr (r.flFader, 0.0f);
    in.targetDb = sitTarget();
    in.keySlot = keySourceSlot();
    in.rampStart = rampStart;
    in.rampIncrement = rampIncrement;
    in.rampScale = rampScale;
    in.sidechainRing = sidechainRing.data();
    // This clock counts processed audio, not real time: 480 samples at 48000 Hz add 10 ms. It
    // therefore runs at the audio's pace in a render faster than real time. It is advanced before
    // nowMs is read, so the stage gets the time at the block's end.
    sitClockMs += 1000.0 * n / in.sampleRate;
    in.nowMs = sitClockMs;
    in.linkMs = blockLinkMs();
    const auto res = sit.process (left, right, n, in);
    // The level is stored before its time, both with release order, so a reader that acquires the
    // new time also sees a level at least that recent.
    if (res.publishLead)
    {
        // Other instances compare it with their own clock: the shared high-resolution one.
        leadSitLevel.exchange (res.leadLevelDb, std::memory_order_acq_rel);
        leadSitTime.exchange (trobe::platform::hiResMs(), std::memory_order_acq_rel);
    }
}

juce::String VoixProcessor::placeMapText() const
{
    return sit.mapText (getSampleRate() > 0.0 ? getSampleRate() : 44100.0);
}

void VoixProcessor::parsePlaceMap (const juce::String& text) { sit.parseMap (text); }
