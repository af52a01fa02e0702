#include "vocal/dsp/core_voice.h"
#include "vocal/dsp/layer_pair.h"

#include "platform/clock.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/filters/biquad_series.h"
#include "vocal/dsp/pitch/shifter_clocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trobe
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kTubeBias = 0.18f;
constexpr float kRatios[4] = {4.0f, 8.0f, 12.0f, 20.0f};

struct BandSetting
{
    float thresholdDb, attackMs, releaseMs, makeupDb;
};
// Fixed multiband settings below 88 Hz, to 730 Hz, to 5.5 kHz and above.
constexpr BandSetting kBands[4] = {{-53.2f, 35.0f, 40.0f, -0.4f},
                                   {-9.0f, 16.03f, 25.0f, -0.4f},
                                   {-9.4f, 5.0f, 9.98f, -0.3f},
                                   {-15.8f, 0.5f, 5.0f, -0.2f}};

// Layer doubles: delay ms, gain dB, pan, detune cents.
constexpr float kDoubleTaps[4][4] = {{11.0f, -4.0f, -0.8f, 7.0f},
                                     {19.0f, -6.0f, 0.8f, -8.0f},
                                     {27.0f, -7.0f, -0.5f, 12.0f},
                                     {34.0f, -8.0f, 0.5f, -12.0f}};

constexpr float kInputLimit = 1.0e4f; // +80 dBFS: beyond anything a voice sends, well inside float power sums

int nextPow2 (int n)
{
    int s = 1;
    while (s < n)
        s <<= 1;
    return s;
}
} // namespace

void CoreVoice::prepare (double sr, int blockSize, bool light)
{
    sampleRate = sr > 0.0 ? sr : 44100.0;
    blockSize = std::max (1, blockSize);

    learner.prepare (sampleRate, light);

    dcCoeff = (float)std::exp (-2.0 * kPi * 8.0 / sampleRate); // 8 Hz corner
    dcX1 = dcY1 = 0.0f;

    tube.prepare (sampleRate, blockSize); // flat emphasis
    tube.designEmphasis (sampleRate, 0.0, 0.0);

    satStage.prepare (sampleRate, blockSize);
    vibeStage.prepare (sampleRate, blockSize);
    punch.prepare (sampleRate);

    smooth.prepare (sampleRate, 10.0, 60.0, 1800.0, 2500.0, 5.0);

    deEsser.prepare (sampleRate);
    deEsser.set (7700.0f, -20.0f, 12.0f, 1.1f);

    consonants.prepare (sampleRate);
    multiband.prepare (sampleRate, 88.0, 730.0, 5500.0);
    airStage.prepare (sampleRate);
    finalDeEsser.prepare (sampleRate);

    capacity = 2 * std::max (blockSize, 64);
    fullMode = !light;
    if (fullMode)
    {
        crushBus.prepare (sampleRate);
        crushBuffer.assign ((size_t)capacity, 0.0f);
    }
    else
    {
        crushBuffer.clear();
    }

    crushGainPrev = 0.0f;
    for (auto* b : {&lowCut1, &lowCut2, &highCut1, &highCut2, &colourPeak})
        b->reset();

    latency = latencySamples();
    dryRing.assign ((size_t)nextPow2 (blockSize + 68 + latency), 0.0f);
    dryWrite = 0;
    dryMask = (int)dryRing.size() - 1;
    dryBuffer.assign ((size_t)capacity, 0.0f);
}

int CoreVoice::latencySamples() const noexcept
{
    return tube.oversampler.latencySamples() + satStage.oversampler.latencySamples() +
           vibeStage.oversampler.latencySamples();
}

