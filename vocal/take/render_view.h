#pragma once

#include <memory>
#include <vector>

#include "vocal/take/take_edits.h"
#include "vocal/take/take_tuner.h"

// The display snapshot of one render: pitch curves, notes with their effects, the key, what the
// cleaning found (breath regions, click clusters, zones) and waveform overviews. Take worker.
namespace trobe
{
struct RenderViewInputs
{
    const TakeRecord& take;
    const std::vector<tune::Note>& notes;                    // after their corrections
    const std::vector<double>& correction;                   // total correction of the lead, without the lead shift
    const std::vector<float>& lead;                          // the rendered lead
    const TakeEdits::Lists* edits = nullptr;                 // copies of the edit lists; null: none
    const std::vector<TakeEdits::ZoneInfo>* zones = nullptr; // the zones with kind and value; null: none
    TakeTuner::KeyChoice key;
    int scaleMode = 0, keySource = 0;
    juce::String keyName;
    std::shared_ptr<const fx::Plan> plan;
    bool tuneOn = false;
    bool cleaningRan = false; // the cleaning stage ran: breath blocks count toward breathSeconds
    int clicksRepaired = 0;   // stretches rebuilt by repair zones
    // The last render's view of this take and where this lead differs from that render's
    // (take samples): the overview peaks elsewhere are taken from it. Null: all measured.
    const TakeTuner::View* previous = nullptr;
    const SampleSpans* leadChanged = nullptr;
};

std::shared_ptr<TakeTuner::View> buildRenderView (const RenderViewInputs& in);

// A keep meets the host span [a, b).
bool keepOverlaps (const std::vector<TakeEdits::Span>& keeps, std::int64_t a, std::int64_t b) noexcept;

// Per-frame peak (and RMS) of a signal: `frames` frames of `frameLength` samples, frame k over
// samples [trunc(k len), trunc((k + 1) len)) limited to the signal; an empty frame gives 0.
void overviewPeaks (const std::vector<float>& signal, int frames, double frameLength, std::vector<float>& peaks,
                    std::vector<float>* rms);
} // namespace trobe
