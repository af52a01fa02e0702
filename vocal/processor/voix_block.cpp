/*
 * Runs one audio block through the processor, from input clean-up to the final meters, and times
 * the stages on the way. processBlock first reads the buses and transport into blk, then follows
 * voice, pan, chords and sidechain, keeps a dry copy, and lets runChain work in place on the
 * output. finishBlock applies ducking, dry monitor and bypass last. The steps share blk, the work
 * buffers and the smoothed member values, so their order matters: later steps read what earlier
 * ones set for the same block. While bypass has settled the chain can sleep, and wakeChain clears
 * old tails before it runs again.
 */
#include "vocal/processor/voix_processor.h"

#include "foundation/diag_log.h"
#include "foundation/link.h"
#include "platform/clock.h"
#include "vocal/dsp/dsp_math.h"

namespace
{
// Audio thread: grows a buffer for a block longer than prepared; allocates only then.
void growIfShort (juce::AudioBuffer<float>& b, int n) noexcept
{
    // The flags drop the old contents, leave new space uncleared and reuse the allocation where it
    // is large enough. Samples must be written before they are read after a growth.
    if (b.getNumSamples() < n)
        b.setSize (std::max (1, b.getNumChannels()), n, false, false, true);
}

// One-pole step of a block of b seconds towards target with time constant tau.
float glide (float current, float target, double b, double tau) noexcept
{
    // With b = 0.01 and tau = 0.015 the step covers 1 - exp(-0.667), about 49% of the distance.
    // For a steady target, two half-length blocks end where one full block does, so the speed
    // doesn't depend on the host's block size.
    return current + (float) (1.0 - std::exp (-b / tau)) * (target - current);
}

// Visited in this order, wrapping after the fourth: full left, full right, then about half way to
// each side.
constexpr float adlibPans[4] = { -1.0f, 1.0f, -0.55f, 0.55f };
} // namespace

//==============================================================================
// Stage timer

void trobe::voix::StageTimes::start() noexcept
{
    if (! enabled)
        return;
    blockStart = lastMark = trobe::platform::hiResTicks();
}

// Charges the time since the previous mark to this stage. Marks must therefore come in stage
// order, and a stage left unmarked adds its time to the next one marked.
void trobe::voix::StageTimes::mark (int stage) noexcept
{
    if (! enabled || stage < 0 || stage >= numStages)
        return;
    const auto now = trobe::platform::hiResTicks();
    const auto us = (double) (now - lastMark) * 1.0e6 / (double) trobe::platform::hiResTicksPerSecond();
    totalUs[(size_t) stage] += us;
    worstUs[(size_t) stage] = std::max (worstUs[(size_t) stage], us);
    lastMark = now;
}

void trobe::voix::StageTimes::finish() noexcept
{
    if (! enabled)
        return;
    ++blocks;
    // The block ends at the last mark, not at this call, so work after the final mark isn't
    // counted.
    const auto us = (double) (lastMark - blockStart) * 1.0e6 / (double) trobe::platform::hiResTicksPerSecond();
    worstBlockUs = std::max (worstBlockUs, us);
}

const char* VoixProcessor::stageName (int stage) noexcept
{
    // The literals are split after some escapes because a hex escape takes in any hex digits that
    // follow: without the break, the letter e after \xa9 would become part of the number.
    static const char* const names[numStages] = {
        "entr\xc3\xa9" "e/pr\xc3\xa9pa", "prise (TakeTuner)",    "niveau d'entr\xc3\xa9" "e",
        "CORE lead + filtre",            "-12/+12",              "r\xc3\xa9verbe/\xc3\xa9" "cho/cr\xc3\xa9" "atif",
        "3D",                            "espace",               "ch\xc5\x93ur",
        "somme/limiteur",                "fin (duck/scope)",
    };
    return stage >= 0 && stage < numStages ? names[stage] : "";
}

