#include "vocal/processor/voix_processor.h"

#include <sys/stat.h>

#include "foundation/link.h"
#include "foundation/texts.h"
#include "platform/env.h"
#include "platform/regular_file.h"
#include "platform/writable_pages.h"

namespace
{
using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

void ramp (Ramp& r, double fs, double seconds, float value)
{
    r.reset (fs, seconds);
    r.setCurrentAndTargetValue (value);
}

int nextPowerOfTwo (int n) noexcept
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// One-pole coefficient of t seconds, in single precision.
float coeffOf (double seconds, double fs) noexcept { return std::exp (-1.0f / (float) (seconds * fs)); }

void sizeBuffer (juce::AudioBuffer<float>& b, int channels, int samples)
{
    if (b.getNumChannels() != channels || b.getNumSamples() != samples)
        b.setSize (channels, samples, false, true, false);
    b.clear();
}

bool isFiniteNumber (const juce::var& v) noexcept
{
    return (v.isDouble() || v.isInt() || v.isInt64()) && std::isfinite ((double) v);
}
} // namespace

//==============================================================================
// Input calibration

VoixProcessor::CalRecord VoixProcessor::defaultLeadCalibration()
{
    return { 5.22f, -1.09f, -1.79f, -0.65f, 1.13f, 3.09f, 0.73f, 3.06f, -4.47f };
}

VoixProcessor::CalRecord VoixProcessor::defaultSpaceCalibration()
{
    return { -11.52f, -0.23f, 0.07f, 0.63f, 1.28f, 1.87f, 0.7f, -3.71f, -0.62f };
}

void VoixProcessor::readCalibration (const juce::var& root, const char* name, CalRecord& record)
{
    if (! root.isObject())
        return;
    const auto v = root[name];
    if (! v.isObject())
        return;
    // A value that is not a finite number in a sane range reads as 0 dB: a file could
    // otherwise push the chain's gains to infinity.
    auto db = [] (const juce::var& x) { return isFiniteNumber (x) ? std::clamp ((float) (double) x, -48.0f, 48.0f) : 0.0f; };
    record[0] = db (v["trim"]);
    if (const auto* a = v["eq"].getArray())
        for (int i = 0; i < std::min (a->size(), 8); ++i)
            record[(size_t) (1 + i)] = db (a->getReference (i));
}

bool VoixProcessor::readCalibrationFile (const juce::String& path, CalRecord& lead, CalRecord& space)
{
    if (path.isEmpty())
        return false;
    // Only a regular file, not a link, of modest size. The name is checked, then opened without
    // waiting and the opened file checked again: one swapped in between is never waited on.
    struct stat st {};
    if (::lstat (path.toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode) || st.st_size > maxCalibrationBytes)
        return false;
    const auto text = trobe::platform::readRegularText (juce::File (path), (std::size_t) maxCalibrationBytes);
    juce::var root;
    if (juce::JSON::parse (text, root).failed() || ! root.isObject())
        return false;
    readCalibration (root, "lead", lead);
    readCalibration (root, "space", space);
    return true;
}

void VoixProcessor::loadCalibration()
{
    calLead = defaultLeadCalibration();
    calSpace = defaultSpaceCalibration();
    readCalibrationFile (trobe::platform::envString ("KAVRO_ORVAN_CAL"), calLead, calSpace);
}

//==============================================================================
// Preparation

