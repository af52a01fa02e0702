/*
 * Runs the lead's effect stage for one block and leaves a dry and a wet bus. runEffects() is the
 * entry: updateSectionLift() comes first because the set-up reads its offsets, setUpEffects() then
 * aims the ramps and renders the lanes that need a whole block, setUpEffectsBlock() gathers flags
 * and pointers, and mixEffectsSample() takes each sample through layers, reverbs, dry bus and wet
 * bus. What must outlast a block lives in `lead`, the echo voices and the ramps; tail counters in
 * samples keep an effect running until it has rung out.
 */
#include "vocal/processor/voix_processor.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>

using namespace lpar;

namespace
{
// Echo length in beats by dly_time choice: choice 4 is 1.5 beats, 0.75 s at 120 bpm.
constexpr double echoBeats[9] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 / 6.0 };
constexpr int modTapCounts[6] = { 2, 4, 6, 8, 16, 32 };
} // namespace

//==============================================================================
// Section lift: loud sections of the beat lift doubles and reverb

float VoixProcessor::updateSectionLift (int n) noexcept
{
    auto& c = lead;
    // The caller gets the lift published by the block before, not the one worked out here.
    const float previous = c.publishedLift.load (std::memory_order_relaxed);
    // Neutral values first, so the early return below leaves doubles and reverb unlifted.
    c.reverbMultiplier = 1.0f;
    c.doublesLevelOffsetDb = 0.0f;
    c.doublesWidthOffset = 0.0f;
    const float amount = c.value (sec_lift);
    if (amount <= 0.001f)
    {
        // Only the smoothed lift is dropped; the histogram of levels heard so far stays for when
        // the amount comes up again.
        c.lift.loud = c.lift.quiet = 0.0f;
        mainCore.crushLiftDb = 0.0f;
        c.publishedLift.store (0.0f, std::memory_order_relaxed);
        return previous;
    }
    // While the host stands still the lift keeps its last value.
    if (blk.playing)
    {
        // 20 ms cells of the take tuner's beat-level timeline.
        const std::int64_t cell = blk.position / std::max (1, (int) (blk.sr / 50.0));
        c.lift.update (cell, [this] (std::int64_t k) { return tuner->beatLevelAt (k); }, n, blk.sr);
    }
    const float e = c.lift.loud * amount;
    mainCore.crushLiftDb = e;
    c.doublesWidthOffset = 0.25f * e;
    c.doublesLevelOffsetDb = 3.0f * e;
    // At amount 1 a fully loud section gives the reverb and the doubles +3 dB; a fully quiet one
    // takes 2 dB off the reverb and leaves the doubles alone.
    c.reverbMultiplier = trobe::dbToGain (3.0f * e - 2.0f * c.lift.quiet * amount);
    c.publishedLift.store (c.lift.loud - c.lift.quiet, std::memory_order_relaxed);
    return previous;
}

//==============================================================================
// Sends, echoes, lush shimmer, modulation and doubles, set once per block

void VoixProcessor::setModClock (trobe::ModFxSettings& s) const noexcept
{
    // Free, or locked to the host's bars while it plays.
    const auto& c = lead;
    s.rate = c.value (mod_rate);
    const int sync = std::clamp (c.choice (mod_sync), 0, 7);
    s.phaseLocked = false;
    if (sync > 0)
    {
        const double bar = transport.beatsPerBar > 0.0 ? transport.beatsPerBar : 4.0;
        // Beats per modulation cycle, from four bars down to a quarter of a beat; choice 0 means
        // free and has no entry, hence sync - 1.
        const double cycles[7] = { 4.0 * bar, 2.0 * bar, bar, 2.0, 1.0, 0.5, 0.25 };
        const double cycle = cycles[sync - 1];
        // Beats per second over beats per cycle: one 4-beat bar at 120 bpm gives 2 / 4 = 0.5 Hz.
        // The floor of 40 bpm keeps the rate above zero when the host reports no tempo.
        s.rate = (float) (std::max (40.0, transport.tempo) / 60.0 / cycle);
        if (blk.playing)
        {
            const double beatsPerSample = transport.tempo / 60.0 / blk.sr;
            s.phaseLocked = true;
            // The host position is set back by the reported latency, in beats, and then counted in
            // cycles; it is not wrapped here, so it grows past 1.
            s.phase = (transport.position - beatsPerSample * getLatencySamples()) / cycle;
        }
    }
}

// The order matters. setUpEffectEchoes() refreshes the voice tails that setUpShimmer() reads and
// the echo state that setUpEcho() ducks by, and runModulation() rewrites the mono lead that
// runDoubles() then copies from.
void VoixProcessor::setUpEffects (int n) noexcept
{
    const bool refsOn = lead.on (fx_refs);
    setUpReverbSends (refsOn, lead.on (rev_on));
    const bool fxEcho = setUpEffectEchoes (n);
    setUpShimmer (n);
    runChoirStage (n);
    setUpEcho (refsOn, fxEcho);
    runModulation (n);
    runDoubles (n);
}