juce::String trobe::voix::StageTimes::report (const std::array<double, 12>& coreMain,
                                               const std::array<double, 12>& coreLow) const
{
    static const char* const coreNames[12] = {
        "EQ dyn + param", "copie parall\xc3\xa8le", "lampe (x2)",   "filtres",  "saturation (x2)", "FET",
        "de-esser",       "couleur (x2)",           "opto",         "multibande", "air",             "fin (cal/DC)",
    };
    auto general = [] (double v) { return juce::String::formatted ("%g", v); };
    auto fixed1 = [] (double v, int width) { return juce::String::formatted ("%.1f", v).paddedLeft (' ', width); };
    const auto nl = juce::String ("\r\n");
    // A report asked for before the first block divides by 1 instead of 0.
    const auto count = std::max (1, blocks);

    juce::String out = juce::String (juce::CharPointer_UTF8 ("CHRONO (us par bloc) moyenne / pire, sur ")) + juce::String (blocks)
                       + juce::String (juce::CharPointer_UTF8 (" blocs \xc2\xb7 pire bloc entier ")) + general (worstBlockUs) + nl;
    for (int i = 0; i < numStages; ++i)
        out += "  " + juce::String (juce::CharPointer_UTF8 (VoixProcessor::stageName (i))).paddedRight (' ', 22)
               + fixed1 (totalUs[(size_t) i] / count, 8) + general (worstUs[(size_t) i]).paddedLeft (' ', 8) + nl;
    out += "CORE par etage (us par bloc)   voix   -12" + nl;
    // The core counters hold raw ticks summed over the blocks. This factor turns them into
    // microseconds per block: at 10 million ticks a second and 100 blocks, one tick counts as
    // 0.001.
    const auto perTick = 1.0e6 / (double) trobe::platform::hiResTicksPerSecond() / count;
    for (int i = 0; i < 12; ++i)
        out += "  " + juce::String (juce::CharPointer_UTF8 (coreNames[i])).paddedRight (' ', 18)
               + fixed1 (coreMain[(size_t) i] * perTick, 7) + fixed1 (coreLow[(size_t) i] * perTick, 7) + nl;
    return out;
}

//==============================================================================
// The block

// The steps below are forced inline: the block costs what it did as one function.
void VoixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Comes before anything reads the samples: a NaN that reached a running value such as presence
    // or a filter's state would stay there in later blocks.
    clearNonFinite (buffer);
    const int n = buffer.getNumSamples();
    const double b = n / sampleRate; // the block's length in seconds
    const auto cpuStart = startBlock (midi); // 1

    // 2. Buses, transport and link feed.
    const auto mainIn = getBusBuffer (buffer, true, 0);
    // The sidechain is optional, so its bus is checked before a view is made. sc points at the
    // local scView and is valid only within this call; null means no usable sidechain.
    const auto* scBus = getBusCount (true) >= 2 ? getBus (true, 1) : nullptr;
    const bool hasSc = scBus != nullptr && scBus->isEnabled() && scBus->getNumberOfChannels() > 0;
    const auto scView = hasSc ? getBusBuffer (buffer, true, 1) : juce::AudioBuffer<float>();
    const auto* sc = hasSc && scView.getNumChannels() > 0 ? &scView : nullptr;
    readTransport (mainIn, sc, n);

    followVoiceAndHost (mainIn, midi, sc, n, b); // 3-7

    // 8. Output bus, mono input on a stereo output, dry capture.
    auto out = getBusBuffer (buffer, false, 0);
    // Input and output buses share the host buffer's channels, so channel 0 already holds the
    // voice and needs copying only to the right side.
    if (mainIn.getNumChannels() == 1 && out.getNumChannels() > 1)
        out.copyFrom (1, 0, out, 0, 0, n);
    // Must precede the chain, which overwrites the output in place; bypass needs the untouched
    // signal afterwards.
    captureDry (out, n);

    setUpBlock (n); // 9
    // On a mono output the channel index becomes min(1, 0) = 0, so left and right are the same
    // pointer and the chain's steps must cope with that.
    if (out.getNumChannels() > 0 && n > 0)
        runChain (out.getWritePointer (0), out.getWritePointer (std::min (1, out.getNumChannels() - 1)), n);
    else
        skipStageMarks();
    finishBlock (out, n, b, cpuStart); // 26
}

__attribute__ ((always_inline)) inline std::int64_t VoixProcessor::startBlock (const juce::MidiBuffer& midi) noexcept
{
    // MIDI log (the name is copied only for a log that is on), stage timer, restored levels.
    if (auto& log = kavro::diag::Log::instance(); log.isEnabled())
    {
        char name[48];
        copyInstanceName (name);
        kavro::diag::logMidi (log, name, instanceId(), midi);
    }
    timer.start();
    const auto cpuStart = juce::Time::getHighResolutionTicks();
    adoptRestoredLevels();
    return cpuStart;
}

