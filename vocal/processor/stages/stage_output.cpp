#include "vocal/processor/voix_processor.h"

#include "foundation/link.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/processor/stages/dry_monitor.h"
#include "vocal/processor/mixing/smart_de_ess_control.h"

#include <algorithm>
#include <cmath>

// The output stage: sums of the processed voice, space, choir, vox bass and removed sounds;
// tremolo, ducking under the Lead and the peer notches, mix and output gain, low guard, passage
// levelling, safety compressor, listening capture, ensemble colour, smart de-esser, output trim
// and soft limiter; then sit-on-the-beat, the beat module and the published state values.
// Audio thread unless noted.

void VoixProcessor::resolveFinishRefs() // message thread
{
    auto* t = tree();
    auto v = [t] (const char* id) { return t->getRawParameterValue (id); };
    auto& r = finRefs;
    r.tremOn = v ("trem_on");
    r.tremDepth = v ("trem_depth");
    r.tremRate = v ("trem_rate");
    r.tremHz = v ("trem_hz");
    r.tremShape = v ("trem_shape");
    r.tremStereo = v ("trem_stereo");
    r.tremLow = v ("trem_low");
    r.vbLevel = v ("vb_level");
    r.vbMute = v ("vb_mute");
    r.bypass = v ("bypass");
    r.dsH = v ("mix_ds_h");
    r.dsS = v ("mix_ds_s");
    r.dhHz = v ("mix_dh_hz");
    r.dsHz = v ("mix_ds_hz");
    r.dhThr = v ("mix_dh_thr");
    r.dsThr = v ("mix_ds_thr");
    r.dsOct = v ("mix_ds_oct");
    r.dsLive = v ("mix_ds_live");
    r.colLowHz = v ("mix_col_low_hz");
    const char* colourIds[5] = { "mix_col_lo", "mix_col_mid", "mix_col_pres", "mix_col_air", "mix_col_low" };
    for (size_t k = 0; k < 5; ++k)
        r.colour[k] = v (colourIds[k]);
}

void VoixProcessor::prepareOutputStage (double fs) // preparation, message thread
{
    resolveFinishRefs();
    mixGain.prepare (fs, 0.05, std::clamp (raw (outRefs.mix), 0.0f, 1.0f));
    outputGain.prepare (fs, 0.05, trobe::dbToGain (raw (outRefs.sortie)));
    leadDuck.prepare (fs);
    safetyComp.prepare (fs);
    lowGuard.prepare (fs);
    levelling.prepare (fs);
    outLinkCounter = 1000; // the first block runs the link step
    leadSlot = -1;
    linkAmount = 0.0f;
    lastPan = 0.0f;

    tremolo.prepare (fs, blockSize);
    peerNotches.prepare (fs);
    listenCapture.prepare (fs);
    landingMeter.prepare (fs);
    colour.prepare (fs);
    choirLimiterGain = 1.0f;
    choirLimiterFall = (float) std::exp (-1.0 / (0.002 * fs));
    choirLimiterRise = (float) std::exp (-1.0 / (0.2 * fs));
    deEssWasActive = false;
    monitorFresh = true;
    noSmartDeEss = trobe::SmartDeEssControl::switchedOff(); // the environment, read here once
}

void VoixProcessor::runLinkStep() noexcept
{
    // Every 64 blocks: our role in the link slot and the Lead we duck under.
    const int role = blk.role;
    if (outLinkCounter++ >= 64)
    {
        outLinkCounter = 1;
        const int slot = ownLinkSlot();
        if (slot >= 0 && slot < 24)
        {
            trobe::link::writeRole (slot, role == 0 ? 2 : 0);
            leadSlot = role != 0 ? trobe::link::findLeadSlot (slot, blockLinkMs()) : -1;
            if (role == 0)
                trobe::link::publishLeadValue (slot, tuner->voiceHz.load (std::memory_order_relaxed));
        }
        else
        {
            leadSlot = -1;
        }
        publishedLeadSlot.store (leadSlot, std::memory_order_relaxed);
    }
    linkAmount = role != 0 && leadSlot >= 0 ? std::clamp (raw (outRefs.linkAmt), 0.0f, 1.0f) : 0.0f;
}