void CoreVoice::updateFromParameters (const CoreVoiceSettings& s, double sr, const float* calibrationGains) noexcept
{
    const float m = s.eqMix;
    const bool natural = s.natural > 0.5f;

    // 1. Learner amounts.
    learner.setAmounts (s.eqMatch * m, s.eqTame * m, s.eqWarmth * m, s.eqPresence * m, s.eqAir * m, s.eqMud * m,
                        natural ? 1.0f : s.keepWarm);

    // 2. Clean amount.
    const float c = natural ? 1.0f : s.grainClean;
    tube.shelvesAroundShaper = c > 0.5f;
    const float preFilter = c > 0.01f ? 4500.0f : 0.0f;
    satStage.setPreFilter (preFilter);
    vibeStage.setPreFilter (preFilter);
    const float airScale = 1.0f - 0.75f * c;

    // 3. Tube drive; the safety net thirds anything past 14 dB. The gain brings 1 back to about 1.
    float d = s.preDrive;
    if (s.guard > 0.5f && d > 14.0f) d = 14.0f + (d - 14.0f) / 3.0f;
    const double g = dbToGain (d);
    tube.drive = (float)g;
    tube.bias = kTubeBias;
    tube.gain = (float)(1.0 / (std::tanh ((kTubeBias + 1.0) * g) - std::tanh (kTubeBias * g) + 0.000001));

    // 4.
    tube.designEmphasis (sr, s.preLf, s.preHf);

    // 5. Cuts: two sections each, together fourth-order Butterworth; states persist.
    lowCut1.design (BiquadType::highPass, sr, s.hpFreq, 0.54, 0.0);
    lowCut2.design (BiquadType::highPass, sr, s.hpFreq, 1.31, 0.0);
    highCut1.design (BiquadType::lowPass, sr, s.lpFreq, 0.54, 0.0);
    highCut2.design (BiquadType::lowPass, sr, s.lpFreq, 1.31, 0.0);

    // 6.
    satStage.drive = dbToGain (12.0f * s.sat);
    satStage.blend = 0.5f + 0.3f * c;
    satStage.amount = 1.0f;

    // 7. Punch.
    const int ratioIndex = std::clamp ((int)s.fetRatio, 0, 3);
    punch.set (s.fetThr, kRatios[ratioIndex], s.fetAtt, s.fetRel, s.fetGain);

    // 8.
    deEsser.set (s.dsFreq, s.dsThr, s.dsRange, 1.1f);
    consonants.amount = s.dsCons;

    // 9. Colour.
    vibeStage.amount = s.vibe;
    vibeStage.drive = dbToGain (9.0f * s.vibe);
    vibeStage.blend = 0.8f;
    colourPeak.design (BiquadType::peak, sr, std::min (3200.0, 0.49 * sr), 0.8, 2.5 * s.vibe);

    // 10. Smooth.
    smooth.set (s.optoThr, 3.0f, s.optoGain);

    // 11. Multiband.
    for (int b = 0; b < 4; ++b)
        multiband.setBand (b, kBands[b].thresholdDb, 8.0f * s.mbAmount, kBands[b].attackMs, kBands[b].releaseMs,
                           kBands[b].makeupDb, 3.0f);

    // 12. Air.
    airStage.set (s.air, 0.5f * s.air, airScale);
    airStage.setOutputShelf (std::min (11000.0, 0.49 * sr), 0.6, 3.0 * s.air);

    // 13. Final de-esser: band thresholds relative to the full-band power.
    finalDeEsser.setAmount (s.ds2);

    // 14. Crush: 1 is 0 dB, 0.5 is -20 dB.
    crushGain = (fullMode && s.crush > 0.001f) ? dbToGain (40.0f * s.crush - 40.0f) : 0.0f;

    // 15.
    calibration.set (sr, calibrationGains); // null reads as flat

    // 16. EQ points, redesigned on or off; a point that turns on or changes its section count starts clean.
    for (int i = 0; i < kPoints; ++i)
    {
        const auto& p = s.points[(size_t)i];
        const float gainDb = p.gainDb * m;
        const int type = std::clamp ((int)std::lround (p.type), 0, 5);
        const bool on = EqPointFilter::isActive (type, p.on > 0.5f, gainDb);
        auto& sections = points[(size_t)i];
        const int n =
            EqPointFilter::design (sections.data(), type, (int)std::lround (p.slope), sr, p.freqHz, p.q, gainDb);
        if ((on && !pointOn[(size_t)i]) || n != pointSections[(size_t)i])
            for (auto& b : sections)
                b.reset();
        pointSections[(size_t)i] = n;
        pointOn[(size_t)i] = on;
    }

    // 17. Audition: only the held point's band is heard.
    const int a = s.auditionPoint;
    if (a < 0 || a >= kPoints)
    {
        auditionOn = false;
    }
    else
    {
        const auto& p = s.points[(size_t)a];
        const int type = std::clamp ((int)std::lround (p.type), 0, 5);
        const double q =
            (type == EqPointType::bell || type == EqPointType::notch) ? std::clamp ((double)p.q, 0.7, 12.0) : 0.9;
        for (auto& b : auditionBand)
            b.design (BiquadType::bandPass, sr, std::clamp ((double)p.freqHz, 10.0, 0.49 * sr), q, 0.0);
        if (!auditionOn)
            for (auto& b : auditionBand)
                b.reset();
        auditionOn = true;
    }
}