__attribute__ ((always_inline)) inline void VoixProcessor::readTransport (const juce::AudioBuffer<float>& mainIn, const juce::AudioBuffer<float>* sc,
                                   int n) noexcept
{
    updateTransportAndLink (mainIn, sc, n);
    if (sidechainSourceKind() == 1)
        sidechainSeen.store (true, std::memory_order_relaxed);
    blk.n = n;
    blk.sr = sampleRate;
    blk.playing = transport.playing;
    blk.position = transport.hostSamplePosition;
    // The clock is taken before the block's length is added, so it gives the index of the block's
    // first sample since prepare.
    blk.clock = samplesSincePrepare;
    samplesSincePrepare += n;
    syncSpacesToTimeline (n);
    blk.role = std::clamp ((int) raw (refs.role), 0, 4);
    blk.solo = std::clamp ((int) raw (refs.solo), 0, 9);
}

__attribute__ ((always_inline)) inline void VoixProcessor::followVoiceAndHost (const juce::AudioBuffer<float>& mainIn, juce::MidiBuffer& midi,
                                        const juce::AudioBuffer<float>* sc, int n, double b) noexcept
{
    const double sr = blk.sr;
    const bool playing = blk.playing;
    const auto position = blk.position;

    // 3. Voice activity, ad-lib alternation, live pan, crowd trim.
    analyseVoiceActivity (mainIn, n, b, playing);
    // Needs the analysis above first: it reads active, silenceB, singing, presence and altOffset
    // for this same block.
    followLivePan (blk.role, playing, b);

    // 4. Automation playback.
    if (recorder != nullptr)
        recorder->processBlock (playing ? transport.position : transport.hostPosition, playing, transport.tempo,
                                transport.recording);

    // 5. Layer wishes every half second.
    if (! isOfflineInstance() && ! useOldRender)
        checkLayerWishes (n, sr);

    // 6. MIDI recording, host position, beat timelines, chord following.
    tuner->recordMidi (midi, n, playing, position);
    // Cleared after the log and the tuner have read the events, so the incoming notes don't pass
    // on to the host as output.
    midi.clear();
    hostPos.store (position, std::memory_order_relaxed);
    if (playing && sidechainSourceKind() != 0)
        tuner->recordTrackLevel (position, sidechainLevels(), n, sr);
    followChords (sc, n, sr);

    // 7. Sidechain loudness ring and beat spectrum.
    measureSidechain (sc, n);
    // Follows measureSidechain, which sets the status for this block: 1 for the sidechain bus, 2
    // for a live key source, 0 for neither.
    setBeatSourceMode (keySourceStatus);
}

__attribute__ ((always_inline)) inline void VoixProcessor::setUpBlock (int n) noexcept
{
    // Work buffers, module refresh, block flags.
    sizeWorkBuffers (n);
    if (stems != nullptr)
        stems->prepare (n); // offline renders only; grows only when a longer block comes
    // The flag is cleared before the settings are applied. A change that arrives during the work
    // sets it again and is picked up by the next block instead of being lost.
    if (dirty.exchange (false, std::memory_order_acq_rel))
        applyModuleSettings();
    blk.fx = raw (refs.fxOn) > 0.5f;
    blk.low = raw (refs.lowOn) > 0.5f;
    blk.high = raw (refs.highOn) > 0.5f;
    // The effects need both layers as input, so they request them even when the layer's own switch
    // is off.
    blk.wantHigh = blk.fx || blk.high;
    blk.wantLow = blk.fx || blk.low;
    blk.space = raw (refs.spaceOn) > 0.5f;
    timer.mark (0);
    blk.choir = raw (refs.choirOn) > 0.5f;
    tuner->tempo.store (transport.tempo, std::memory_order_relaxed);
    blk.voxBass = raw (refs.vbOn) > 0.5f;
    // Taken again for each block, after sizeWorkBuffers, because a growing buffer may move its
    // memory and leave older pointers dangling.
    voiceBlock.pitch = voiceAnalysis.getWritePointer (0);
    voiceBlock.pitch2 = voiceAnalysis.getWritePointer (1);
    // The first three lanes use channels 2, 3 and 4, and the fourth uses channel 7.
    for (int k = 0; k < 4; ++k)
        voiceBlock.lanes[k] = voiceAnalysis.getWritePointer (k < 3 ? 2 + k : 7);
}

