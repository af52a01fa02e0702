#include "vocal/dsp/pitch/layer_doubles.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
}

void LayerDoubles::prepare (double sr, int maxDelaySamples, float shifterWindowSamples)
{
    sampleRate = sr > 0.0 ? sr : 44100.0;
    for (auto& t : taps)
    {
        t.line.prepare (std::max (1, maxDelaySamples));
        t.shifter.prepare (std::max (1.0f, shifterWindowSamples));
    }
    lowShelf.reset();
    highShelf.reset();
}

void LayerDoubles::setTone (float lowShelfDb, float highShelfDb) noexcept
{
    lowShelf.design (BiquadType::lowShelf, sampleRate, std::min (101.0, 0.49 * sampleRate), 0.7, lowShelfDb);
    highShelf.design (BiquadType::highShelf, sampleRate, std::min (1306.0, 0.49 * sampleRate), 0.7, highShelfDb);
}

void LayerDoubles::setVoice (int tap, float delayMs, float gainDb, float pan, float detuneCents) noexcept
{
    if (tap < 0 || tap >= kTaps)
        return;
    auto& t = taps[(size_t) tap];
    t.delayMs = delayMs;
    t.pan = pan;
    t.detuneCents = detuneCents;
    t.gain = dbToGain (gainDb);
    t.shifter.ratio = (float) std::pow (2.0, detuneCents / 1200.0);
    t.wobble.set (2.0 * kPi * (0.31 + 0.07 * tap) / sampleRate, 2.0 * kPi * 0.17 * tap);
    const double theta = (pan + 1.0) * kPi / 4.0; // constant power
    t.gainLeft = (float) std::cos (theta) * t.gain;
    t.gainRight = (float) std::sin (theta) * t.gain;
    lastAmount = -1.0f;
}

void LayerDoubles::clear() noexcept
{
    for (auto& t : taps)
    {
        t.line.clear();
        t.shifter.line.clear();
    }
}

void LayerDoubles::idle (int count) noexcept
{
    const int n = std::clamp (activeTaps, 0, kTaps);
    for (int k = 0; k < n; ++k)
    {
        auto& t = taps[(size_t) k];
        for (int i = 0; i < count; ++i)
            t.wobble.advance();
        t.shifter.idle (count);
    }
}

void LayerDoubles::process (float x, float& left, float& right) noexcept
{
    const float z = highShelf.process (lowShelf.process (x));
    float l = 0.0f, r = 0.0f;
    const int n = std::clamp (activeTaps, 0, kTaps);
    for (int i = 0; i < n; ++i)
    {
        auto& t = taps[(size_t) i];
        t.line.push (z);
        const float wobble = t.wobble.advance();
        // +-4 % delay wobble, kept inside the ring.
        const float d = std::clamp ((1.0f + 0.04f * wobble) * t.delayMs * 0.001f * (float) sampleRate, 2.0f,
                                    std::max (2.0f, (float) (t.line.size() - 3)));
        const float w = t.shifter.process (t.line.readHermite (d));
        l += w * t.gainLeft;
        r += w * t.gainRight;
    }
    left = l;
    right = r;
}
} // namespace trobe