// Reverb sends and ducker.
void VoixProcessor::setUpReverbSends (bool refsOn, bool revOn) noexcept
{
    auto& c = lead;
    const double fs = blk.sr;
    reverbSendRamp.setTargetValue (revOn ? c.value (rev_mix) * (refsOn ? 1.4f : 1.0f) * c.reverbMultiplier * crowdGain
                                         : 0.0f);
    layerReverbRamps[0].setTargetValue ((revOn ? c.value (rev_l1) : 0.0f) + fxState.room);
    if (stems != nullptr)
    {
        // The short reverb carries both rev_l1 and the effect director's room: split for the stems.
        const float own = revOn ? c.value (rev_l1) : 0.0f;
        // Levels of 0.3 and 0.1 give a share of 0.75. With both near zero the last share stays,
        // which avoids 0 / 0 and still splits a fading tail.
        if (own + fxState.room > 1.0e-6f)
            stems->reverbShare = own / (own + fxState.room);
    }
    layerReverbRamps[1].setTargetValue (revOn ? c.value (rev_l2) : 0.0f);
    layerReverbRamps[2].setTargetValue (revOn ? c.value (rev_l3) : 0.0f);
    layerReverbRamps[3].setTargetValue (revOn ? c.value (rev_l4) : 0.0f);
    // Needs the four targets set above, since it compares them to choose which layers share a
    // reverb.
    shareTinyReverbLayers();
    // With rev_duck 8, fx_refs on and rev_clear 0.5 the depth is 8 - 3 + 3 = 8 dB and the hold
    // below 0.125 s. The max keeps fx_refs from turning a small rev_duck negative.
    reverbDucker.set (std::max (0.0f, c.value (rev_duck) - (refsOn ? 3.0f : 0.0f)) + 6.0f * c.value (rev_clear), -38.0f);
    reverbDucker.holdSamples = (int) (0.25f * c.value (rev_clear) * (float) fs);
    const bool leadMuted = c.on (lead_mute);
    leadRamp.setTargetValue (blk.solo <= 1 && ! leadMuted ? 1.0f : 0.0f);
    // Opens where the lead is muted or solo is 4. writeWetBus() uses its excess over leadRamp to
    // keep the lead in the space input after it has left the dry bus.
    altRamp.setTargetValue (blk.solo == 4 || leadMuted ? 1.0f : 0.0f);
}

// Effect-director echo voices: each new echo starts on the other voice. True while the echo plays.
bool VoixProcessor::setUpEffectEchoes (int n) noexcept
{
    auto& c = lead;
    const double fs = blk.sr;
    const bool fxEcho = blk.fx && fxState.echo > 0.0f;
    // Only the start of an echo picks a new voice; later blocks of the same echo keep feeding it.
    if (fxEcho && ! c.echoWasActive)
        startEffectEcho();
    c.echoWasActive = fxEcho;
    for (size_t k = 0; k < 2; ++k)
    {
        auto& v = echoVoices[k];
        // The level scales what enters the line, not what leaves it: the voice left behind is no
        // longer fed but its repeats ring on.
        v.level.setTargetValue (fxEcho && (int) k == c.activeVoice ? fxState.echo : 0.0f);
        const float seconds = v.delay / (float) fs;
        // Once the send has closed the tail runs down by n per block. Until then it is refilled to
        // the time the repeats need to fall by 60 dB, 3 x delay / -log10 (feedback), capped at 60
        // s, but at least eight delays or 14 s: half a second at feedback 0.9 gives about 33 s.
        if (v.level.getCurrentValue() <= 0.0f && ! v.level.isSmoothing() && v.level.getTargetValue() <= 0.0f)
            v.tail = std::max<std::int64_t> (0, v.tail - n);
        else
            v.tail = (std::int64_t) (std::max ({ std::min (60.0f, 3.0f * seconds
                                                                   / std::max (1.0e-4f, -std::log10 (std::max (1.0e-4f, v.feedback)))),
                                                 8.0f * seconds, 14.0f })
                                     * fs);
    }
    if (fxEcho)
    {
        const float f = fxState.echoRepeats;
        // Number of repeats until they have fallen to a tenth: feedback 0.5 needs 3.3, so with a
        // 0.5 s delay the hold is about 1.7 s. The tempo echo stays ducked for that long after the
        // effect echo ends.
        const float r = f > 0.001f ? std::log (0.1f) / std::log (f) : 1.0f;
        c.echoHold = (int) (std::clamp (fxState.echoTime * r, 0.5f, 4.0f) * fs);
    }
    else
        c.echoHold = std::max (0, c.echoHold - n);
    c.echoTail = c.echoHold > 0;
    c.fxEchoGain = c.value (fx_echo) * 1.1f * 0.78f * c.effectGain;
    return fxEcho;
}

// The new echo's voice: its delay, feedback, side and, unless it still rings, a cleared line.
void VoixProcessor::startEffectEcho() noexcept
{
    auto& c = lead;
    const double fs = blk.sr;
    const int lineLength = (int) echoVoices[0].ring.size();
    // Flips between voices 0 and 1, so the echo before keeps its own line, delay and side while it
    // rings out.
    c.activeVoice ^= 1;
    auto& v = echoVoices[(size_t) c.activeVoice];
    const bool hadTail = v.tail > 0;
    // The upper bound keeps the read position inside the ring; startEffectEcho() is the only place
    // here that sets it, so the delay is constant for the life of an echo.
    v.delay = (float) std::clamp (fxState.echoTime * fs, 64.0, (double) lineLength - 8.0);
    if (! hadTail)
    {
        // Only the samples the new delay reads before overwriting them: the whole line is
        // seconds long, too much to clear inside one block.
        const int span = std::min (lineLength, (int) v.delay + 8);
        // Clears backwards from the write position, wrapped by the mask, because that is the
        // stretch the first delay's worth of reads will cross.
        for (int k = 1; k <= span; ++k)
            v.ring[(size_t) ((v.write - k) & v.mask)] = 0.0f;
        v.hp = v.lp = 0.0f;
    }
    v.feedback = trobe::echoFeedbackGain (fxState.echoRepeats, v.delay / (float) fs, c.value (fx_tail));
    // Equal-power pan scaled to 1 in the middle: side -1 gives 1.4142 left and 0 right, side 0
    // gives 1 on both.
    const float a = (fxState.echoSide + 1.0f) * 0.785398163f;
    v.targetL = 1.4142f * std::cos (a);
    v.targetR = 1.4142f * std::sin (a);
    v.noDuck = fxState.echoNoDuck > 0.5f;
    // A silent voice can jump to its new side. One that still rings keeps its present gains, which
    // runEchoVoicesAndShimmer() then moves in small steps, without a click.
    if (! hadTail)
    {
        v.gainL = v.targetL;
        v.gainR = v.targetR;
        v.noDuckSmoothed = v.noDuck ? 1.0f : 0.0f;
    }
    v.pingPong = fxState.echoPingPong > 0.5f;
    // Starting one delay below zero puts the first swap two delays after the start: the first
    // repeat sounds for its full length on the chosen side, and from then on the sides swap once
    // per delay.
    v.pingCounter = -(int) v.delay;
}