__attribute__ ((always_inline)) inline void VoixProcessor::runChain (float* left, float* right, int n) noexcept
{
    // After the bypass fade the output is the dry copy whatever the chain does: the chain sleeps
    // and only the take keeps listening. The first block back wakes it.
    if (skipIdle && bypassSettled())
    {
        keepTakeListening (left, right, n);
        // Remembers the sleep so that the first block back calls wakeChain once, before any stage
        // runs.
        chainSlept = true;
        skipStageMarks();
        return;
    }
    if (chainSlept)
        wakeChain();
    // A false result means there is nothing for the later stages to process; restChain then
    // handles the block in their place.
    if (! playTakeAndVoices (left, right, n)) // 10-14
    {
        restChain (left, right, n);
        skipStageMarks();
        return;
    }
    timer.mark (1);
    runInputLevel (left, right, n); // 15
    timer.mark (2);
    runCoreChain (left, right, n); // 16-17
    timer.mark (3);
    runLayerCores (n); // 18
    timer.mark (4);
    runEffects (left, right, n); // 19
    timer.mark (5);
    runPlacement (left, right, n); // 20
    timer.mark (6);
    runSpaceBus (left, right, n); // 21
    timer.mark (7);
    runChoirBus (left, right, n); // 22
    setOutputGainTargets();
    timer.mark (8);
    runOutputStage (left, right, n); // 23-25
    noteChainOutput (left, right, n);
    timer.mark (9);
}

__attribute__ ((always_inline)) inline void VoixProcessor::skipStageMarks() noexcept
{
    // Keeps the marks moving when stages are left out. Stage 1 takes the time spent since mark 0
    // and the others get almost nothing, so stage 10 isn't charged with the whole gap.
    for (int m = 1; m <= 9; ++m)
        timer.mark (m);
}

__attribute__ ((always_inline)) inline void VoixProcessor::finishBlock (juce::AudioBuffer<float>& out, int n, double b, std::int64_t cpuStart) noexcept
{
    // Ducking, dry monitor, bypass, peak history (base).
    applyDuck (out, n);
    runDryMonitor (out, n);
    // Runs after the duck and the dry monitor, so neither can alter the bypassed signal.
    applyBypass (out, n);
    if (out.getNumChannels() > 0)
        landingMeter.endBlock (out.getReadPointer (0), out.getReadPointer (std::min (1, out.getNumChannels() - 1)), n, mix);
    if (stems != nullptr)
        finishStems (out, n);
    trackPeaks (out, n);
    timer.mark (10);

    const auto e = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - cpuStart);
    // An empty block has no length to compare with and would divide by zero.
    if (b > 0.0)
    {
        const auto w = (float) std::clamp (b, 0.001, 1.0);
        // The weight is the block's length in seconds, which averages the load over about one
        // second. A 10 ms block that takes 1 ms is a load of 10%, and it moves the average by 1%
        // of the way there. The clamp keeps the weight between 0.001 and 1, so a long block can't
        // overshoot.
        cpu += ((float) (e * 100.0 / b) - cpu) * w;
        cpuPercent.store (cpu, std::memory_order_relaxed);
    }
    timer.finish();
}

//==============================================================================
// The chain asleep while bypassed

void VoixProcessor::keepTakeListening (float* left, float* right, int n) noexcept
{
    // Capture, take status and play position go on; what the take plays is not heard.
    decideMode();
    tuner->playBlock (left, right, n, blk.playing, blk.position, nullptr, nullptr, nullptr, nullptr, fxState, nullptr,
                      nullptr, nullptr, removedLane.getWritePointer (0), 0, nullptr, nullptr,
                      work[wetCut].getWritePointer (0));
    // The take has just written its effect state here; clearing it stops that state from carrying
    // over to the chain's next run.
    fxState = {};
}

void VoixProcessor::wakeChain() noexcept
{
    // Tails from before the bypass would come back as ghosts: the reverbs, echoes and voices
    // start from silence. Filters and envelopes settle while the output stays dry a little
    // longer, then the usual fade brings the chain in.
    chainSlept = false;
    for (auto* r : { &mainReverb, &spaceReverb, &creativeReverb, &choirHall })
        r->clear();
    for (auto& r : layerReverbs)
        r.clear();
    echo.clear();
    for (auto& v : echoVoices)
    {
        v.tail = 0;
        // Sets the level at once, without a ramp, so an echo voice doesn't fade down from its old
        // value on waking.
        v.level.setCurrentAndTargetValue (0.0f);
    }
    for (auto& d : chorusLines)
        d.clear();
    auto& c = lead;
    c.shimmerTail = 0;
    c.echoHold = 0;
    c.echoWasActive = false;
    c.doublerReset = true;
    c.modReset = true;
    voicesRan = false;
    highCore.buffersCleared = lowCore.buffersCleared = true;
    // The wake time is converted to samples, as the hold is counted in them: 0.1 s at 48000 Hz
    // would be 4800.
    holdBypass ((int) (wakeSeconds * sampleRate));
}

