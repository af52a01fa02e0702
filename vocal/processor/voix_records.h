#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "vocal/dsp/filters/biquad.h"

// The vocal processor's stages keep these records between blocks: parameter references resolved
// at construction, the stage timer, the beat's band spectrum, the creative echo voices, the work
// buffers' names and the values of the current block. Audio thread unless noted.
namespace trobe::voix
{
using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// Stages the timer marks in a block.
inline constexpr int numStages = 11;

// Per-stage timing, on when KAVRO_PROF is set at construction (audio thread writes).
struct StageTimes
{
    bool enabled = false;
    std::array<double, numStages> totalUs {}, worstUs {};
    double worstBlockUs = 0.0;
    int blocks = 0;
    std::int64_t lastMark = 0, blockStart = 0;

    void start() noexcept;
    void mark (int stage) noexcept;
    void finish() noexcept;
    // The dump written to stderr at destruction, with the core voices' stage ticks.
    juce::String report (const std::array<double, 12>& coreMain, const std::array<double, 12>& coreLow) const;
};

// Cached parameter values for the audio thread (never looked up by string there).
struct ParamRefs
{
    std::atomic<float>* role = nullptr;
    std::atomic<float>* solo = nullptr;
    std::atomic<float>* bypass = nullptr;
    std::atomic<float>* adlAlt = nullptr;
    std::atomic<float>* panLive = nullptr;
    std::atomic<float>* fxLive = nullptr;
    std::atomic<float>* voicePan = nullptr;
    std::atomic<float>* chChords = nullptr;
    std::atomic<float>* chHarmony = nullptr;
    std::atomic<float>* fxOn = nullptr;
    std::atomic<float>* spaceOn = nullptr;
    std::atomic<float>* cleanOn = nullptr;
    std::atomic<float>* choirOn = nullptr;
    std::atomic<float>* highOn = nullptr;
    std::atomic<float>* lowOn = nullptr;
    std::atomic<float>* vbOn = nullptr;
    // Layer switches in wish order (choir, high, low, vox bass): parameter and host index.
    std::array<juce::RangedAudioParameter*, 4> layerParam {};
    std::array<int, 4> layerIndex { -1, -1, -1, -1 };
};

// Parameter values the roles and the beat module read on the audio thread.
struct BeatRefs
{
    std::atomic<float>* role = nullptr;
    std::atomic<float>* solo = nullptr;
    std::atomic<float>* bypass = nullptr;
    std::atomic<float>* sortie = nullptr;
    std::atomic<float>* flLink = nullptr;
    std::atomic<float>* flFader = nullptr;
    std::atomic<float>* prodOn = nullptr;
    std::atomic<float>* prodMix = nullptr;
    std::atomic<float>* prodHp = nullptr;
    std::atomic<float>* prodLp = nullptr;
    std::atomic<float>* prodVoice = nullptr;
    std::atomic<float>* prodDip = nullptr;
    std::atomic<float>* prodRes = nullptr;
    std::atomic<float>* prodMidHz = nullptr;
    std::atomic<float>* prodMidDb = nullptr;
    std::atomic<float>* prodTrem = nullptr;
    std::atomic<float>* prodTremRate = nullptr;
    std::atomic<float>* prodTremLink = nullptr;
    std::atomic<float>* prodPlace = nullptr;
    std::atomic<float>* tremRate = nullptr;
    std::atomic<float>* tremHz = nullptr;
    std::atomic<float>* tremShape = nullptr;
    std::atomic<float>* tremStereo = nullptr;
};

// Parameters of the pan, placement and output stage (stage_space.cpp, stage_output.cpp).
struct OutputRefs
{
    std::atomic<float>*voicePan = nullptr, *s3On = nullptr, *s3Az = nullptr, *s3El = nullptr, *s3Dist = nullptr,
    *s3Width = nullptr, *s3Room = nullptr, *s3Size = nullptr, *s3Motion = nullptr, *s3Shape = nullptr,
    *s3Rate = nullptr, *s3Beat = nullptr, *s3BeatHz = nullptr, *s3Mix = nullptr, *mix = nullptr,
    *sortie = nullptr, *guard = nullptr, *lvlRide = nullptr, *linkAmt = nullptr, *leadMute = nullptr,
    *voixHz = nullptr;
};

// Parameters of the rest of the output stage (stage_output.cpp), resolved at preparation.
struct FinishRefs
{
    std::atomic<float>*tremOn = nullptr, *tremDepth = nullptr, *tremRate = nullptr, *tremHz = nullptr,
    *tremShape = nullptr, *tremStereo = nullptr, *tremLow = nullptr, *vbLevel = nullptr, *vbMute = nullptr,
    *bypass = nullptr, *dsH = nullptr, *dsS = nullptr, *dhHz = nullptr, *dsHz = nullptr, *dhThr = nullptr,
    *dsThr = nullptr, *dsOct = nullptr, *dsLive = nullptr, *colLowHz = nullptr;
    std::array<std::atomic<float>*, 5> colour {}; // mix_col_lo, _mid, _pres, _air, _low
};

// Long-term band spectrum of the sidechain (the beat), eleven bands.
struct BandSpectrum
{
    static constexpr int numBands = 11;
    std::array<trobe::Biquad, numBands> filters;
    std::array<double, numBands> mean {};
    std::array<std::atomic<float>, numBands> levelDb {};
    std::atomic<int> updates { 0 };
    int blockCounter = 0;
    double count = 0.0;
    int linkCounter = 1000;
};

// A creative echo voice: ring with mask, state and a level ramp.
struct EchoVoice
{
    std::vector<float> ring;
    int mask = 0, write = 0;
    float feedback = 0.4f, delay = 4410.0f;
    float hp = 0.0f, lp = 0.0f;
    Ramp level;
    float gainL = 1.0f, gainR = 1.0f, targetL = 1.0f, targetR = 1.0f;
    bool pingPong = false, noDuck = false;
    float noDuckSmoothed = 0.0f;
    int pingCounter = 0;
    std::int64_t tail = 0; // samples
};

// The ten stereo work buffers.
enum Work
{
    wetSum,
    highLayer,
    lowLayer,
    leadLane,
    lowRightSpace,
    choirLane,
    drySum,
    doublesLane,
    fxLayer,
    wetCut,
    numWork
};

// Values of the current block (audio thread).
struct Block
{
    int n = 0;
    double sr = 44100.0;
    bool playing = false;
    std::int64_t position = 0;
    std::int64_t clock = 0; // samples since prepare at the block start: the live choir's grid
    int role = 0, solo = 0;
    bool fx = false, low = false, high = false, wantHigh = false, wantLow = false, space = false, choir = false,
         voxBass = false;
};
} // namespace trobe::voix
