#pragma once

#include <span>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "vocal/dsp/filters/take_eq.h"

namespace trobe
{
// What the EQ learned from the take tuner's current take. Message thread only.
struct TakeEqMemory
{
    std::vector<float> corrections;     // dB per band once learned, empty otherwise; [0] is 0
    std::vector<float> bandFrequencies; // Hz, band centres of the learner that produced them
    double takeStamp = 0.0;             // take stamp at the last attempt, 0 without a take tuner
    double sampleRate = 0.0;            // rate of the take the corrections came from
    float match = 0.0f, warm = 0.0f;    // eq targets (eq_match, keep-warm) at the last attempt

    // Records an attempt: a success replaces corrections, frequencies and rate; a failure
    // empties the corrections (frequencies and rate stay), so the same take is not retried.
    void remember (bool learned, std::vector<float> newCorrections, std::vector<float> newFrequencies, double rate,
                   double stamp, std::pair<float, float> targets);

    // True when the corrections belong to exactly this take (stamp above 0).
    bool holdsFitFor (double currentStamp) const noexcept;

    // True when the take or the targets moved since the last attempt (stamp above 0).
    bool isStale (double currentStamp, std::pair<float, float> targets) const noexcept;
};

// The six automatic EQ points and the 36 pqN_* parameters they set. Message thread.
struct AutoEq
{
    static constexpr int numPoints = 6;
    static constexpr int paramsPerPoint = 6;
    static constexpr int numParams = numPoints * paramsPerPoint;
    static constexpr float setThreshold = 0.000001f; // normalised
    static constexpr float autoTolerance = 0.0002f;  // normalised
    static constexpr float maxGainDb = 18.0f;

    // State property of the saved record: the 36 normalised values last set, "%.6f" joined by
    // single spaces.
    static const juce::Identifier stateKey;

    // The base points before any character or role.
    static const AutoEqPoints& basePoints() noexcept;

    // Base points shaped by a built-in character (0..30; others change nothing) and merged with
    // the role's adjustments (role clamped to 0..4).
    static AutoEqPoints defaultPoints (int character, int role);

    // Merges role adjustments into points: each goes to the nearest unused point of its kind
    // (bell or not, type <= 2) within 0.75 octave (later point on ties), else replaces the first
    // unused flat point of type <= 2, else is dropped.
    static void mergeAdjustments (AutoEqPoints& points, std::span<const AutoEqPoint> adjustments) noexcept;

    // The role's adjustment list (role clamped to 0..4), built once.
    static std::span<const AutoEqPoint> roleAdjustments (int role) noexcept;

    // Adds the quantised take fit to the points' gains (limited to +-18 dB).
    static void addTakeFit (AutoEqPoints& points, const TakeEqMemory& memory);

    // Parameter IDs of point 1..6, field 0..5 (f, g, q, t, on, s).
    static juce::String paramId (int point, int field);

    // Sets the 36 parameters (every point on, slope 12 dB/oct) inside change gestures where they
    // move, and returns the record of what they hold. The caller keeps it: the live tree is not
    // written, since the constructor's first preset may run on a host thread.
    static juce::String apply (juce::AudioProcessorValueTreeState& tree, const AutoEqPoints& points);

    // True while the 36 parameters hold the record apply() returned; with an empty record, true
    // when every point's gain is within 0.05 dB of 0. A record that is not exactly 36 finite
    // numbers never matches.
    static bool isAuto (const juce::AudioProcessorValueTreeState& tree, const juce::String& record);
};
} // namespace trobe
