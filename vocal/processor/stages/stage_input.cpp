/*
 * Turns the host block into a levelled, filtered mono lead plus harmony, choir, effect and
 * vox-bass lanes. playTakeAndVoices settles live or take mode, lets the tuner fill the lanes, then
 * adds real-time tuning, live voices and the bass. runInputLevel brings lead and lanes to working
 * level and applies the noise floor, runCoreChain folds the lead to mono and filters it, and
 * runLayerCores shapes the harmony layers. They share the lanes in work, the block facts in blk,
 * fxState, and the holds and gains in lead, so lanes must be filled before they are scaled, and
 * scaled before the layer cores read them.
 */
#include "vocal/processor/voix_processor.h"

#include "vocal/dsp/space/choir_stage.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/layer_pair.h"
#include "vocal/processor/stages/dry_monitor.h"

#include <cstring>

using namespace lpar;

namespace
{
constexpr float targetLevelDb = -27.9f; // where the automatic input gain puts the voice

// Sums in double so that long blocks of small squares keep their precision. An empty block gives
// 0, because the divisor never falls below 1.
float meanSquare (const float* x, int n) noexcept
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return (float) (s / std::max (1, n));
}

// True when every sample is +0.0f: a section with zero states and a positive b0 gives it back.
bool exactZeros (const float* x, int n) noexcept
{
    // Gathers the raw bits of every sample rather than comparing values, since -0.0f compares
    // equal to zero but carries a sign bit. One set bit anywhere makes the answer false; an empty
    // range counts as zeros.
    std::uint32_t any = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        any |= bits;
    }
    return any == 0;
}

// Grows a lane buffer for a block longer than prepared (allocates only then).
void growLanes (juce::AudioBuffer<float>& b, int n) noexcept
{
    // Old contents are not kept on growth, so callers must fill or clear a lane after this call,
    // not before it.
    if (b.getNumSamples() < n)
        b.setSize (std::max (1, b.getNumChannels()), n, false, false, true);
}
} // namespace

//==============================================================================
// Input guard (start of the block)

void VoixProcessor::clearNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    // A non-finite host sample would stay in every filter, reverb and level state of the chain
    // and reach other instances through the link peaks; it becomes silence instead.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        const int n = buffer.getNumSamples();
        for (int i = 0; i < n; ++i) // a NaN fails the test too; as a select, four samples at a time
            x[i] = std::abs (x[i]) <= std::numeric_limits<float>::max() ? x[i] : 0.0f;
    }
}

//==============================================================================
// Take playback, real-time tuning and voices (stages 10 to 14)

void VoixProcessor::decideMode() noexcept
{
    // Must run before tuning and voices in each block, because both choose their path by the
    // liveMode set on the last line.
    auto& c = lead;
    const bool takeMode = c.on (clean_on);
    tuner->liveMode.store (takeMode ? 0 : 1, std::memory_order_relaxed);
    tuner->liveModeCapture.store (takeMode ? 0 : 1, std::memory_order_relaxed);
    const bool suspended = tuner->suspend.load (std::memory_order_relaxed) != 0;
    // A host's offline render runs faster than the worker builds and renders a take: until a
    // render can play, it works live, as the take player later does, so the export does not
    // depend on how far the worker got.
    const bool renderWait = trobe::hostRendersOffline (*this)
                            && ! (tuner->renderReady.load (std::memory_order_acquire)
                                  && tuner->renderPublished.load (std::memory_order_acquire));
    // A take that cannot play yet makes the block work live, so the singer hears the live path in
    // place of a missing take. A suspended tuner does not count as waiting.
    const bool waiting = takeMode && ! suspended && (tuner->isWaitingForTake() || renderWait);

    bool monitorOn = false;
    // Monitoring is considered while stopped or while recording; plain playback rules it out.
    if (c.on (rec_mon) && ! suspended && ! (blk.playing && ! transport.recording))
    {
        // Having no take is enough to monitor. Once one exists, a running monitorHold or the
        // tuner's own monitor flag has to ask for it.
        const bool noTake = tuner->takePresent.load (std::memory_order_relaxed) == 0
                            && tuner->status.load (std::memory_order_relaxed) != 5;
        monitorOn = noTake || monitorHold > 0.0f || tuner->monitor.load (std::memory_order_relaxed) != 0;
    }
    c.recordingMonitor.store (monitorOn ? 1 : 0, std::memory_order_relaxed);
    statusMeters.liveMonitoring.store (monitorOn, std::memory_order_relaxed);
    // Live mode has three independent causes: cleaning is off, the take is not ready, or the
    // singer is being monitored.
    c.liveMode = ! takeMode || waiting || monitorOn;
}

