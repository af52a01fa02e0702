#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>

#include "vocal/mixauto/de_ess_calibration.h"
#include "vocal/mixauto/mix_records.h"

class VoixProcessor;
class LayerBounce;
class TavineSelfCheck;

// The layer bounce and the self-check render through private offline copies of the processor,
// so they live in vocal/render, above it. A normal processor owns them without seeing their
// types: through these, which vocal/render/offline_jobs.cpp defines. Message thread, unless a
// line says otherwise.
namespace offline_jobs
{
// Shared with the bounce's own thread and MIX AUTO's pass, which may outlive the owner's close.
using OwnedBounce = std::shared_ptr<LayerBounce>;

OwnedBounce makeBounce (VoixProcessor& owner);
// The owner's close: its threads reach nothing of the owner any more (LayerBounce::close).
void closeBounce (LayerBounce& bounce);
std::shared_ptr<TavineSelfCheck> sharedSelfCheck();
// The self-check's last result text, empty when all was well, and the load it measured (%).
// Any thread.
juce::String selfCheckText (bool french);
float selfCheckCpu() noexcept;

// MIX AUTO's pass through the owner's bounce (LayerBounce::prepareMixInstance, learnMix and
// mixDeEss); learnMix and mixDeEss on MIX AUTO's worker.
std::unique_ptr<VoixProcessor> prepareMixInstance (LayerBounce& bounce);
bool learnMix (LayerBounce& bounce, VoixProcessor& instance, float targetDb, float ceilingDb,
               const std::atomic<bool>& abort, float& output, juce::String& status, bool correctLevel,
               trobe::mixmap::Portrait& portrait, float& passages);
const trobe::mixmap::DeEssMeasure& mixDeEss (const LayerBounce& bounce);
const trobe::mixmap::PassLevel& mixLevel (const LayerBounce& bounce);
bool mixTakeUnsettled (const LayerBounce& bounce);
} // namespace offline_jobs
