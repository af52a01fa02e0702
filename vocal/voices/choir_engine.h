#pragma once

#include "vocal/dsp/space/delay_line.h"
#include "vocal/voices/harmony_layers.h"

#include <cstdint>

namespace trobe
{
// Per-block settings of the real-time choir, with the defaults the chain starts from.
struct ChoirSettings
{
    int singers = 8;
    int harmony = 0;       // `ch_harmony` 0..7 (7 follows MIDI notes)
    int words = 1;         // 0 words, 1 soft, 2 vowels
    float human = 0.35f;   // 0..1
    float tone = 0.0f;     // semitones; the fixed-formant slots do not apply it
    float vibrato = 14.0f; // cents
    float detune = 8.0f;   // cents
    float glide = 50.0f;   // ms
    float timing = 15.0f;  // ms
    float fixed = 0.85f;   // seat spread; never changed by the chain
    bool soprano = true, alto = true, tenor = true, bass = true;
    int midiCount = 0;
    int midiNotes[16]{}; // sounding now, highest first
    int chord = -1;      // 0..11 major, 12..23 minor, -1 none
    int midiDriven = 1;  // the take holds choir MIDI notes
};

// One row of the voicing table: scale steps and octaves from the lead, or a fixed mode 1..6.
struct VoicingEntry
{
    int steps = 0, octave = 0, mode = 0;
};

// 4, 8, 12 or 16 singers for a `ch_singers` choice (4 below 0, 16 above 3).
int choirSingerCount (int choice) noexcept;
// The voicing of a section (0 sopranos .. 3 basses) for a `ch_harmony` type (clamped to 0..7).
VoicingEntry harmonyVoicing (int type, int section) noexcept;
// Snaps a note into the 12-bit mask and moves it by scale steps (down for steps <= 0).
float scaleStep (float note, int steps, int mask) noexcept;
// The MIDI note a section sings over a lead note, in the scale mask or over a chord code.
float harmonyNote (int type, int section, float lead, int scaleMask, int chord) noexcept;

// The real-time choir: chooses once per call which of the harmony layers' slots 4..11 sing, on
// which note, with which vibrato, detune and timing, and mixes them per sample through short
// per-voice delays and an equal-power pan. The chain calls process() every 128 samples since
// prepare, whatever the host's block lengths, so the choices don't follow them. prepare(): message thread (allocates).
// reset()/process()/mix(): audio thread, never allocate.
struct ChoirEngine
{
    static constexpr int numVoices = 8;

    void prepare (double sampleRate);
    void reset() noexcept;
    // Returns the voice mask (bits 4..11) the harmony layers render this block.
    std::uint32_t process (HarmonyLayers& layers, const ChoirSettings& settings, int scaleMask, float cents,
                           int blockSize) noexcept;
    // One sample of the choir bus from the twelve slot outputs.
    void mix (const float* slotOutputs, std::uint32_t mask, float& left, float& right) noexcept;
    // `count` samples of mix() on silent slots, the bus unheard: delays and gain glides move on.
    void rest (std::uint32_t mask, int count) noexcept;

    float heldLeadNote() const noexcept { return heldNote; }
    int keyMask() const noexcept { return estimatedMask; }

private:
    std::uint32_t processMidi (HarmonyLayers& layers, const ChoirSettings& s, const int* lit, int litCount,
                               double dt) noexcept;
    void seat (int v, int position, int litCount, const ChoirSettings& s, float humanFactor) noexcept;

    float level = 0.33f;
    double sampleRate = 44100.0;
    float currentGain[numVoices]{}, targetGain[numVoices]{};
    float gainCoefficient = 0.002f;
    bool midiMode = false;
    DelayLine delay[numVoices];
    float pitch[numVoices]{}, phase[numVoices]{};
    float panLeft[numVoices]{}, panRight[numVoices]{}, delaySamples[numVoices]{};
    float chroma[12]{};
    float chromaTimer = 0.0f;
    int estimatedMask = 0xFFF;
    float leadNote = 0.0f;
    float noteRing[5]{};
    int ringIndex = 0;
    float heldNote = 0.0f, candidateNote = 0.0f;
    float unvoicedTime = 1.0f, voicedTime = 0.0f, candidateTime = 0.0f;
};
} // namespace trobe