// What the output stage's set-up decides for the block and its sample loop reads.
struct VoixProcessor::OutputBlock
{
    bool stereo = false, offline = false;
    // Which of the per-sample steps run this block.
    bool notches = false, measurable = false, levels = false, guards = false, colours = false;
    bool deEsses = false, measuresDeEss = false, captures = false, trem = false, removedOn = false;
    float sumGain = 1.0f, trimStart = 1.0f, trimStep = 0.0f;
    // Where another voice has not published this block's peaks yet (the host processes it after
    // this one), its peaks one block earlier: a voice does not sing what it sang a bar ago.
    std::int64_t peerLookBack = 0;
    // Lanes of the block. The space and choir buses are zero while switched off.
    const float *spaceL = nullptr, *spaceR = nullptr, *choirL = nullptr, *choirR = nullptr;
    const float *wetCutEnv = nullptr, *vbL = nullptr, *vbR = nullptr, *removed = nullptr;
    const float *dryL = nullptr, *dryR = nullptr;
    float* gMix = nullptr;
    // Left by the sample loop: the last sample's ducking and the block's deepest peer notch.
    float duck = 0.0f, notchMax = 0.0f;
    double takeFloor = 0.0; // the dry power a step must pass to be sung (the take's hiss)
    const std::uint8_t* notes = nullptr; // per sample: the take holds a note there, sung over its hiss or not
    int noteCount = 0;                   // samples `notes` holds
};

// The dry power a step must pass to count as singing over the take's own hiss, while a take plays.
double VoixProcessor::takeFloorPower() const noexcept
{
    return tuner->takePresent.load (std::memory_order_relaxed) != 0
               ? trobe::mixmap::sungFloor (tuner->backgroundDb.load (std::memory_order_relaxed))
               : 0.0;
}

// Where the playing take holds a note under the block's dry input (the input delayed by the
// latency), for the measures of where the voice sings: zeros without a take (a block past the
// lane's size counts as no note).
const std::uint8_t* VoixProcessor::takeNotesLane (int n) noexcept
{
    const int m = std::min (n, (int) noteLane.size());
    std::fill (noteLane.begin(), noteLane.end(), std::uint8_t { 0 });
    if (blk.playing && tuner->takePresent.load (std::memory_order_relaxed) != 0)
        tuner->noteLane (blk.position - getLatencySamples(), m, noteLane.data());
    return noteLane.data();
}

void VoixProcessor::runOutputStage (float* left, float* right, int n) noexcept
{
    OutputBlock b;
    b.stereo = right != left;
    b.takeFloor = takeFloorPower();
    b.offline = isOfflineInstance();
    runLinkStep();
    b.notches = setUpPeerNotches (b.offline);
    setUpOutputLevels (b, n);
    setUpOutputColour (b);
    setUpSmartDeEss (b);
    // Listening capture for automatic mixing.
    b.captures = listenCapture.begin (mix, blk.playing, b.takeFloor);
    b.trem = setUpTremolo (b.stereo, n);
    takeOutputLanes (b);
    const bool lands = landingMeter.begin (mix, blk.playing, b.offline, b.takeFloor);
    if (b.captures || lands)
    {
        b.notes = takeNotesLane (n);
        b.noteCount = std::min (n, (int) noteLane.size());
    }
    if (lands)
        landingMeter.addDry (b.dryL, b.dryR, b.notes, b.noteCount, n);
    mixOutputSamples (left, right, n, b);
    learnLiveDeEss (b);
    listenCapture.finish (mix);

    // Sit-on-the-beat and the beat module act on the finished output.
    sitOnBeat (left, b.stereo ? right : nullptr, n, b.trimStart, b.trimStep, std::max (0.001f, outputGain.target));
    processBeatModule (left, b.stereo ? right : nullptr, n);
    publishOutputState (b);
}

// Dip under the Lead at the frequency automatic mixing chose; notches under two peers.
bool VoixProcessor::setUpPeerNotches (bool offline) noexcept
{
    const float dipHz = mix.leadDipHz.load (std::memory_order_relaxed);
    if (dipHz > 0.0f && std::isfinite (dipHz) && std::abs (dipHz - lastDipHz) > 1.0f)
    {
        lastDipHz = dipHz;
        for (auto& d : leadDip)
            d.design (trobe::BiquadType::peak, blk.sr, dipHz, 0.9, -6.0);
    }
    std::array<trobe::PeerNotches::Request, trobe::PeerNotches::numEntries> requests;
    for (size_t k = 0; k < requests.size(); ++k)
    {
        const auto& e = mix.notches[k];
        requests[k] = { e.slot.load (std::memory_order_relaxed), e.hz.load (std::memory_order_relaxed),
                        e.gainDb.load (std::memory_order_relaxed), e.depthDb.load (std::memory_order_relaxed) };
    }
    return peerNotches.setUp (requests, ownLinkSlot(), offline, blk.role, raw (outRefs.linkAmt));
}

