/*
 * Connects the processor's parameters to its audio modules: pointers are looked up by name once,
 * the lead chain is reset for a sample rate, and current values are then pushed into the cores,
 * reverbs, echo, filters and duckers. The pointers must be resolved before settings are applied,
 * because the audio thread reads through them and does no name lookup. applyModuleSettings designs
 * its filters with the processor's sampleRate member, which must already hold the running rate. An
 * optional timer prints the input stage's gap line outside the audio thread.
 */
#include "vocal/processor/voix_processor.h"

#include "platform/env.h"
#include "vocal/dsp/dsp_math.h"

#include <cstdio>

namespace
{
// Layer reverbs: decay s, size, damping Hz, pre-delay ms, low cut Hz front on / off, modulation.
struct LayerReverbRow
{
    float decay, size, damping, preDelay, lowCutFront, lowCutBack, mod;
};
// The row order is the index order of layerReverbs: applyModuleSettings pairs row k with reverb k,
// so moving a row changes which reverb gets it.
constexpr LayerReverbRow layerReverbRows[4] = {
    { 0.45f, 0.35f, 9000.0f, 3.0f, 170.0f, 320.0f, 0.3f },  // short
    { 1.3f, 0.6f, 11000.0f, 14.0f, 150.0f, 300.0f, 0.4f },  // plate
    { 3.2f, 1.2f, 7500.0f, 32.0f, 140.0f, 300.0f, 0.5f },   // hall
    { 6.5f, 1.6f, 6000.0f, 55.0f, 150.0f, 330.0f, 0.85f },  // lush
};

double limitHz (double hz, double fs) noexcept { return std::clamp (hz, 10.0, 0.49 * fs); }

bool gapDebugWanted()
{
    static const bool wanted = trobe::platform::envString ("KAVRO_GAP_DEBUG").isNotEmpty(); // once per process
    return wanted;
}

// Prints the input stage's gap line to the standard error stream off the audio thread, each time
// the audio thread published a new one (message thread, every 100 ms).
class GapPrinter : public juce::Timer
{
public:
    // Keeps a reference and copies nothing, so the gap line must outlive the printer.
    explicit GapPrinter (const trobe::GapLine& l) : line (l) { startTimer (100); }

    void timerCallback() override
    {
        std::array<float, trobe::GapLine::count> v {};
        unsigned version = 0;
        // A failed read, a version already printed or version 0 (nothing published yet) prints
        // nothing; the next tick tries again.
        if (! line.read (v, version) || version == printed || version == 0)
            return;
        printed = version;
        std::fprintf (stderr, "gap t=%6.1f prise %.1f fond %.1f gain %.1f seuil %.1f pente %.2f prof %.1f retire %.1f\n",
                      (double) v[0], (double) v[1], (double) v[2], (double) v[3], (double) v[4], (double) v[5],
                      (double) v[6], (double) v[7]);
    }

private:
    const trobe::GapLine& line;
    unsigned printed = 0;
};
} // namespace

//==============================================================================
// Parameter resolution (construction, message thread)

void VoixProcessor::resolveLeadParams()
{
    // The macro list gives both the names and their order, and refs is filled in that order. The
    // assert below catches a count that differs from lpar's, but not a different order.
    static const char* const ids[] = {
#define TROBE_LEAD_PARAM_NAME(id) #id,
        TROBE_LEAD_PARAMS (TROBE_LEAD_PARAM_NAME)
#undef TROBE_LEAD_PARAM_NAME
    };
    static_assert (std::size (ids) == (size_t) lpar::count);
    auto* t = tree();
    for (size_t i = 0; i < std::size (ids); ++i)
        lead.refs[i] = t->getRawParameterValue (ids[i]);

    // Six fields for each of six points, stored flat at 6 * k + f: "pq1_f" is at 0 and "pq2_g" at
    // 7. Names count from 1, indices from 0. An unknown name gives a null pointer, which
    // readCoreSettings allows for.
    static const char* const fields[6] = { "_f", "_g", "_q", "_t", "_on", "_s" };
    for (int k = 0; k < 6; ++k)
        for (int f = 0; f < 6; ++f)
            lead.pointRefs[(size_t) (6 * k + f)] =
                t->getRawParameterValue ("pq" + juce::String (k + 1) + fields[f]);
}

//==============================================================================
// Preparation (message thread)