//==============================================================================
// Set-up and input analysis

void VoixProcessor::adoptRestoredLevels() noexcept
{
    const auto* taken = restoredLevels.take();
    // No levels are waiting in most blocks, and the running ones then stay untouched.
    if (taken == nullptr)
        return;
    const auto& p = *taken;
    if (p.guardCount > 0)
    {
        liveLevels.guardBands[0] = p.guardBands[0];
        liveLevels.guardBands[1] = p.guardBands[1];
        // A short history is raised to a count of 250, so one saved with 40 enters as 250. The
        // guard below is given this raised count, not the saved one.
        liveLevels.guardCount = std::max (p.guardCount, 250);
        liveLevels.guardCutDb = p.guardCutDb;
        liveLevels.guardHintHz = p.guardHintHz;
    }
    liveLevels.leadPower = p.leadPower;
    liveLevels.levellingDb = p.levellingDb;
    liveLevels.mixOverLead = p.mixOverLead;
    liveLevels.mixCount = p.mixCount;
    if (p.guardCount > 0)
        lowGuard.restore (liveLevels.guardCount, p.guardBands[0], p.guardBands[1], p.guardCutDb);
    levelling.restore (p.leadPower, p.mixOverLead, p.mixCount, p.levellingDb);
    // An offline copy keeps its own output trim instead of taking over the saved one.
    if (! isOfflineInstance())
    {
        outputTrimDb = p.trimDb;
        outputTrimGain = trobe::dbToGain (p.trimDb);
    }
    liveLevels.autoGainDb = p.autoGainDb;
    // A gain at or below -100 dB marks that none was saved. A real one, say -6 dB, asks the input
    // gain to jump there instead of gliding.
    jumpInputGain = p.autoGainDb > -100.0f;
}

void VoixProcessor::analyseVoiceActivity (const juce::AudioBuffer<float>& in, int n, double b, bool playing) noexcept
{
    const int chans = in.getNumChannels();
    double sum = 0.0;
    for (int ch = 0; ch < chans; ++ch)
    {
        const auto* x = in.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
    }
    // Mean square over the samples of all channels. An empty block or a missing input gives 0, as
    // the divisor is at least 1.
    const auto power = sum / std::max (1, chans * n);
    // Judged at the level the chain works at (after the input's trim and automatic gain, those of
    // the last block), so a take recorded 30 dB down sings for the other voices, the live pan and
    // the ad-lib alternation as it does at a normal level; and over the take's hiss, which is no
    // singing.
    const float gainDb = lead.value (lpar::in_trim) + lead.autoGainDb.load (std::memory_order_relaxed);
    // The tiny addend keeps the logarithm finite in silence. A power of 1e-6 is -60 dB; with 15 dB
    // of gain it counts as -45 dB and passes the -48 dB line, provided the raw power is also above
    // the take's floor.
    active = 10.0 * std::log10 (power + 1.0e-20) + gainDb > -48.0 && power > takeFloorPower();

    // Where a play starts, the ad-lib alternation and the live pan's side start over: a passage
    // places the voice the same on every play, whatever the plays before it. A jump forward within
    // a play (the listening pass leaves out a take's silent blocks) is a gap where nothing sang.
    const bool wasPlaying = panTimeline.following();
    const auto expectedAt = panTimeline.nextPosition();
    bool gapLeftOut = false;
    if (panTimeline.jumped (blk.position, n, playing))
    {
        if (wasPlaying && blk.position > expectedAt)
        {
            // A forward jump of 24000 samples at 48000 Hz adds 0.5 s of silence. The flag keeps
            // that result, because the counters go back to 0 just below if this block already
            // sings.
            const auto gap = (float)((double)(blk.position - expectedAt) / std::max (1.0, blk.sr));
            silenceA += gap;
            silenceB += gap;
            gapLeftOut = silenceA >= 0.25f;
        }
        else
        {
            // Index 3 is the last place in the table, so the first step after a start wraps to 0
            // and goes full left.
            altIndex = 3;
            altStepped = false;
            altPan = 0.0f;
            silenceA = 0.0f;
            lastChosenPan = 0.0f;
            phraseChosen = false;
        }
    }

    // Both counters measure the time since the voice was last active. A play start clears only
    // silenceA, so the ad-lib alternation starts afresh while silenceB still tells how long the
    // voice has been quiet.
    silenceA = active ? 0.0f : silenceA + (float) b;
    silenceB = active ? 0.0f : silenceB + (float) b;

    const bool bypassed = raw (refs.bypass) >= 0.5f;
    const float target = active && playing && ! bypassed ? 1.0f : 0.0f;
    // Rises with a time constant of 15 ms and falls with 120 ms, so an entry registers quickly and
    // short gaps between words hardly lower it.
    presence = glide (presence, target, b, target > presence ? 0.015 : 0.12);
    // Holds for 0.12 s after the last active block, so brief pauses don't tell the other voices
    // that this one has stopped.
    singing = playing && ! bypassed && (active || silenceB < 0.12f);

    // Ad-lib alternation: each gap of a quarter second moves to the next side.
    const auto alt = raw (refs.adlAlt);
    // altStepped allows one step per gap, however long it lasts, and the next active block arms it
    // again. When a left-out gap ends in a block that sings, the step and the re-arming happen in
    // that same block.
    if ((gapLeftOut || (!active && silenceA >= 0.25f)) && !altStepped && alt > 0.001f)
    {
        altIndex = (altIndex + 1) % 4;
        altStepped = true;
        altPan = adlibPans[altIndex];
    }
    if (active)
        altStepped = false;
    if (alt <= 0.001f)
        altPan = 0.0f;
    // The amount scales the side: 0.5 with the table's -0.55 gives an offset of -0.275.
    altOffset = alt * altPan;
}

