#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vocal/engine/psola_analysis.h"

// The vox bass of a rendered take: per 10-ms frame everything the live bass follower would have
// produced (level, confidence, note, bass note in the register, band levels), plus the dropped
// voice as two sample vectors. Built on the take worker, read-only once published (the audio
// thread reads it through the render).
namespace trobe::vbass
{
// Per-frame measures of a rendered lead that cost a pass of filters over every sample, with the
// filters' states every half second, so that a lead changed in places is measured again only from
// the state before each change until the states meet the old run's again (the result is the same
// as a run over the whole lead).
struct LeadMeasures
{
    bool valid = false;
    double sampleRate = 0.0, hop = 0.0;
    size_t frames = 0, samples = 0;
    bool withBands = false;
    std::vector<float> rms;           // voice band (80-2500 Hz) RMS per frame
    std::vector<std::uint8_t> hiss;   // air above 4 kHz outweighs the voice band
    std::vector<float> bandDb;        // ten band powers (dB) per frame
    std::vector<float> states;        // filter states at every checkpoint
    size_t framesMeasured = 0;        // frames the last call measured
};

// Fills `m` for `lead`: in full, or with `changed` (take-sample ranges [first, end) where the lead
// differs from the one `m` was made from) again only where the change reaches.
void measureLead (LeadMeasures& m, const std::vector<float>& lead, double sampleRate, double hop, size_t frames,
                  const std::vector<std::pair<std::int64_t, std::int64_t>>* changed, bool withBands);

struct Track
{
    double sampleRate = 44100.0;
    double hop = 441.0;                           // samples per frame
    std::vector<float> note;                      // corrected voice note (MIDI), held over short gaps; NaN none
    std::vector<float> bass;                      // steady note placed in the register; NaN none
    std::vector<float> octaveOffset;              // semitones from note to bass (0 where no bass)
    std::vector<float> level;                     // frame RMS against the loud reference, at most 1
    std::vector<float> confidence;                // voicing confidence 0..1
    std::vector<float> bandLevels;                // ten per frame, dB against the frame's mean, -18..18
    std::vector<float> droppedLeft, droppedRight; // one per sample; empty when not made
    int octaveDrop = 0;                           // -12, -24 or -36; 0 without a dropped voice

    // Fills note, level and confidence (one per pitch-curve frame) from the voice samples, the
    // pitch curve (MIDI per frame, NaN unvoiced) and the correction (semitones, 0 past its end);
    // `rms` gets the frame RMS; returns the loud reference. Sample rate and hop must be set.
    float analyse (const std::vector<float>& voice, const std::vector<double>& pitch,
                   const std::vector<double>& correction, std::vector<float>& rms);
    // The same from measures already made of the voice.
    float finishAnalysis (const LeadMeasures& measures, const std::vector<double>& pitch,
                          const std::vector<double>& correction);

    // Fills bass and octaveOffset from note, confidence and level. reg 0..4 (clamped):
    // "Deep", "Normal", "High", "Sub", "Heavy"; placeOctaves moves each phrase into the register.
    void segmentNotes (int reg, bool placeOctaves);
};

// Base note of a register (clamped to 0..4): 24, 29, 35, 16, 20.
int registerBase (int reg) noexcept;

// The in-place four-stage allpass chain of the live follower, run offline. lengths at 44.1 kHz.
void diffuse (std::vector<float>& x, double sampleRate, const int (&lengths)[4]);

// The take's vox-bass track: analysis of the rendered lead against the corrected pitch, steady
// notes placed in the register, band levels, and (droppedWanted, with an analysis and a cleaned
// take) the dropped voice rendered by PSOLA. Never empty. Throws tune::Cancelled when the take
// worker is aborted inside the PSOLA renders.
// `measures`, when given, keeps the lead's measures for the next track; with `changed` (where
// the lead differs from the last one measured) only those places are measured again.
std::shared_ptr<Track> renderTrack (const std::vector<float>& lead, const std::vector<float>& cleaned,
                                    const std::vector<double>& pitch, const std::vector<double>& correction,
                                    const psola::Analysis& analysis, double sampleRate, bool droppedWanted, int reg,
                                    LeadMeasures* measures = nullptr,
                                    const std::vector<std::pair<std::int64_t, std::int64_t>>* changed = nullptr);
} // namespace trobe::vbass
