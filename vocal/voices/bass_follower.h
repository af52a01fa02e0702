#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/voice_block.h"

#include <vector>

namespace trobe
{
// Analyses the lead voice in 10-ms frames into the VoiceBlock the vox bass reads: level,
// voicing, the held note and the bass note in the register's window, ten band levels and the
// octave drop; it also decorrelates the two dropped-voice sources into the block's lanes.
// prepare(): message thread (allocates). reset()/process(): audio thread, never allocate.
struct BassFollower
{
    void prepare (double sampleRate);
    void reset() noexcept;
    // Lanes hold at least n samples; pitchHz is 0 where unvoiced; reg 0..4 from `vb_reg`.
    void process (const float* lead, const float* pitchHz, const float* dropLeft, const float* dropRight, int n,
                  int reg, bool droppedWanted, VoiceBlock& block) noexcept;
    // process() on a silent lead, pitch and dropped voice, once the analysis reads silence
    // through (nothing held or echoed, filters and rings empty): the frames, the peak's decay and
    // the rings' places move on and the block is written as process() would; false, and nothing
    // touched, while anything of the voice remains.
    bool rest (int n, int reg, bool droppedWanted, VoiceBlock& block) noexcept;
    bool rested() const noexcept { return restedBlock; } // the last block was rest()'s

    int octaveDrop = -24; // semitones; read by the chain for the dropped-voice slots

private:
    void detect (int reg) noexcept;
    bool settled() const noexcept;
    bool dropRingsEmpty() const noexcept;

    struct Allpass
    {
        std::vector<float> in, out;
        int length = 1, index = 0;
        float gain = 0.5f;
        float process (float x) noexcept;
    };

    double sampleRate = 44100.0;
    int hop = 441, frameCount = 0;
    Biquad voiceHigh, voiceLow, air[2], bands[10];
    float voiceEnergy = 0.0f, airEnergy = 0.0f, bandEnergy[10]{}, pitchSum = 0.0f;
    int pitchCount = 0;
    float peak = 0.0f, peakDecay = 0.9995f;
    float dropPeak = 0.001f;
    float lastValidNote = 0.0f;
    int unvoicedCount = 1000;
    float heldNote = 0.0f, candidateNote = 0.0f;
    int candidateCount = 0, newNoteCount = 0, invalidCount = 1000;
    float octaveOffset = 0.0f;
    bool octaveChosen = false;
    float noteRing[5]{};
    int ringIndex = 0;
    float previousLevel = 0.0f, level = 0.0f, previousConfidence = 0.0f, confidence = 0.0f;
    float frameNote = 0.0f, frameBass = 0.0f;
    float bandLevels[10]{};
    float averageNote = 0.0f;
    int averageCount = 0;
    DelayLine rightDelay;
    int rightDelaySamples = 1;
    Allpass allpasses[2][4];
    bool restedBlock = false, dropsEmpty = false; // dropsEmpty: rings known empty since the last process()
};
} // namespace trobe
