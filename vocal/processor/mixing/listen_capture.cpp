#include "vocal/processor/mixing/listen_capture.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void ListenCapture::prepare (double sampleRate) noexcept
{
    step = std::max (1, (int)(0.01 * sampleRate));
    clear();
}

void ListenCapture::clear() noexcept
{
    peak = stepPeak = 0.0f;
    sumOut = sumDry = totalOut = totalDry = secondSum = 0.0;
    counter = steps = secondSteps = 0;
    stepInNote = false;
    gate = {};
    histogram.fill (0);
}

bool ListenCapture::begin (MixState& mix, bool playing, double floor) noexcept
{
    const bool requested = mix.captureState.load (std::memory_order_acquire) == 1;
    if (requested && mix.captureReset.exchange (0, std::memory_order_acq_rel) != 0)
    {
        clear();
        mix.perSecondCount.store (0, std::memory_order_release);
    }
    gate.floor = floor;
    running = requested && playing;
    return running;
}

void ListenCapture::process (float left, float right, float dryLeft, float dryRight, bool inNote,
                             MixState& mix) noexcept
{
    stepInNote = stepInNote || inNote;
    const float p = std::max (std::abs (left), std::abs (right));
    peak = std::max (peak, p);
    stepPeak = std::max (stepPeak, p);
    sumOut += 0.5 * ((double)left * left + (double)right * right);
    sumDry += 0.5 * ((double)dryLeft * dryLeft + (double)dryRight * dryRight);
    if (++counter >= step) endStep (mix);
}

void ListenCapture::endStep (MixState& mix) noexcept
{
    const double inv = 1.0 / counter;
    if (gate.sung (sumDry * inv, stepInNote)) // a quiet dry leaves the statistics as they were
    {
        const double out = sumOut * inv;
        totalOut += out;
        totalDry += sumDry * inv;
        ++steps;
        secondSum += out;
        if (++secondSteps >= stepsPerSecond)
        {
            const int k = mix.perSecondCount.load (std::memory_order_relaxed);
            if (k < MixState::maxSeconds)
            {
                mix.perSecondDb[(size_t)k] = (float)(10.0 * std::log10 (secondSum / secondSteps + 1e-12));
                mix.perSecondCount.store (k + 1, std::memory_order_release);
            }
            secondSum = 0.0;
            secondSteps = 0;
        }
        if (stepPeak > 1e-6f)
        {
            const int bin = (int)((20.0 * std::log10 ((double)stepPeak) + 60.0) * 4.0);
            ++histogram[(size_t)std::clamp (bin, 0, numBins - 1)];
        }
    }
    stepPeak = 0.0f;
    sumOut = sumDry = 0.0;
    counter = 0;
    stepInNote = false;
}

float ListenCapture::percentileDb (double fraction, float fallbackDb) const noexcept
{
    double total = 0.0;
    for (auto c : histogram)
        total += c;
    if (total <= 0.0) return fallbackDb;
    double running = 0.0;
    for (int b = 0; b < numBins; ++b)
    {
        running += histogram[(size_t)b];
        if (running >= fraction * total) return (float)(b + 1) * 0.25f - 60.0f;
    }
    return (float)numBins * 0.25f - 60.0f;
}

void ListenCapture::finish (MixState& mix) noexcept
{
    if (!running) return;
    mix.captureProgress.store (std::min (1.0f, (float)steps / (float)stepsNeeded), std::memory_order_relaxed);
    if (steps < stepsNeeded) return;
    const auto fallback = (float)(20.0 * std::log10 ((double)peak + 1e-9));
    mix.peak995Db.store (percentileDb (0.995, fallback), std::memory_order_relaxed);
    mix.meanOutDb.store ((float)(10.0 * std::log10 (totalOut / steps + 1e-12)), std::memory_order_relaxed);
    mix.meanDryDb.store ((float)(10.0 * std::log10 (totalDry / steps + 1e-12)), std::memory_order_relaxed);
    mix.captureState.store (2, std::memory_order_release);
    running = false;
}
} // namespace trobe
