#pragma once

#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/pitch/layer_doubles.h"

// The clocks a silent harmony layer keeps turning (its shifters' phases, its doubles' wobbles),
// a stretch at a time: each ends on the float its own sample-by-sample steps give. Audio thread.
namespace trobe
{
// The phase steps GrainShifter::process takes on silence, `samples` of them on each of `count`
// shifters, each with its own ratio.
void idleShifters (GrainShifter* const* shifters, int count, int samples) noexcept;

// Four or eight rotors (count) side by side through `samples` samples, each renormalised on its
// own count as Rotor::advance does.
void turnWobbles (Rotor* const* rotors, int count, int samples) noexcept;

// The doubles' wobbles through `samples` samples, as process() turns them on silence.
void idleWobbles (LayerDoubles& doubles, int samples) noexcept;
// Two doubles' wobbles side by side, as idleWobbles on each.
void idleWobbles (LayerDoubles& a, LayerDoubles& b, int samples) noexcept;
} // namespace trobe