// Mix and output gains, passage levelling, the low guard and the output trim's ramp.
void VoixProcessor::setUpOutputLevels (OutputBlock& b, int n) noexcept
{
    const auto& r = outRefs;
    const auto& f = finRefs;
    const float sortieDb = raw (r.sortie);
    mixGain.setTarget (std::clamp (raw (r.mix), 0.0f, 1.0f));
    outputGain.setTarget (trobe::dbToGain (sortieDb) * livePanGain);
    b.sumGain = trobe::dbToGain (calLead[0]);
    b.measurable = raw (r.leadMute) < 0.5f && blk.solo == 0 && ! useOldRender;
    // The dry is judged where the chain's input brings it: a take recorded 30 dB down rides and
    // guards its passages as it does at a normal level.
    const double dryGain =
        std::pow (10.0, 0.1 * (double)(lead.value (lpar::in_trim) + lead.autoGainDb.load (std::memory_order_relaxed)));
    levelling.followOutput (sortieDb);
    levelling.setBlock (raw (r.lvlRide), roleTargetLevel (blk.role) + sortieDb, b.measurable, b.takeFloor, dryGain);
    b.levels = levelling.active();
    lowGuard.setOn (raw (r.guard) > 0.5f && blk.solo == 0);
    lowGuard.setDryGain (dryGain);
    lowGuard.setFloorDb (trobe::LowGuard::voxBassFloorDb (voxBassRan, raw (f.vbLevel), raw (f.vbMute) >= 0.5f));
    {
        const float hint = liveLevels.guardHintHz;
        const float v1 = tuner->voiceHz.load (std::memory_order_relaxed);
        const float v2 = tuner->voiceHz2.load (std::memory_order_relaxed);
        const float g = std::max (v2, 0.6f * v1);
        lowGuard.setFrequency (g > 50.0f ? 0.75f * g : hint > 0.0f ? hint : 0.5f * raw (r.voixHz));
    }
    b.guards = lowGuard.running();
    b.trimStart = outputTrimGain;
    const float trimTarget = b.offline ? 1.0f : trobe::dbToGain (outputTrimDb);
    b.trimStep = (trimTarget - b.trimStart) / (float) std::max (1, n);
    outputTrimGain = trimTarget;
    b.peerLookBack = n;
}

void VoixProcessor::setUpOutputColour (OutputBlock& b) noexcept
{
    std::array<float, trobe::EnsembleColour::numBands> colourDb {};
    for (size_t k = 0; k < colourDb.size(); ++k)
        colourDb[k] = raw (finRefs.colour[k]);
    b.colours = colour.set (colourDb, raw (finRefs.colLowHz));
}

// Smart de-esser and its live measurement.
void VoixProcessor::setUpSmartDeEss (OutputBlock& b) noexcept
{
    const auto& f = finRefs;
    const bool bypassed = raw (f.bypass) >= 0.5f;
    bandMeter.sibilanceTargetDb = blk.role == 0 ? -4.5f : -6.0f;
    bandMeter.harshnessTargetDb = 9.3f;
    if (mix.deEssPending.exchange (false, std::memory_order_acq_rel))
    {
        deEssHarshOffset = mix.deEssHarshOffset.load (std::memory_order_relaxed);
        deEssSibOffset = mix.deEssSibOffset.load (std::memory_order_relaxed);
        if (! std::isfinite (deEssHarshOffset))
            deEssHarshOffset = 0.0f;
        if (! std::isfinite (deEssSibOffset))
            deEssSibOffset = 0.0f;
        bandMeter.harshOffset = deEssHarshOffset;
        bandMeter.sibOffset = deEssSibOffset;
    }
    const bool dsLive = raw (f.dsLive) > 0.5f;
    const auto depths = trobe::SmartDeEssControl::depths (raw (f.dsH), raw (f.dsS), dsLive, deEssHarshOffset,
                                                          deEssSibOffset, noSmartDeEss);
    deEsser.set (depths.harsh, depths.sibilance, raw (f.dhHz), raw (f.dsHz), raw (f.dhThr), raw (f.dsThr),
                 raw (f.dsOct));
    const bool deEssActive = deEsser.isActive();
    if (deEssActive && ! deEssWasActive)
        deEsser.reset();
    deEssWasActive = deEssActive;
    b.deEsses = deEssActive || deEsser.bands[0].reductionDb > 0.001f || deEsser.bands[1].reductionDb > 0.001f;
    b.measuresDeEss = dsLive && ! b.offline && blk.playing && ! bypassed;
}