// Returns false when the chain may rest, which tells the caller that this block has nothing to
// hear. The lanes are cleared and the mode is decided either way, so later readers do not meet the
// previous block's audio.
bool VoixProcessor::playTakeAndVoices (float* left, float* right, int n) noexcept
{
    auto& c = lead;
    decideMode();

    // The removed-sound lane follows the solo code: 7 breaths, 8 noise floor, 9 clicks.
    static constexpr int removedCodes[10] = { 0, 0, 0, 0, 0, 0, 0, 1, 3, 2 };
    growLanes (harmonyLanes, n);
    growLanes (laneBuffer, n);
    // Cleared on each block because the live voices add to these lanes instead of overwriting
    // them, and because a lane that is not wanted is not handed to the take player.
    for (auto* b : { &work[highLayer], &work[lowLayer], &work[choirLane], &work[fxLayer], &work[wetCut] })
        b->clear (0, n);
    removedLane.clear (0, n);
    float* choirLanes[4] = { choirRoleLanes.getWritePointer (0), choirRoleLanes.getWritePointer (1),
                             choirRoleLanes.getWritePointer (2), choirRoleLanes.getWritePointer (3) };
    const bool choirRole = blk.role == 4;
    float* highIn[1] = { work[highLayer].getWritePointer (0) };
    float* lowIn[1] = { work[lowLayer].getWritePointer (0) };
    // Cleaning off, and not both tuning and the take on: the take plays as it was sung.
    tuner->playUnprocessed.store (! c.on (clean_on) && ! (c.on (tune_on) && c.on (take_on)), std::memory_order_relaxed);
    // A null pointer marks a lane nobody wants in this block. blk.solo indexes removedCodes
    // directly, so it has to stay within 0 to 9.
    tuner->playBlock (left, right, n, blk.playing, blk.position, blk.wantHigh ? highIn : nullptr,
                      blk.wantLow ? lowIn : nullptr, blk.choir ? work[choirLane].getWritePointer (0) : nullptr,
                      blk.choir ? work[choirLane].getWritePointer (1) : nullptr, fxState,
                      choirRole ? choirLanes : nullptr, choirRole ? &choirRoleRecord : nullptr,
                      blk.voxBass ? &voiceBlock : nullptr, removedLane.getWritePointer (0), removedCodes[blk.solo],
                      blk.fx ? work[fxLayer].getWritePointer (0) : nullptr,
                      blk.fx ? work[fxLayer].getWritePointer (1) : nullptr, work[wetCut].getWritePointer (0));

    // Wet-cut hold: the envelope, delayed by the core latency, cuts the wet buses.
    {
        const auto* env = work[wetCut].getReadPointer (0);
        auto* delayed = work[wetCut].getWritePointer (1);
        const int latency = mainCore.latencySamples();
        for (int i = 0; i < n; ++i)
            if (env[i] > 0.0f)
            {
                // The hold outlasts the envelope by the latency plus a margin, so the delay line
                // is flushed with zeros before it stops. With n = 256 and latency = 100 it is set
                // to 364, is 108 after this block, and so keeps the delay running for one more
                // block.
                c.wetCutHold = n + latency + 8;
                break;
            }
        c.wetCutRan = c.wetCutHold > 0;
        if (c.wetCutRan)
        {
            for (int i = 0; i < n; ++i)
            {
                c.wetCutDelay.push (env[i]);
                // The sample is pushed before the read, hence latency + 1. With no latency the
                // envelope passes straight through.
                delayed[i] = latency > 0 ? c.wetCutDelay.read (latency + 1) : env[i];
            }
            c.wetCutHold -= n;
        }
        else
            std::fill (delayed, delayed + n, 0.0f);
    }

    // Nothing to hear after a second with nothing out: the tuner and the stages rest; the
    // voices run on to keep their time.
    const bool rests = chainMayRest (left, right, n);
    if (! rests)
        runRealtimeTuning (left, right, n);
    if (! rests || voicesKeepTime())
    {
        // The voices come before the bass because they fill voiceBlock through the bass follower,
        // and runVoxBass plays from it.
        runRealtimeVoices (left, right, n);
        runVoxBass (n);
    }

    // Choir-role lanes and the effect director's gain.
    if (choirRole)
        c.choirLanesInUse = choirRoleRecord.valid.load (std::memory_order_relaxed) != 0 && choirRoleRecord.laneCount > 0;
    else
    {
        // Leaving the choir role also invalidates the record, so lanes from an earlier block
        // cannot be taken for current ones.
        c.choirLanesInUse = false;
        choirRoleRecord.valid.store (0, std::memory_order_relaxed);
        choirRoleRecord.laneCount = 0;
    }
    if (blk.fx)
        c.effectGain = trobe::dbToGain (c.value (fx_level));
    else
    {
        // Back to default director values, since the creative filter and the layer sends read
        // fxState even when the effects are off.
        fxState = {};
        c.effectGain = 1.0f;
    }
    return ! rests;
}

// Crossfades a pitch-corrected version of the mid signal into both channels. Only the difference
// between corrected and original mid is added, so whatever differs between left and right stays as
// it was.
void VoixProcessor::runRealtimeTuning (float* left, float* right, int n) noexcept
{
    auto& c = lead;
    // With the take on, real-time tuning runs only in live mode.
    const bool wanted = c.on (tune_on) && (! c.on (take_on) || c.liveMode) && blk.role != 4;
    const float target = wanted ? 1.0f : 0.0f;
    // Turning off does not stop the tuner at once: it goes on working until the gain has faded to
    // 0.0001, and only then is the stage skipped.
    if (! wanted && c.tuneGain <= 1.0e-4f)
    {
        c.tuneGain = 0.0f;
        return;
    }
    // Starting from silence, the tuner forgets its old history. A restart during a fade-out keeps
    // its state, as it is still being heard.
    if (c.tuneGain <= 1.0e-4f)
        c.tuner.reset();

    int mask = 0;
    float cents = 0.0f;
    tuner->liveScale (mask, cents);
    const float strength = c.value (tune), speed = c.value (lpar::speed);
    const float k = tunerMixCoeff;
    float g = c.tuneGain;
    for (int i = 0; i < n; ++i)
    {
        const float x = 0.5f * (left[i] + right[i]);
        if (c.tuner.push (x))
            c.tuner.updateTarget (mask, strength, speed, cents);
        c.tuner.feed (x);
        // One-pole glide: the distance to the target shrinks by the factor k on each sample, so
        // switching does not click.
        g = (g - target) * k + target;
        const float d = (c.tuner.render() - x) * g;
        left[i] += d;
        // In mono both pointers are the same buffer, and adding d a second time would double the
        // correction.
        if (right != left)
            right[i] += d;
    }
    c.tuneGain = g;
}