void VoixProcessor::prepareToPlay (double newRate, int maxBlock)
{
    const auto fs = newRate > 0.0 && std::isfinite (newRate) ? newRate : 44100.0;
    const auto hostBlock = std::max (1, maxBlock);
    const auto bm = std::max (64, hostBlock);

    sampleRate = fs;
    if (recorder != nullptr)
        recorder->outputDelay.store (std::clamp ((std::max (1, maxBlock) + getLatencySamples()) / fs, 0.0, 0.5));
    blockSize = bm;

    // Block services of the base: sidechain buffer, ducking and bypass ramps, dry buffer, transport
    // and voice-scan rates.
    prepareServices (fs, hostBlock);
    prepareLinkAndKey();
    // The process's pan table is static memory its first writer would fault in: an audio
    // thread's first block. Faulted in here, leaving what other instances wrote in it as it is.
    if (!isOfflineInstance()) trobe::platform::faultInWritable (&trobe::LivePan::shared(), sizeof (trobe::LivePan));
    prepareTakeAndBeat (fs, bm);
    loadCalibration();
    const int coreLatency = prepareCores (fs, bm);
    prepareEchoPair (fs);
    prepareLeadChain (fs, bm);
    prepareReverbs (fs);
    prepareEchoVoices (fs);
    prepareLayerSends (fs);
    prepareShimmer (fs);
    prepareDipAndBeatBands (fs);
    prepareCreativeReverbs (fs);
    prepareChoirBus (fs);
    prepareSpacePath (fs, bm);
    prepareOutputAndAnalysis (fs);
    sizePreparedBuffers (bm);
    leadPlacer.prepare (fs); // 3D placement of the lead
    // Choir stage (its section placers included), aligned with the core's latency.
    choirStage.prepare (fs, coreLatency);
    ramp (choirStageRamp, fs, 0.05, 0.0f);
    prepareRamps (fs);

    // The current parameters, once, into every module.
    applyModuleSettings();
    prepareOutputStage (fs);
    setChainLatency (coreLatency);
}

void VoixProcessor::prepareLinkAndKey()
{
    // Link slot and its name. Both blocks are mapped and paged in here: the audio thread reads
    // the key source's prod slot and the Lead's peaks without ever mapping a block itself.
    if (! isOfflineInstance())
        trobe::link::prepareBlocks();
    const auto slot = claimLinkSlot();
    if (linkName().isEmpty())
        setLinkName (trobe::stripBrandPrefix (productName) + " " + juce::String (slot + 1));
    else
        setLinkName (linkName());

    // The key source's slot, found again now that this instance holds its own.
    setKeySource (keySourceName());
}

void VoixProcessor::prepareTakeAndBeat (double fs, int bm)
{
    tuner->prepare (fs);

    ramp (monitorRamp, fs, 0.05, tuner->takePresent.load() != 0 ? 0.0f : 1.0f);
    tunerMixCoeff = coeffOf (0.020, fs);
    liveVoicesCoeff = coeffOf (0.015, fs);
    monitorHold = 0.0f;

    chords.prepare (fs);
    sizeBuffer (harmonyLanes, 4, bm);
    voicesRan = false;
    samplesSincePrepare = 0;

    for (auto& m : loudness)
        trobe::kWeightingDesign (m, fs);
    for (auto& e : sidechainRing)
        e = {};

    beatFilter.prepare (fs);
    beatFilter.design();
    beat.prepare (fs);
    sit.prepare (fs);
}

int VoixProcessor::prepareCores (double fs, int bm)
{
    mainCore.prepare (fs, bm, false);
    highCore.prepareLayer (fs, bm, 9.0f);
    lowCore.prepareLayer (fs, bm, 14.0f);
    highCore.skipQuiet = lowCore.skipQuiet = skipIdle;
    // The live reverbs rest through long silence too (not in reference renders).
    for (auto* r : { &mainReverb, &spaceReverb, &creativeReverb, &choirHall })
        r->restOnSilence = skipIdle;
    for (auto& r : layerReverbs)
        r.restOnSilence = skipIdle;
    return mainCore.latencySamples();
}

void VoixProcessor::prepareEchoPair (double fs)
{
    // 2.6 s lines, tone filters, its ducker.
    echo.prepare (fs, (int) (2.6 * fs));
    echo.setFilters (fs, 4200.0, 280.0);
    echo.ducker.prepare (fs);
    echo.ducker.set (12.0f, -38.0f);
    echo.clear();
}

void VoixProcessor::prepareReverbs (double fs)
{
    for (auto* r : { &mainReverb, &spaceReverb })
        r->prepare (fs);
    for (auto& r : layerReverbs)
        r.prepare (fs);

    toneBalance.prepare (fs);
    for (int b = 0; b < trobe::ToneBalanceEq::numBands; ++b)
        toneBalance.designBand (b, 0.0f);
}