// Tremolo curves; a mono output keeps both sides alike.
bool VoixProcessor::setUpTremolo (bool stereo, int n) noexcept
{
    const auto& f = finRefs;
    trobe::TremoloStage::Settings ts;
    ts.on = raw (f.tremOn) > 0.5f;
    ts.depthDb = raw (f.tremDepth);
    ts.rate = (int) raw (f.tremRate);
    ts.hz = raw (f.tremHz);
    ts.shape = raw (f.tremShape);
    ts.stereo = stereo ? raw (f.tremStereo) : 0.0f;
    ts.lowHz = raw (f.tremLow);
    trobe::TremoloStage::Clock clock;
    clock.samples = transport.hostSamplePosition;
    clock.beats = transport.position;
    clock.beatsPerSample = transport.beatsPerSample();
    clock.latency = getLatencySamples();
    return tremolo.setUp (ts, clock, n);
}

void VoixProcessor::takeOutputLanes (OutputBlock& b) noexcept
{
    const bool stereo = b.stereo;
    b.spaceL = work[lowRightSpace].getReadPointer (0);
    b.spaceR = stereo ? work[lowRightSpace].getReadPointer (1) : b.spaceL;
    b.choirL = work[choirLane].getReadPointer (0);
    b.choirR = stereo ? work[choirLane].getReadPointer (1) : b.choirL;
    b.wetCutEnv = lead.wetCutHold > 0 ? work[wetCut].getReadPointer (0) : nullptr;
    b.vbL = voxBassRan ? voiceAnalysis.getReadPointer (5) : nullptr;
    b.vbR = voxBassRan ? voiceAnalysis.getReadPointer (stereo ? 6 : 5) : nullptr;
    b.removedOn = (blk.solo >= 7 && blk.solo <= 9) || removedRamp.isSmoothing();
    b.removed = removedLane.getReadPointer (0);

    const auto& dryBuf = dryBlock();
    b.dryL = dryBuf.getReadPointer (0);
    b.dryR = stereo ? dryBuf.getReadPointer (std::min (1, dryBuf.getNumChannels() - 1)) : b.dryL;
    b.gMix = stems != nullptr ? stems->gainLane (trobe::StemCapture::gMix) : nullptr;
    if (stems != nullptr && b.trem)
        stems->copyCrossover (tremolo.sections());
}

// One sample's choir gain, held under -3 dB by the choir's own fast limiter.
__attribute__ ((always_inline)) inline float VoixProcessor::limitChoir (float cg, float peak) noexcept
{
    const float limitTarget = choirLimiterGain * peak * cg > 0.708f ? 0.708f / (peak * cg + 1e-9f) : 1.0f;
    const float c = choirLimiterGain > limitTarget ? choirLimiterFall : choirLimiterRise;
    choirLimiterGain = limitTarget + (choirLimiterGain - limitTarget) * c;
    return cg * choirLimiterGain;
}

// Each gain the sample went through, for the stems to replay.
struct VoixProcessor::StemGains
{
    float space, choir, voxBass, removed, output, safety, duck;
};

__attribute__ ((always_inline)) inline void VoixProcessor::captureStemGains (int i, const StemGains& s) noexcept
{
    using SC = trobe::StemCapture;
    stems->gainLane (SC::gSpace)[i] = s.space;
    stems->gainLane (SC::gChoir)[i] = s.choir;
    stems->gainLane (SC::gVoxBass)[i] = s.voxBass;
    stems->gainLane (SC::gRemoved)[i] = s.removed;
    stems->gainLane (SC::gOutput)[i] = s.output;
    stems->gainLane (SC::gSafety)[i] = s.safety * limiter.gain;
    stems->gainLane (SC::gDuckAmount)[i] = s.duck;
    stems->gainLane (SC::gDuckScale)[i] = 1.0f - 0.37f * s.duck;
    stems->gainLane (SC::gTremLeft)[i] = tremolo.gainLeft[i];
    stems->gainLane (SC::gTremRight)[i] = tremolo.gainRight[i];
    stems->gainLane (SC::gTremMix)[i] = tremolo.mix[i];
}