void CoreVoice::mark (int slot) noexcept
{
    const auto now = platform::hiResTicks();
    timing[slot] += (double)(now - lastTick);
    lastTick = now;
}

void CoreVoice::process (float* buffer, int count, bool eqOn, bool coreOn, float mix) noexcept
{
    if (buffer == nullptr || count <= 0) return;
    // Longer blocks than prepared for run in pieces, so nothing grows on the audio thread.
    const int piece = capacity > 0 ? capacity : count;
    for (int start = 0; start < count; start += piece)
        processPiece (buffer + start, std::min (piece, count - start), eqOn, coreOn, mix);
}

namespace
{
// A sample count that stops growing at 2^30 rather than wrapping.
int addCapped (int run, int count) noexcept
{
    return (int)std::min<long long> ((long long)run + count, 1 << 30);
}
} // namespace

void CoreVoice::processPiece (float* x, int count, bool eqOn, bool coreOn, float mix) noexcept
{
    if (timing != nullptr) lastTick = platform::hiResTicks();
    if (gateSilence (x, count)) return;
    if (eqOn) runEq (x, count);
    lap (0);
    if (coreOn) runCore (x, count, mix);
    catchFault (x, count);
}

bool CoreVoice::gateSilence (float* x, int count) noexcept
{
    // Silence gate; the same pass sanitises the input (non-finite samples become 0, the rest is
    // held inside +-80 dBFS). Magnitudes are compared as bit patterns, which keeps the loop vectorised.
    std::uint32_t peakBits = 0;
    for (int i = 0; i < count; ++i)
    {
        float v = x[i];
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        if ((bits & 0x7f800000u) == 0x7f800000u) v = 0.0f;
        v = std::clamp (v, -kInputLimit, kInputLimit);
        x[i] = v;
        std::memcpy (&bits, &v, sizeof bits);
        peakBits = std::max (peakBits, bits & 0x7fffffffu);
    }
    float peak;
    std::memcpy (&peak, &peakBits, sizeof peak);
    if (peak >= kSilenceLevel)
    {
        silentSamples = 0;
        return false;
    }
    silentSamples = addCapped (silentSamples, count);
    if (silentSamples <= kSilenceSamples) return false;
    std::fill (x, x + count, 0.0f);
    dcX1 = dcY1 = 0.0f;
    return true;
}

// The learned EQ, the six points and the held point's audition band.
void CoreVoice::runEq (float* x, int count) noexcept
{
    learner.process (x, count);
    for (int p = 0; p < kPoints; ++p)
    {
        if (!pointOn[(size_t)p] || pointSections[(size_t)p] <= 0) continue;
        for (int k = 0; k < pointSections[(size_t)p]; ++k)
            points[(size_t)p][(size_t)k].processBlock (x, count);
    }
    if (auditionOn)
    {
        for (int i = 0; i < count; ++i)
            x[i] = auditionBand[1].process (auditionBand[0].process (x[i])) * 1.6f;
    }
}

void CoreVoice::runCore (float* x, int count, float mix) noexcept
{
    // 1. Dry copy, delayed by the chain's latency so the mix stays phase-aligned.
    const bool parallel = mix < 0.999f;
    if (parallel) holdDry (x, count);
    lap (1);

    runStages (x, count); // 2 to 10
    addCrush (x, count);  // 11

    // 12. Final de-esser, then the consonants.
    finalDeEsser.process (x, count);
    consonants.process (x, count);
    lap (10);

    calibrateAndBlockDc (x, count); // 13

    // 14. Parallel mix.
    if (parallel)
        for (int i = 0; i < count; ++i)
            x[i] = dryBuffer[(size_t)i] + (x[i] - dryBuffer[(size_t)i]) * mix;
    lap (11);
}

void CoreVoice::holdDry (const float* x, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        dryRing[(size_t)dryWrite] = x[i];
        dryBuffer[(size_t)i] = dryRing[(size_t)((dryWrite - latency) & dryMask)];
        dryWrite = (dryWrite + 1) & dryMask;
    }
}

