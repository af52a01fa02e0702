#pragma once

#include "vocal/engine/psola.h"

namespace trobe::psola
{
// rerender into `out`, keeping its storage when it is large enough: a take-length buffer mapped
// afresh costs more than laying a few segments. False (and `out` unspecified) where rerender
// would give an empty result.
bool rerenderInto (std::vector<float>& out, const Analysis& analysis, const std::vector<float>& samples,
                   const std::vector<double>& shift, double minShift, double formantShift, float gain,
                   const std::vector<float>* formantCurve, const std::vector<float>& previous,
                   const std::vector<std::uint8_t>& redo, const EdgeSamples& edges,
                   const std::vector<std::pair<std::int64_t, std::int64_t>>& changedSamples);
} // namespace trobe::psola