__attribute__ ((always_inline)) inline void VoixProcessor::mixOutputSamples (float* left, float* right, int n,
                                                                             OutputBlock& b) noexcept
{
    const bool stereo = b.stereo;
    // The peer rings' liveness is judged with the block's clock, not a clock read per sample.
    const auto linkNow = blockLinkMs();
    float x = 0.0f, notchMax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // Sums of the buses.
        float sg = spaceGainRamp.getNextValue();
        if (b.wetCutEnv != nullptr)
            sg *= 1.0f - b.wetCutEnv[i];
        const float cg = limitChoir (choirGainRamp.getNextValue(), std::max (std::abs (b.choirL[i]), std::abs (b.choirR[i])));
        const float inL = left[i], inR = stereo ? right[i] : inL;
        const float leadL = sg * b.spaceL[i] + b.sumGain * inL, leadR = sg * b.spaceR[i] + b.sumGain * inR;
        float L = leadL + cg * b.choirL[i];
        float R = leadR + cg * b.choirR[i];

        if (b.trem)
            tremolo.process (L, R, i);

        float vbGain = voxBassRamp.getNextValue(), removedGain = 0.0f;
        if (b.vbL == nullptr)
            vbGain = 0.0f;
        else
        {
            L += vbGain * b.vbL[i];
            R += vbGain * b.vbR[i];
        }
        if (b.removedOn)
        {
            removedGain = removedRamp.getNextValue();
            L += removedGain * b.removed[i];
            R += removedGain * b.removed[i];
        }

        // Ducking under the Lead's peaks.
        x = 0.0f;
        if (linkAmount > 0.0f)
        {
            const float p = trobe::link::readPeak (leadSlot, blk.playing ? blk.position + i : -1, b.peerLookBack, linkNow);
            x = linkAmount * leadDuck.follow (p);
            L = ((leadDip[0].process (L) - L) * x + L) * (1.0f - 0.37f * x);
            R = ((leadDip[1].process (R) - R) * x + R) * (1.0f - 0.37f * x);
        }
        if (b.notches)
        {
            std::array<float, trobe::PeerNotches::numEntries> peaks {};
            for (size_t k = 0; k < peaks.size(); ++k)
            {
                const int slot = peerNotches.entries[k].slot;
                if (slot >= 0)
                    peaks[k] = trobe::link::readPeak (slot, blk.playing ? blk.position + i : -1, b.peerLookBack, linkNow);
            }
            notchMax = std::max (notchMax, peerNotches.process (L, R, peaks));
        }

        // Mix against the dry input, output gain.
        const float m = mixGain.next(), og = outputGain.next();
        const float dl = b.dryL[i], dr = b.dryR[i];
        L = ((L - dl) * m + dl) * og;
        R = ((R - dr) * m + dr) * og;

        if (b.guards)
            lowGuard.process (L, R, dl, dr);
        if (b.levels)
        {
            const float lL = b.measurable ? ((leadL - dl) * m + dl) * og : L;
            const float lR = b.measurable ? ((leadR - dr) * m + dr) * og : R;
            levelling.process (L, R, lL, lR, dl, dr);
        }
        const float safety = safetyComp.process (L, R);

        if (b.captures)
            listenCapture.process (L, R, dl, dr, i < b.noteCount && b.notes[i] != 0, mix);
        if (b.colours)
            colour.process (L, R);
        if (b.deEsses)
            deEsser.process (L, R);
        if (b.measuresDeEss)
            bandMeter.process (0.5f * (L + R));

        const float trim = b.trimStart + (float) (i + 1) * b.trimStep;
        L *= trim;
        R *= trim;
        limiter.process (L, R);

        // The chain's exit: a non-finite sample never reaches the host.
        left[i] = std::isfinite (L) ? L : 0.0f;
        if (stereo)
            right[i] = std::isfinite (R) ? R : 0.0f;

        if (b.gMix != nullptr)
        {
            b.gMix[i] = m;
            captureStemGains (i, { sg, cg, vbGain, removedGain, og, safety, x });
        }
    }
    b.duck = x;
    b.notchMax = notchMax;
}

