#pragma once

#include <cstdint>
#include <vector>

#include "vocal/engine/clean_fix.h"
#include "vocal/engine/psola_analysis.h"

namespace trobe
{
// One captured or loaded take (TakeTuner::Take). Built and analysed on the take worker, then
// shared through std::shared_ptr<const TakeRecord> and never changed again.
// Clocks: `start` is a host sample; samples are take samples; f0 and midi are 10-ms frames
// (frame k starts at take sample k * 0.01 * sampleRate).
struct TakeRecord
{
    std::vector<float> samples;    // the mono take
    std::vector<float> voice;      // voice part of the voice/breath separation; empty without cleaning
    std::vector<float> breath;     // breath and noise part, same length; empty without cleaning
    clean::BreathMask breaths;     // one byte per 5-ms block; empty without `breath`
    std::vector<clean::Fix> fixes; // crackle and click repairs, ascending start
    bool fixesDone = false;        // `fixes` computed or read from the fix file
    std::int64_t start = 0;        // host sample of take sample 0
    double sampleRate = 44100.0;
    std::vector<float> f0; // Hz per frame, 0 where unvoiced
    std::uint8_t flag = 0; // carried in the take file; 0 for every take built here
    psola::Analysis psola;
    std::vector<double> midi; // 12 log2(f0 / 440) + 69 per frame, NaN where f0 <= 0
    int layerCount = 0;       // rendered layers beside the lead

    bool hasLayers() const noexcept { return !breath.empty(); }
};
} // namespace trobe