void VoixProcessor::prepareEchoVoices (double fs)
{
    // Creative echo voices. A plan's echo is at most 1.6 s (the planner clamps it), so a ring of
    // 2 s holds every delay: 7 MB less per instance than the 12.2 s once reserved at 48 kHz.
    for (auto& v : echoVoices)
    {
        v.ring.assign ((size_t) nextPowerOfTwo ((int) (2.0 * fs) + 4), 0.0f);
        v.mask = (int) v.ring.size() - 1;
        v.write = 0;
        v.hp = v.lp = 0.0f;
        ramp (v.level, fs, 0.02, 0.0f);
    }
    echoHighCoeff = 1.0f - (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 220.0 / fs);
    echoLowCoeff = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 3800.0 / fs);
    creativeEnvCoeff = 1.0f - coeffOf (0.06, fs);
}

void VoixProcessor::prepareLayerSends (double fs)
{
    // Layer tone filters and the layer effect sends.
    for (int k = 0; k < 2; ++k)
    {
        layerTone[(size_t) (3 * k)].design (trobe::BiquadType::lowPass, fs, 1700.0, 0.7071, 0.0);
        layerTone[(size_t) (3 * k + 1)].design (trobe::BiquadType::highPass, fs, 900.0, 0.7071, 0.0);
        layerTone[(size_t) (3 * k + 2)].design (trobe::BiquadType::lowPass, fs, 6000.0, 0.7071, 0.0);
    }
    for (auto& f : layerTone)
        f.reset();
    ramp (lowSendRamp, fs, 0.03, 0.0f);
    ramp (highSendRamp, fs, 0.03, 0.0f);
}

void VoixProcessor::prepareShimmer (double fs)
{
    // Lush shimmer: an octave and two octaves up, chorus lines, tone.
    shimmer[0].prepare ((float) (0.08 * fs));
    shimmer[0].ratio = 2.0f;
    shimmer[1].prepare ((float) (0.06 * fs));
    shimmer[1].ratio = 4.0f;
    for (auto& d : chorusLines)
        d.prepare ((int) (0.04 * fs));
    shimmerHighPass.design (trobe::BiquadType::highPass, fs, 700.0, 0.7071, 0.0);
    shimmerHighPass.reset();
    for (auto& f : shimmerShelves)
    {
        f.design (trobe::BiquadType::highShelf, fs, 7000.0, 0.7071, 2.5);
        f.reset();
    }
    chorusIncrement = (float) (2.0 * juce::MathConstants<double>::pi * 0.31 / fs);
    lead.chorus.set (chorusIncrement, 0.0);
    chorusBase = (float) (0.014 * fs);
    chorusDepth = (float) (0.0045 * fs);
}

void VoixProcessor::prepareDipAndBeatBands (double fs)
{
    // Lead dip under a linked Lead.
    for (auto& f : leadDip)
    {
        f.design (trobe::BiquadType::peak, fs, 2800.0, 0.9, -6.0);
        f.reset();
    }
    lastDipHz = 2800.0f;

    // Sidechain band spectrum.
    static constexpr double bandHz[BandSpectrum::numBands] = { 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000 };
    for (size_t b = 0; b < BandSpectrum::numBands; ++b)
    {
        beatBands.filters[b].design (trobe::BiquadType::bandPass, fs, bandHz[b], 2.15, 0.0);
        beatBands.filters[b].reset();
    }
    beatBands.linkCounter = 1000;
}