// Steps 2 to 9 of the core: tube, cuts, saturation, Punch, de-esser, colour and Smooth, each timed.
// Forced inline: the main core's runStages costs what it did as one function.
__attribute__ ((always_inline)) inline void CoreVoice::runStagesToSmooth (float* x, int count) noexcept
{
    tube.process (x, count);
    lap (2);
    processSeriesInLanes ({&lowCut1, &lowCut2, &highCut1, &highCut2}, x, count);
    lap (3);
    satStage.process (x, count);
    lap (4);
    punch.process (x, count);
    lap (5);
    deEsser.process (x, count);
    lap (6);
    vibeStage.process (x, count);
    colourPeak.processBlock (x, count);
    lap (7);
    smooth.process (x, count);
    lap (8);
}

// Steps 2 to 10 of the core: tube, cuts, saturation, Punch, de-esser, colour, Smooth, multiband
// and air, each timed.
void CoreVoice::runStages (float* x, int count) noexcept
{
    runStagesToSmooth (x, count);
    multiband.process (x, count);
    lap (9);
    airStage.process (x, count);
}

void CoreVoice::runToCalibration (float* x, int count) noexcept
{
    airStage.process (x, count);
    addCrush (x, count);
    finalDeEsser.process (x, count);
    consonants.process (x, count);
}

namespace
{
// calibrateAndBlockDc's DC blocker, for a block already through the calibration.
void blockDc (CoreVoice& c, float* x, int count) noexcept
{
    float x1 = c.dcX1, y1 = c.dcY1;
    const float dc = c.dcCoeff;
    for (int i = 0; i < count; ++i)
    {
        const float v = x[i];
        const float y = v - x1 + dc * y1;
        x1 = v;
        y1 = y;
        x[i] = y;
    }
    c.dcX1 = x1;
    c.dcY1 = y1;
}
} // namespace

void CoreVoice::processLayerCores (CoreVoice& a, CoreVoice& b, float* xa, float* xb, int count, bool eqOn) noexcept
{
    if (a.timing != nullptr || b.timing != nullptr || xa == nullptr || xb == nullptr || count > a.capacity ||
        count > b.capacity)
    {
        a.process (xa, count, eqOn, true, 1.0f);
        b.process (xb, count, eqOn, true, 1.0f);
        return;
    }
    if (count <= 0) return;
    // Each core's own steps in its own order (processPiece, runCore at mix 1: no dry copy); the
    // cores share no state, so running them stage by stage gives each the same samples.
    const bool runA = !a.gateSilence (xa, count), runB = !b.gateSilence (xb, count);
    if (runA && eqOn) a.runEq (xa, count);
    if (runB && eqOn) b.runEq (xb, count);
    if (runA) a.runStagesToSmooth (xa, count);
    if (runB) b.runStagesToSmooth (xb, count);
    if (runA && runB)
        MultibandCompressor::processPair (a.multiband, b.multiband, xa, xb, count);
    else if (runA)
        a.multiband.process (xa, count);
    else if (runB)
        b.multiband.process (xb, count);
    if (runA) a.runToCalibration (xa, count);
    if (runB) b.runToCalibration (xb, count);
    // The calibration over the block, then the DC blocker: each sample as calibrateAndBlockDc gives it.
    if (runA && runB)
        CalibrationEq::processPair (a.calibration, b.calibration, xa, xb, count);
    else if (runA)
        a.calibration.processBlock (xa, count);
    else if (runB)
        b.calibration.processBlock (xb, count);
    if (runA)
    {
        blockDc (a, xa, count);
        a.catchFault (xa, count);
    }
    if (runB)
    {
        blockDc (b, xb, count);
        b.catchFault (xb, count);
    }
}

// 11. Crush bus, ramped over the block so switching it off fades instead of clicking.
void CoreVoice::addCrush (float* x, int count) noexcept
{
    const float g = crushGain > 0.0f ? crushGain * dbToGain (4.0f * crushLiftDb) : 0.0f;
    if (fullMode && (g > 0.0f || crushGainPrev > 0.0f))
    {
        crushBus.process (x, crushBuffer.data(), count);
        const float step = (g - crushGainPrev) / (float)std::max (count, 1);
        for (int j = 0; j < count; ++j)
            x[j] += (crushGainPrev + (float)(j + 1) * step) * crushBuffer[(size_t)j];
    }
    crushGainPrev = g;
}