void VoixProcessor::followLivePan (int role, bool playing, double b) noexcept
{
    auto& table = trobe::LivePan::shared();
    // Live pan applies to roles 1, 3 and 4, the crowd trim to any role but 0. Role 0 therefore
    // keeps its pan and its sends whatever these parameters say.
    const auto panLive = (role == 1 || role == 3 || role == 4) ? raw (refs.panLive) : 0.0f;
    const auto fxLive = role != 0 ? raw (refs.fxLive) : 0.0f;

    // Claimed once and then kept; while the table has no place to give, the claim is tried again
    // in the next block. Offline copies don't claim one, so others stays empty for them.
    if (! isOfflineInstance() && panSlot < 0)
        panSlot = table.claimSlot ((std::int64_t) instanceId());
    if (panSlot >= 0)
        others = table.collect (panSlot);
    else
        others = {};

    const auto voicePan = raw (refs.voicePan);
    if (panLive > 0.001f && playing)
    {
        // The pan is chosen at the first active block of a phrase and held until a quarter second
        // of silence, so the voice doesn't move while it sings.
        if (active && ! phraseChosen)
        {
            chosenPan = trobe::LivePan::choose (others, voicePan, lastChosenPan);
            // The last pan is kept only when the voice was really moved, so a phrase sung at its
            // own place doesn't wipe out the side used before.
            if (chosenPan != voicePan)
                lastChosenPan = chosenPan;
            phraseChosen = true;
        }
        if (silenceB >= 0.25f)
            phraseChosen = false;
    }
    else
    {
        chosenPan = voicePan;
        phraseChosen = false;
    }
    livePanOffset = (chosenPan - voicePan) * panLive;
    // The plan set the voice's level at its own pan: where the live pan narrows the voice's side
    // more (or less) for a phrase, the output keeps the level (the share measured by the pass).
    livePanGain = 1.0f;
    const float share = mix.panShare.load (std::memory_order_relaxed);
    const float at = 1.0f - std::min (std::abs (mix.panShareAt.load (std::memory_order_relaxed)), 1.0f);
    // Outside these limits the gain stays 1: without a measured share there is nothing to correct,
    // and a voice measured at full side would make the divisor almost 0.
    if (share > 0.0f && share <= 1.0f && at > 1.0e-3f && std::abs (livePanOffset) > 1.0e-4f)
    {
        auto level = [&] (float pan)
        {
            // Side level falls as the pan moves outwards, so its power follows k squared. With a
            // share of 0.4 measured at pan 0.5, a voice at 0.5 has level 1. Moved to 0.75, k is
            // 0.5 and the level 0.6 + 0.4 * 0.25 = 0.7, so the gain is sqrt(1 / 0.7), about 1.2.
            const float k = (1.0f - std::min (std::abs (pan), 1.0f)) / at;
            return 1.0f - share + share * k * k;
        };
        livePanGain = std::sqrt (level (voicePan) / std::max (level (voicePan + livePanOffset), 1.0e-3f));
    }

    // The published pan includes the ad-lib offset and is limited to the valid range, so the other
    // voices choose against where this one really sounds.
    if (panSlot >= 0)
        table.publish (panSlot, role, singing, std::clamp (voicePan + livePanOffset + altOffset, -1.0f, 1.0f), presence);

    // An offline copy hears no other voice: only the listening pass trims its sends, to measure them.
    const auto target = isOfflineInstance() ? mix.passSendsDb.load (std::memory_order_relaxed)
                        : fxLive > 0.001f && playing ? trobe::LivePan::crowdTrimDb (others) * fxLive
                                                     : 0.0f;
    // The trim deepens with a time constant of 40 ms and recovers with 250 ms, which gives way
    // quickly when others sing and avoids pumping when they stop.
    crowdTrimDb = glide (crowdTrimDb, target, b, target < crowdTrimDb ? 0.04 : 0.25);
    // A trim too small to hear becomes an exact gain of 1.
    crowdGain = std::abs (crowdTrimDb) < 0.001f ? 1.0f : trobe::dbToGain (crowdTrimDb);
}