void VoixProcessor::prepareLeadChain (double fs, int bm)
{
    // Clears what the lead chain carries from block to block, so that nothing of an earlier run,
    // such as held gains, tails or envelopes, leaks into the new one.
    auto& c = lead;
    // Real-time voices.
    c.tuner.prepare (fs);
    c.tuneGain = 0.0f;
    c.voiceGain = 0.0f;
    c.harmony.prepare (fs);
    c.bassFollower.prepare (fs);
    c.choir.prepare (fs);
    c.voxBass.prepare (fs);
    c.voxBassHold = 0.0f;
    c.wetCutHold = 0;

    // Core voices, echo pair and input gate are prepared by the processor before this.
    const int latency = mainCore.latencySamples();
    // Sized from the main core's latency plus a few samples of margin, hence the need for the core
    // to be prepared first.
    for (auto& d : c.voxBassDelay)
        d.prepare (latency + 12);
    c.wetCutDelay.prepare (latency + 8);

    // Input level; the gap line is printed off the audio thread (live instances only).
    c.gapDebug = gapDebugWanted();
    // Preparing again keeps the existing printer, so there is never more than one timer for the
    // same line.
    if (c.gapDebug && gapPrinter == nullptr && ! isOfflineInstance())
        gapPrinter = std::make_unique<GapPrinter> (c.gapLine);
    c.listenGate.prepare (fs);
    c.listenGate.set (-47.9f, 30.0f, 1.0f);
    c.meanVoicedPower = 0.0f;
    c.postCorePeakDb.store (-100.0f, std::memory_order_relaxed);

    // Creative filter and layer stage.
    c.creativeHighPass.reset();
    c.creativeLowPass.reset();
    c.creativeMix.prepare (fs, 0.02, 0.0f);
    c.farAmount.prepare (fs, 0.08, 0.0f);
    c.energyIn = c.energyOut = 0.0f;
    c.lowLayerHold = 0.0f;
    c.bassPresence = c.leadPresence = 0.0f;
    c.designedBass = c.designedLead = -1.0f;
    for (auto& f : c.carving)
    {
        // Neutral coefficients first, then an empty state: until they are designed, the carving
        // filters let the signal through unchanged.
        f.setPassThrough();
        f.reset();
    }

    // Echo, duckers, lush send.
    c.echoSend.prepare (fs, 0.05, 0.0f);
    reverbDucker.set (0.0f, -38.0f);
    c.fxEchoDucker.prepare (fs);
    c.fxEchoDucker.set (5.0f, -36.0f);
    c.lushSend.prepare (fs, 0.02, 0.0f);
    c.lastLushDecay = -1.0f;
    c.shimmerTail = 0;
    c.echoHold = 0;
    c.echoTail = false;
    c.echoWasActive = false;
    c.shimmerDuck = 0.0f;

    // Modulation, doubles, section lift, choir stage.
    c.modFx.prepare (fs);
    c.modOn.prepare (fs, 0.03, 0.0f);
    c.modReset = true;
    c.doubler.prepare (fs);
    c.doublerReset = true;
    c.lift.reset();
    c.stageRendered = false;
}

//==============================================================================
// Parameters to modules (audio thread, only when the dirty flag was raised; and at preparation)