// Lush shimmer.
void VoixProcessor::setUpShimmer (int n) noexcept
{
    auto& c = lead;
    const double fs = blk.sr;
    c.lushSend.setTarget (blk.fx ? fxState.lush : 0.0f);
    const float fxTail = c.value (fx_tail);
    // A lushTime of at most 0.05 s counts as unset and fx_tail decides: 0.5 gives 2.5 + 9.5 x
    // 0.25, about 4.9 s.
    const float decay = fxState.lushTime > 0.05f ? std::clamp (fxState.lushTime, 0.5f, 20.0f)
                                                          : 2.5f + 9.5f * fxTail * fxTail;
    // The reverb is set again only after a move of more than 0.05 s, not in every block.
    if (std::abs (decay - c.lastLushDecay) > 0.05f)
    {
        c.lastLushDecay = decay;
        creativeReverb.setParams (decay, 1.6f, 8500.0f, 45.0f, 320.0f, 1.0f);
    }
    // The shimmer also hears the echo voices' repeats, so it has to stay awake while one of them
    // rings, even with its own send closed.
    const bool voiceTail = echoVoices[0].tail > 0 || echoVoices[1].tail > 0;
    if (c.lushSend.current > 0.0f || c.lushSend.target > 0.0f || c.lushSend.isRamping() || voiceTail)
        c.shimmerTail = (int) ((decay + 5.0f) * fs);
    else
        c.shimmerTail = std::max (0, c.shimmerTail - n);
    // These gains carry the buses' factor 0.78 themselves, because writeWetBus() adds the reverse
    // layer and the shimmer after it has scaled the reverbs.
    c.reverseLevel = c.value (fx_rev) / 0.7f * 0.78f * c.effectGain;
    c.bloomGain = c.value (fx_bloom) * 1.9f * 0.78f * c.effectGain;
}

// Choir stage of the Choir role.
void VoixProcessor::runChoirStage (int n) noexcept
{
    auto& c = lead;
    const double fs = blk.sr;
    c.stageRendered = false;
    bool stageRuns = false;
    if (blk.role == 4)
    {
        const bool stageOn = c.choirLanesInUse && c.on (s3_on);
        choirStageRamp.setTargetValue (stageOn ? 1.0f : 0.0f);
        // Rendering goes on after the switch is off until the ramp reaches zero, so the stage
        // fades out instead of stopping dead.
        stageRuns = stageOn || choirStageRamp.isSmoothing() || choirStageRamp.getCurrentValue() > 0.0f;
        if (stageRuns)
        {
            trobe::ChoirStage::Input in;
            // choirRoleLanes is shared out by channel: 0 to 3 hold the sections, 4 and 5 take the
            // stage's output, 6 and 7 are its scratch. A fifth section would run into the output.
            in.sections = std::clamp (choirRoleRecord.laneCount, 0, 4);
            for (int k = 0; k < in.sections; ++k)
            {
                in.lanes[k] = choirRoleLanes.getReadPointer (k);
                in.pitch[k] = choirRoleRecord.pitch[(size_t) k];
                in.levelDb[k] = choirRoleRecord.levelDb[(size_t) k];
            }
            in.width = c.value (cs_width);
            in.depth = c.value (cs_depth);
            in.height = c.value (cs_height);
            in.balance = c.value (cs_balance);
            in.mix = c.value (s3_mix);
            in.ppq = transport.position;
            in.beatsPerSample = transport.tempo / 60.0 / fs;
            in.beatsPerBar = transport.beatsPerBar > 0.0 ? transport.beatsPerBar : 4.0;
            in.coreLatency = mainCore.latencySamples();
            in.scratchLeft = choirRoleLanes.getWritePointer (6);
            in.scratchRight = choirRoleLanes.getWritePointer (7);
            trobe::ChoirStage::Stems stageStems;
            if (stems != nullptr)
            {
                stageStems.busGain = stems->gainLane (13);
                for (int k = 0; k < 2 * trobe::ChoirStage::maxSections; ++k)
                    stageStems.sectionLanes[k] = stems->gainLane (14 + k);
                for (int e = 0; e < trobe::ChoirStage::maxSections; ++e)
                    for (int side = 0; side < 2; ++side)
                        stageStems.out[e][side] = stems->stereoLane (trobe::StemCapture::choir3dFirst + e, side);
            }
            choirStage.render (in, n, choirRoleLanes.getWritePointer (4), choirRoleLanes.getWritePointer (5),
                               stems != nullptr ? &stageStems : nullptr);
            c.stageRendered = true;
        }
    }
    if (! stageRuns && choirStage.ran.load (std::memory_order_relaxed))
    {
        // The stage stopped: its section meters fall to zero for the interface.
        choirStage.ran.store (false, std::memory_order_relaxed);
        for (auto& m : choirStage.meters)
            m.store (0.0f, std::memory_order_relaxed);
    }
}

// Echo: a tempo-synced delay.
void VoixProcessor::setUpEcho (bool refsOn, bool fxEcho) noexcept
{
    auto& c = lead;
    const double fs = blk.sr;
    const int timeChoice = std::clamp (c.choice (dly_time), 0, 8);
    // The tempo floor of 40 bpm bounds the delay and prevents a division by zero; the clamp below
    // keeps the result inside the line.
    const double delay = echoBeats[timeChoice] * 60.0 / std::max (transport.tempo, 40.0) * fs;
    const int echoLine = echo.lineA.size();
    echo.setDelaySamples ((float) std::clamp (delay, 64.0, (double) echoLine - 8.0));
    const float fb = c.value (dly_fb);
    echo.feedback = fb;
    const float f = std::clamp (fb, 0.0f, 0.95f);
    // Repeats add up to a power of 1 / (1 - f x f), so the send shrinks as feedback grows and the
    // loudness stays near: 1.0 at feedback 0.3, about 0.63 at 0.8.
    const float comp = std::clamp (std::sqrt ((1.0f - f * f) / 0.91f), 0.4f, 1.05f);
    c.echoSend.setTarget (c.on (dly_on) ? c.value (dly_mix) * comp * (refsOn ? 1.6f : 1.0f) * c.reverbMultiplier * crowdGain
                                        : 0.0f);
    // While an effect echo plays, the tempo echo gets no new input; its own repeats go on 10 dB
    // lower (0.316), also through the hold that follows.
    echoInRamp.setTargetValue (blk.fx && fxEcho ? 0.0f : 1.0f);
    echoDuckRamp.setTargetValue (! blk.fx ? 1.0f : (fxEcho || c.echoTail ? 0.316f : 1.0f));
}