__attribute__ ((always_inline)) inline void VoixProcessor::checkLayerWishes (int n, double sr) noexcept
{
    halfSecond += n;
    // The count is in samples, so the check runs at the first block end past half a second: at
    // 48000 Hz, once 24000 have gone by.
    if (halfSecond < (int) (sr * 0.5))
        return;
    halfSecond = 0;
    bool newlyWanted = false;
    for (size_t k = 0; k < 4; ++k)
    {
        // Once seen on, a layer stays wanted here even if its switch goes off again, so toggling
        // it doesn't ask for a new render each time.
        const auto* p = refs.layerParam[k];
        if (p != nullptr && p->getValue() > 0.5f)
            stickyLayer[k] = true;
        const int lane = recorder != nullptr ? recorder->laneExceeds (refs.layerIndex[k], 0.5f) : 0;
        if (lane < 0)
            continue; // lanes busy: this layer waits for the next check
        const bool wanted = stickyLayer[k] || lane > 0;
        // The exchange returns the previous wish, so only a change from off to on counts as new.
        // Several layers turned on together still lead to a single render request after the loop.
        const bool old = tuner->layerEverOn (k).exchange (wanted, std::memory_order_acq_rel);
        if (wanted && ! old)
            newlyWanted = true;
    }
    if (newlyWanted)
        tuner->requestRender();
}

void VoixProcessor::followChords (const juce::AudioBuffer<float>* sc, int n, double sr) noexcept
{
    const auto source = sidechainSourceKind();
    const auto keySlot = keySourceSlot();
    const bool keyAlive = source == 2 && keySlot >= 0 && trobe::link::isProdAlive (keySlot, blockLinkMs());
    const bool wanted = chordsWanted();
    tuner->chordsWanted.store (wanted ? 1 : 0, std::memory_order_relaxed);
    const bool suspended = tuner->suspend.load (std::memory_order_relaxed) != 0;
    // The chords are worked out here only from a real sidechain bus; with a key source they are
    // read from the link further down.
    const bool own = wanted && sc != nullptr && source == 1 && ! suspended;
    noChordSource.store (raw (refs.chChords) > 0.5f && ! (source == 1 || keyAlive) ? 1 : 0, std::memory_order_relaxed);

    if (own)
    {
        const auto* l = sc->getReadPointer (0);
        const auto* r = sc->getNumChannels() > 1 ? sc->getReadPointer (1) : nullptr;
        chords.feed (l, r, std::min (n, sc->getNumSamples()));
        // A chord is recognised some time after it was played, so it is written that much earlier
        // on the timeline. A latency of 0.5 s at 48000 Hz moves it back by 24000 samples.
        if (blk.playing)
            tuner->recordTrackHarmony (blk.position - (std::int64_t) (chords.latencySeconds() * sr), n, sr,
                                       chords.currentChord());
        return;
    }
    // Resets once when the source goes away; after that both chords are -1 and idle blocks skip
    // it.
    if (chords.publishedChord() != -1 || chords.currentChord() != -1)
        chords.reset();
    if (keyAlive && wanted && blk.playing && ! suspended)
    {
        // Reads a further 50 ms behind the latency, which leaves the other instance time to
        // publish its code.
        const auto p = blk.position - (std::int64_t) ((chords.latencySeconds() + 0.05) * sr);
        int code = -1;
        // Codes are indexed in steps of 512 samples, so position 24000 reads entry 46. Near the
        // start p can be negative, and the division would then round towards entry 0, hence the
        // check.
        if (p >= 0 && trobe::link::readBeatCode (keySlot, p / 512, code, blockLinkMs()))
            tuner->recordTrackHarmony (p, n, sr, code);
    }
}

