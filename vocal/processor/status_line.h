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
    // Capture: the take tuner's capture state (1 capturing), positions in samples, rate in Hz.
    int captureState = 0;
    std::int64_t captureStart = 0, capturePosition = 0;
    double tunerRate = 44100.0;
    bool trackChanged = false, recapture = false;
    bool captureOffered = false; // the window shows a CAPTURE button

    // Key line, only with a display snapshot of the take tuner.
    bool hasView = false;
    int key = 0;       // 0..11
    int scaleMode = 0; // 0 major, 1 minor, 2 chromatic, 3 custom
    int keySource = 0; // 1 key plug-in (named below), 2 guessed from the voice
    juce::String keySourceName;
    int heldNotes = 0, heldCentred = 0;

    // Take: the tuner's status code (4 ready) and its own message in the chosen language.
    int takeStatus = 0;
    juce::String takeText;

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

    // Names for the key line and the chord line; indices wrap into 0..11 (chords 0..23).
    static juce::String keyName (int index, bool french);
    static juce::String chordName (int index, bool french);
    static juce::String scaleName (int mode, bool french);
};
} // namespace trobe