// Renders harmony, choir and vox-bass source voices from the lead's mid signal and adds them to
// the lanes the take player has already written. The gain g fades this live contribution in and
// out as the mode changes. It has to run before runInputLevel, which scales these lanes together
// with the lead.
void VoixProcessor::runRealtimeVoices (float* left, float* right, int n) noexcept
{
    auto& c = lead;
    bool voxBassLive = c.liveMode && blk.voxBass;
    const bool choirLive = blk.choir && blk.role != 4;
    bool run = false;
    if (c.liveMode)
        run = voxBassLive || blk.wantLow || blk.wantHigh || choirLive;
    else if (c.voiceGain > 1.0e-4f)
    {
        // Out of live mode the voices are only fading out, and the bass follower takes no part in
        // the fade.
        voxBassLive = false;
        run = blk.wantLow || blk.wantHigh || choirLive;
    }
    const float target = c.liveMode ? 1.0f : 0.0f;
    if (! run)
    {
        // With nothing running there is nothing to fade, so the gain jumps. A layer switched on
        // later in live mode therefore starts at full gain.
        c.voiceGain = target;
        voicesRan = false;
        return;
    }
    if (! voicesRan)
    {
        // The first run after a pause starts from clean state; otherwise the tail of an old phrase
        // would sound in the new one. Clearing choirDecided forces a fresh choir decision.
        c.harmony.reset();
        c.bassFollower.reset();
        c.choir.reset();
        c.choirDecided = false;
    }
    voicesRan = true;

    c.harmony.setFormants (c.value (high_form), c.value (low_form));
    const bool bassForm = voxBassLive && c.choice (vb_form) != 0;
    // Voices 2 and 3 are the bass pair, set 0.08 to either side of the follower's octave drop.
    c.harmony.setVoiceShift (2, (float) c.bassFollower.octaveDrop + 0.08f);
    c.harmony.setVoiceShift (3, (float) c.bassFollower.octaveDrop - 0.08f);
    // One bit for each voice: 1 for high, 2 for low, and 12 (bits 2 and 3) for the bass pair. The
    // choir's voices are merged in later as further bits.
    int flags = (blk.wantHigh ? 1 : 0) | (blk.wantLow ? 2 : 0) | (bassForm ? 12 : 0);

    int mask = 0;
    float cents = 0.0f;
    tuner->liveScale (mask, cents);
    if (choirLive)
    {
        auto& s = c.choirSettings;
        s = {};
        // The light switch overrides the singer choice with entry 0.
        s.singers = trobe::choirSingerCount (c.on (light) ? 0 : c.choice (ch_singers));
        s.chord = chordsWanted() ? chords.currentChord() : -1;
        s.midiDriven = tuner->midiNoteCount() > 0 ? 1 : 0;
        s.harmony = c.choice (ch_harmony);
        s.words = c.choice (ch_words);
        s.human = c.value (ch_human);
        s.tone = c.value (ch_tone);
        s.vibrato = c.value (ch_vib);
        s.detune = c.value (ch_detune);
        s.glide = c.value (ch_glide);
        s.timing = c.value (ch_timing);
        s.soprano = c.on (ch_s);
        s.alto = c.on (ch_a);
        s.tenor = c.on (ch_t);
        s.bass = c.on (ch_b);
    }
    else
        c.choirDecided = false;

    auto* hi = work[highLayer].getWritePointer (0);
    auto* lo = work[lowLayer].getWritePointer (0);
    auto* cl = work[choirLane].getWritePointer (0);
    auto* cr = work[choirLane].getWritePointer (1);
    float* scratch[4] = { harmonyLanes.getWritePointer (0), harmonyLanes.getWritePointer (1),
                          harmonyLanes.getWritePointer (2), harmonyLanes.getWritePointer (3) };
    const float k = liveVoicesCoeff;
    float g = c.voiceGain;
    float out[trobe::HarmonyLayers::numVoices];
    bool voicesRested = chainRested;
    // The choir decides on a fixed grid of samples since prepare, whatever lengths the host
    // cuts its blocks into; a run that starts between grid points decides at once up to the next.
    constexpr int choirGrid = 128;
    for (int start = 0; start < n;)
    {
        int end = n;
        if (choirLive)
        {
            const auto at = blk.clock + start;
            // Samples left to the next grid point. With the clock at 1000 the remainder is 104, so
            // this segment is at most 24 samples; exactly on the grid it is the full 128.
            const int toGrid = choirGrid - (int) (at % choirGrid);
            if (toGrid == choirGrid || ! c.choirDecided)
            {
                auto& s = c.choirSettings;
                // Held notes are read only for harmony choice 7, at the position of this segment
                // rather than of the block start.
                if (s.harmony == 7)
                    s.midiCount = tuner->midiNotesAt (blk.position + start, s.midiNotes, 16);
                c.choirVoices = c.choir.process (c.harmony, s, mask, cents, toGrid);
                c.choirDecided = true;
            }
            end = std::min (n, start + toGrid);
        }
        // Has to be built after the choir decision above, because choirVoices may have just
        // changed.
        const auto sampleFlags = (std::uint32_t) flags | (choirLive ? c.choirVoices : 0u);
        // At rest the voices' output goes nowhere: their clocks move on without the tracking
        // while nothing holds a pitch.
        if (chainRested && c.harmony.rest (end - start, sampleFlags))
        {
            if (choirLive)
                c.choir.rest (sampleFlags, end - start);
            // The fade goes on through the rest, so the gain stands where it would have stood had
            // the voices been rendered.
            for (int i = start; i < end; ++i)
                g = (g - target) * k + target;
            // The bass follower reads these lanes after the loop and must not find audio from an
            // earlier block in them.
            for (auto* lane : scratch)
                std::fill (lane + start, lane + end, 0.0f);
            start = end;
            continue;
        }
        // One rendered segment is enough to make the follower process the whole block.
        voicesRested = false;
        for (int i = start; i < end; ++i)
        {
            const float x = 0.5f * (left[i] + right[i]);
            c.harmony.process (x, sampleFlags, out);
            g = (g - target) * k + target;
            if (blk.wantHigh)
                hi[i] += out[0] * g;
            if (blk.wantLow)
                lo[i] += out[1] * g;
            // Lanes for the bass follower: the mid signal, its tracked pitch, and the two bass
            // voices, without the live gain.
            scratch[0][i] = x;
            scratch[1][i] = c.harmony.trackedPitch();
            scratch[2][i] = out[2];
            scratch[3][i] = out[3];
            if (choirLive)
            {
                float l = 0.0f, r = 0.0f;
                c.choir.mix (out, sampleFlags, l, r);
                cl[i] += l * g;
                cr[i] += r * g;
            }
        }
        start = end;
    }
    c.voiceGain = g;

    const int reg = std::clamp (c.choice (vb_reg), 0, 4);
    // The follower is asked to rest only if all segments rested; if it declines, it processes the
    // block normally.
    if (voxBassLive && ! (voicesRested && c.bassFollower.rest (n, reg, bassForm, voiceBlock)))
        c.bassFollower.process (scratch[0], scratch[1], scratch[2], scratch[3], n, reg, bassForm, voiceBlock);
}

