#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace trobe
{
// One parametric-EQ point as the automatic EQ sets it. type: EqPointType (0 bell .. 5 notch).
struct AutoEqPoint
{
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 0.7f;
    int type = 0;

    bool operator== (const AutoEqPoint&) const = default;
};

using AutoEqPoints = std::array<AutoEqPoint, 6>;

// Learning the voice's tone from a captured take and fitting the six EQ points to it.
// Both run on the message thread; the listening pass allocates (one learner, one scratch block).
struct TakeEq
{
    static constexpr int numPoints = 6;
    static constexpr int blockSize = 4096;        // samples per learner call
    static constexpr double minSeconds = 3.0;     // shorter takes are not learned
    static constexpr double maxSeconds = 40.0;    // the middle of a longer take is heard
    static constexpr double regularisation = 0.6; // added to the fit's diagonal
    static constexpr float maxOffsetDb = 6.0f;

    // Settings of the private learner: match 0..1 (eq_match), keep-warm 0..1.
    struct Settings
    {
        float match = 0.6f;
        float keepWarm = 0.0f;
    };

    // First and count of the samples heard from a take of `length` samples at `sampleRate`:
    // at most forty seconds from its middle.
    struct Window
    {
        std::int64_t start = 0, count = 0;
    };
    static Window listeningWindow (std::int64_t length, double sampleRate) noexcept;

    // Listens to the middle of the take with a fresh learner and gives, per band, how far the
    // voice still lies from the learner's target after the learner's own correction (dB; band 0
    // always 0) and the learner's band centres (Hz). Non-finite samples are heard as silence.
    // False, leaving the outputs alone, for a take under three seconds, one the learner did not
    // hear anyone sing in (fewer than two learning updates) or a non-finite result.
    // `heard`, when given, receives what the private learner ended with.
    struct Heard
    {
        std::array<float, 21> learnerCorrectionDb{}; // its own correction per band
        float keepWarm = 0.0f;                       // its effective keep-warm amount
    };
    static bool learn (std::span<const float> take, double sampleRate, Settings settings,
                       std::vector<float>& corrections, std::vector<float>& bandFrequencies, Heard* heard = nullptr);

    // The unrounded gain changes (dB) of the points that best move them toward the corrections:
    // a regularised least-squares fit over bands 1..n-1 of each point's response per dB of gain.
    // Points of type 3 and above take no part (0). A band whose correction or frequency is not a
    // finite number (frequency > 0) is left out; with no usable sample rate every change is 0.
    static std::array<double, numPoints> fitGains (const AutoEqPoints& points, std::span<const float> corrections,
                                                   std::span<const float> bandFrequencies, double sampleRate);

    // A fitted change limited to +-6 dB and rounded to 0.5 dB (halves away from zero); changes
    // that round below 0.5 dB are dropped.
    static float quantiseOffset (double gainDb) noexcept;
};

// The gain offsets (dB) that move the points toward the learned per-band corrections:
// TakeEq::fitGains, each quantised.
void analyseTakeEq (const AutoEqPoints& points, std::span<const float> corrections,
                    std::span<const float> bandFrequencies, double sampleRate,
                    std::array<float, TakeEq::numPoints>& offsets);
} // namespace trobe
