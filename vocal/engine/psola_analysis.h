#pragma once

#include <cstdint>
#include <vector>

namespace trobe::psola
{
// One voiced stretch of a take with its pitch marks.
struct Segment
{
    std::int32_t start = 0;          // first sample
    std::int32_t end = 0;            // one past the last
    std::vector<std::int32_t> marks; // increasing, at least three
};

// Made once per take by analyse(); never changed by a render.
struct Analysis
{
    double sampleRate = 44100.0;
    std::vector<float> period;     // voice period in samples, one per take sample (float: 8 minutes stay under 100 MB)
    std::vector<Segment> segments; // in time order
};
} // namespace trobe::psola