// Renders the vox bass into two analysis lanes, delays it to match the lead, and measures how
// loudly it will be heard. The outcome, voxBassHold, is what runLayerCores uses to carve room in
// the low layer.
void VoixProcessor::runVoxBass (int n) noexcept
{
    auto& c = lead;
    auto* vl = voiceAnalysis.getWritePointer (5);
    auto* vr = voiceAnalysis.getWritePointer (6);
    // Switching the bass off does not cut it: it runs on while it still rings or its gain ramp is
    // moving.
    const bool running = blk.voxBass || c.voxBass.isRinging() || voxBassRamp.isSmoothing();
    voxBassRan = running;
    double sum = 0.0;
    if (running)
    {
        // An empty voice block lets the ringing tail die away without starting new sound from old
        // data.
        if (! blk.voxBass)
            voiceBlock.clear (n);
        auto& s = c.voxBassSettings;
        s = {};
        s.form = std::clamp (c.choice (vb_form), 0, 2);
        s.reg = std::clamp (c.choice (vb_reg), 0, 4);
        s.follow = c.value (vb_follow);
        s.grain = c.value (vb_grain);
        s.sub = c.value (vb_sub);
        s.talk = c.value (vb_talk);
        s.width = c.value (vb_width);
        s.soft = c.value (vb_soft);
        s.room = c.value (vb_room);
        s.wave = c.value (vb_wave);
        s.detune = c.value (vb_detune);
        s.punch = c.value (vb_punch);
        s.sat = std::clamp (c.choice (vb_sat), 0, 3);
        s.drive = c.value (vb_drive);
        s.gritLevel = c.value (vb_grit_lvl);
        s.breath = c.value (vb_breath);
        s.breathTone = c.value (vb_breath_tone);
        s.breathPulse = c.value (vb_breath_puls);
        s.subHz = c.value (vb_sub_hz);
        s.subBody = c.value (vb_sub_body);
        s.fat = c.value (vb_fat);
        s.tone = c.value (vb_tone) * 0.01f;
        s.lowCut = c.value (vb_lowcut);
        s.highCut = c.value (vb_highcut);
        s.gap = c.value (vb_gap);
        s.gapSpeed = c.value (vb_gap_speed);
        s.thresh = c.value (vb_thresh);
        s.release = c.value (vb_release);
        s.gapAir = c.value (vb_gap_air);
        s.leadAudible = c.value (lead_mute) <= 0.5f;
        // Read from the hold that runLayerCores keeps, so the low layer counts as sounding for a
        // short while after it falls quiet.
        s.lowLayerSounding = c.lowLayerHold > 0.0f;
        float* const* stemLanes = stems != nullptr ? stems->voxBassWrite() : nullptr;
        // At rest on the follower's silent block the rung-out bass only moves its clocks on.
        const bool rests = chainRested && c.liveMode && blk.voxBass && stemLanes == nullptr && c.bassFollower.rested()
                           && c.voxBass.rest (n, s, vl, vr);
        if (! rests)
            c.voxBass.process (voiceBlock, n, s, vl, vr, stemLanes);

        // Line the bass up with the lead after the core chain; its stems likewise.
        const int latency = mainCore.latencySamples();
        auto align = [n, latency] (float* x, trobe::DelayLine& d)
        {
            for (int i = 0; i < n; ++i)
            {
                d.push (x[i]);
                x[i] = d.read (latency + 1);
            }
        };
        // Rings filled with the rest's zeros give zeros wherever they stand: only their places move.
        const bool ringsEmpty = rests && c.voxBass.restedRun() >= c.voxBassDelay[0].size() + n;
        if (latency > 0 && ringsEmpty)
            for (auto& d : c.voxBassDelay)
                d.skip (n);
        else if (latency > 0)
        {
            align (vl, c.voxBassDelay[0]);
            align (vr, c.voxBassDelay[1]);
            // A stem is aligned only if its ring is longer than latency + 1, the distance that
            // align reads back.
            if (stemLanes != nullptr)
                for (size_t k = 0; k < stems->voxBassDelays.size(); ++k)
                    if (stemLanes[k] != nullptr && stems->voxBassDelays[k].size() > latency + 1)
                        align (stemLanes[k], stems->voxBassDelays[k]);
        }
        // The power is not summed when both lanes are known to be zeros; sum then stays 0 and the
        // hold below runs down.
        if (! (rests && (ringsEmpty || latency <= 0)))
            for (int i = 0; i < n; ++i)
                sum += (double) vl[i] * vl[i] + (double) vr[i] * vr[i];
    }
    else
    {
        std::fill (vl, vl + n, 0.0f);
        std::fill (vr, vr + n, 0.0f);
    }
    const float gain = blk.voxBass && c.value (vb_mute) < 0.5f ? trobe::dbToGain (c.value (vb_level)) : 0.0f;
    const float rms = (float) std::sqrt (sum / (2.0 * std::max (1, n)));
    // Above 0.0005, about -66 dB, the hold is set to 0.3 s again; below it, it loses the length of
    // each block. This bridges short gaps between notes so that the carving does not flutter.
    c.voxBassHold = rms * gain > 5.0e-4f ? 0.3f : std::max (0.0f, c.voxBassHold - (float) (n / blk.sr));
}

