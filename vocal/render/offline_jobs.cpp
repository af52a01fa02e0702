/*
 * Free functions that pass each call straight to LayerBounce or TavineSelfCheck and keep no state
 * of their own. A caller makes a bounce, hands it back to the other functions by reference, and
 * closes it through here too.
 */
#include "vocal/processor/offline_jobs.h"

#include "vocal/processor/voix_processor.h"
#include "vocal/render/layer_bounce.h"
#include "vocal/render/tavine_self_check.h"

namespace offline_jobs
{
// make_shared fixes the deleter here, where LayerBounce is a complete type, so the last holder can
// free the bounce without its definition.
OwnedBounce makeBounce (VoixProcessor& owner)
{
    return std::make_shared<LayerBounce> (owner);
}

// Does not free the bounce, which lives until its last shared pointer goes.
void closeBounce (LayerBounce& bounce)
{
    bounce.close();
}

std::shared_ptr<TavineSelfCheck> sharedSelfCheck()
{
    return TavineSelfCheck::shared();
}

juce::String selfCheckText (bool french)
{
    return TavineSelfCheck::resultText (french);
}

float selfCheckCpu() noexcept
{
    return TavineSelfCheck::loadPercent();
}

std::unique_ptr<VoixProcessor> prepareMixInstance (LayerBounce& bounce)
{
    return bounce.prepareMixInstance();
}

// abort goes through by reference, so another thread can set it during the call.
bool learnMix (LayerBounce& bounce, VoixProcessor& instance, float targetDb, float ceilingDb,
               const std::atomic<bool>& abort, float& output, juce::String& status, bool correctLevel,
               trobe::mixmap::Portrait& portrait, float& passages)
{
    return bounce.learnMix (instance, targetDb, ceilingDb, abort, output, status, correctLevel, portrait, passages);
}

// Refers into the bounce without a copy, so the result must not outlive it.
const trobe::mixmap::DeEssMeasure& mixDeEss (const LayerBounce& bounce)
{
    return bounce.mixDeEss;
}

const trobe::mixmap::PassLevel& mixLevel (const LayerBounce& bounce)
{
    return bounce.mixLevel;
}

bool mixTakeUnsettled (const LayerBounce& bounce)
{
    return bounce.mixTakeUnsettled;
}
} // namespace offline_jobs