// Modulation on the mono lead; the width lane carries its side.
void VoixProcessor::runModulation (int n) noexcept
{
    auto& c = lead;
    auto* mono = work[leadLane].getWritePointer (0);
    auto* width = modLanes.getWritePointer (2);
    c.modOn.setTarget (c.on (mod_on) ? 1.0f : 0.0f);
    // Stays false when the modulation is skipped; writeDryBus() then ignores the width lane, which
    // still holds an earlier block.
    c.modRan = false;
    // Fully faded out: the effect is not run, and it is marked so that its next start does not
    // replay old sound.
    if (c.modOn.current <= 0.0f && c.modOn.target <= 0.0f && ! c.modOn.isRamping())
        c.modReset = true;
    else
    {
        if (c.modReset)
        {
            c.modFx.reset();
            c.modReset = false;
        }
        auto& s = c.modSettings;
        s.type = std::clamp (c.choice (mod_type), 0, 6);
        s.taps = modTapCounts[std::clamp (c.choice (mod_taps), 0, 5)];
        s.depth = c.value (mod_depth);
        s.feedback = c.value (mod_feedback);
        s.width = c.value (mod_width);
        s.mix = c.value (mod_mix);
        s.fuzz = c.value (mod_fuzz);
        s.fuzzType = std::clamp (c.choice (mod_fuzz_type), 0, 3);
        s.fuzzTone = c.value (mod_fuzz_tone);
        setModClock (s);
        auto* ml = modLanes.getWritePointer (0);
        auto* mr = modLanes.getWritePointer (1);
        c.modFx.process (mono, ml, mr, n, s);
        for (int i = 0; i < n; ++i)
        {
            const float w = c.modOn.next();
            // The stereo result is split for a mono chain: its mid crossfades into the lead, so
            // reverbs and doubles hear it, and its side goes to the width lane, which the dry bus
            // adds on the left and subtracts on the right.
            width[i] = 0.5f * (ml[i] - mr[i]) * w;
            mono[i] += (0.5f * (ml[i] + mr[i]) - mono[i]) * w;
        }
        c.modRan = true;
    }
}

// The doubles of the mono lead, at their ramped level.
void VoixProcessor::runDoubles (int n) noexcept
{
    auto& c = lead;
    const auto* mono = work[leadLane].getReadPointer (0);
    // In dB until here, so the section lift simply adds: dbl_level 0 in a fully loud section at
    // amount 1 gives 0 - 2 + 3 = +1 dB.
    doublesRamp.setTargetValue (c.on (dbl_on) ? trobe::dbToGain (c.value (dbl_level) - 2.0f + c.doublesLevelOffsetDb)
                                              : 0.0f);
    c.doublesRan = false;
    // The target was set just above, so a doubler being switched on is already smoothing here and
    // is not taken for idle.
    if (doublesRamp.getCurrentValue() <= 0.0f && ! doublesRamp.isSmoothing())
        c.doublerReset = true;
    else
    {
        if (c.doublerReset)
        {
            c.doubler.reset();
            c.doublerReset = false;
        }
        c.doubler.setGrain (c.value (dbl_grain));
        // The lift may add up to 0.25 of width at amount 1, hence the cap at 1.
        c.doubler.set (c.choice (dbl_voices) < 1 ? 2 : 4, std::min (1.0f, c.value (dbl_width) + c.doublesWidthOffset),
                       c.value (dbl_detune), c.value (dbl_time), c.value (dbl_tone));
        c.doubler.syncToTimeline (blk.position, n, blk.playing);
        auto* dl = work[doublesLane].getWritePointer (0);
        auto* dr = work[doublesLane].getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            c.doubler.process (mono[i], dl[i], dr[i]);
            const float g = doublesRamp.getNextValue();
            dl[i] *= g;
            dr[i] *= g;
        }
        c.doublesRan = true;
    }
}

//==============================================================================
// Reverb layers at tiny mixes

void VoixProcessor::shareTinyReverbLayers() noexcept
{
    // A reverb layer held at a few percent next to a louder one adds a faint tail that costs a
    // whole reverb: the louder layer's reverb carries it instead, at the power its own would
    // have given (a reverb's power grows with its decay time). Stems keep every layer apart.
    constexpr float tiny = 0.03f;
    const bool shares = skipIdle && stems == nullptr;
    // A ramp on the move is neither host nor guest, so no layer changes reverb in the middle of a
    // fade.
    auto steady = [this] (size_t k) { return ! layerReverbRamps[k].isSmoothing(); };
    int host = -1;
    // The host is the loudest steady layer above 0.03; on a tie the first one stays.
    for (size_t k = 0; k < 4; ++k)
        if (steady (k) && layerReverbRamps[k].getTargetValue() > tiny
            && (host < 0 || layerReverbRamps[k].getTargetValue() > layerReverbRamps[(size_t) host].getTargetValue()))
            host = (int) k;
    for (size_t k = 0; k < 4; ++k)
    {
        const float level = layerReverbRamps[k].getTargetValue();
        // With targets 0.5, 0.02, 0 and 0.2, layer 0 is host and layer 1 its guest; layer 2 is
        // silent and layer 3 loud enough to keep its own reverb.
        const bool guest = shares && host >= 0 && (int) k != host && steady (k)
                           && level > 1.0e-5f && level <= tiny;
        // The share is a power ratio: a guest of 1 s decay in a host of 2 s counts for half its
        // squared level. The floor of 0.1 s prevents a division by zero.
        if (guest && reverbHost[k] < 0)
            reverbShare[k] = layerReverbs[k].decaySeconds / std::max (0.1f, layerReverbs[(size_t) host].decaySeconds);
        if (! guest && reverbHost[k] >= 0)
            layerReverbs[k].clear(); // its own tail starts again from silence
        reverbHost[k] = guest ? host : -1;
    }
}