//==============================================================================
// Input level (stage 15)

void VoixProcessor::runInputLevel (float* left, float* right, int n) noexcept
{
    // Measures the input, picks the automatic gain, derives the floor threshold from both, and
    // then applies everything in a single pass so that the lead and its lanes stay in balance.
    auto& c = lead;
    const float b = (float) (n / blk.sr);

    // Level meter: the mean voiced power over a window growing from 0.4 s to 30 s.
    double s = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float m = 0.5f * (left[i] + right[i]);
        s += (double) m * m;
    }
    const float ms = (float) (s / std::max (1, n));
    const float level = 10.0f * std::log10 (ms + 1.0e-14f);
    // The held level falls by 3 dB per second. A block counts as voice only above -55 dB and
    // within 25 dB of this hold, which keeps pauses out of the mean.
    voicedHoldDb = std::max (level, voicedHoldDb - 3.0f * b);
    if (level > -55.0f && level > voicedHoldDb - 25.0f)
    {
        const float t = voicedTime;
        // At the first voiced block k is 0, so the mean starts at the measured power instead of
        // creeping up from its old value. After 2 s with 10 ms blocks k is exp(-0.005), about
        // 0.995.
        const float k = t < 0.5f * b ? 0.0f : std::exp (-b / std::clamp (t, 0.4f, 30.0f));
        c.meanVoicedPower = (c.meanVoicedPower - ms) * k + ms;
        voicedTime = t + b;
    }

    // Automatic gain towards -27.9 dB, from the take's level or the live measurement.
    const float takeLevel = tuner->takeLevelDb.load (std::memory_order_relaxed);
    const float takeFloor = tuner->takeNoiseDb.load (std::memory_order_relaxed);
    const bool takeKnown = takeLevel > -90.0f && c.on (clean_on);
    const bool autoOn = c.value (in_auto) > 0.5f;
    float gain = 0.0f;
    // A take at -33.9 dB gets +6 dB; one at -60 dB would need 32.1 dB and is held to 24.
    if (autoOn && takeKnown)
        gain = std::clamp (targetLevelDb - takeLevel, -24.0f, 24.0f);
    else if (autoOn && voicedTime > 0.4f)
        gain = std::clamp (targetLevelDb - 10.0f * std::log10 (c.meanVoicedPower + 1.0e-14f), -24.0f, 24.0f);
    else if (autoOn)
        gain = liveLevels.autoGainDb > -100.0f ? liveLevels.autoGainDb : 0.0f;
    // Once a take's level is known, the stored gain is dropped so that it cannot return later as a
    // fallback.
    if (takeKnown)
        liveLevels.autoGainDb = -999.0f;
    c.autoGainDb.store (gain, std::memory_order_relaxed);
    statusMeters.autoGainDb.store (gain, std::memory_order_relaxed);
    if (autoOn && (takeKnown || voicedTime > 0.4f))
    {
        // Only a real measurement reaches the state save.
        c.savedAutoGainDb.store (gain, std::memory_order_relaxed);
        publishedLevels.autoGainDb.store (gain, std::memory_order_release);
    }
    const float trim = c.value (in_trim);
    inputGainRamp.setTargetValue (trobe::dbToGain (trim + gain));
    // On request the ramp lands on its target at once, so the block does not start with an audible
    // glide in level.
    if (jumpInputGain)
    {
        inputGainRamp.setCurrentAndTargetValue (trobe::dbToGain (trim + gain));
        jumpInputGain = false;
    }

    // Noise floor between phrases; a known take floor raises the threshold.
    float depth = -c.value (bg_level);
    // 20 dB under the level the automatic gain aims for. The trim is included because the gate
    // listens after the input gain.
    float threshold = trim - 47.9f;
    float slope = 1.0f;
    if (takeKnown && takeFloor > -99.0f)
    {
        // 9 dB above the take's floor, but at least 12 dB below its voice. With trim 0, gain 6,
        // floor -50 and level -33.9 the two are -35 and -39.9, so -39.9 wins. That is 8 dB above
        // the default threshold and makes the slope about 3.67.
        const float candidate = std::min (trim + gain + takeFloor + 9.0f, trim + gain + takeLevel - 12.0f);
        if (candidate > threshold)
        {
            slope = std::clamp (1.0f + (candidate - threshold) / 3.0f, 1.0f, 4.0f);
            threshold = candidate;
        }
    }
    const bool floorMute = c.on (bg_mute);
    if (floorMute)
        depth = 90.0f;
    c.takeCleaned = takeKnown && tuner->backgroundCleaned.load (std::memory_order_relaxed) != 0;
    // A take whose background is already cleaned skips the floor, as does a depth of practically
    // zero.
    c.floorApplied = depth > 0.05f && ! c.takeCleaned;
    inputGate.set (threshold, depth, slope);
    c.listenGate.thresholdDb = threshold;
    c.gateThresholdDb = threshold;
    c.gateDepthDb = depth;
    c.gateSlope = slope;

    // Debug line about once a second (KAVRO_GAP_DEBUG), printed by the message thread.
    if (c.gapDebug && n > 0 && (blk.position / n) % std::max (1, (int) (blk.sr / n)) == 0)
        c.gapLine.publish ({ (float) (blk.position / blk.sr), takeLevel, takeFloor, gain, threshold, slope, depth,
                             inputGate.reductionDb });

    // Per sample: removed-sound lane, lanes delivered at the input's level, the floor, the lead.
    auto* removed = removedLane.getWritePointer (0);
    const bool listenFloor = blk.solo == 8 && ! c.takeCleaned;
    const float floorGain = trobe::dbToGain (-30.0f);
    float* scaled[6] = {};
    int numScaled = 0;
    if (blk.choir)
    {
        scaled[numScaled++] = work[choirLane].getWritePointer (0);
        scaled[numScaled++] = work[choirLane].getWritePointer (1);
    }
    if (blk.fx)
    {
        scaled[numScaled++] = work[fxLayer].getWritePointer (0);
        scaled[numScaled++] = work[fxLayer].getWritePointer (1);
    }
    if (blk.wantHigh)
        scaled[numScaled++] = work[highLayer].getWritePointer (0);
    if (blk.wantLow)
        scaled[numScaled++] = work[lowLayer].getWritePointer (0);
    const int roleLanes = c.choirLanesInUse ? std::clamp (choirRoleRecord.laneCount, 0, 4) : 0;

    for (int i = 0; i < n; ++i)
    {
        float a = inputGainRamp.getNextValue();
        const float m = 0.5f * (left[i] + right[i]);
        if (listenFloor)
        {
            const float x = m * a;
            const float g = c.listenGate.process (x);
            // What the gate takes away becomes audible: full signal at or below -30 dB of gate
            // gain, nothing with the gate open, and about half at a gain of 0.516.
            removed[i] = (1.0f - std::clamp ((g - floorGain) / (1.0f - floorGain), 0.0f, 1.0f)) * x;
        }
        else
            removed[i] *= a;
        // Choir and effect lanes come first in scaled and take the input gain before the floor
        // changes a. The layers must be added last, because this count leaves them out. With
        // everything wanted, entries 0 to 3 are scaled here and 4 and 5 after the gate.
        for (int k = 0; k < numScaled - (blk.wantHigh ? 1 : 0) - (blk.wantLow ? 1 : 0); ++k)
            scaled[k][i] *= a;
        for (int k = 0; k < roleLanes; ++k)
            choirRoleLanes.getWritePointer (k)[i] *= a;
        if (c.floorApplied)
        {
            const float g = inputGate.process (m * a);
            // Muting raises the gate gain to the fourth power, which multiplies its reduction in
            // dB by four: -20 dB becomes -80 dB.
            a *= floorMute ? g * g * g * g : g;
        }
        left[i] *= a;
        if (right != left)
            right[i] *= a;
        for (int k = numScaled - (blk.wantHigh ? 1 : 0) - (blk.wantLow ? 1 : 0); k < numScaled; ++k)
            scaled[k][i] *= a;
    }
}

