/*
 * Builds, clears and reports the delay of the 2x stage that the header's templates run audio
 * through. prepare() replaces the whole stage, so it must not overlap with processing.
 */
#include "vocal/dsp/oversampler.h"

namespace trobe
{
void Oversampler::prepare (double sampleRate, int blockSize)
{
    juce::ignoreUnused (sampleRate); // the half-band design is rate-independent
    // Also the chunk step in processUpsampled(), so it has to be at least 1.
    maxBlock = std::max (blockSize, 1);
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (1);
    os->addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f, -75.0f);
    // The delay stays fractional; latencySamples() drops the fraction.
    os->setUsingIntegerLatency (false);
    os->initProcessing (static_cast<size_t> (maxBlock));
    oversampling = std::move (os);
}

void Oversampler::reset() noexcept
{
    if (oversampling != nullptr) oversampling->reset();
}

int Oversampler::latencySamples() const noexcept
{
    return oversampling != nullptr ? static_cast<int> (oversampling->getLatencyInSamples()) : 0;
}
} // namespace trobe
