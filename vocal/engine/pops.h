#pragma once

#include "vocal/engine/clean_fix.h"

#include <vector>

namespace trobe::clean
{
// Low-frequency pops (plosive thumps, bumps of the stand) of a de-crackled take: a sudden rise
// below 100 Hz far above the singing's usual low level and above the voice band. Each fix
// brings the two low bands (below 100 Hz, 100-200 Hz) down to 3 dB above their references,
// faded in and out over 4 ms. Take worker thread; throws tune::Cancelled from its filters.
std::vector<Fix> findClicks (const std::vector<float>& samples, double sampleRate);
} // namespace trobe::clean
