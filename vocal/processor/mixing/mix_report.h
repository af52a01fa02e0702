#pragma once

#include "vocal/mixauto/de_ess_calibration.h"
#include "vocal/mixauto/mix_records.h"

#include <juce_core/juce_core.h>

#include <vector>

// MIX AUTO's one-line report of an instance: what it heard and what it changed, items joined
// by " · " after a header "<name> (<role>) : ". Pure: built from a copy of what it reads.
namespace trobe::mixmap
{
struct ReportInput
{
    int role = 0;          // 0..4
    juce::String name;     // display name, empty without a track name
    int twin = 0;          // k-th (from 1) of the project's instances with this name; 0 when alone
    int state = 0;         // 0 idle, 1 listening, 2 done
    Portrait portrait;
    Plan plan;             // the applied plan
    juce::StringArray partnerNames;
    std::vector<MixChange> changes;
    juce::String adoptedKeySource;
    DeEssMeasure deEss;
    bool live = false;
    juce::String modeWord;
    bool keepEffects = false;
    bool hasKeyReference = false;
    // When a limit of the output (-18..+6 dB) held it away from what the plan asked: the output
    // asked for and the voice's level in the mix the plan aimed at (dB).
    bool outputHeld = false;
    float wantedOutput = 0.0f, aimDb = 0.0f;
    // The voice's level measured in the mix since the plan (dB, below -150 not heard yet).
    float landedDb = -200.0f;
    // Where the listening pass's own correction left the voice, and the limit that held it.
    PassLevel passLevel;
    // The pass heard the take while its render was still changing (20 s without settling).
    bool takeUnsettled = false;
    // The take had no stretch of room alone: its hiss, if it has any, counted as singing.
    bool backgroundUnknown = false;
    // Current parameters.
    bool dblOn = false, s3On = false, choirOn = false, lowOn = false, highOn = false, vbOn = false;
    float flFader = 0.0f, flLink = 0.0f, linkAmount = 0.0f;
    float prodMidHz = 0.0f, dhHz = 0.0f, dsHz = 0.0f;
};

// Number 1 and up: with the header; 0 or less: the items alone.
juce::String reportText (const ReportInput& in, bool french, int number);

// The items of a report as the main panel's popup shows them: the header before the first
// ": " (trimmed) and the rest split at every " · ", trimmed, empty pieces dropped. A text
// without ": " gives an empty header and no items.
struct ReportParts
{
    juce::String header;
    juce::StringArray items;
    bool split = false;
};
ReportParts splitReport (const juce::String& text);
} // namespace trobe::mixmap
