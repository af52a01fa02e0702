#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace trobe
{
// What Tavine's status line shows, gathered from the processor, its take tuner and the
// process-wide self-check on the message thread; lines() turns it into the texts the panel
// polls. Parameter values are kept as plain values so that the thresholds live in one place.
struct StatusLine
{
    // The take tuner's own status lines in the chosen language (capture, changed track, key,
    // held notes, take state), first line first.
    juce::StringArray takeLines;

    // The process-wide self-check: its result text in the chosen language, its CPU figure
    // (percent, -1 until measured).
    juce::String selfCheckText;
    float selfCheckCpu = -1.0f;

    float cpuPercent = 0.0f; // this instance, smoothed
    float light = 0.0f;      // `light`

    // Chords: following wanted, `choir_on`, no beat source, the follower's chord (-1 none,
    // 0..11 major, 12..23 minor).
    bool chordFollowing = false;
    float choirOn = 0.0f;
    bool noChordSource = false;
    int chord = -1;

    bool liveMonitoring = false;
    float role = 0.0f; // `role`, plain

    float inputDb = 0.0f; // `in_trim` plus the automatic input gain

    // Sit on the beat: `prod_place`, its state (1 listening, 2 placed) and offset in dB.
    float prodPlace = 0.0f;
    int placeState = 0;
    float placeDb = 0.0f;

    // Gain reductions (positive dB) of the Punch and Smooth compressors.
    float punchReductionDb = 0.0f, smoothReductionDb = 0.0f;

    // Safety net: `guard`, its published low cut in dB, `pre_drive`.
    float guard = 0.0f, guardLowCutDb = 0.0f, preDrive = 0.0f;

    // The lines, first line first; `french` chooses the language of every text.
    juce::StringArray lines (bool french) const;

    // Key and chord names; indices wrap into 0..11 (chords 0..23).
    static juce::String keyName (int index, bool french);
    static juce::String chordName (int index, bool french);
};
} // namespace trobe
