#pragma once

#include "vocal/dsp/pitch/grain_shifter.h"
#include "vocal/dsp/pitch/layer_doubles.h"

// The clocks a silent harmony layer keeps turning (its shifters' phases, its doubles' wobbles),
// side by side: each ends on the floats the one-at-a-time idle() calls give. Audio thread.
namespace trobe
{
// GrainShifter::idle (samples) on up to eight shifters at once, one vector lane each with its
// own ratio and window.
void idleShifters (GrainShifter* const* shifters, int count, int samples) noexcept;

// The doubles' wobbles through `samples` samples, as LayerDoubles::idle turns them.
void idleWobbles (LayerDoubles& doubles, int samples) noexcept;
} // namespace trobe