//==============================================================================
// Core chain and creative filter (stages 16 and 17)

void VoixProcessor::runCoreChain (float* left, float* right, int n) noexcept
{
    // From here on the lead is the mono lane in work; left and right are only read.
    auto& c = lead;
    auto* mono = work[leadLane].getWritePointer (0);
    for (int i = 0; i < n; ++i)
        mono[i] = 0.5f * (left[i] + right[i]);
    const bool coreOn = c.on (core_on), eqOn = c.on (eq_on);
    if (coreOn || eqOn)
        mainCore.process (mono, n, eqOn, coreOn, c.value (core_mix));
    if (blk.fx)
        toneBalance.processMono (mono, n);

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (mono[i]));
    // The small offset keeps the logarithm finite, so silence reads -120 dB before the calibration
    // offset is added.
    const float p = 20.0f * std::log10 (peak + 1.0e-6f) + calLead[0];
    const float previous = c.postCorePeakDb.load (std::memory_order_relaxed);
    // Rises at once and falls by 60 dB per second, which is 0.6 dB for a 10 ms block.
    c.postCorePeakDb.store (std::max (p, previous - 60.0f * (float) (n / blk.sr)), std::memory_order_relaxed);

    // Runs after the peak reading, so the creative filter does not move the meter.
    runCreativeFilter (n);

    if (coreOn)
    {
        c.coreMeters[0].store (mainCore.punch.blockMaxReductionDb, std::memory_order_relaxed);
        c.coreMeters[1].store (mainCore.smooth.reductionDb, std::memory_order_relaxed);
        c.coreMeters[2].store (mainCore.deEsser.reductionDb, std::memory_order_relaxed);
        statusMeters.punchReductionDb.store (mainCore.punch.blockMaxReductionDb, std::memory_order_relaxed);
        statusMeters.smoothReductionDb.store (mainCore.smooth.reductionDb, std::memory_order_relaxed);
    }
}