// 13. Calibration and DC blocker.
void CoreVoice::calibrateAndBlockDc (float* x, int count) noexcept
{
    const bool calibrate = calibration.enabled;
    float x1 = dcX1, y1 = dcY1;
    const float dc = dcCoeff;
    for (int i = 0; i < count; ++i)
    {
        const float v = calibrate ? calibration.process (x[i]) : x[i];
        const float y = v - x1 + dc * y1;
        x1 = v;
        y1 = y;
        x[i] = y;
    }
    dcX1 = x1;
    dcY1 = y1;
}

// The chain's exit: a fault inside (never expected) must not poison the following blocks.
void CoreVoice::catchFault (float* x, int count) noexcept
{
    std::uint32_t nonFinite = 0;
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        nonFinite |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }
    if (nonFinite != 0)
    {
        std::fill (x, x + count, 0.0f);
        clearAfterFault();
    }
}

void CoreVoice::clearAfterFault() noexcept
{
    // Everything that carries signal from block to block starts again from silence; coefficients
    // and settings stay. Only reached if a stage ever produced a non-finite sample.
    learner.reset();
    for (auto* b : {&lowCut1, &lowCut2, &highCut1, &highCut2, &colourPeak, &auditionBand[0], &auditionBand[1]})
        b->reset();
    for (auto& group : points)
        for (auto& b : group)
            b.reset();

    tube.oversampler.reset();
    tube.lowShelf.reset();
    tube.highShelf.reset();
    for (auto* sat : {&satStage, &vibeStage})
    {
        sat->oversampler.reset();
        sat->preFilter.reset();
    }

    auto clearCompressor = [] (Compressor& c)
    {
        c.reductionDb = c.averageReductionDb = c.peakEnvelope = 0.0f;
        c.holdCounter = 0;
    };
    clearCompressor (punch);

    deEsser.split.reset();
    deEsser.bandEnvelope = deEsser.fullEnvelope = deEsser.reductionDb = 0.0f;

    for (auto* b : {&consonants.highPass1, &consonants.highPass2, &consonants.midLowPass, &consonants.midHighPass,
                    &consonants.dipSection})
        b->reset();
    consonants.hfPower = consonants.midPower = 0.0f;
    consonants.gain = consonants.targetGain = 1.0f;
    consonants.dip = 0.0f;

    smooth.powerEnvelope = smooth.reductionDb = smooth.averageReductionDb = 0.0f;

    multiband.reset();

    airStage.highPassA.reset();
    airStage.highPassB.reset();
    airStage.outputShelf.reset();
    airStage.envelope = 0.0f;
    airStage.bandA = {};
    airStage.bandB = {};

    for (auto& b : finalDeEsser.bands)
    {
        b.split.reset();
        b.detector.reset();
        b.bandPower = b.reductionDb = 0.0f;
    }
    finalDeEsser.fullPower = 0.0f;

    crushBus.highPass1.reset();
    crushBus.highPass2.reset();
    crushBus.shelf.reset();
    clearCompressor (crushBus.compressor);
    crushBus.inputPower = crushBus.crushPower = 0.0f;
    crushBus.matchGain = 1.0f;

    for (auto& b : calibration.bands)
        b.reset();

    std::fill (dryRing.begin(), dryRing.end(), 0.0f);
    dcX1 = dcY1 = 0.0f;
}

void CoreVoice::prepareLayer (double sr, int blockSize, float maxDelayMs)
{
    prepare (sr, blockSize, true);
    const double fs = sampleRate;

    frontDelay.prepare ((int)(0.05 * fs));
    maxDelaySamples = std::max (1, (int)(maxDelayMs * 0.001 * fs));
    maxDelaySamples = std::min (maxDelaySamples, frontDelay.size() - 2);

    doubles.prepare (fs, (int)(0.06 * fs), (float)(0.045 * fs));
    doubles.activeTaps = LayerDoubles::kTaps;
    doubles.setTone (0.0f, 1.5f);
    for (int t = 0; t < LayerDoubles::kTaps; ++t)
        doubles.setVoice (t, kDoubleTaps[t][0], kDoubleTaps[t][1], kDoubleTaps[t][2], kDoubleTaps[t][3]);

    widthUp.prepare ((float)(0.04 * fs));
    widthDown.prepare ((float)(0.04 * fs));
    widthUp.ratio = (float)std::pow (2.0, 0.005);    // about 6 cents up, left side
    widthDown.ratio = (float)std::pow (2.0, -0.005); // and down, right side
    quietRun = 0;
    quietNeeded = frontDelay.size() + doubles.line.size() + doubles.taps[0].shifter.line.size() + widthUp.line.size() +
                  (int)(0.25 * fs); // the tone shelves die out too
}