//==============================================================================
// Effect-director echo voices and the lush shimmer, one sample

void VoixProcessor::runEchoVoicesAndShimmer (int i, float dry, float& wetL, float& wetR) noexcept
{
    // The bus as it came in, so the echo voices' own part can be taken out by difference for the
    // stems.
    const float startL = wetL, startR = wetR;
    auto& c = lead;
    const float t = c.fxEchoDucker.gain (dry);
    c.shimmerDuck += ((fxState.lushUpFront > 0.5f ? 1.0f : 0.0f) - c.shimmerDuck) * 5.0e-4f;
    float tapSum = 0.0f;
    for (auto& v : echoVoices)
    {
        if (v.tail <= 0)
            continue;
        const float level = v.level.getNextValue();
        const float tap = v.ring[(size_t) ((v.write - (int) v.delay) & v.mask)];
        // v.hp follows the low end and is subtracted, then v.lp smooths off the top. Both sit
        // inside the feedback loop, so each repeat comes back thinner and darker than the one
        // before.
        v.hp += (tap - v.hp) * echoHighCoeff;
        const float x = tap - v.hp;
        v.lp = x + (v.lp - x) * echoLowCoeff;
        // Written after the tap was read, and with v.lp rather than the raw tap, so the filtering
        // builds up from repeat to repeat.
        v.ring[(size_t) v.write] = dry * level + v.lp * v.feedback;
        v.write = (v.write + 1) & v.mask;
        if (v.pingPong && ++v.pingCounter >= (int) v.delay)
        {
            v.pingCounter = 0;
            std::swap (v.targetL, v.targetR);
        }
        // At most 0.0015 per sample: a full swing from 0 to 1.4142 takes about 943 samples, some
        // 20 ms at 48 kHz, so a ping-pong swap does not click.
        auto toward = [] (float& x, float target) { x += std::clamp (target - x, -0.0015f, 0.0015f); };
        toward (v.gainL, v.targetL);
        toward (v.gainR, v.targetR);
        toward (v.noDuckSmoothed, v.noDuck ? 1.0f : 0.0f);
        // Blends from the ducker's gain t to no ducking: noDuckSmoothed 0 gives t, 1 gives exactly
        // 1.
        const float u = (1.0f - t) * v.noDuckSmoothed + t;
        wetL += v.gainL * v.lp * c.fxEchoGain * u;
        wetR += v.gainR * v.lp * c.fxEchoGain * u;
        tapSum += v.lp;
    }
    if (stems != nullptr)
    {
        stems->stereoLane (trobe::StemCapture::creativeEcho, 0)[i] = wetL - startL;
        stems->stereoLane (trobe::StemCapture::creativeEcho, 1)[i] = wetR - startR;
    }
    if (c.shimmerTail < 1)
        return;
    // The same blend, but towards 1.3: with shimmerDuck at 1 the t cancels out and the shimmer
    // stands a little forward instead of dipping under the voice.
    const float d = (1.3f - t) * c.shimmerDuck + t;
    const float x = c.lushSend.next() * dry + 0.08f * tapSum;
    const float y = shimmerHighPass.process (0.28f * shimmer[0].process (x) + 0.06f * shimmer[1].process (x));
    float oL = 0.0f, oR = 0.0f;
    creativeReverb.process (y + x, oL, oR);
    // The two sweeps, 2.2 rad apart, from one rotor: sin (a + 2.2) = sin a cos 2.2 + cos a sin 2.2.
    const float sweep = c.chorus.advance(), sweepCos = c.chorus.c;
    constexpr float cosOffset = -0.58850112f, sinOffset = 0.80849640f;
    chorusLines[0].push (oL);
    chorusLines[1].push (oR);
    const float u = chorusLines[0].readHermite (sweep * chorusDepth + chorusBase);
    const float w = chorusLines[1].readHermite ((sweep * cosOffset + sweepCos * sinOffset) * chorusDepth + chorusBase);
    // Each side takes the chorus line of the opposite channel beside its own direct reverb, which
    // spreads the tail across the stereo field.
    const float shL = shimmerShelves[0].process (0.44f * w + 0.74f * oL) * c.bloomGain * d;
    const float shR = shimmerShelves[1].process (0.44f * u + 0.74f * oR) * c.bloomGain * d;
    wetL += shL;
    wetR += shR;
    if (stems != nullptr)
    {
        stems->stereoLane (trobe::StemCapture::creativeLush, 0)[i] = shL;
        stems->stereoLane (trobe::StemCapture::creativeLush, 1)[i] = shR;
    }
}

//==============================================================================
// Reverbs, echoes, modulation, doubles and the dry/wet mix (stage 19)

// What the effects' set-up decides for the block and its sample loop reads.
struct VoixProcessor::EffectsBlock
{
    bool farActive = false, grain = false, revFront = false, duckOn = false;
    bool echoVoicesRun = false, wetCutRuns = false;
    float drive = 1.0f, offset = 0.0f, normaliser = 1.0f; // grain
    float hf = 1.0f, lf = 1.0f, revClear = 0.0f;
    const float *mono = nullptr, *width = nullptr, *dblL = nullptr, *dblR = nullptr;
    const float *highL = nullptr, *highR = nullptr, *lowL = nullptr, *lowR = nullptr;
    const float *stageL = nullptr, *stageR = nullptr, *cut = nullptr;
    float *fxL = nullptr, *fxR = nullptr, *dryL = nullptr, *dryR = nullptr;
    float *wetL = nullptr, *wetR = nullptr, *spaceIn = nullptr;
    // Offline stems of the lanes the loop forms (none for live instances).
    float* lane[trobe::StemCapture::kLanes][2] {};
    const float* creativeWet = nullptr;
    float share = 1.0f;
};

