#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class VoixProcessor;

// The analysis report's rows: plain sentences on what the plug-in found in the take and what each
// active module does about it. The values are read once per refresh into ReportValues, so the
// sentences are built (and tested) without a processor. Message thread.
namespace trobe::report
{
struct Row
{
    int module = 0; // colours the row (moduleColour)
    juce::String title, text;
};

struct ReportValues
{
    // Parameters by identifier, plain values.
    float inAuto = 1.0f, voixHz = 200.0f, breaths = -18.0f, tune = 1.0f, role = 0.0f, preDrive = 0.0f;
    float revOn = 0.0f, revMix = 0.0f, dlyOn = 0.0f, dlyMix = 0.0f;
    float revLength = 0.0f; // how long the reverb rings on the voice (s), the reverb page's figure
    float spaceOn = 0.0f, spaceLevel = 0.0f, spaceTime = 0.0f;
    float dblOn = 0.0f, dblWidth = 0.0f, dblLevel = 0.0f, dblVoices = 0.0f;
    float tremOn = 0.0f, tremDepth = 0.0f;
    float modOn = 0.0f, modMix = 0.0f, modType = 0.0f, modFuzz = 0.0f;
    float highOn = 0.0f, highLevel = 0.0f, lowOn = 0.0f, lowLevel = 0.0f;

    float autoGainDb = 0.0f;                        // input stage's automatic gain, + raised
    float punchReductionDb = 0.0f, smoothReductionDb = 0.0f; // 0 or negative

    bool hasSnapshot = false;
    int keyRoot = 0;
    bool minor = false;
    int heldNotes = 0, heldCentred = 0;
    float breathSeconds = 0.0f;

    bool split = false;
    int noiseZones = 0;
    float sceneProgress = -1.0f;
    bool hasScene = false;
    std::vector<int> sectionRegisters;              // 0 sopranos .. 3 basses
    std::array<float, 4> sectionLevelsDb{};

    float eqLearned = 0.0f;                         // 1 once learned
    std::array<float, 21> eqCorrectionDb{};
};

ReportValues readValues (const VoixProcessor& processor);
std::vector<Row> buildRows (const ReportValues& v, bool french);

// "1.0 kHz" from 1,000 Hz up, else "201 Hz".
juce::String bandFrequencyText (float hz);
// Plain number: at most six significant digits, no trailing zeros.
juce::String plain (double v);
} // namespace trobe::report
