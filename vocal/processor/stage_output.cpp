/*
 * Sums the voice, space, choir, bass and removed-sound buses, then takes each sample through
 * ducking, dry/wet mix, output gain, low guard, levelling, safety compression, trim and limiting.
 * Settings are read once per block and the gains move sample by sample. When stems are captured,
 * the gains applied here are written to lanes, and finishStems uses them afterwards to give the
 * stems the same output processing. It must therefore follow runOutputStage for the same block,
 * whose linkAmount it also reads.
 */
#include "vocal/processor/voix_processor.h"

#include "foundation/link.h"
#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

// The output stage: ducking under the Lead, mix and output gain, low guard, passage levelling,
// safety compressor, output trim and soft limiter. Audio thread unless noted.

void VoixProcessor::prepareOutputStage (double fs) // preparation, message thread
{
    // Both gains start at their current parameter values, so playback does not open with a fade
    // from some other level.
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
}

void VoixProcessor::runOutputStage (float* left, float* right, int n) noexcept
{
    const auto& r = outRefs;
    const int role = blk.role;

    // Link step every 64 blocks: our role in the link slot and the Lead we duck under.
    if (outLinkCounter++ >= 64)
    {
        outLinkCounter = 1;
        const int slot = ownLinkSlot();
        if (slot >= 0 && slot < 24)
        {
            trobe::link::writeRole (slot, role == 0 ? 2 : 0);
            leadSlot = role != 0 ? trobe::link::findLeadSlot (slot) : -1;
            if (role == 0) trobe::link::publishLeadValue (slot, tuner->voiceHz.load (std::memory_order_relaxed));
        }
        else
        {
            leadSlot = -1;
        }
    }
    // Zero for the Lead itself and when no Lead slot is known, which also keeps the loop from
    // reading a peak at slot -1.
    linkAmount = role != 0 && leadSlot >= 0 ? std::clamp (raw (r.linkAmt), 0.0f, 1.0f) : 0.0f;

    // Block set-up.
    const float sortieDb = raw (r.sortie);
    mixGain.setTarget (std::clamp (raw (r.mix), 0.0f, 1.0f));
    outputGain.setTarget (trobe::dbToGain (sortieDb));
    const float sumGain = trobe::dbToGain (calLead[0]);
    // With the lead muted, a solo on or the old render in use, the lead alone cannot be rebuilt
    // from the buses; the levelling then rides on the output itself.
    const bool measurable = raw (r.leadMute) < 0.5f && blk.solo == 0 && !useOldRender;
    levelling.setBlock (raw (r.lvlRide), roleTargetLevel (role) + sortieDb, measurable);
    const bool levels = levelling.active();
    lowGuard.setOn (raw (r.guard) > 0.5f && blk.solo == 0);
    lowGuard.setFloorDb (-8.0f);
    {
        const float hint = liveLevels.guardHintHz;
        const float v1 = tuner->voiceHz.load (std::memory_order_relaxed);
        const float v2 = tuner->voiceHz2.load (std::memory_order_relaxed);
        const float g = std::max (v2, 0.6f * v1);
        // Voices at 200 and 150 Hz give g = 150 and a guard at 112.5 Hz. With no second voice, 0.6
        // * 200 = 120 gives 90 Hz. At 50 Hz or less the learned hint takes over, then half the
        // voixHz parameter.
        lowGuard.setFrequency (g > 50.0f ? 0.75f * g : hint > 0.0f ? hint : 0.5f * raw (r.voixHz));
    }
    const bool guards = lowGuard.running();
    const float trimStart = outputTrimGain;
    const float trimTarget = isOfflineInstance() ? 1.0f : trobe::dbToGain (outputTrimDb);
    // A straight ramp over the block that reaches the target on its last sample, so a trim change
    // does not click. Offline instances aim at 1.
    const float trimStep = (trimTarget - trimStart) / (float)std::max (1, n);
    outputTrimGain = trimTarget;
    const auto samplesPerBar = (std::int64_t) (transport.samplesPerBeat() * transport.beatsPerBar);

    const auto& dryBuf = dryBlock();
    const float* dryL = dryBuf.getReadPointer (0);
    const float* dryR = dryBuf.getReadPointer (std::min (1, dryBuf.getNumChannels() - 1));
    // In mono both pointers are the same; the right side is then computed from the left input and
    // not written back.
    const bool stereo = right != left;
    float* gMix = stems != nullptr ? stems->gainLane (trobe::StemCapture::gMix) : nullptr;

    // The buses the placement, space and choir stages left for the sum.
    const float* spL = work[lowRightSpace].getReadPointer (0);
    const float* spR = work[lowRightSpace].getReadPointer (1);
    const float* chL = work[choirLane].getReadPointer (0);
    const float* chR = work[choirLane].getReadPointer (1);
    const float* vbL = voiceAnalysis.getReadPointer (5);
    const float* vbR = voiceAnalysis.getReadPointer (6);
    const float* removed = removedLane.getReadPointer (0);
    const bool bass = voxBassRan;
    const bool removing = (blk.solo >= 7 && blk.solo <= 9) || removedRamp.isSmoothing();

    float x = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // The ramps advance on every sample, whether or not their bus carries sound, so they stay
        // in step with time.
        const float sg = spaceGainRamp.getNextValue(), cg = choirGainRamp.getNextValue();
        const float inL = sg * spL[i] + sumGain * left[i] + cg * chL[i];
        const float inR = sg * spR[i] + sumGain * (stereo ? right[i] : left[i]) + cg * chR[i];
        float L = inL, R = inR;
        const float vb = voxBassRamp.getNextValue();
        if (bass)
        {
            L += vb * vbL[i];
            R += vb * vbR[i];
        }
        const float rg = removing ? removedRamp.getNextValue() : removedRamp.getCurrentValue();
        if (removing)
        {
            L += rg * removed[i];
            R += rg * removed[i];
        }

        // Ducking under the Lead's peaks.
        x = 0.0f;
        if (linkAmount > 0.0f)
        {
            const float p = trobe::link::readPeak (leadSlot, blk.playing ? blk.position + i : -1, samplesPerBar);
            x = linkAmount * leadDuck.follow (p);
            // x fades in the dip filter and the level drop together: at 1 the level is 0.63, about
            // -4 dB, at 0.5 it is 0.815. With the link amount at 0 this is skipped.
            L = ((leadDip[0].process (L) - L) * x + L) * (1.0f - 0.37f * x);
            R = ((leadDip[1].process (R) - R) * x + R) * (1.0f - 0.37f * x);
        }

        // Mix against the dry input, output gain.
        const float m = mixGain.next(), og = outputGain.next();
        const float dl = dryL[i], dr = stereo ? dryR[i] : dl;
        // At m = 0 only the dry input remains, but the output gain still applies to it.
        L = ((L - dl) * m + dl) * og;
        R = ((R - dr) * m + dr) * og;

        if (guards) lowGuard.process (L, R, dl, dr);
        if (levels)
        {
            // Rebuilds the lead from the sum before bass, removed sound and ducking, minus the
            // choir, then gives it the same mix and output gain, so that its level compares
            // directly with the output's.
            const float leadL = measurable ? ((inL - cg * chL[i] - dl) * m + dl) * og : L;
            const float leadR = measurable ? ((inR - cg * chR[i] - dr) * m + dr) * og : R;
            levelling.process (L, R, leadL, leadR, dl, dr);
        }
        // Comes after the levelling, whose boost can reach 10 dB, so that the compressor sees the
        // raised level; the limiter follows the trim and has the last word on peaks.
        const float safety = safetyComp.process (L, R);

        const float trim = trimStart + (float)(i + 1) * trimStep;
        L *= trim;
        R *= trim;
        limiter.process (L, R);

        // The chain's exit: a non-finite sample never reaches the host.
        left[i] = std::isfinite (L) ? L : 0.0f;
        if (stereo) right[i] = std::isfinite (R) ? R : 0.0f;

        if (gMix != nullptr)
        {
            // Recorded per sample, so the stems can follow the ramps and not just one value per
            // block.
            gMix[i] = m;
            stems->gainLane (trobe::StemCapture::gSpace)[i] = sg;
            stems->gainLane (trobe::StemCapture::gChoir)[i] = cg;
            stems->gainLane (trobe::StemCapture::gVoxBass)[i] = bass ? vb : 0.0f;
            stems->gainLane (trobe::StemCapture::gRemoved)[i] = removing ? rg : 0.0f;
            stems->gainLane (trobe::StemCapture::gOutput)[i] = og;
            // The compressor and limiter gains are multiplied into one lane.
            stems->gainLane (trobe::StemCapture::gSafety)[i] = safety * limiter.gain;
            stems->gainLane (trobe::StemCapture::gDuckAmount)[i] = x;
            stems->gainLane (trobe::StemCapture::gDuckScale)[i] = 1.0f - 0.37f * x;
            stems->gainLane (trobe::StemCapture::gTremLeft)[i] = 1.0f;
            stems->gainLane (trobe::StemCapture::gTremRight)[i] = 1.0f;
        }
    }
    // The ducking amount of the block's last sample; 0 when nothing ducks.
    leadDuckAmount.store (x, std::memory_order_relaxed);
}

void VoixProcessor::finishStems (juce::AudioBuffer<float>& out, int n) noexcept
{
    // Each lane gets the output processing it missed, then the lanes are made to sum to the
    // output (bypass, sidechain ducking and anything outside the lanes go to lane 0).
    const auto& dryBuf = dryBlock();
    const float* dryL = dryBuf.getReadPointer (0);
    const float* dryR = dryBuf.getReadPointer (std::min (1, dryBuf.getNumChannels() - 1));
    // Takes the same calibration gain that the sum used; stems must not be null here.
    stems->processOutput (n, trobe::dbToGain (calLead[0]), false, linkAmount > 0.0f, dryL, dryR);
    if (out.getNumChannels() == 0) return;
    const float* outL = out.getReadPointer (0);
    // A mono output is passed as both sides.
    stems->reconcile (outL, out.getReadPointer (std::min (1, out.getNumChannels() - 1)), n);
}