void VoixProcessor::readCoreSettings (trobe::CoreVoiceSettings& s) const noexcept
{
    // Copies the parameters into one plain struct, so that the three cores updated from it see the
    // same values even if a parameter moves meanwhile.
    const auto& c = lead;
    using namespace lpar;
    s.eqMix = c.value (eq_mix);
    s.eqMatch = c.value (eq_match);
    s.eqTame = c.value (eq_tame);
    s.eqWarmth = c.value (eq_warmth);
    s.eqPresence = c.value (eq_presence);
    s.eqAir = c.value (eq_air);
    s.eqMud = c.value (eq_mud);
    s.keepWarm = c.value (keep_warm);
    s.natural = c.value (natural);
    s.grainClean = c.value (grain_clean);
    s.preDrive = c.value (pre_drive);
    s.guard = c.value (guard);
    s.preLf = c.value (pre_lf);
    s.preHf = c.value (pre_hf);
    s.hpFreq = c.value (hp_freq);
    s.lpFreq = c.value (lp_freq);
    s.sat = c.value (sat);
    s.fetThr = c.value (fet_thr);
    s.fetRatio = c.value (fet_ratio);
    s.fetAtt = c.value (fet_att);
    s.fetRel = c.value (fet_rel);
    s.fetGain = c.value (fet_gain);
    s.dsFreq = c.value (ds_freq);
    s.dsThr = c.value (ds_thr);
    s.dsRange = c.value (ds_range);
    s.dsCons = c.value (ds_cons);
    s.vibe = c.value (vibe);
    s.optoThr = c.value (opto_thr);
    s.optoGain = c.value (opto_gain);
    s.mbAmount = c.value (mb_amount);
    s.air = c.value (air);
    s.ds2 = c.value (ds2);
    s.crush = c.value (crush);
    // A point whose parameter was not found keeps the value already in the settings.
    auto point = [&c] (int k, int f, float fallback)
    {
        const auto* p = c.pointRefs[(size_t) (6 * k + f)];
        return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    };
    // The field numbers follow the suffix order in resolveLeadParams: _f, _g, _q, _t, _on, _s.
    // That function resolves six points, so kPoints must not exceed six.
    for (int k = 0; k < trobe::CoreVoice::kPoints; ++k)
    {
        auto& pt = s.points[(size_t) k];
        pt.freqHz = point (k, 0, pt.freqHz);
        pt.gainDb = point (k, 1, pt.gainDb);
        pt.q = point (k, 2, pt.q);
        pt.type = point (k, 3, pt.type);
        pt.on = point (k, 4, pt.on);
        pt.slope = point (k, 5, pt.slope);
    }
    // Comes from an atomic of its own and not from the parameter tree.
    s.auditionPoint = eqAudition.load (std::memory_order_relaxed);
}

