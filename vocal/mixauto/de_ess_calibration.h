#pragma once

#include <cstdint>
#include <vector>

// The de-esser calibration: where a voice's sibilance and harshness sit, the detection
// thresholds that fit it, and the smallest depths that bring both to the role's targets without
// taking more than 0.5 dB from the voice's own highs. Plain computations on their arguments:
// the MIX AUTO worker calls them; no lock, no shared state.
namespace trobe::mixmap
{
// The calibration result; the defaults are the smart de-esser's own (levels in dB, Hz, octaves).
struct DeEssMeasure
{
    bool valid = false;
    float sibilanceBefore = -100.0f, harshnessBefore = -100.0f;
    float sibilanceAfter = -100.0f, harshnessAfter = -100.0f;
    float sibilanceTarget = 0.0f, harshnessTarget = 0.0f;
    float harshDepth = 0.0f; // 0..0.8, mix_ds_h
    float sibDepth = 0.0f;   // 0..0.6, mix_ds_s
    float harshHz = 3300.0f, sibHz = 8000.0f;
    float harshThresholdDb = -9.0f, sibThresholdDb = -13.0f;
    float presenceLoss = 0.0f; // 2..5 kHz lost over the voiced frames by the final trial
    float airLoss = 0.0f;      // 4.5..12 kHz
    float sibWidth = 0.9f;
};

using FrameMask = std::vector<std::uint8_t>; // one byte per 10-ms frame

// One scan of a mono signal in 10-ms frames.
struct SibilanceScan
{
    bool valid = false;
    float sibilance = 0.0f; // loud sibilant frames above 5 kHz against loud voiced frames (dB)
    float harshness = 0.0f; // spread of the 2-5 kHz presence over the voiced frames (dB)
    FrameMask sibilant, voiced;
    std::vector<float> presenceRatios; // one per voiced frame, in frame order
};

// The scan's frame length: 10 ms rounded to whole samples, at least 1.
int scanFrameLength (double sampleRate) noexcept;

SibilanceScan scanSibilance (const float* samples, std::int64_t count, double sampleRate);

// Level (dB) of each whole frame after 4th-order Butterworth high- and low-passes at the edges.
std::vector<float> bandFrameLevels (const float* samples, std::int64_t count, double sampleRate, double lowHz,
                                    double highHz, int frameLength);

// Linear interpolation between sorted values; 0 for an empty list.
float percentile (std::vector<float> values, float p);

// The candidate whose narrow band is loudest over mask A's frames (relative to mask B's frames
// when given), smoothed over its neighbours; 0 with fewer than 5 frames in A. `levels`, when
// given, receives each candidate's level over A.
float peakFrequency (const float* samples, std::int64_t count, double sampleRate, const std::vector<float>& candidates,
                     const FrameMask& maskA, const FrameMask* maskB = nullptr, std::vector<float>* levels = nullptr);

// The trial renders of one calibration: the signal through a fresh de-esser, then scanned.
struct DeEssTrial
{
    DeEssTrial (const std::vector<float>& signal, double sampleRate, DeEssMeasure& measure, const FrameMask& voiced);

    SibilanceScan run (float harshDepth, float sibDepth);
    // dB lost between the reference frame levels and the processed buffer over the voiced frames.
    float bandLoss (const std::vector<float>& reference, double lowHz, double highHz) const;
    // band 0 sibilance, 1 harshness; the smallest depth (multiple of 0.05) that reaches the
    // band's target while the highs lose at most 0.5 dB.
    float searchDepth (int band, float otherDepth);

    const std::vector<float>& signal;
    double sampleRate;
    DeEssMeasure& measure;
    const FrameMask& voiced;
    int frameLength;
    std::vector<float> processed;
    std::vector<float> airReference, presenceReference; // 4.5-12 kHz and 2-5 kHz of the signal
    float airLoss = 0.0f, presenceLoss = 0.0f;          // of the last trial
};

// The whole calibration for a voice of role 0..4 (the Lead's sibilance target is -4.5 dB, the
// others' -6 dB). Shorter than 4 s, or a scan without enough sibilant and voiced frames: the
// defaults, invalid.
DeEssMeasure calibrateDeEsser (const std::vector<float>& signal, double sampleRate, int role);
} // namespace trobe::mixmap
