#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>

// The chain at rest on silence. Once the take and the input have brought nothing and the output
// has given nothing (every tail under -140 dBFS) for a second, the stages after the take keep
// their state and cost nothing; the first block that brings anything wakes them where they
// stopped. The take, the harmony voices and layers, the link and the beat modules, the meters'
// fall and the reverbs', doubler's and modulation's clocks run on.
// Audio thread.

namespace
{
constexpr float restFloor = 1.0e-7f; // -140 dBFS

// Every sample under the floor (a NaN counts as quiet, as a running peak passes it over). A
// count of loud samples rather than a peak, so the loop runs four samples at a time.
bool quiet (const float* x, int n) noexcept
{
    int loud = 0;
    for (int i = 0; i < n; ++i)
        loud += std::abs (x[i]) >= restFloor ? 1 : 0;
    return loud == 0;
}
} // namespace

bool VoixProcessor::chainMayRest (const float* left, const float* right, int n) noexcept
{
    // Offline stems, a running listening capture and ducking under a Lead keep every block.
    bool q = skipIdle && stems == nullptr && n > 0 && linkAmount <= 0.0f
             && mix.captureState.load (std::memory_order_relaxed) != 1;
    q = q && quiet (left, n) && quiet (right, n) && quiet (removedLane.getReadPointer (0), n)
        && quiet (work[wetCut].getReadPointer (0), n);
    for (const auto* lane : { &work[highLayer], &work[lowLayer] })
        q = q && quiet (lane->getReadPointer (0), n);
    for (const auto* lane : { &work[choirLane], &work[fxLayer] })
        q = q && quiet (lane->getReadPointer (0), n) && quiet (lane->getReadPointer (1), n);
    if (q && blk.role == 4 && choirRoleRecord.valid.load (std::memory_order_relaxed) != 0)
        for (int k = 0; k < std::clamp (choirRoleRecord.laneCount, 0, 4); ++k)
            q = q && quiet (choirRoleLanes.getReadPointer (k), n);
    restInputQuiet = q;
    if (! q)
    {
        quietRun = 0;
        chainRested = false;
    }
    return chainRested;
}

void VoixProcessor::noteChainOutput (const float* left, const float* right, int n) noexcept
{
    quietRun = restInputQuiet && quiet (left, n) && quiet (right, n) ? quietRun + n : 0;
    chainRested = quietRun >= (std::int64_t) (restAfterSeconds * blk.sr);
}

void VoixProcessor::restChain (float* left, float* right, int n) noexcept
{
    auto& c = lead;
    // What the stages give on silence once their tails are gone.
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);

    // Meters fall as the stages let them fall on silence.
    const float b = (float) (n / blk.sr);
    voicedHoldDb = std::max (10.0f * std::log10 (1.0e-14f), voicedHoldDb - 3.0f * b);
    const float corePeak = 20.0f * std::log10 (1.0e-6f) + calLead[0];
    const float previous = c.postCorePeakDb.load (std::memory_order_relaxed);
    c.postCorePeakDb.store (std::max (corePeak, previous - 60.0f * b), std::memory_order_relaxed);
    choirPeak.store (choirPeak.load (std::memory_order_relaxed) * 0.85f, std::memory_order_relaxed);

    // The harmony voices and layers keep their own time on silence (trackers, grains, choir
    // decisions, doubles): they run on, their output unheard.
    if (voicesKeepTime())
        runLayerCores (n);

    // The reverbs' wobble, the doubler and the modulation come back at the phase it would have reached.
    for (auto* r : { &mainReverb, &spaceReverb, &creativeReverb, &choirHall })
        r->rest (n);
    for (auto& r : layerReverbs)
        r.rest (n);
    if (c.doublesRan)
    {
        c.doubler.syncToTimeline (blk.position, n, blk.playing);
        c.doubler.advance (n);
    }
    if (c.modRan)
    {
        setModClock (c.modSettings);
        c.modFx.advance (n, c.modSettings);
    }

    // The link, sit-on-the-beat and the beat module keep their clocks and publish on silence.
    runLinkStep();
    sit.meter.settle(); // its filters' last trace under any float's reach: the meter counts silence
    const bool stereo = right != left;
    sitOnBeat (left, stereo ? right : nullptr, n, outputTrimGain, 0.0f, std::max (0.001f, outputGain.target));
    processBeatModule (left, stereo ? right : nullptr, n);
}