void CoreVoice::setLayerPanWidth (float pan, float doublesIn, float width) noexcept
{
    // 1. Constant power, unity at the centre.
    const double theta = (std::clamp ((double)pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
    panLeft = (float)(1.4142 * std::cos (theta));
    panRight = (float)(1.4142 * std::sin (theta));

    // 2. Up to 1 the doubles fade in under the layer; from 1 to 2 the layer fades out.
    const float h = std::clamp (doublesIn - 1.0f, 0.0f, 1.0f);
    dryGain = 1.0f - h;
    doublesAmount = (1.0f + 0.4142f * h) * std::min (doublesIn, 1.0f);

    // 3. Past 1 the taps also spread outwards.
    const float spread = h;
    if (std::abs (spread - doubles.lastAmount) >= 0.0001f)
    {
        doubles.lastAmount = spread;
        for (auto& t : doubles.taps)
        {
            const float p = t.pan;
            const float ap = std::abs (p);
            const float widened = p == 0.0f ? 0.0f : std::copysign (ap + (1.0f - ap) * spread, p);
            const double phi = (widened + 1.0) * kPi / 4.0;
            t.gainLeft = (float)std::cos (phi) * t.gain;
            t.gainRight = (float)std::sin (phi) * t.gain;
        }
    }

    // 4.
    widthAmount = width;
}

namespace
{
constexpr int kLayerRun = 64; // samples of the layer extension's scratch runs, on the stack

// The resting layer's block: its rings hold only zeros, so only its clocks turn (the front
// delay's glide, the doubles' wobbles and every shifter's phase), as running it would turn them.
// With `wobblesLeft` the doubles' wobbles are left to the caller, which turns them with the
// other layer's, and it says whether they were due.
void turnQuietLayer (CoreVoice& c, float* outLeft, float* outRight, int count, bool* wobblesLeft) noexcept
{
    // The glide stops moving once a step leaves it where it was; every later step would too.
    float front = c.frontSmoothed;
    for (int i = 0; i < count; ++i)
    {
        const float next = front + (c.frontTarget - front) * 0.0005f;
        if (next == front) break;
        front = next;
    }
    c.frontSmoothed = front;

    GrainShifter* shifters[LayerDoubles::kTaps + 2]{};
    int numShifters = 0;
    if (c.doublesAmount > 0.001f)
    {
        if (wobblesLeft != nullptr)
            *wobblesLeft = true;
        else
            idleWobbles (c.doubles, count);
        for (int k = 0; k < std::clamp (c.doubles.activeTaps, 0, LayerDoubles::kTaps); ++k)
            shifters[numShifters++] = &c.doubles.taps[(size_t)k].shifter;
    }
    if (c.widthAmount > 0.001f)
    {
        shifters[numShifters++] = &c.widthUp;
        shifters[numShifters++] = &c.widthDown;
    }
    idleShifters (shifters, numShifters, count);
    std::fill (outLeft, outLeft + count, 0.0f);
    std::fill (outRight, outRight + count, 0.0f);
}

// A resting layer fed silence under its core's gate (already past it, the input under -140 dBFS
// and finite): the core would hand on zeros and the layer rest, so the block is the gate's
// counts and the clocks' turn, without the core's passes over the block. False otherwise.
bool restUnderTheGate (CoreVoice& c, float* buffer, float* outLeft, float* outRight, int count,
                       bool* wobblesLeft) noexcept
{
    if (!c.skipQuiet || c.buffersCleared || c.silentSamples <= CoreVoice::kSilenceSamples ||
        addCapped (c.quietRun, count) <= c.quietNeeded)
        return false;
    std::uint32_t over = 0; // a non-finite sample fails the comparison too
    for (int i = 0; i < count; ++i)
        over |= std::abs (buffer[i]) < CoreVoice::kSilenceLevel ? 0u : 1u;
    if (over != 0) return false;
    c.silentSamples = addCapped (c.silentSamples, count);
    c.dcX1 = c.dcY1 = 0.0f;
    std::fill (buffer, buffer + count, 0.0f);
    c.quietRun = addCapped (c.quietRun, count);
    turnQuietLayer (c, outLeft, outRight, count, wobblesLeft);
    return true;
}

// processLayer's steps before its core: the inactive layer's zeros and the layer resting under
// the gate. True when the core runs this block.
bool layerNeedsCore (CoreVoice& c, float* buffer, float* outLeft, float* outRight, int count, bool active,
                     bool* wobblesLeft) noexcept
{
    if (count <= 0) return false;
    if (!active)
    {
        c.buffersCleared = true;
        std::fill (outLeft, outLeft + count, 0.0f);
        std::fill (outRight, outRight + count, 0.0f);
        return false;
    }
    return !restUnderTheGate (c, buffer, outLeft, outRight, count, wobblesLeft);
}

// processLayer's steps after its core: the resting layer's turn and the return from silence.
// True when the extension runs this block.
bool layerAfterCore (CoreVoice& c, const float* buffer, float* outLeft, float* outRight, int count,
                     bool* wobblesLeft) noexcept
{
    bool quiet = true;
    for (int i = 0; i < count && quiet; ++i)
        quiet = buffer[i] == 0.0f;
    c.quietRun = quiet ? addCapped (c.quietRun, count) : 0;
    if (c.skipQuiet && c.quietRun > c.quietNeeded && !c.buffersCleared)
    {
        turnQuietLayer (c, outLeft, outRight, count, wobblesLeft);
        return false;
    }

    // A layer that comes back starts from silence, not from its old tails.
    if (c.buffersCleared)
    {
        c.frontDelay.clear();
        c.doubles.clear();
        c.widthUp.line.clear();
        c.widthDown.line.clear();
        c.buffersCleared = false;
    }
    return true;
}

// processLayer's steps before its per-sample work. True when the extension runs this block.
bool startLayer (CoreVoice& c, float* buffer, float* outLeft, float* outRight, int count, bool eqOn,
                 bool active) noexcept
{
    if (!layerNeedsCore (c, buffer, outLeft, outRight, count, active, nullptr)) return false;
    c.process (buffer, count, eqOn, true, 1.0f);
    return layerAfterCore (c, buffer, outLeft, outRight, count, nullptr);
}

// 1, 2. Front delay with linear interpolation: front 1 is no delay.
void frontRun (CoreVoice& c, const float* in, float* x, int count) noexcept
{
    const float span = (float)(c.maxDelaySamples - 1);
    for (int i = 0; i < count; ++i)
    {
        c.frontDelay.push (in[i]);
        c.frontSmoothed += (c.frontTarget - c.frontSmoothed) * 0.0005f;
        const float d = (1.0f - c.frontSmoothed) * span;
        const float pos = (float)(c.frontDelay.write - 1) - d;
        int i0 = (int)pos; // floor without a library call: truncate, then step down below zero
        if ((float)i0 > pos) --i0;
        const float t = pos - (float)i0;
        const float a = c.frontDelay.ring[(size_t)(i0 & c.frontDelay.mask)];
        const float b = c.frontDelay.ring[(size_t)((i0 + 1) & c.frontDelay.mask)];
        x[i] = a + (b - a) * t;
    }
}

// 4. Width: a few cents up on the left, down on the right; both shifters read the same sample,
// side by side (each lane gives its own shifter's samples).
void widthRun (CoreVoice& c, const float* x, float* u, float* v, int count) noexcept
{
    if (c.widthAmount <= 0.001f)
    {
        std::copy (x, x + count, u);
        std::copy (x, x + count, v);
        return;
    }
    GrainShifter* const shifters[2] = {&c.widthUp, &c.widthDown};
    for (int i = 0; i < count; ++i)
    {
        const FloatLanes y = GrainShifter::processLanes (shifters, FloatLanes{x[i], x[i], 0.0f, 0.0f}, 2);
        u[i] = y[0];
        v[i] = y[1];
    }
}

// Both layers' four width shifters in one pass.
void widthPairRun (CoreVoice& a, CoreVoice& b, const float* xa, const float* xb, float* ua, float* va, float* ub,
                   float* vb, int count) noexcept
{
    GrainShifter* const shifters[4] = {&a.widthUp, &a.widthDown, &b.widthUp, &b.widthDown};
    for (int i = 0; i < count; ++i)
    {
        const FloatLanes y = GrainShifter::processLanes (shifters, FloatLanes{xa[i], xa[i], xb[i], xb[i]}, 4);
        ua[i] = y[0];
        va[i] = y[1];
        ub[i] = y[2];
        vb[i] = y[3];
    }
}

// 3. Doubles, and 5. the stereo pair.
void mixRun (CoreVoice& c, const float* x, const float* u, const float* v, float* outLeft, float* outRight,
             int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float dl = 0.0f, dr = 0.0f;
        if (c.doublesAmount > 0.001f) c.doubles.process (x[i], dl, dr);
        outLeft[i] = (x[i] + (u[i] - x[i]) * c.widthAmount) * c.panLeft * c.dryGain + dl * c.doublesAmount;
        outRight[i] = (x[i] + (v[i] - x[i]) * c.widthAmount) * c.panRight * c.dryGain + dr * c.doublesAmount;
    }
}

void runExtension (CoreVoice& c, const float* buffer, float* outLeft, float* outRight, int count) noexcept
{
    float x[kLayerRun], u[kLayerRun], v[kLayerRun];
    for (int start = 0; start < count; start += kLayerRun)
    {
        const int len = std::min (kLayerRun, count - start);
        frontRun (c, buffer + start, x, len);
        widthRun (c, x, u, v, len);
        mixRun (c, x, u, v, outLeft + start, outRight + start, len);
    }
}
} // namespace

void CoreVoice::processLayer (float* buffer, float* outLeft, float* outRight, int count, bool eqOn,
                              bool active) noexcept
{
    if (startLayer (*this, buffer, outLeft, outRight, count, eqOn, active))
        runExtension (*this, buffer, outLeft, outRight, count);
}

void processLayerPair (CoreVoice& high, CoreVoice& low, const LayerPairIo& io, int count, bool eqOn) noexcept
{
    bool highWobbles = false, lowWobbles = false;
    const bool highCore =
        layerNeedsCore (high, io.highIn, io.highLeft, io.highRight, count, io.highActive, &highWobbles);
    const bool lowCore = layerNeedsCore (low, io.lowIn, io.lowLeft, io.lowRight, count, io.lowActive, &lowWobbles);
    if (highCore && lowCore)
        CoreVoice::processLayerCores (high, low, io.highIn, io.lowIn, count, eqOn);
    else if (highCore)
        high.process (io.highIn, count, eqOn, true, 1.0f);
    else if (lowCore)
        low.process (io.lowIn, count, eqOn, true, 1.0f);
    const bool runHigh = highCore && layerAfterCore (high, io.highIn, io.highLeft, io.highRight, count, &highWobbles);
    const bool runLow = lowCore && layerAfterCore (low, io.lowIn, io.lowLeft, io.lowRight, count, &lowWobbles);
    if (highWobbles && lowWobbles)
        idleWobbles (high.doubles, low.doubles, count);
    else if (highWobbles)
        idleWobbles (high.doubles, count);
    else if (lowWobbles)
        idleWobbles (low.doubles, count);
    if (!(runHigh && runLow && high.widthAmount > 0.001f && low.widthAmount > 0.001f))
    {
        if (runHigh) runExtension (high, io.highIn, io.highLeft, io.highRight, count);
        if (runLow) runExtension (low, io.lowIn, io.lowLeft, io.lowRight, count);
        return;
    }

    float xh[kLayerRun], uh[kLayerRun], vh[kLayerRun], xl[kLayerRun], ul[kLayerRun], vl[kLayerRun];
    for (int start = 0; start < count; start += kLayerRun)
    {
        const int len = std::min (kLayerRun, count - start);
        frontRun (high, io.highIn + start, xh, len);
        frontRun (low, io.lowIn + start, xl, len);
        widthPairRun (high, low, xh, xl, uh, vh, ul, vl, len);
        mixRun (high, xh, uh, vh, io.highLeft + start, io.highRight + start, len);
        mixRun (low, xl, ul, vl, io.lowLeft + start, io.lowRight + start, len);
    }
}
} // namespace trobe
