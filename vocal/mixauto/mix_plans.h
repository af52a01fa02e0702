#pragma once

#include "vocal/mixauto/mix_records.h"

#include <vector>

// The plan builder: one plan per voice, in voice order, from the voices alone (levels, partners,
// room for the lead, pan, brightness, then the ensemble's tone colour). Pure: any thread.
namespace trobe::mixmap
{
std::vector<Plan> buildPlans (const std::vector<Voice>& voices);

// Where the beat covers the body of the lead's voice more than the reference balance allows:
// fills the plan's beat dip frequency and depth (only below -1 dB) and its body deviation.
void leadMidDip (const Portrait& portrait, const ProdTone& tone, Plan& plan) noexcept;

// The level (dB) of the backing voices under the lead with each voice's level lowered by
// w x cut dB, w = clamp(lead overlap / 0.6, 0.25, 1); `members` index voices and plans.
double ensemblePower (const std::vector<Voice>& voices, const std::vector<Plan>& plans, const std::vector<int>& members,
                      double cutDb) noexcept;

// The best beat tone of the voices: the valid one heard longest (the first of equals); null
// when none is valid.
const ProdTone* bestBeatTone (const std::vector<Voice>& voices) noexcept;

// A portrait the builder may use: valid and every value finite.
bool usable (const Portrait& portrait) noexcept;
} // namespace trobe::mixmap
