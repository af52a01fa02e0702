#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/choir_stage.h"
#include "vocal/dsp/core_voice.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/dynamics/ducker.h"
#include "vocal/dsp/linear_ramp.h"
#include "vocal/dsp/space/mod_delay_pair.h"
#include "vocal/dsp/dynamics/noise_gate.h"
#include "vocal/dsp/space/rotor.h"
#include "vocal/voices/bass_follower.h"
#include "vocal/voices/choir_engine.h"
#include "vocal/voices/doubler.h"
#include "vocal/voices/harmony_layers.h"
#include "vocal/voices/mod_fx.h"
#include "vocal/voices/voice_tuner.h"
#include "vocal/voices/vox_bass.h"


// Parameters the chain reads, resolved once to atomics: lpar::eq_on indexes LeadChain::refs.
#define TROBE_LEAD_PARAMS(X) \
    X (clean_on) X (rec_mon) X (tune_on) X (take_on) X (tune) X (speed) \
    X (high_form) X (low_form) X (vb_form) X (vb_reg) X (light) X (ch_singers) \
    X (ch_harmony) X (ch_words) X (ch_human) X (ch_tone) X (ch_vib) X (ch_detune) \
    X (ch_glide) X (ch_timing) X (ch_s) X (ch_a) X (ch_t) X (ch_b) \
    X (vb_on) X (vb_follow) X (vb_grain) X (vb_sub) X (vb_talk) X (vb_width) \
    X (vb_soft) X (vb_room) X (vb_wave) X (vb_detune) X (vb_punch) X (vb_sat) \
    X (vb_drive) X (vb_grit_lvl) X (vb_breath) X (vb_breath_tone) X (vb_breath_puls) X (vb_sub_hz) \
    X (vb_sub_body) X (vb_fat) X (vb_tone) X (vb_lowcut) X (vb_highcut) X (vb_gap) \
    X (vb_gap_speed) X (vb_thresh) X (vb_release) X (vb_gap_air) X (lead_mute) X (vb_level) \
    X (vb_mute) X (fx_on) X (fx_level) X (choir_on) X (in_auto) X (in_trim) \
    X (bg_level) X (bg_mute) X (core_on) X (eq_on) X (core_mix) X (fx_filter) \
    X (fx_far) X (high_on) X (high_mute) X (high_level) X (high_front) X (low_on) \
    X (low_mute) X (low_level) X (low_front) X (fx_low) X (eq_mix) X (eq_match) \
    X (eq_tame) X (eq_warmth) X (eq_presence) X (eq_air) X (eq_mud) X (keep_warm) \
    X (natural) X (grain_clean) X (pre_drive) X (guard) X (pre_lf) X (pre_hf) \
    X (hp_freq) X (lp_freq) X (sat) X (fet_thr) X (fet_ratio) X (fet_att) \
    X (fet_rel) X (fet_gain) X (ds_freq) X (ds_thr) X (ds_range) X (ds_cons) \
    X (vibe) X (opto_thr) X (opto_gain) X (mb_amount) X (air) X (ds2) \
    X (crush) X (high_pan) X (high_doubles) X (high_width) X (low_pan) X (low_doubles) \
    X (low_width) X (rev_soft) X (rev_time) X (rev_size) X (rev_hf) X (rev_pre) \
    X (rev_lowcut) X (rev_mod) X (dly_spread) X (dly_tone) X (dly_lowcut) X (dly_width) \
    X (dly_duck) X (fx_refs) X (rev_front) X (rev_l1) X (rev_l2) X (rev_l3) \
    X (rev_l4) X (rev_on) X (rev_mix) X (rev_duck) X (rev_clear) X (dly_time) \
    X (dly_fb) X (dly_mix) X (dly_on) X (fx_tail) X (fx_rev) X (fx_bloom) \
    X (fx_echo) X (mod_on) X (mod_type) X (mod_taps) X (mod_depth) X (mod_feedback) \
    X (mod_width) X (mod_mix) X (mod_fuzz) X (mod_fuzz_type) X (mod_fuzz_tone) X (mod_rate) \
    X (mod_sync) X (dbl_on) X (dbl_level) X (dbl_grain) X (dbl_voices) X (dbl_width) \
    X (dbl_detune) X (dbl_time) X (dbl_tone) X (fx_grain) X (sec_lift) X (s3_on) \
    X (s3_mix) X (cs_width) X (cs_depth) X (cs_height) X (cs_balance) X (space_time) \
    X (space_size) X (space_lp) X (space_pre) X (space_hp) X (space_mod) X (space_duck) \
    X (ch_dist) X (ch_low) X (ch_high) X (ch_duck) X (ch_hall) \
    X (ch_spread) X (choir_mute) X (space_mute) X (space_level) X (space_mix) X (ch_level) \
    X (space_width)

