#pragma once

#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/pitch/layer_doubles.h"

// The clocks a silent harmony layer keeps turning (its shifters' phases, its doubles' wobbles),
// a stretch at a time: each ends on the float its own sample-by-sample steps give. Audio thread.
namespace trobe
{
// GrainShifter::idle (samples) on `count` shifters, each with its own ratio and window.
void idleShifters (GrainShifter* const* shifters, int count, int samples) noexcept;

// The doubles' wobbles through `samples` samples, as LayerDoubles::idle turns them.
void idleWobbles (LayerDoubles& doubles, int samples) noexcept;
// Two doubles' wobbles side by side, as idleWobbles on each.
void idleWobbles (LayerDoubles& a, LayerDoubles& b, int samples) noexcept;
} // namespace trobe
