#include "key/beat_tremolo.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/space/rotor.h"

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
    double q0 = std::isfinite (ppq) ? ppq / period : 0.0;
    q0 -= std::floor (q0); // cycles: only the place in the cycle matters
    const double shape = std::isfinite (c.shape) ? std::clamp ((double) c.shape, 0.0, 1.0) : 0.85;
    const auto steep = (float) (6.0 * shape * shape + 0.05);
    const auto norm = (float) (1.0 / std::tanh ((double) steep));
    const double offset = std::isfinite (c.stereoOffset) ? (double) c.stereoOffset : 0.0;
    constexpr double twoPi = 6.283185307179586;

    // The cycle's sine from a rotor started at this piece's place: the library's sine, tanh and
    // power run once per piece, never per sample. The right channel's sine, `offset` of a cycle
    // behind: sin (a - b) = sin a cos b - cos a sin b.
    const double step = twoPi * cyclesPerSample;
    Rotor cycle;
    cycle.set (step, twoPi * q0 - step); // one step early: each sample advances first
    const auto cosOffset = (float) std::cos (twoPi * offset), sinOffset = (float) std::sin (twoPi * offset);

    auto d = depth;
    auto gl = leftGain, gr = rightGain;
    for (int i = 0; i < n; ++i)
    {
        d = target + (d - target) * depthCoeff;
        const float sl = cycle.advance(), cl = cycle.c;
        const float vl = 0.5f + 0.5f * fastTanh (steep * sl) * norm;
        gl += gainCoeff * (dbToGain (-d * (1.0f - vl)) - gl);
        left[i] *= gl;
        if (right != nullptr)
        {
            const float vr = 0.5f + 0.5f * fastTanh (steep * (sl * cosOffset - cl * sinOffset)) * norm;
            gr += gainCoeff * (dbToGain (-d * (1.0f - vr)) - gr);
            right[i] *= gr;
        }
    }
    depth = d;
    leftGain = gl;
    rightGain = gr;
}
} // namespace trobe