// One sample on its way through the effects, step by step.
struct VoixProcessor::EffectsSample
{
    float m, g, a, far;                 // lead, its gain, the alternate gain, far amount
    float dL, dR;                       // doubles
    float hL, hR, lL, lR, octL, octR;   // high and low layers with their octave sends, the sends
    float hiL, hiR, loL, loR;           // the layers at their level, before the octave sends
    float v;                            // into the reverbs
    float s, mainL, mainR, layL, layR;  // reverb send and returns
    float eachL[4], eachR[4];           // each layer reverb's return
    // Ducker gain for the main reverb, the gain the layer reverbs derive from it, and the choir
    // stage's crossfade position.
    float du, layerDuck, stageMix;
    float echoL, echoR, revL, revR, keep;
};

// Inline, so the record stays the loop's own: had its address reached a call, the loop would read
// its flags and lanes again after every call it makes.
__attribute__ ((always_inline)) inline void VoixProcessor::setUpEffectsBlock (EffectsBlock& b, int n) noexcept
{
    auto& c = lead;
    b.farActive = c.farAmount.current > 0.0f || c.farAmount.isRamping() || c.farAmount.target > 0.0f;
    const float grainAmount = c.value (fx_grain);
    b.grain = grainAmount > 0.001f;
    b.drive = 18.0f * grainAmount + 1.0f;
    // Bias and scale of the grain's asymmetric tanh: subtracting the offset sends silence to
    // silence, and dividing by the slope at the bias point times the drive keeps quiet sound at
    // about unity gain.
    b.offset = trobe::fastTanh (0.06f * b.drive);
    b.normaliser = 1.0f / ((1.0f - b.offset * b.offset) * b.drive);
    b.fxL = work[fxLayer].getWritePointer (0);
    b.fxR = work[fxLayer].getWritePointer (1);
    if (blk.fx)
    {
        toneBalance.processStereo (b.fxL, b.fxR, n);
        trobe::ReverbTone::process (toneBalance, b.fxL, b.fxR, n);
    }

    // A layer brought fully to the front sends half as much into the reverbs; its dry level is
    // untouched.
    b.hf = 1.0f - 0.5f * std::clamp (c.value (high_front), 0.0f, 1.0f);
    b.lf = 1.0f - 0.5f * std::clamp (c.value (low_front), 0.0f, 1.0f);
    b.revClear = c.value (rev_clear);
    b.revFront = c.on (rev_front);
    b.duckOn = reverbDucker.maxReductionDb > 0.01f;
    b.echoVoicesRun = c.shimmerTail > 0 || echoVoices[0].tail > 0 || echoVoices[1].tail > 0;
    b.wetCutRuns = c.wetCutRan; // the hold may have run out during this block

    b.mono = work[leadLane].getReadPointer (0);
    b.width = modLanes.getReadPointer (2);
    b.dblL = work[doublesLane].getReadPointer (0);
    b.dblR = work[doublesLane].getReadPointer (1);
    b.highL = work[highLayer].getReadPointer (1);
    b.highR = laneBuffer.getReadPointer (0);
    b.lowL = work[lowLayer].getReadPointer (1);
    b.lowR = laneBuffer.getReadPointer (1);
    b.stageL = choirRoleLanes.getReadPointer (4);
    b.stageR = choirRoleLanes.getReadPointer (5);
    b.cut = work[wetCut].getReadPointer (1);
    b.dryL = work[drySum].getWritePointer (0);
    b.dryR = work[drySum].getWritePointer (1);
    b.wetL = work[wetSum].getWritePointer (0);
    b.wetR = work[wetSum].getWritePointer (1);
    // Channel 0 of the high layer's buffer is reused as the space input. The layer itself is read
    // from channel 1 and laneBuffer, so the loop overwrites nothing of it.
    b.spaceIn = work[highLayer].getWritePointer (0);

    using Stem = trobe::StemCapture;
    if (stems != nullptr)
    {
        for (int k = Stem::creativeFilter; k <= Stem::creativeReverse; ++k)
            for (int ch = 0; ch < 2; ++ch)
                b.lane[k][ch] = stems->stereoLane (k, ch);
        b.creativeWet = stems->readGain (Stem::gCreativeWet);
        b.share = stems->reverbShare;
    }
}

// Doubles, the high and low layers and their octave sends; what the reverbs hear.
__attribute__ ((always_inline)) inline void VoixProcessor::sumLayers (int i, const EffectsBlock& b,
                                                                      EffectsSample& x) noexcept
{
    if (lead.doublesRan)
    {
        x.dL = x.g * b.dblL[i];
        x.dR = x.g * b.dblR[i];
        // Distance narrows the doubles: at far = 1 only a fifth of their side is left, while the
        // mid stays as it was.
        if (x.far > 0.0f)
        {
            const float mid = 0.5f * (x.dL + x.dR), side = 0.5f * (x.dL - x.dR) * (1.0f - 0.8f * x.far);
            x.dL = mid + side;
            x.dR = mid - side;
        }
    }
    if (blk.wantHigh)
    {
        const float hg = highGainRamp.getNextValue();
        x.hL = hg * b.highL[i];
        x.hR = hg * b.highR[i];
    }
    if (blk.wantLow)
    {
        const float lg = lowGainRamp.getNextValue();
        x.lL = lg * b.lowL[i];
        x.lR = lg * b.lowR[i];
    }
    // Taken before the octave sends join in, because the stems keep the layers and the octaves in
    // separate lanes.
    x.hiL = x.hL, x.hiR = x.hR, x.loL = x.lL, x.loR = x.lR;
    if (blk.fx)
    {
        const float ls = lowSendRamp.getNextValue(), hs = highSendRamp.getNextValue();
        if (blk.wantLow)
        {
            // Left and right have filters of their own, 0 to 2 and 3 to 5, since each filter
            // remembers its own channel.
            const float oL = layerTone[0].process (b.lowL[i]) * ls, oR = layerTone[3].process (b.lowR[i]) * ls;
            x.lL += oL;
            x.lR += oR;
            x.octL += oL;
            x.octR += oR;
        }
        if (blk.wantHigh)
        {
            const float oL = layerTone[2].process (layerTone[1].process (b.highL[i])) * hs;
            const float oR = layerTone[5].process (layerTone[4].process (b.highR[i])) * hs;
            x.hL += oL;
            x.hR += oR;
            x.octL += oL;
            x.octR += oR;
        }
    }
    x.v = x.g * x.m + 0.5f * (x.hL + x.hR) * b.hf + 0.5f * (x.lL + x.lR) * b.lf + 0.5f * (x.dL + x.dR);
}

