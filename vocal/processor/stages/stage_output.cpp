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

void VoixProcessor::runOutputStage (float* left, float* right, int n) noexcept
{
    const auto& r = outRefs;
    const auto& f = finRefs;
    const int role = blk.role;
    const double sr = blk.sr;
    const bool stereo = right != left;
    const bool offline = isOfflineInstance();

    runLinkStep();

    // Dip under the Lead at the frequency automatic mixing chose; notches under two peers.
    const float dipHz = mix.leadDipHz.load (std::memory_order_relaxed);
    if (dipHz > 0.0f && std::isfinite (dipHz) && std::abs (dipHz - lastDipHz) > 1.0f)
    {
        lastDipHz = dipHz;
        for (auto& d : leadDip)
            d.design (trobe::BiquadType::peak, sr, dipHz, 0.9, -6.0);
    }
    std::array<trobe::PeerNotches::Request, trobe::PeerNotches::numEntries> requests;
    for (size_t k = 0; k < requests.size(); ++k)
    {
        const auto& e = mix.notches[k];
        requests[k] = { e.slot.load (std::memory_order_relaxed), e.hz.load (std::memory_order_relaxed),
                        e.gainDb.load (std::memory_order_relaxed), e.depthDb.load (std::memory_order_relaxed) };
    }
    const bool notches = peerNotches.setUp (requests, ownLinkSlot(), offline, role, raw (r.linkAmt));

    // Block set-up.
    const float sortieDb = raw (r.sortie);
    mixGain.setTarget (std::clamp (raw (r.mix), 0.0f, 1.0f));
    outputGain.setTarget (trobe::dbToGain (sortieDb));
    const float sumGain = trobe::dbToGain (calLead[0]);
    const bool measurable = raw (r.leadMute) < 0.5f && blk.solo == 0 && ! useOldRender;
    levelling.setBlock (raw (r.lvlRide), roleTargetLevel (role) + sortieDb, measurable);
    const bool levels = levelling.active();
    lowGuard.setOn (raw (r.guard) > 0.5f && blk.solo == 0);
    lowGuard.setFloorDb (trobe::LowGuard::voxBassFloorDb (voxBassRan, raw (f.vbLevel), raw (f.vbMute) >= 0.5f));
    {
        const float hint = liveLevels.guardHintHz;
        const float v1 = tuner->voiceHz.load (std::memory_order_relaxed);
        const float v2 = tuner->voiceHz2.load (std::memory_order_relaxed);
        const float g = std::max (v2, 0.6f * v1);
        lowGuard.setFrequency (g > 50.0f ? 0.75f * g : hint > 0.0f ? hint : 0.5f * raw (r.voixHz));
    }
    const bool guards = lowGuard.running();
    const float trimStart = outputTrimGain;
    const float trimTarget = offline ? 1.0f : trobe::dbToGain (outputTrimDb);
    const float trimStep = (trimTarget - trimStart) / (float) std::max (1, n);
    outputTrimGain = trimTarget;
    const auto samplesPerBar = (std::int64_t) (transport.samplesPerBeat() * transport.beatsPerBar);

    // Ensemble colour.
    std::array<float, trobe::EnsembleColour::numBands> colourDb {};
    for (size_t k = 0; k < colourDb.size(); ++k)
        colourDb[k] = raw (f.colour[k]);
    const bool colours = colour.set (colourDb, raw (f.colLowHz));

    // Smart de-esser and its live measurement.
    const bool bypassed = raw (f.bypass) >= 0.5f;
    bandMeter.sibilanceTargetDb = role == 0 ? -4.5f : -6.0f;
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
    const bool deEsses = deEssActive || deEsser.bands[0].reductionDb > 0.001f || deEsser.bands[1].reductionDb > 0.001f;
    const bool measuresDeEss = dsLive && ! offline && blk.playing && ! bypassed;

    // Listening capture for automatic mixing.
    const bool captures = listenCapture.begin (mix, blk.playing);

    // Tremolo curves; a mono output keeps both sides alike.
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
    const bool trem = tremolo.setUp (ts, clock, n);

    // Lanes of the block. The space and choir buses are zero while switched off.
    const float* spaceL = work[lowRightSpace].getReadPointer (0);
    const float* spaceR = stereo ? work[lowRightSpace].getReadPointer (1) : spaceL;
    const float* choirL = work[choirLane].getReadPointer (0);
    const float* choirR = stereo ? work[choirLane].getReadPointer (1) : choirL;
    const float* wetCutEnv = lead.wetCutHold > 0 ? work[wetCut].getReadPointer (0) : nullptr;
    const float* vbL = voxBassRan ? voiceAnalysis.getReadPointer (5) : nullptr;
    const float* vbR = voxBassRan ? voiceAnalysis.getReadPointer (stereo ? 6 : 5) : nullptr;
    const bool removedOn = (blk.solo >= 7 && blk.solo <= 9) || removedRamp.isSmoothing();
    const float* removed = removedLane.getReadPointer (0);

    const auto& dryBuf = dryBlock();
    const float* dryL = dryBuf.getReadPointer (0);
    const float* dryR = stereo ? dryBuf.getReadPointer (std::min (1, dryBuf.getNumChannels() - 1)) : dryL;
    float* gMix = stems != nullptr ? stems->gainLane (trobe::StemCapture::gMix) : nullptr;
    if (stems != nullptr && trem)
        stems->copyCrossover (tremolo.sections());

    // The peer rings' liveness is judged with the block's clock, not a clock read per sample.
    const auto linkNow = blockLinkMs();
    float x = 0.0f, notchMax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // Sums of the buses; the choir is held under -3 dB by its own fast limiter.
        float sg = spaceGainRamp.getNextValue();
        if (wetCutEnv != nullptr)
            sg *= 1.0f - wetCutEnv[i];
        float cg = choirGainRamp.getNextValue();
        {
            const float peak = std::max (std::abs (choirL[i]), std::abs (choirR[i]));
            const float limitTarget =
                choirLimiterGain * peak * cg > 0.708f ? 0.708f / (peak * cg + 1e-9f) : 1.0f;
            const float c = choirLimiterGain > limitTarget ? choirLimiterFall : choirLimiterRise;
            choirLimiterGain = limitTarget + (choirLimiterGain - limitTarget) * c;
            cg *= choirLimiterGain;
        }
        const float inL = left[i], inR = stereo ? right[i] : inL;
        const float leadL = sg * spaceL[i] + sumGain * inL, leadR = sg * spaceR[i] + sumGain * inR;
        float L = leadL + cg * choirL[i];
        float R = leadR + cg * choirR[i];

        if (trem)
            tremolo.process (L, R, i);

        float vbGain = voxBassRamp.getNextValue(), removedGain = 0.0f;
        if (vbL == nullptr)
            vbGain = 0.0f;
        else
        {
            L += vbGain * vbL[i];
            R += vbGain * vbR[i];
        }
        if (removedOn)
        {
            removedGain = removedRamp.getNextValue();
            L += removedGain * removed[i];
            R += removedGain * removed[i];
        }

        // Ducking under the Lead's peaks.
        x = 0.0f;
        if (linkAmount > 0.0f)
        {
            const float p = trobe::link::readPeak (leadSlot, blk.playing ? blk.position + i : -1, samplesPerBar, linkNow);
            x = linkAmount * leadDuck.follow (p);
            L = ((leadDip[0].process (L) - L) * x + L) * (1.0f - 0.37f * x);
            R = ((leadDip[1].process (R) - R) * x + R) * (1.0f - 0.37f * x);
        }
        if (notches)
        {
            std::array<float, trobe::PeerNotches::numEntries> peaks {};
            for (size_t k = 0; k < peaks.size(); ++k)
            {
                const int slot = peerNotches.entries[k].slot;
                if (slot >= 0)
                    peaks[k] = trobe::link::readPeak (slot, blk.playing ? blk.position + i : -1, samplesPerBar, linkNow);
            }
            notchMax = std::max (notchMax, peerNotches.process (L, R, peaks));
        }

        // Mix against the dry input, output gain.
        const float m = mixGain.next(), og = outputGain.next();
        const float dl = dryL[i], dr = dryR[i];
        L = ((L - dl) * m + dl) * og;
        R = ((R - dr) * m + dr) * og;

        if (guards)
            lowGuard.process (L, R, dl, dr);
        if (levels)
        {
            const float lL = measurable ? ((leadL - dl) * m + dl) * og : L;
            const float lR = measurable ? ((leadR - dr) * m + dr) * og : R;
            levelling.process (L, R, lL, lR, dl, dr);
        }
        const float safety = safetyComp.process (L, R);

        if (captures)
            listenCapture.process (L, R, dl, dr, mix);
        if (colours)
            colour.process (L, R);
        if (deEsses)
            deEsser.process (L, R);
        if (measuresDeEss)
            bandMeter.process (0.5f * (L + R));

        const float trim = trimStart + (float) (i + 1) * trimStep;
        L *= trim;
        R *= trim;
        limiter.process (L, R);

        // The chain's exit: a non-finite sample never reaches the host.
        left[i] = std::isfinite (L) ? L : 0.0f;
        if (stereo)
            right[i] = std::isfinite (R) ? R : 0.0f;

        if (gMix != nullptr)
        {
            gMix[i] = m;
            stems->gainLane (trobe::StemCapture::gSpace)[i] = sg;
            stems->gainLane (trobe::StemCapture::gChoir)[i] = cg;
            stems->gainLane (trobe::StemCapture::gVoxBass)[i] = vbGain;
            stems->gainLane (trobe::StemCapture::gRemoved)[i] = removedGain;
            stems->gainLane (trobe::StemCapture::gOutput)[i] = og;
            stems->gainLane (trobe::StemCapture::gSafety)[i] = safety * limiter.gain;
            stems->gainLane (trobe::StemCapture::gDuckAmount)[i] = x;
            stems->gainLane (trobe::StemCapture::gDuckScale)[i] = 1.0f - 0.37f * x;
            stems->gainLane (trobe::StemCapture::gTremLeft)[i] = tremolo.gainLeft[i];
            stems->gainLane (trobe::StemCapture::gTremRight)[i] = tremolo.gainRight[i];
            stems->gainLane (trobe::StemCapture::gTremMix)[i] = tremolo.mix[i];
        }
    }

    // Live de-ess offsets learned from this block's listening.
    if (measuresDeEss && bandMeter.tick (raw (f.dsH), raw (f.dsS)))
    {
        deEssHarshOffset = bandMeter.harshOffset;
        deEssSibOffset = bandMeter.sibOffset;
        mix.deEssHarshOffset.store (deEssHarshOffset, std::memory_order_relaxed);
        mix.deEssSibOffset.store (deEssSibOffset, std::memory_order_relaxed);
    }
    listenCapture.finish (mix);

    // Sit-on-the-beat and the beat module act on the finished output.
    sitOnBeat (left, stereo ? right : nullptr, n, trimStart, trimStep, std::max (0.001f, outputGain.target));
    processBeatModule (left, stereo ? right : nullptr, n);

    // Published for the interface and the state save.
    leadDuckAmount.store (x, std::memory_order_relaxed);
    peerNotchAmount.store (notchMax, std::memory_order_relaxed);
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
