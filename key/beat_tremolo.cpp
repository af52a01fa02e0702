#include "key/beat_tremolo.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void BeatTremolo::prepare (double sampleRate) noexcept
{
    fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    depthCoeff = (float) std::exp (-1.0 / (0.02 * fs));
    gainCoeff = (float) (1.0 - std::exp (-1.0 / (0.0012 * fs)));
    depth = 0.0f;
    leftGain = rightGain = 1.0f;
}

void BeatTremolo::process (float* left, float* right, int n, const Control& c, double tempoBpm, double ppq) noexcept
{
    const float target = std::isfinite (c.depthDb) ? std::clamp (c.depthDb, 0.0f, 36.0f) : 0.0f;
    if (target <= 0.01f && depth <= 0.01f)
    {
        depth = 0.0f;
        leftGain = rightGain = 1.0f;
        return;
    }

    const double period = std::isfinite (c.periodBeats) ? std::clamp ((double) c.periodBeats, 0.0625, 4.0) : 0.5;
    const double tempo = std::isfinite (tempoBpm) && tempoBpm > 0.0 ? tempoBpm : 120.0;
    const double cyclesPerSample = (tempo / 60.0) / fs / period;
    const double q0 = std::isfinite (ppq) ? ppq / period : 0.0;
    const double shape = std::isfinite (c.shape) ? std::clamp ((double) c.shape, 0.0, 1.0) : 0.85;
    const double steep = 6.0 * shape * shape + 0.05;
    const double norm = 1.0 / std::tanh (steep);
    const double offset = std::isfinite (c.stereoOffset) ? (double) c.stereoOffset : 0.0;
    constexpr double twoPi = 6.283185307179586;

    auto d = depth;
    auto gl = leftGain, gr = rightGain;
    for (int i = 0; i < n; ++i)
    {
        d = target + (d - target) * depthCoeff;
        const double q = cyclesPerSample * i + q0;
        const double vl = 0.5 + 0.5 * std::tanh (steep * std::sin (twoPi * q)) * norm;
        gl += gainCoeff * ((float) std::pow (10.0, -d * (1.0 - vl) / 20.0) - gl);
        left[i] *= gl;
        if (right != nullptr)
        {
            const double vr = 0.5 + 0.5 * std::tanh (steep * std::sin (twoPi * (q - offset))) * norm;
            gr += gainCoeff * ((float) std::pow (10.0, -d * (1.0 - vr) / 20.0) - gr);
            right[i] *= gr;
        }
    }
    depth = d;
    leftGain = gl;
    rightGain = gr;
}
} // namespace trobe