// Live de-ess offsets learned from this block's listening.
void VoixProcessor::learnLiveDeEss (const OutputBlock& b) noexcept
{
    if (! b.measuresDeEss || ! bandMeter.tick (raw (finRefs.dsH), raw (finRefs.dsS)))
        return;
    deEssHarshOffset = bandMeter.harshOffset;
    deEssSibOffset = bandMeter.sibOffset;
    mix.deEssHarshOffset.store (deEssHarshOffset, std::memory_order_relaxed);
    mix.deEssSibOffset.store (deEssSibOffset, std::memory_order_relaxed);
}

// Published for the interface and the state save.
void VoixProcessor::publishOutputState (const OutputBlock& b) noexcept
{
    leadDuckAmount.store (b.duck, std::memory_order_relaxed);
    peerNotchAmount.store (b.notchMax, std::memory_order_relaxed);
    statusMeters.guardLowCutDb.store (lowGuard.cutDb, std::memory_order_relaxed);
    auto& pub = publishedLevels;
    pub.guardCutDb.store (lowGuard.cutDb, std::memory_order_relaxed);
    pub.guardHintHz.store (lowGuard.frequency, std::memory_order_relaxed);
    pub.guardLow.store (lowGuard.lowAverage, std::memory_order_relaxed);
    pub.guardRef.store (lowGuard.refAverage, std::memory_order_relaxed);
    pub.guardCount.store (lowGuard.count, std::memory_order_relaxed);
    pub.levellingDb.store (levelling.correctionDb, std::memory_order_relaxed);
    pub.leadPower.store (levelling.leadAverage, std::memory_order_relaxed);
    pub.mixOverLead.store (levelling.mixOverLeadDb, std::memory_order_relaxed);
    pub.mixCount.store (levelling.mixCount, std::memory_order_relaxed);
}

void VoixProcessor::runDryMonitor (juce::AudioBuffer<float>& out, int n) noexcept
{
    // Dry monitoring while a take is being captured and nothing plays back yet.
    const double b = n / blk.sr;
    monitorHold = tuner->monitor.load (std::memory_order_relaxed) != 0 ? 0.3f
                                                                        : std::max (0.0f, monitorHold - (float) b);
    const bool noTake = tuner->takePresent.load (std::memory_order_relaxed) == 0
                        && tuner->status.load (std::memory_order_relaxed) != 5;
    // Nobody listens to a host's offline render: it never passes the unprocessed input.
    const bool on = ! lead.liveMode && ! trobe::hostRendersOffline (*this)
                    && tuner->autoCaptureArmed.load (std::memory_order_relaxed) != 0
                    && tuner->suspend.load (std::memory_order_relaxed) == 0 && (noTake || monitorHold > 0.0f);
    dryMonitorByte.store (on ? 1 : 0, std::memory_order_relaxed);
    // The first block after preparation starts where the monitor should be: fading out from a
    // monitor that never played would pass 50 ms of unprocessed input around the limiter.
    if (monitorFresh)
        monitorRamp.setCurrentAndTargetValue (on ? 1.0f : 0.0f);
    else
        monitorRamp.setTargetValue (on ? 1.0f : 0.0f);
    monitorFresh = false;
    if (out.getNumChannels() == 0 || n <= 0 || (monitorRamp.getCurrentValue() <= 1e-4f && ! monitorRamp.isSmoothing()))
        return;
    const auto& dryBuf = dryBlock();
    const float* dryL = dryBuf.getReadPointer (0);
    const float* dryR = dryBuf.getReadPointer (std::min (1, dryBuf.getNumChannels() - 1));
    float* outR = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;
    trobe::crossfadeToDry (monitorRamp, out.getWritePointer (0), outR, dryL, dryR, n);
}

void VoixProcessor::finishStems (juce::AudioBuffer<float>& out, int n) noexcept
{
    // Each lane gets the output processing it missed, then the lanes are made to sum to the
    // output (bypass, sidechain ducking and anything outside the lanes go to lane 0).
    const auto& dryBuf = dryBlock();
    const float* dryL = dryBuf.getReadPointer (0);
    const float* dryR = dryBuf.getReadPointer (std::min (1, dryBuf.getNumChannels() - 1));
    stems->processOutput (n, trobe::dbToGain (calLead[0]), tremolo.isRunning(), linkAmount > 0.0f, dryL, dryR);
    if (out.getNumChannels() == 0)
        return;
    const float* outL = out.getReadPointer (0);
    stems->reconcile (outL, out.getReadPointer (std::min (1, out.getNumChannels() - 1)), n);
}