namespace trobe
{
// The input stage's debug values, handed from the audio thread to a printer by a sequence lock:
// the writer never waits, the reader retries at its next turn when it met a write.
struct GapLine
{
    static constexpr int count = 8;
    std::atomic<unsigned> sequence { 0 }; // odd while a write is under way
    std::array<std::atomic<float>, count> values {};

    void publish (const std::array<float, count>& v) noexcept
    {
        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        for (size_t k = 0; k < v.size(); ++k)
            values[k].store (v[k], std::memory_order_relaxed);
        sequence.store (s + 2, std::memory_order_release);
    }

    // False while a write is under way or when one came in between.
    bool read (std::array<float, count>& v, unsigned& version) const noexcept
    {
        const auto s = sequence.load (std::memory_order_acquire);
        if ((s & 1u) != 0)
            return false;
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = values[k].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        version = s;
        return sequence.load (std::memory_order_relaxed) == s;
    }
};

// Loud and quiet sections of the beat, from its level timeline in 20 ms cells: a histogram of
// every cell heard so far against the level around the play position. Audio thread.
struct SectionLift
{
    static constexpr int bins = 180; // 0.5 dB from -90 dB
    std::array<int, bins> histogram {};
    int total = 0;
    std::int64_t cursor = -1; // next cell to read
    float loud = 0.0f, quiet = 0.0f;

    void reset() noexcept
    {
        histogram.fill (0);
        total = 0;
        cursor = -1;
        loud = quiet = 0.0f;
    }

    // One block of n samples while the host plays at `cell`; levelAt (cell) gives the beat level
    // in dB (-1000 where never heard). Reads the cells up to cell - 2, then moves loud and quiet
    // toward where the local level (cell - 100 .. cell + 60) sits between the quartiles.
    template <typename LevelAt>
    void update (std::int64_t cell, LevelAt&& levelAt, int n, double sampleRate) noexcept
    {
        // Restart when the play head jumped back more than 50 cells or ahead more than 500.
        if (cursor < 0 || cursor - cell > 50 || cell - cursor > 500)
            cursor = std::max<std::int64_t> (0, cell - 2);
        for (; cursor <= cell - 2; ++cursor)
        {
            const float level = levelAt (cursor);
            if (level > -90.0f)
            {
                ++histogram[(size_t) std::clamp ((int) ((level + 90.0f) * 2.0f), 0, bins - 1)];
                ++total;
            }
        }
        float loudTarget = 0.0f, quietTarget = 0.0f;
        if (total >= 500)
        {
            const float q25 = quantileDb (0.25), q75 = quantileDb (0.75);
            double power = 0.0;
            int valid = 0;
            for (auto k = std::max<std::int64_t> (0, cell - 100); k <= cell + 60; ++k)
            {
                const float level = levelAt (k);
                if (level > -90.0f)
                {
                    power += std::pow (10.0, level / 10.0);
                    ++valid;
                }
            }
            const float spread = 0.5f * (q75 - q25);
            if (valid >= 40 && spread >= 1.0f)
            {
                const float local = (float) (10.0 * std::log10 (power / valid));
                const float a = (local - 0.5f * (q75 + q25)) / spread;
                loudTarget = std::clamp (a, 0.0f, 1.0f);
                quietTarget = std::clamp (-a, 0.0f, 1.0f);
            }
        }
        const float k = (float) std::exp (-n / (0.7 * sampleRate));
        loud = (loud - loudTarget) * k + loudTarget;
        quiet = (quiet - quietTarget) * k + quietTarget;
    }

    // Level (dB, bin centre) of the first bin whose running count reaches q of the total.
    float quantileDb (double q) const noexcept
    {
        int sum = 0;
        for (int bin = 0; bin < bins; ++bin)
            if ((sum += histogram[(size_t) bin]) >= q * total)
                return bin * 0.5f - 90.0f + 0.25f;
        return 0.0f;
    }
};
} // namespace trobe

namespace lpar
{
enum Id : int
{
#define TROBE_LEAD_PARAM_ENUM(id) id,
    TROBE_LEAD_PARAMS (TROBE_LEAD_PARAM_ENUM)
#undef TROBE_LEAD_PARAM_ENUM
    count
};
} // namespace lpar