// Blends a band-limited copy of the lead into the lead lane, with makeup gain for the energy the
// filters remove. It works in place and also steers farAmount, which grows as the filter closes.
void VoixProcessor::runCreativeFilter (int n) noexcept
{
    auto& c = lead;
    c.creativeMix.setTarget (c.value (fx_filter) * fxState.filter);
    const float highCut = fxState.filterHigh;
    // Measures in octaves below 12 kHz how far the filter has closed: 0 at 12 kHz, two thirds at 3
    // kHz, and 1 from 1.5 kHz down.
    const float closing = std::clamp (std::log2 (12000.0f / std::max (200.0f, highCut)) / 3.0f, 0.0f, 1.0f);
    c.farAmount.setTarget (std::clamp (c.value (fx_far) * c.creativeMix.current * closing, 0.0f, 1.0f));

    // Skipped only when the mix is at zero and not moving. The energies are cleared so that the
    // next use does not start with makeup from an old passage.
    if (c.creativeMix.current <= 1.0e-4f && ! c.creativeMix.isRamping())
    {
        c.energyIn = c.energyOut = 0.0f;
        return;
    }
    const double fs = blk.sr;
    c.creativeHighPass.design (trobe::BiquadType::highPass, fs, fxState.filterLow, 0.7071, 0.0);
    // The cutoff stays below 0.45 of the sample rate, which keeps the design under the Nyquist
    // frequency; at 48 kHz the limit is 21.6 kHz.
    c.creativeLowPass.design (trobe::BiquadType::lowPass, fs, std::min ((double) highCut, 0.45 * fs), 0.7071, 0.0);
    auto* x = work[leadLane].getWritePointer (0);
    // Offline stems: the wet part, before the lead gain.
    float* wetLane = stems != nullptr ? stems->gainLane (trobe::StemCapture::gCreativeWet) : nullptr;
    const float k = creativeEnvCoeff;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        const float y = c.creativeLowPass.process (c.creativeHighPass.process (in));
        c.energyIn += (in * in - c.energyIn) * k;
        c.energyOut += (y * y - c.energyOut) * k;
        // Ratio of smoothed input to output level, held between 1 and 4, so it never attenuates
        // and adds at most about 12 dB. Energies of 0.04 in and 0.01 out give 2. The tiny terms
        // avoid a division by zero in silence.
        const float makeup = std::clamp (std::sqrt ((c.energyIn + 1.0e-9f) / (c.energyOut + 1.0e-9f)), 1.0f, 4.0f);
        const float mix = c.creativeMix.next();
        x[i] = in + (makeup * 1.12f * y - in) * mix;
        if (wetLane != nullptr)
            wetLane[i] = makeup * 1.12f * y * mix;
    }
}

//==============================================================================
// Harmony-layer levels, sends, layer cores and carving (stage 18)

