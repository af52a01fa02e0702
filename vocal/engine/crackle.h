#pragma once

#include "vocal/engine/clean_fix.h"
#include "vocal/engine/take_cancel.h"

#include <cstdint>
#include <vector>

// Crackle detection and repair of a take: a time-domain stage (linear-prediction residual
// detection, least-squares autoregressive interpolation) then a spectral stage run twice. The
// take is never changed: the fixes are the difference between it and a repaired copy.
// Take worker thread only.
namespace trobe::clean
{
struct ImpulseEvent
{
    std::int32_t start = 0; // first sample
    std::int32_t end = 0;   // one past the last sample
    float score = 0.0f;     // largest residual over its local background inside the event
};

struct ImpulseScan
{
    std::vector<ImpulseEvent> events; // ascending
    float medianPeak = 0.0f;          // global reference level of the residual, 0 when none
};

// Detection on samples[0, count). A givenMedian of 0 or less measures the scan's own reference.
ImpulseScan scanImpulses (const float* samples, int count, double sampleRate, float localFactor, float peakFactor,
                          bool lowerBackground, float gateFactor, float givenMedian);

// Fills the samples of the events (ascending) by least-squares autoregressive interpolation,
// in place. Groups at the take's edges, too wide or unsolvable are left alone.
void interpolateImpulses (std::vector<float>& samples, const std::vector<ImpulseEvent>& events);

// One rescan pass around the listed events (see removeImpulses); appends what it repairs to
// `events` and returns whether it repaired anything. With mustBeNear, a find is kept only within
// 80 ms of an event of `nearTo` (of `events` when null). A find more than 10 ms from every
// repair must also stand out of the breath noise around it.
bool rescanNearEvents (std::vector<float>& samples, double sampleRate, std::vector<ImpulseEvent>& events,
                       float firstMedian, float localFactor, float peakFactor, bool lowerBackground, float gateFactor,
                       bool mustBeNear, const tune::CancelCheck& cancel,
                       const std::vector<ImpulseEvent>* nearTo = nullptr);

// The time-domain stage, in place: first scan (finds that do not stand out of the breath noise
// dropped), repair, rescans, then a search for clicks at the voice's own level on the two-sided
// prediction residual. Where the take's loud clicks share one shape, clicks it explains are
// subtracted instead of filled, quiet finds it does not explain get their samples back, and
// clicks of that shape under the searches' reach are found by it last. Returns every repaired
// event.
std::vector<ImpulseEvent> removeImpulses (std::vector<float>& samples, double sampleRate,
                                          const tune::CancelCheck& cancel);

// The spectral stage: fixes relative to the samples given. Checks the abort slot per chunk.
std::vector<Fix> spectralCracklePass (const std::vector<float>& samples, double sampleRate);

// The whole repair: fixes ascending, never overlapping, inside the take. Throws
// tune::Cancelled when the take worker's abort flag is raised.
std::vector<Fix> findCrackle (const std::vector<float>& samples, double sampleRate);
} // namespace trobe::clean