// Main and layer reverbs, and the ducker over their returns.
__attribute__ ((always_inline)) inline void VoixProcessor::runReverbs (const EffectsBlock& b, EffectsSample& x) noexcept
{
    x.s = reverbSendRamp.getNextValue() * (1.0f + 0.41f * x.far);
    // Below the threshold the main reverb is not run and its return stays at the record's zero.
    if (x.s > 1.0e-5f || reverbSendRamp.isSmoothing())
    {
        // Through locals: a reference into the record would keep the whole record in memory.
        float mainL = 0.0f, mainR = 0.0f;
        mainReverb.process (x.v, mainL, mainR);
        x.mainL = mainL;
        x.mainR = mainR;
    }
    // The layer reverbs follow the main send too: 0.31 gives them full level, 0.155 half, and the
    // factor stops at 1.5.
    const float r = std::min (1.5f, x.s / 0.31f);
    float levels[4] {};
    // The four ramps advance before any reverb runs: a host needs its guests' levels for this very
    // sample, and a guest's ramp must keep time although its reverb is skipped.
    for (size_t k = 0; k < 4; ++k)
        levels[k] = layerReverbRamps[k].getNextValue();
    for (size_t k = 0; k < 4; ++k)
    {
        const auto& ramp = layerReverbRamps[k];
        const float level = levels[k];
        if (reverbHost[k] < 0 && (level > 1.0e-5f || ramp.isSmoothing()))
        {
            // A shared reverb carries its guests at the power they would have had.
            float power = level * level;
            for (size_t g = 0; g < 4; ++g)
                if (reverbHost[g] == (int) k)
                    power += levels[g] * levels[g] * reverbShare[g];
            // Without guests the power is exactly the squared level, and the root is spared.
            const float gain = power == level * level ? level : std::sqrt (power);
            float oL = 0.0f, oR = 0.0f;
            layerReverbs[k].process (x.v, oL, oR);
            x.eachL[k] = oL * r * gain;
            x.eachR[k] = oR * r * gain;
            x.layL += x.eachL[k];
            x.layR += x.eachR[k];
        }
    }
    // Driven by the lead before its gain ramp, so the ducking follows the voice even where the
    // lead is muted.
    x.du = b.duckOn ? reverbDucker.gain (x.m) : 1.0f;
    // With rev_front on, the layers sit 1.3 times higher and duck less: du = 0.5 at rev_clear 1
    // gives (1 - 0.3) x 1.3 = 0.91.
    x.layerDuck = b.revFront ? ((x.du - 1.0f) * 0.6f * b.revClear + 1.0f) * 1.3f : x.du;
}

// The lead's gain g also applies to its modulation side and the choir stage; layers and doubles
// arrive with theirs already in.
__attribute__ ((always_inline)) inline void VoixProcessor::writeDryBus (int i, const EffectsBlock& b,
                                                                        EffectsSample& x) noexcept
{
    const float g = x.g, m = x.m;
    const float wd = lead.modRan ? b.width[i] : 0.0f;
    x.stageMix = lead.stageRendered ? choirStageRamp.getNextValue() : 0.0f;
    if (lead.stageRendered)
    {
        // Multiplied out, the left lead is k x stage + (1 - k) x (m + (1 - k) x wd): a crossfade
        // in which the modulation's side fades with the square of 1 - k, down to a quarter at k =
        // 0.5.
        const float k = x.stageMix;
        b.dryL[i] = (g * ((b.stageL[i] - m - (1.0f - k) * wd) * k + m + (1.0f - k) * wd) + x.hL + x.lL + x.dL) * 0.78f;
        b.dryR[i] = (g * ((b.stageR[i] - m + (1.0f - k) * wd) * k + m - (1.0f - k) * wd) + x.hR + x.lR + x.dR) * 0.78f;
    }
    else
    {
        b.dryL[i] = (g * (m + wd) + x.hL + x.lL + x.dL) * 0.78f;
        b.dryR[i] = (g * (m - wd) + x.hR + x.lR + x.dR) * 0.78f;
    }
}

// Wet bus: reverbs, echo, grain, far, creative echoes, reverse layer, wet cut.
__attribute__ ((always_inline)) inline void VoixProcessor::writeWetBus (int i, const EffectsBlock& b,
                                                                        EffectsSample& x) noexcept
{
    auto& c = lead;
    const float g = x.g, m = x.m;
    float wl = (x.s * x.mainL * 3.5f * x.du + x.layL * 1.6f * x.layerDuck) * 0.78f;
    float wr = (x.s * x.mainR * 3.5f * x.du + x.layR * 1.6f * x.layerDuck) * 0.78f;
    // Both ramps step on each sample, even when the echo is skipped below, so they keep time with
    // the block.
    const float es = c.echoSend.next() * echoDuckRamp.getNextValue();
    const float ein = echoInRamp.getNextValue();
    if (es > 1.0e-5f || c.echoSend.isRamping())
    {
        float el = 0.0f, er = 0.0f;
        echo.process (g * m * ein, m, el, er);
        x.echoL = el * es * 3.0f * 0.78f;
        x.echoR = er * es * 3.0f * 0.78f;
        wl += x.echoL;
        wr += x.echoR;
    }
    // Grain and distance shape only the reverbs and the tempo echo; the echo voices, the shimmer
    // and the reverse layer join the bus after them.
    if (b.grain)
    {
        wl = (trobe::fastTanh ((0.06f + wl) * b.drive) - b.offset) * b.normaliser;
        wr = (trobe::fastTanh ((0.06f + wr) * b.drive) - b.offset) * b.normaliser;
    }
    if (x.far > 0.0f)
    {
        const float mid = 0.5f * (wl + wr), side = 0.5f * (wl - wr) * (1.0f - 0.8f * x.far);
        wl = mid + side;
        wr = mid - side;
    }
    if (b.echoVoicesRun)
        runEchoVoicesAndShimmer (i, g * m, wl, wr);
    if (blk.fx)
    {
        x.revL = c.reverseLevel * b.fxL[i] * g;
        x.revR = c.reverseLevel * b.fxR[i] * g;
        wl += x.revL;
        wr += x.revR;
    }
    x.keep = b.wetCutRuns && b.cut[i] > 0.0f ? 1.0f - b.cut[i] : 1.0f;
    b.wetL[i] = wl * x.keep;
    b.wetR[i] = wr * x.keep;
    // x.v already holds the lead at gain g, and the excess tops it up to a: with g = 0 and a = 1
    // the space hears the full lead, with a below g nothing is added. The wet cut does not apply
    // here.
    b.spaceIn[i] = x.v + std::max (0.0f, x.a - g) * m;
}