void VoixProcessor::applyModuleSettings() noexcept
{
    using namespace lpar;
    auto& c = lead;
    const double fs = sampleRate;

    // Core voices: the lead calibration gains go to all three.
    readCoreSettings (c.coreSettings);
    // Entry 0 is skipped: it is the gain in dB that the output stage puts on the summed voice. The
    // cores take the entries after it.
    const float* calGains = calLead.data() + 1;
    for (auto* core : { &mainCore, &highCore, &lowCore })
        core->updateFromParameters (c.coreSettings, fs, calGains);

    // Layer stereo: the front amount narrows pan, doubles and width.
    {
        // With front at 0.25, a pan of 0.8 becomes 0.6; at 1 the layer has no pan, doubles or
        // width left. The clamp keeps the factor from turning negative and swapping sides.
        const float f = std::clamp (c.value (high_front), 0.0f, 1.0f);
        highCore.setLayerPanWidth (c.value (high_pan) * (1.0f - f), c.value (high_doubles) * (1.0f - f),
                                     c.value (high_width) * (1.0f - f));
        highCore.frontTarget = f;
    }
    {
        const float f = std::clamp (c.value (low_front), 0.0f, 1.0f);
        lowCore.setLayerPanWidth (c.value (low_pan) * (1.0f - f), c.value (low_doubles) * (1.0f - f),
                                    c.value (low_width) * (1.0f - f));
        lowCore.frontTarget = f;
    }

    // Main reverb.
    mainReverb.soft = c.on (natural) || c.on (rev_soft);
    mainReverb.setParams (c.value (rev_time), c.value (rev_size), c.value (rev_hf), c.value (rev_pre),
                          c.value (rev_lowcut), c.value (rev_mod));

    // Echo.
    echo.spread = c.on (natural) ? 0.0f : c.value (dly_spread);
    echo.setFilters (fs, limitHz (c.value (dly_tone), fs), limitHz (c.value (dly_lowcut), fs));
    echo.targetWidth = c.value (dly_width);
    // With fx_refs on, the ducking is a third of the parameter: 9 becomes 3. The ducker's own
    // threshold is handed back, so only the amount changes.
    echo.ducker.set (c.on (fx_refs) ? c.value (dly_duck) / 3.0f : c.value (dly_duck), echo.ducker.thresholdDb);

    // Choir bus filters per side: high-pass, low-pass, peak, low shelf, high shelf.
    const double dist = c.value (ch_dist);
    for (int side = 0; side < 2; ++side)
    {
        // Five filters in a row per side: 0 to 4 for the left, 5 to 9 for the right.
        auto* f = &choirFilters[(size_t) (5 * side)];
        f[0].design (trobe::BiquadType::highPass, fs, std::min (150.0, 0.49 * fs), 0.7071, 0.0);
        // Distance darkens the choir on an exponential curve: 16000 Hz at 0, about 8760 Hz at 0.5
        // and 4800 Hz at 1.
        f[1].design (trobe::BiquadType::lowPass, fs, 16000.0 * std::pow (0.3, dist), 0.7071, 0.0);
        f[2].design (trobe::BiquadType::peak, fs, std::min (3000.0, 0.49 * fs), 0.8, -3.5);
        f[3].design (trobe::BiquadType::lowShelf, fs, std::min (250.0, 0.49 * fs), 0.7071, c.value (ch_low));
        f[4].design (trobe::BiquadType::highShelf, fs, std::min (3000.0, 0.49 * fs), 0.7071, c.value (ch_high));
    }
    choirDucker.set (c.value (ch_duck), choirDucker.thresholdDb);
    // The hall amount sets the decay, 2.5 s at 0 and 7 s at 1, while distance lowers the damping
    // from 6800 to 4500 Hz.
    choirHall.setParams (c.value (ch_hall) * 4.5f + 2.5f, 1.5f, 6800.0f - 2300.0f * (float) dist, 48.0f, 330.0f, 0.6f);

    // Layer reverbs; the low cut follows rev_front.
    const bool front = c.on (rev_front);
    for (size_t k = 0; k < 4; ++k)
    {
        const auto& r = layerReverbRows[k];
        // Front placement takes the lower cut and so keeps more body in the tail: 170 Hz against
        // 320 Hz for the short reverb.
        layerReverbs[k].setParams (r.decay, r.size, r.damping, r.preDelay, front ? r.lowCutFront : r.lowCutBack, r.mod);
    }

    // Space reverb and its filters: two high-passes and a peak before, two low-passes per output.
    const float spaceHp = c.value (space_hp), spaceLp = c.value (space_lp);
    // The reverb's own low cut sits a little under the high-pass in front of it, but never below
    // 180 Hz: a space_hp of 500 gives 400, one of 200 gives 180.
    spaceReverb.setParams (c.value (space_time), c.value (space_size), spaceLp, c.value (space_pre),
                           std::max (180.0f, 0.8f * spaceHp), c.value (space_mod));
    // Q values of 0.54 and 1.31 make the two sections together a fourth-order Butterworth, 24 dB
    // per octave without a bump at the cutoff. Both need the same frequency; the low-passes below
    // use the same pair.
    spaceFilters[0].design (trobe::BiquadType::highPass, fs, limitHz (spaceHp, fs), 0.54, 0.0);
    spaceFilters[1].design (trobe::BiquadType::highPass, fs, limitHz (spaceHp, fs), 1.31, 0.0);
    spaceFilters[2].design (trobe::BiquadType::peak, fs, std::min (900.0, 0.49 * fs), 0.7, 2.5);
    for (int side = 0; side < 2; ++side)
    {
        // Indices 3 and 4 filter the left output, 5 and 6 the right, after the three filters
        // placed before the reverb.
        spaceFilters[(size_t) (3 + 2 * side)].design (trobe::BiquadType::lowPass, fs, limitHz (spaceLp, fs), 0.54, 0.0);
        spaceFilters[(size_t) (4 + 2 * side)].design (trobe::BiquadType::lowPass, fs, limitHz (spaceLp, fs), 1.31, 0.0);
    }
    // Scales the parameter to the ducker's amount: 0.5 gives 12.
    spaceDucker.set (c.value (space_duck) * 24.0f, spaceDucker.thresholdDb);
    for (auto& sat : spaceSaturators)
    {
        sat.drive = trobe::dbToGain (3.0f);
        sat.blend = 0.5f;
        sat.amount = 0.5f;
    }
    // Constant data built at compile time, so the audio thread only reads it.
    static constexpr struct { float thresholdDb, attackMs, releaseMs; } spaceBands[4] = {
        { -60.7f, 35.0f, 40.0f }, { -12.5f, 16.03f, 25.0f }, { -24.7f, 5.0f, 9.98f }, { 0.0f, 0.5f, 5.0f } };
    // Each multiband gets the same four bands; they differ only in threshold, attack and release.
    for (auto& m : spaceMultiband)
        for (int b = 0; b < 4; ++b)
            m.setBand (b, spaceBands[b].thresholdDb, 24.0f, spaceBands[b].attackMs, spaceBands[b].releaseMs, 0.0f, 8.0f);
}