void VoixProcessor::prepareCreativeReverbs (double fs)
{
    // Creative reverb and the layer reverbs.
    creativeToneCoeff = echoLowCoeff;
    creativeReverb.prepare (fs);
    creativeReverb.setParams (7.5f, 1.6f, 6500.0f, 45.0f, 350.0f, 0.85f);
    ramp (creativeA, fs, 0.02, 0.0f);
    ramp (creativeB, fs, 0.02, 0.0f);
    ramp (creativeTail, fs, 0.08, 0.0f);
    layerReverbs[0].setParams (0.45f, 0.35f, 9000.0f, 3.0f, 320.0f, 0.3f);
    layerReverbs[1].setParams (1.3f, 0.6f, 11000.0f, 14.0f, 300.0f, 0.4f);
    layerReverbs[2].setParams (3.2f, 1.2f, 7500.0f, 32.0f, 300.0f, 0.5f);
    layerReverbs[3].setParams (6.5f, 1.6f, 6000.0f, 55.0f, 330.0f, 0.85f);
}

void VoixProcessor::prepareChoirBus (double fs)
{
    choirComp.prepare (fs);
    choirComp.set (-28.0f, 2.5f, 3.0f, 300.0f, 0.0f);
    for (auto& f : choirFilters)
        f.reset();
    for (auto* d : { &reverbDucker, &spaceDucker, &choirDucker })
        d->prepare (fs);
    choirDucker.set (3.5f, -40.0f);
    choirHall.prepare (fs);
    choirPeak.store (0.0f, std::memory_order_relaxed);
}

void VoixProcessor::prepareSpacePath (double fs, int bm)
{
    for (auto& m : spaceMultiband)
        m.prepare (fs, 127.0, 730.0, 5500.0);
    for (auto& s : spaceSaturators)
        s.prepare (fs, bm);
    spaceComp.prepare (fs);
    spaceComp.set (-34.0f, 6.0f, 2.0f, 200.0f, 0.0f);
    for (auto& f : spaceFilters)
        f.reset();
}

void VoixProcessor::prepareOutputAndAnalysis (double fs)
{
    limiter.prepare (fs, -1.0f, 0.3f, 80.0f);
    limiter.gain = 1.0f;
    deEsser.prepare (fs);
    bandMeter.prepare (fs);
    for (auto& c : spaceCalEq)
        c.set (fs, calSpace.data() + 1);
}

void VoixProcessor::sizePreparedBuffers (int bm)
{
    // Work buffers, the vox bass's removed-sound lane, the analysis and choir-role lanes.
    for (auto& b : work)
        sizeBuffer (b, 2, 2 * bm);
    sizeBuffer (laneBuffer, 3, 2 * bm);
    sizeBuffer (modLanes, 3, 2 * bm);
    sizeBuffer (removedLane, 1, 2 * bm);
    noteLane.assign ((size_t) (2 * bm), 0);
    sizeBuffer (voiceAnalysis, 8, 2 * bm);
    sizeBuffer (choirRoleLanes, 8, 2 * bm);
}

void VoixProcessor::prepareRamps (double fs)
{
    // Level ramps.
    for (auto* r : { &highGainRamp, &lowGainRamp, &spaceGainRamp, &reverbSendRamp, &choirGainRamp, &choirHallRamp })
        ramp (*r, fs, 0.05, r->getTargetValue());
    for (auto& r : layerReverbRamps)
        ramp (r, fs, 0.05, r.getTargetValue());
    ramp (echoInRamp, fs, 0.03, 1.0f);
    ramp (echoDuckRamp, fs, 0.15, 1.0f);

    // Doubles (the tremolo prepares with the output stage).
    ramp (doublesRamp, fs, 0.05, doublesRamp.getTargetValue());

    // Vox bass and removed-sound lanes.
    ramp (removedRamp, fs, 0.03, 0.0f);
    ramp (voxBassRamp, fs, 0.05, voxBassRamp.getTargetValue());

    // Lead and alternate gains, input gain.
    inputGate.prepare (fs);
    ramp (leadRamp, fs, 0.03, 1.0f);
    ramp (altRamp, fs, 0.03, 0.0f);
    ramp (inputGainRamp, fs, 0.15, 1.0f);
    voicedHoldDb = -100.0f;
    voicedTime = 0.0f;
}

void VoixProcessor::setChainLatency (int latency)
{
    if (getLatencySamples() != latency)
        setLatencySamples (latency);
    setDryDelay (latency);
    tuner->playbackLatency.store (latency, std::memory_order_release);
}
