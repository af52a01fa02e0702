#pragma once

#include "vocal/voices/harmony_layers.h"

namespace trobe
{
// Per-block settings of the real-time choir, with the defaults the chain starts from.
struct ChoirSettings
{
    int singers = 8;
    int harmony = 0;
    int words = 1;
    float human = 0.35f;
    float tone = 0.0f;
    float vibrato = 14.0f;
    float detune = 8.0f;
    float glide = 50.0f;
    float timing = 15.0f;
    float fixed = 0.85f; // never changed by the chain
    bool soprano = true, alto = true, tenor = true, bass = true;
    int midiCount = 0;
    int midiNotes[16] {};
    int chord = -1;
    int midiDriven = 1;
};

// 4, 8, 12 or 16 singers for a `ch_singers` choice (4 below 0, 16 above 3).
int choirSingerCount (int choice) noexcept;

// Chooses the choir voices' notes per block. Until the voicing exists it asks for no voice.
// prepare(): message thread. reset()/process(): audio thread.
struct ChoirEngine
{
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    // Extra voice flags for HarmonyLayers::process and ChoirMixer::process.
    int process (HarmonyLayers& layers, const ChoirSettings& settings, int scaleMask, float cents, int n) noexcept;

    double rate = 44100.0;
};

// Mixes the enabled choir voices of the twelve harmony outputs to one stereo sample.
struct ChoirMixer
{
    static void process (const float* outputs, int flags, float& left, float& right) noexcept;
};
} // namespace trobe
