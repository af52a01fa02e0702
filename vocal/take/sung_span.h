#pragma once

#include <utility>
#include <vector>

#include "vocal/take/take_tuner.h"

// Where a take's singing is. A capture keeps all the time the transport ran, so a take can hold
// long silence before and after the singing: the texts count the singing and the views open on
// it. Any thread.
namespace trobe
{
// Seconds from the first to the last 10-ms block of `samples` that holds voice (30 dB within the
// loudest block and above -55 dBFS, as the player's voice watch hears it); 0 when none. Takes
// the take worker's abort checks.
double sungSeconds (const std::vector<float>& samples, double sampleRate);

// The frames [first, last] of a take's view the views open on: more than 3 s of silence before
// the first note or after the last is cut to 1 s. The whole take when it has no note.
std::pair<int, int> shownFrames (const TakeTuner::View& v) noexcept;
} // namespace trobe
