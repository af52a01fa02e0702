#pragma once

#include "vocal/dsp/colour/air_exciter.h"
#include "vocal/dsp/colour/crush_bus.h"
#include "vocal/dsp/colour/saturator.h"
#include "vocal/dsp/colour/tube_stage.h"
#include "vocal/dsp/dynamics/compressor.h"
#include "vocal/dsp/dynamics/consonant_tamer.h"
#include "vocal/dsp/dynamics/de_esser.h"
#include "vocal/dsp/dynamics/final_de_esser.h"
#include "vocal/dsp/dynamics/multiband_compressor.h"
#include "vocal/dsp/dynamics/opto_compressor.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/filters/calibration_eq.h"
#include "vocal/dsp/filters/eq_learner.h"
#include "vocal/dsp/filters/eq_point_filter.h"
#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/pitch/layer_doubles.h"
#include "vocal/dsp/space/delay_line.h"

#include <array>
#include <cstdint>
#include <vector>

namespace trobe
{
// Plain values of the parameters the core chain reads, in user units (the parameter ids in the
// comments). The processor fills it from its parameter refs whenever its dirty flag was raised;
// the defaults are the parameters' defaults.
struct CoreVoiceSettings
{
    struct Point
    {
        float freqHz = 1000.0f; // pqN_f
        float gainDb = 0.0f;    // pqN_g
        float q = 1.0f;         // pqN_q
        float type = 0.0f;      // pqN_t: 0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch
        float on = 1.0f;        // pqN_on
        float slope = 0.0f;     // pqN_s: 12, 24, 36, 48, 72, 96 dB/oct
    };

    float eqMix = 1.0f;      // eq_mix
    float eqMatch = 0.6f;    // eq_match
    float eqTame = 0.5f;     // eq_tame
    float eqWarmth = 0.0f;   // eq_warmth, dB
    float eqPresence = 0.0f; // eq_presence, dB
    float eqAir = 0.0f;      // eq_air, dB
    float eqMud = 0.0f;      // eq_mud
    float keepWarm = 0.0f;   // keep_warm
    float natural = 0.0f;    // natural (bool)
    float grainClean = 0.0f; // grain_clean
    float preDrive = 6.0f;   // pre_drive, dB
    float guard = 1.0f;      // guard (bool)
    float preLf = -1.0f;     // pre_lf, dB
    float preHf = 4.0f;      // pre_hf, dB
    float hpFreq = 105.0f;   // hp_freq, Hz
    float lpFreq = 16000.0f; // lp_freq, Hz
    float sat = 0.25f;       // sat
    float fetThr = -10.0f;   // fet_thr, dB
    float fetRatio = 0.0f;   // fet_ratio: index of 4, 8, 12, 20
    float fetAtt = 0.4f;     // fet_att, ms
    float fetRel = 300.0f;   // fet_rel, ms
    float fetGain = 0.0f;    // fet_gain, dB
    float dsFreq = 7700.0f;  // ds_freq, Hz
    float dsThr = -26.0f;    // ds_thr, dB
    float dsRange = 6.0f;    // ds_range, dB
    float dsCons = 0.5f;     // ds_cons
    float vibe = 0.4f;       // vibe
    float optoThr = -14.0f;  // opto_thr, dB
    float optoGain = 0.0f;   // opto_gain, dB
    float mbAmount = 0.6f;   // mb_amount
    float air = 0.15f;       // air
    float ds2 = 0.0f;        // ds2
    float crush = 0.0f;      // crush
    std::array<Point, 6> points{Point{90.0f, 0.0f, 0.7f, 1.0f},   Point{220.0f, 0.0f, 1.0f, 0.0f},
                                Point{600.0f, 0.0f, 1.0f, 0.0f},  Point{1500.0f, 0.0f, 1.0f, 0.0f},
                                Point{4000.0f, 0.0f, 1.0f, 0.0f}, Point{10000.0f, 0.0f, 0.7f, 2.0f}};
    int auditionPoint = -1; // the EQ view's held point 0..5, -1 when none
};

// The core voice chain, mono and in place: learned EQ, six EQ points, tube, cuts, saturation,
// Punch, de-esser, colour, Smooth, multiband, air, crush bus, final de-esser, consonants,
// calibration and DC blocker, with a latency-aligned dry/wet mix. A layer core adds a front
// delay, doubles and width and turns the mono layer into a stereo pair.
// prepare*(): message thread (allocates). updateFromParameters(): audio thread, only when the
// processor's dirty flag was set (never inside a block). process*(): audio thread, never allocates;
// blocks longer than twice the prepared size are run in pieces. The caller flushes denormals.
struct CoreVoice
{
    static constexpr int kPoints = 6;
    static constexpr int kTimingSlots = 12;
    static constexpr int kSilenceSamples = 24000;
    static constexpr float kSilenceLevel = 1.0e-7f; // the gate: a block's peak under it is silence

