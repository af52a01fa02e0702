/*
 * Derives the voice's EQ from the preset, the role and, where a fit exists, the recorded take.
 * learnEqFromTake measures the current take through runEqLearnOnTake and remembers the result
 * under the take's stamp. applyAutoEq adds that fit to the default points while the stamp still
 * matches, then stores the text that apply returns, which isAutoEq later checks the parameters
 * against.
 */
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>

trobe::AutoEqPoints VoixProcessor::defaultEqPoints (int character, int role)
{
    return trobe::AutoEq::defaultPoints (character, role);
}

// The outputs are for use after a true result; sampleRate is written last, so a failed pass leaves
// the caller's rate as it was.
bool VoixProcessor::runEqLearnOnTake (trobe::TakeTuner* takeTuner, std::vector<float>& corrections,
                                      std::vector<float>& bandFrequencies, double& sampleRate) const
{
    if (takeTuner == nullptr) return false;
    // The shared reference keeps the samples alive while the worker may publish a new render.
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    if (!takeTuner->currentTake (take, start) || take == nullptr) return false;
    const double sr = takeTuner->sampleRate();
    const auto [match, keepWarm] = eqTargets();
    if (!trobe::TakeEq::learn (take->samples, sr, {match, keepWarm}, corrections, bandFrequencies)) return false;
    sampleRate = sr;
    return true;
}

bool VoixProcessor::learnEqFromTake()
{
    // The stamp is read before the take: a take built during the pass is then learned again.
    const double stamp = tuner != nullptr ? tuner->takeStamp.load() : 0.0;
    double rate = 44100.0;
    std::vector<float> corrections, frequencies;
    const bool ok = runEqLearnOnTake (tuner.get(), corrections, frequencies, rate);
    // A failed pass is remembered too, with ok false and the 44100 default rate.
    eqFromTake.remember (ok, std::move (corrections), std::move (frequencies), rate, stamp, eqTargets());
    return ok;
}

void VoixProcessor::applyAutoEq()
{
    auto* params = tree();
    if (params == nullptr) return;
    const float rolePlain = paramValue ("role");
    // Casting NaN or infinity to int is undefined, so those become role 0; 2.9 truncates to 2 and
    // 7 clamps to 4.
    const int role = std::isfinite (rolePlain) ? std::clamp ((int)rolePlain, 0, 4) : 0;
    auto points = defaultEqPoints (currentPresetIndex(), role);
    if (tuner != nullptr && eqFromTake.holdsFitFor (tuner->takeStamp.load()))
        trobe::AutoEq::addTakeFit (points, eqFromTake);
    autoEqRecord.store (std::make_shared<const juce::String> (trobe::AutoEq::apply (*params, points)));
}

bool VoixProcessor::isAutoEq() const
{
    return tree() != nullptr && trobe::AutoEq::isAuto (*tree(), *autoEqRecord.load());
}