void VoixProcessor::measureSidechain (const juce::AudioBuffer<float>* sc, int n) noexcept
{
    const auto source = sidechainSourceKind();
    if (sc == nullptr || source != 1)
    {
        const auto keySlot = keySourceSlot();
        keySourceStatus = source == 2 && keySlot >= 0 && trobe::link::isProdAlive (keySlot, blockLinkMs()) ? 2 : 0;
        return;
    }
    keySourceStatus = 1;
    // The status above is updated even when stopped, but the ring is tied to song positions and is
    // filled only while playing.
    if (! blk.playing)
        return;

    // The sidechain view may be shorter than the block, and reading past its end must be avoided.
    n = std::min (n, sc->getNumSamples());
    const auto* l = sc->getReadPointer (0);
    const auto* r = sc->getNumChannels() > 1 ? sc->getReadPointer (1) : l;
    auto& meter = loudness[0];
    for (int i = 0; i < n; ++i)
    {
        if (meter.process (blk.position + i, l[i], r[i]) && meter.lastBlockIndex >= 0)
        {
            // The mask maps the index to 64 slots: 6 and 70 share slot 6. The index is stored with
            // the power so a reader can tell which of them the slot holds. A negative index is
            // ruled out by the test above.
            auto& e = sidechainRing[(size_t) (meter.lastBlockIndex & 63)];
            e.index = meter.lastBlockIndex;
            e.power = meter.lastMeanSquare; // K-weighted mean square
        }
    }

    // The band measurement runs on one block in four to save time. The counter doesn't advance in
    // an offline copy, since the first test ends the condition.
    if (isOfflineInstance() || ++beatBands.blockCounter % 4 != 0 || n <= 0)
        return;
    double power = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto mid = 0.5f * (l[i] + r[i]);
        power += (double) mid * mid;
    }
    // Pauses in the beat, with a mean power at or below -50 dB, are left out so they don't drag
    // the averages down.
    if (power / n <= 1.0e-5)
        return;
    // The mean weighs all blocks equally until 3000 are counted. From then on each new block has a
    // weight of 1/3000, so the spectrum can still follow a change.
    beatBands.count = std::min (beatBands.count + 1.0, 3000.0);
    for (size_t band = 0; band < BandSpectrum::numBands; ++band)
    {
        auto f = beatBands.filters[band];
        double e = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const auto y = (double) f.process (0.5f * (l[i] + r[i]));
            e += y * y;
        }
        // Writing the copy back carries the filter's state on to the next measured block.
        beatBands.filters[band] = f;
        auto& m = beatBands.mean[band];
        // A running mean: with count 1 it is simply the new value. With an old mean of 2, a new
        // value of 4 and count 2 it gives (2 - 4) * 0.5 + 4 = 3.
        m = (m - e / n) * (1.0 - 1.0 / beatBands.count) + e / n;
        beatBands.levelDb[band].store ((float) (10.0 * std::log10 (m + 1.0e-14)), std::memory_order_relaxed);
    }
    beatBands.updates.fetch_add (1, std::memory_order_relaxed);
}

// Runs before setUpBlock takes channel pointers, because growing a buffer can move it. Blocks
// within the prepared length change nothing here.
void VoixProcessor::sizeWorkBuffers (int n) noexcept
{
    for (auto& w : work)
        growIfShort (w, n);
    growIfShort (modLanes, n);
    growIfShort (voiceAnalysis, n);
    growIfShort (removedLane, n);
    growIfShort (choirRoleLanes, n);
}