    CoreVoice() = default;
    CoreVoice (const CoreVoice&) = delete;
    CoreVoice& operator= (const CoreVoice&) = delete;

    void prepare (double sampleRate, int blockSize, bool light);
    void updateFromParameters (const CoreVoiceSettings& s, double sampleRate, const float* calibrationGains) noexcept;
    void process (float* buffer, int count, bool eqOn, bool coreOn, float mix) noexcept;

    // Sum of the three oversamplers' whole-sample latencies (tube, saturation, colour).
    int latencySamples() const noexcept;

    void prepareLayer (double sampleRate, int blockSize, float maxDelayMs);
    void setLayerPanWidth (float pan, float doubles, float width) noexcept;
    void processLayer (float* buffer, float* outLeft, float* outRight, int count, bool eqOn, bool active) noexcept;
    // The cores of two layers over their own blocks, as processLayer runs them (core on, mix 1):
    // the same samples as a.process (xa, ...) then b.process (xb, ...), with the two multibands'
    // crossover trees side by side. Timed cores and blocks longer than one piece run one after
    // the other.
    static void processLayerCores (CoreVoice& a, CoreVoice& b, float* xa, float* xb, int count, bool eqOn) noexcept;

    // Stage timing: twelve accumulators of counter ticks, or null.
    void attachTiming (double* accumulators) noexcept { timing = accumulators; }

    EqLearner learner;
    TubeStage tube;
    Biquad lowCut1, lowCut2;
    Biquad highCut1, highCut2;
    Biquad colourPeak;
    Saturator satStage;
    Saturator vibeStage;
    Compressor punch;
    DeEsser deEsser;
    ConsonantTamer consonants;
    OptoCompressor smooth;
    MultibandCompressor multiband;
    AirExciter airStage;
    FinalDeEsser finalDeEsser;
    CrushBus crushBus;
    std::vector<float> crushBuffer;
    bool fullMode = true;
    float crushGain = 0.0f;     // linear
    float crushGainPrev = 0.0f; // reached at the end of the last block
    float crushLiftDb = 0.0f;   // written by the processor's section lift each block
    CalibrationEq calibration;
    std::array<std::array<Biquad, EqPointFilter::maxSections>, kPoints> points{};
    std::array<int, kPoints> pointSections{1, 1, 1, 1, 1, 1};
    std::array<Biquad, 2> auditionBand{};
    bool auditionOn = false;
    std::array<bool, kPoints> pointOn{};
    std::vector<float> dryRing;
    int dryMask = 0;
    int dryWrite = 0;
    std::vector<float> dryBuffer;
    int latency = 0;
    int silentSamples = 0;
    float dcX1 = 0.0f, dcY1 = 0.0f, dcCoeff = 0.999f;
    double* timing = nullptr;
    std::int64_t lastTick = 0;

    // Layer extension (high and low layer cores only).
    DelayLine frontDelay;
    LayerDoubles doubles;
    GrainShifter widthUp, widthDown;
    float panLeft = 0.7f, panRight = 0.7f;
    float doublesAmount = 0.35f;
    float widthAmount = 0.6f;
    float dryGain = 1.0f;
    int maxDelaySamples = 1;
    float frontTarget = 0.0f, frontSmoothed = 0.0f; // 0..1: 1 is no front delay
    bool buffersCleared = false;
    // A layer fed only silence: once its rings hold only zeros its doubles and width stop and
    // only their phases turn, so it comes back as if it had run. Off for reference renders.
    bool skipQuiet = true;
    int quietRun = 0;    // samples in a row the core handed on as exact zeros
    int quietNeeded = 0; // longest ring of the layer extension, set by prepareLayer

private:
    double sampleRate = 44100.0;
    int capacity = 0; // samples dryBuffer and crushBuffer hold

    void processPiece (float* buffer, int count, bool eqOn, bool coreOn, float mix) noexcept;
    // processPiece's steps, in order; gateSilence is true when the gate closed the block.
    bool gateSilence (float* x, int count) noexcept;
    void runEq (float* x, int count) noexcept;
    void runCore (float* x, int count, float mix) noexcept;
    void holdDry (const float* x, int count) noexcept;
    void runStages (float* x, int count) noexcept;
    void runStagesToSmooth (float* x, int count) noexcept; // runStages' steps before the multiband
    void runToCalibration (float* x, int count) noexcept;  // runCore's steps 10 to 12 (air to consonants)
    void addCrush (float* x, int count) noexcept;
    void calibrateAndBlockDc (float* x, int count) noexcept;
    void catchFault (float* x, int count) noexcept;
    void mark (int slot) noexcept;
    void lap (int slot) noexcept
    {
        if (timing != nullptr) mark (slot);
    }
    void clearAfterFault() noexcept;
};
} // namespace trobe