void VoixProcessor::runLayerCores (int n) noexcept
{
    // Sets the gain and send targets, runs the layer cores, then measures the low layer and carves
    // it. Only the low layer is carved, and its level is measured before the carving so that the
    // hold does not depend on it.
    auto& c = lead;
    const int solo = blk.solo;
    const bool highAudible = blk.high && ! c.on (high_mute) && (solo == 0 || solo == 2);
    const bool lowAudible = blk.low && ! c.on (low_mute) && (solo == 0 || solo == 3);
    highGainRamp.setTargetValue (highAudible ? trobe::dbToGain (trobe::layerLevelDb (c.value (high_level), c.value (high_front)))
                                             : 0.0f);
    lowGainRamp.setTargetValue (lowAudible ? trobe::dbToGain (trobe::layerLevelDb (c.value (low_level), c.value (low_front)))
                                           : 0.0f);
    const float fxLow = blk.fx ? c.value (fx_low) : 0.0f;
    // The sends follow other solo rules than the direct layers: solo 1 silences both layers but
    // leaves their sends open, solo 2 keeps only the high send, and solo 3 only the low one.
    highSendRamp.setTargetValue (c.on (high_mute) || solo > 2 ? 0.0f
                                                             : fxLow * fxState.octUp * 0.34f * c.effectGain);
    lowSendRamp.setTargetValue (c.on (low_mute) || solo > 3 || solo == 2
                                    ? 0.0f
                                    : fxLow * fxState.octDown * 0.8f * c.effectGain);
    const bool layerEq = c.on (eq_on) && ! c.on (light);
    // True while the layer can still be heard through its gain or its send, including a ramp that
    // is just leaving zero or has not reached it yet.
    auto tail = [] (const Ramp& gain, const Ramp& send)
    {
        return gain.getCurrentValue() > 0.0f || gain.getTargetValue() > 0.0f || send.getCurrentValue() > 0.0f
               || send.getTargetValue() > 0.0f;
    };

    // With both layers wanted, the pair call also handles the low core, which is why its own call
    // further down is limited to the case without a high layer.
    if (blk.wantHigh && blk.wantLow)
        trobe::processLayerPair (highCore, lowCore,
                                 { work[highLayer].getWritePointer (0), work[highLayer].getWritePointer (1),
                                   laneBuffer.getWritePointer (0), tail (highGainRamp, highSendRamp),
                                   work[lowLayer].getWritePointer (0), work[lowLayer].getWritePointer (1),
                                   laneBuffer.getWritePointer (1), tail (lowGainRamp, lowSendRamp) },
                                 n, layerEq);
    else if (blk.wantHigh)
        highCore.processLayer (work[highLayer].getWritePointer (0), work[highLayer].getWritePointer (1),
                                 laneBuffer.getWritePointer (0), n, layerEq, tail (highGainRamp, highSendRamp));
    // The vox bass reads the low layer's hold; a layer that stopped being wanted lets it run down.
    const float b = (float) (n / blk.sr);
    if (! blk.wantLow)
    {
        // No early cut here either: the hold loses one block length at a time, and the vox bass
        // sees the layer stop only when it reaches zero.
        c.lowLayerHold = std::max (0.0f, c.lowLayerHold - b);
        return;
    }

    auto* lowL = work[lowLayer].getWritePointer (1);
    auto* lowR = laneBuffer.getWritePointer (1);
    if (! blk.wantHigh)
        lowCore.processLayer (work[lowLayer].getWritePointer (0), lowL, lowR, n, layerEq, tail (lowGainRamp, lowSendRamp));
    // A resting low layer hands on zeros: nothing to measure, and carving that has died out stays so.
    const bool lowZeros = exactZeros (lowL, n) && exactZeros (lowR, n);
    const float power = lowZeros ? 0.0f : meanSquare (lowL, n) + meanSquare (lowR, n); // both channels: RMS = sqrt (power / 2)
    // Adds the direct gain and the send gain, so a layer heard only through the effects still
    // counts as sounding. Muting removes both.
    const float audible = c.on (low_mute) ? 0.0f
                                          : (blk.low ? trobe::dbToGain (c.value (low_level)) : 0.0f)
                                                + fxLow * fxState.octDown * 0.8f * c.effectGain;
    c.lowLayerHold = std::sqrt (power / 2.0f) * audible > 5.0e-4f ? 0.3f : std::max (0.0f, c.lowLayerHold - b);

    // Carving: room for the vox bass under the low layer and for the lead's presence.
    const float bassTarget = c.voxBassHold > 0.0f ? 1.0f : 0.0f;
    // The further the low layer is brought to the front, the less it yields to the lead; at 1, or
    // with the lead muted, it does not yield.
    const float leadTarget = c.on (lead_mute) ? 0.0f : 1.0f - std::clamp (c.value (low_front), 0.0f, 1.0f);
    // Smoothing with a time of about 60 ms: a 10 ms block covers a sixth of the remaining
    // distance. The cap at 1 prevents overshoot with blocks longer than 60 ms.
    const float k = std::min (1.0f, (float) (n / (blk.sr * 0.06)));
    c.bassPresence += (bassTarget - c.bassPresence) * k;
    c.leadPresence += (leadTarget - c.leadPresence) * k;
    // The filters are redesigned only after a move of more than 0.002 since the last design, which
    // saves the work once the presences have settled.
    if (std::abs (c.bassPresence - c.designedBass) > 0.002f || std::abs (c.leadPresence - c.designedLead) > 0.002f)
    {
        c.designedBass = c.bassPresence;
        c.designedLead = c.leadPresence;
        for (int ch = 0; ch < 2; ++ch)
        {
            // Entries 0 to 2 belong to the left channel and 3 to 5 to the right, so each keeps its
            // own filter state.
            auto* f = &c.carving[(size_t) (3 * ch)];
            // Two equal shelves in series give up to -20 dB below 135 Hz while the bass is fully
            // present.
            f[0].design (trobe::BiquadType::lowShelf, blk.sr, 135.0, 0.7071, -10.0 * c.bassPresence);
            f[1].design (trobe::BiquadType::lowShelf, blk.sr, 135.0, 0.7071, -10.0 * c.bassPresence);
            f[2].design (trobe::BiquadType::peak, blk.sr, 2800.0, 0.9, -2.5 * c.leadPresence);
        }
    }
    // Zeros in and empty states can only give zeros out, so the filters may be skipped without
    // changing the sound. A tail still held in any state keeps all of them running.
    const bool carvingRests = lowZeros
                              && std::all_of (c.carving.begin(), c.carving.end(),
                                              [] (const trobe::Biquad& f) { return f.s1 == 0.0f && f.s2 == 0.0f; });
    if ((c.bassPresence > 0.002f || c.leadPresence > 0.002f) && ! carvingRests)
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = ch == 0 ? lowL : lowR;
            auto* f = &c.carving[(size_t) (3 * ch)];
            for (int i = 0; i < n; ++i)
                x[i] = f[2].process (f[1].process (f[0].process (x[i])));
        }
}