// Each lane holds its share of the dry or wet bus; grain and far are left to the reconciliation
// of the stems, which moves what they change into the lead lane.
__attribute__ ((always_inline)) inline void VoixProcessor::captureEffectStems (int i, const EffectsBlock& b,
                                                                               const EffectsSample& x) noexcept
{
    using Stem = trobe::StemCapture;
    const float g = x.g, s = x.s, du = x.du, keep = x.keep, share = b.share;
    // The choir stage takes its part of the lead away from the creative filter's lane, so the two
    // together do not exceed the dry bus.
    const float own = g * 0.78f * (lead.stageRendered ? 1.0f - x.stageMix : 1.0f);
    const float stage = g * x.stageMix * 0.78f;
    const float wetDuck = x.layerDuck * 1.6f * 0.78f * keep;
    const auto& eachL = x.eachL;
    const auto& eachR = x.eachR;
    // Rows stand in the order of the StemCapture lane numbers, because the loop below picks them
    // by k. The zero rows hold the places of lanes it does not copy; adding a lane means adding a
    // row at the same place.
    const float shares[Stem::creativeReverse + 1][2] = {
        { 0.0f, 0.0f },
        { b.creativeWet[i] * own, b.creativeWet[i] * own },
        { x.hiL * 0.78f, x.hiR * 0.78f },
        { x.loL * 0.78f, x.loR * 0.78f },
        { x.octL * 0.78f, x.octR * 0.78f },
        { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, // choir stage, below
        { s * x.mainL * 3.5f * du * 0.78f * keep, s * x.mainR * 3.5f * du * 0.78f * keep },
        { eachL[0] * share * wetDuck, eachR[0] * share * wetDuck },
        { eachL[1] * wetDuck, eachR[1] * wetDuck },
        { eachL[2] * wetDuck, eachR[2] * wetDuck },
        { eachL[3] * wetDuck, eachR[3] * wetDuck },
        { eachL[0] * (1.0f - share) * wetDuck, eachR[0] * (1.0f - share) * wetDuck },
        { x.echoL * keep, x.echoR * keep },
        { 0.0f, 0.0f }, { 0.0f, 0.0f }, // echo voices and shimmer, written as they ran
        { x.revL * keep, x.revR * keep },
    };
    auto& lane = b.lane;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = Stem::creativeFilter; k <= Stem::creativeReverse; ++k)
            if (k < Stem::choir3dFirst || (k > Stem::choir3dLast && k < Stem::creativeEcho)
                || k == Stem::creativeReverse)
                lane[k][ch][i] = shares[k][ch];
        // The stage rendered these lanes at its own level, so they are scaled in place by what the
        // dry bus took; with no stage this block the factor is 0 and silences them.
        for (int k = Stem::choir3dFirst; k <= Stem::choir3dLast; ++k)
            lane[k][ch][i] *= stage;
        // Written inside runEchoVoicesAndShimmer(), before the wet cut was known, so the cut is
        // applied to them here.
        lane[Stem::creativeEcho][ch][i] *= keep;
        lane[Stem::creativeLush][ch][i] *= keep;
    }
}

// Live instances capture no stems: their loop leaves out the shares' records.
template <bool captureStems>
__attribute__ ((always_inline)) inline void VoixProcessor::mixEffectsSample (int i, const EffectsBlock& b) noexcept
{
    // Zeroed for each sample: a step that is skipped, such as an unwanted layer or an idle reverb,
    // then counts as silence in the sums and the stems.
    EffectsSample x {};
    x.m = b.mono[i];
    x.g = leadRamp.getNextValue();
    x.a = altRamp.getNextValue();
    x.far = b.farActive ? lead.farAmount.next() : 0.0f;
    sumLayers (i, b, x);
    // Has to follow sumLayers(), which forms the reverb input x.v, and to come before
    // writeWetBus(), which uses the returns and ducker gains.
    runReverbs (b, x);
    writeDryBus (i, b, x);
    writeWetBus (i, b, x);
    if constexpr (captureStems)
        captureEffectStems (i, b, x);
}

void VoixProcessor::runEffects (float* left, float* right, int n) noexcept
{
    updateSectionLift (n);
    setUpEffects (n);
    EffectsBlock b;
    setUpEffectsBlock (b, n);
    // Chosen once outside the loop, so the live loop carries no test for stems in each sample.
    if (stems != nullptr)
        for (int i = 0; i < n; ++i)
            mixEffectsSample<true> (i, b);
    else
        for (int i = 0; i < n; ++i)
            mixEffectsSample<false> (i, b);

    // The dry bus leaves in place for the pan and placement; the wet bus waits in its buffer.
    std::copy (b.dryL, b.dryL + n, left);
    // A mono output passes the same pointer twice; copying the right side too would overwrite the
    // left.
    if (right != left)
        std::copy (b.dryR, b.dryR + n, right);
}
