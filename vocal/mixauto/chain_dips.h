#pragma once

#include "vocal/mixauto/mix_records.h"

#include <cstdint>
#include <vector>

// What the live chain takes from a voice once a plan is applied: ducking under the Lead (a level
// dip and a cut at the room frequency) and the dips under its two partners while they sing, each
// following the other's input peaks with the chain's own envelope law, so the loss can be worked
// out from the takes before anything plays; and the level the ensemble colour's cuts take.
// Pure: any thread.
namespace trobe::mixmap
{
// The steps of a take of n mono samples starting at `start` samples on the host timeline.
TakeSteps takeSteps (const float* samples, std::int64_t n, std::int64_t start, double sampleRate);

// One ducking the chain applies to a voice: the other's steps, the cut (peak filter at `hz`
// with `q`, -cutDb, faded in with the depth) and the level dip at full depth (dB).
struct ChainDip
{
    const TakeSteps* other = nullptr;
    float depthScale = 1.0f; // the Lead's depth is scaled by link_amt
    float hz = 2800.0f, q = 0.9f, cutDb = 6.0f, levelDb = 0.0f;
};

// The voice's level change (dB, 0 or below) over its own sung steps, power-weighted as the
// listening pass measures a level, with its spectrum taken from the portrait's bands.
float chainLossDb (const TakeSteps& voice, const Portrait& portrait, const std::vector<ChainDip>& dips);

// The level change (dB) of a voice with the portrait's spectrum (its bands, and its partials when
// its pitch is known) when its ensemble-colour gains (mix_col_lo, _mid, _pres, _air, _low, dB;
// low band at lowHz, 0 = default) go from `from` to `to`.
float colourLevelDb (const Portrait& portrait, const std::array<float, 5>& from, float fromLowHz,
                     const std::array<float, 5>& to, float toLowHz);

// The level change (dB) of a voice whose side (L - R) holds `sideShare` of its energy, heard at
// voice_pan `fromPan`, when it is panned to `toPan`: the pan keeps the mid's power and scales the
// side by 1 - |pan|.
float panSideLossDb (float sideShare, float fromPan, float toPan) noexcept;

// Another voice as the live crowd trim hears it: its steps, and whether it is a Lead.
struct CrowdVoice
{
    const TakeSteps* steps = nullptr;
    bool lead = false;
};

// The level change (dB, 0 or below) over the voice's own sung steps when the live chain trims its
// shared reverb's sends, which give `wetShare` of its output's power, by the others' presence
// (LivePan::crowdTrimDb, the presence and the trim gliding as the chain has them).
float crowdLossDb (const TakeSteps& voice, float wetShare, const std::vector<CrowdVoice>& others);

// The level change (dB) of a voice of which `panShare` of the output's power, heard at voice_pan
// `fromPan`, is the side that the pan scales by 1 - |pan| (as measured by the listening pass),
// when it is panned to `toPan`.
float panShareLossDb (float panShare, float fromPan, float toPan) noexcept;

// The chain's level dip under the Lead at full depth: the voice is scaled by 1 - 0.37.
constexpr float leadDuckScale = 0.37f;
} // namespace trobe::mixmap