// State of the lead's chain from the take playback to the dry/wet mix: voices, input level,
// the three core voices, creative filter, layer stage, section lift, echoes and modulation.
// Sized by VoixProcessor::prepareLeadChain (message thread); used by the audio thread only,
// except the atomics, which the interface and state save read.
struct LeadChain
{
    // Parameter atomics by lpar::Id, and the six EQ points' (f, g, q, t, on, s) in point order.
    std::array<std::atomic<float>*, lpar::count> refs {};
    std::array<std::atomic<float>*, 36> pointRefs {};
    float value (lpar::Id id) const noexcept
    {
        const auto* p = refs[(size_t) id];
        return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
    }
    bool on (lpar::Id id) const noexcept { return value (id) > 0.5f; }
    int choice (lpar::Id id) const noexcept { return (int) value (id); }

    // Take playback and real-time voices.
    int wetCutHold = 0; // samples
    bool wetCutRan = false; // the delayed envelope was written this block
    trobe::DelayLine wetCutDelay;
    trobe::VoiceTuner tuner;
    float tuneGain = 0.0f;
    float voiceGain = 0.0f;
    trobe::HarmonyLayers harmony;
    trobe::ChoirEngine choir;
    trobe::ChoirSettings choirSettings;
    std::uint32_t choirVoices = 0; // the slots the choir's last decision sings
    bool choirDecided = false;     // false: decide at once, not at the next grid point
    trobe::BassFollower bassFollower;
    trobe::VoxBass voxBass;
    trobe::VoxBassSettings voxBassSettings;
    std::array<trobe::DelayLine, 2> voxBassDelay;
    float voxBassHold = 0.0f; // seconds
    std::atomic<std::uint8_t> recordingMonitor { 0 };
    bool liveMode = true;
    bool choirLanesInUse = false;
    float effectGain = 1.0f;

    // Input level.
    float meanVoicedPower = 0.0f;
    std::atomic<float> savedAutoGainDb { -200.0f }; // only from a real measurement
    std::atomic<float> autoGainDb { 0.0f };         // in use, for the meters
    trobe::NoiseGate listenGate; // the processor owns the input gate
    bool floorApplied = false;
    bool takeCleaned = false;
    float gateThresholdDb = -47.9f, gateDepthDb = 0.0f, gateSlope = 1.0f;
    bool gapDebug = false;  // KAVRO_GAP_DEBUG, read at preparation
    trobe::GapLine gapLine; // host s, take dB, take floor dB, gain dB, threshold dB, slope, depth dB, reduction dB

    // Core voices (the processor owns the three cores).
    trobe::CoreVoiceSettings coreSettings;
    std::atomic<float> postCorePeakDb { -100.0f };
    std::array<std::atomic<float>, 3> coreMeters {}; // Punch, Smooth, de-esser reduction dB

    // Creative filter.
    trobe::Biquad creativeHighPass, creativeLowPass;
    trobe::LinearRamp creativeMix, farAmount;
    float energyIn = 0.0f, energyOut = 0.0f;

    // Layer stage.
    float lowLayerHold = 0.0f; // seconds
    float bassPresence = 0.0f, leadPresence = 0.0f, designedBass = -1.0f, designedLead = -1.0f;
    std::array<trobe::Biquad, 6> carving; // per channel: two low shelves, one peak
    float lowSendAmount = 0.0f, highSendAmount = 0.0f;

    // Section lift.
    trobe::SectionLift lift;
    std::atomic<float> publishedLift { 0.0f };
    float reverbMultiplier = 1.0f, doublesLevelOffsetDb = 0.0f, doublesWidthOffset = 0.0f;

    // Reverbs and the echo (ducker and echo pair are the processor's).
    trobe::LinearRamp echoSend;

    // Effect-director echo voices and the lush shimmer.
    int activeVoice = 1;
    bool echoWasActive = false;
    int echoHold = 0;
    bool echoTail = false;
    trobe::Ducker fxEchoDucker;
    float fxEchoGain = 0.0f;
    trobe::LinearRamp lushSend;
    float lastLushDecay = -1.0f;
    int shimmerTail = 0;
    float shimmerDuck = 0.0f, bloomGain = 0.0f, reverseLevel = 0.0f;
    trobe::Rotor chorus; // the shimmer chorus's sweep, 0.31 Hz, set at preparation

    // Modulation and doubles.
    trobe::ModFx modFx;
    trobe::ModFxSettings modSettings;
    trobe::LinearRamp modOn;
    bool modReset = true, modRan = false;
    trobe::Doubler doubler;
    bool doublerReset = true, doublesRan = false;

    // Choir stage of the Choir role.
    bool stageRendered = false;
};
