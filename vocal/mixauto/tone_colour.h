#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/mixauto/mix_records.h"

#include <array>
#include <vector>

// The ensemble's tone colour: the last stage of the plan builder. It forms the spectrum of the
// vocal mix from every portrait, fits five colour gains towards a target curve, limits the
// lead's gains to what its own voice needs and sets low ceilings on the backing voices when the
// low end stays in excess. Pure: any thread.
namespace trobe::mixmap
{
// Responses (dB) at the 11 analysis band centres of each colour band designed at 48 kHz with
// 1 dB of gain (the low band at its default 180 Hz).
struct ColourResponse
{
    std::array<std::array<double, 5>, numBands> raw{}; // raw[k][j]
    std::array<std::array<double, 5>, numBands> fit{}; // raw minus its mean over bands 2..8
    static const ColourResponse& get();
};

// Response (dB) at analysis band k of one colour band at 48 kHz.
double colourBandResponseDb (int type, float gainDb, float lowHz, int band);

// The voice's level in a band without the effect of its current colour settings (dB).
float dryBandLevel (const ColourResponse& response, const Voice& voice, int band);

// Stage 8 of the builder: reads the level changes already in `plans` (same order as `voices`)
// and writes the colour fields. `bestTone` is the best beat tone of the voices or null.
void applyToneColour (const std::vector<Voice>& voices, std::vector<Plan>& plans, const ProdTone* bestTone);
} // namespace trobe::mixmap
