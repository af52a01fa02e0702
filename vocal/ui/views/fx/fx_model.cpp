/*
 * Splits the reverb card into areas and converts between parameter values and pixels in both
 * directions. The scale methods build on graphArea() or spectrumArea(), handlePos() combines those
 * scales with the reverb shape, hitHandle() searches the resulting positions, and realFor() goes
 * back from a point to a parameter value. handlePos() and realFor() have to mirror each other case
 * by case, or a dragged handle would drift away from the pointer. Nothing is cached: each call
 * works from the current fields.
 */
#include "vocal/ui/views/fx/fx_model.h"

#include "vocal/ui/views/fx/fx_texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::fxview
{
namespace
{
constexpr double kSpan = 16000.0 / 60.0; // the per-frequency panel spans 60 Hz .. 16 kHz
}

juce::Rectangle<float> FxModel::graphArea() const
{
    const float W = std::max (card.getWidth() - 32.0f, 0.0f);
    // The advanced graph gets 0.62 W - 22 px. For a 632 px card, W is 600: the graph is 350 px
    // wide, and the spectrum starts 56 px after it, is 194 px wide and ends at the same 16 px
    // margin.
    const float w = advanced ? std::max (W - (0.38f * W + 22.0f), 0.0f) : W;
    const float h = advanced ? std::max (card.getHeight() - 76.0f, 0.0f) : std::max (card.getHeight() - 40.0f, 0.0f);
    return {card.getX() + 16.0f, card.getY() + 12.0f, w, h};
}

juce::Rectangle<float> FxModel::spectrumArea() const
{
    if (! advanced) return {};
    const float W = std::max (card.getWidth() - 32.0f, 0.0f);
    const float H = std::max (card.getHeight() - 24.0f, 0.0f);
    return {card.getX() + 16.0f + 0.62f * W + 34.0f, card.getY() + 34.0f, std::max (0.38f * W - 34.0f, 0.0f),
            std::max (H - std::min (H, 52.0f) - 22.0f, 0.0f)};
}

juce::Rectangle<float> FxModel::lengthBoxArea() const
{
    const auto g = graphArea();
    // Staying 46 px short of the card's right edge leaves 8 px between this box and the toggle
    // area.
    return {std::min (card.getRight() - 46.0f, g.getRight()) - 70.0f, g.getY(), 70.0f, 20.0f};
}

juce::Rectangle<float> FxModel::toggleArea() const
{
    return {card.getRight() - 38.0f, card.getY() + 9.0f, 26.0f, 22.0f};
}

juce::Rectangle<float> FxModel::chipArea (int chip) const
{
    if (! advanced) return {};
    const float W = std::max (card.getWidth() - 32.0f, 0.0f);
    const float H = std::max (card.getHeight() - 24.0f, 0.0f);
    const float c = (W - 36.0f) / 7.0f;
    return {card.getX() + 16.0f + (c + 6.0f) * (float) chip, card.getY() + 12.0f + H - std::min (H, 28.0f), c, 28.0f};
}

// Stretches early times: the first 0.2 s takes 22 % of the width (26 % when advanced) and the
// other 6.3 s share the rest. In the normal view 0.1 s lands at 0.11 of the width and 1 s at about
// 0.32. Times outside 0 to 6.5 s stick to the edges.
float FxModel::timeToX (double t) const
{
    const auto g = graphArea();
    const double k = advanced ? 0.26 : 0.22;
    double u = 0.0;
    if (t >= 0.0)
    {
        const double c = std::min (t, 6.5);
        u = c <= 0.2 ? c * k / 0.2 : k + (c - 0.2) * (1.0 - k) / 6.3;
    }
    return g.getX() + g.getWidth() * (float) u;
}

double FxModel::xToTime (float x) const
{
    const auto g = graphArea();
    const double k = advanced ? 0.26 : 0.22;
    // The 1 px minimum keeps an empty graph from dividing by zero.
    const double c = std::clamp ((x - g.getX()) / std::max (g.getWidth(), 1.0f), 0.0f, 1.0f);
    return c <= k ? c * 0.2 / k : 0.2 + (c - k) / (1.0 - k) * 6.3;
}

float FxModel::dbToY (double db) const
{
    const auto g = graphArea();
    return g.getY() + g.getHeight() * (float) std::clamp (-db / 60.0, 0.0, 1.0);
}

double FxModel::yToDb (float y) const
{
    const auto g = graphArea();
    return -60.0 * std::clamp ((y - g.getY()) / std::max (g.getHeight(), 1.0f), 0.0f, 1.0f);
}

float FxModel::freqToX (double f) const
{
    const auto s = spectrumArea();
    return s.getX() + s.getWidth() * (float) (std::log (std::clamp (f, 60.0, 16000.0) / 60.0) / std::log (kSpan));
}

double FxModel::xToFreq (float x) const
{
    const auto s = spectrumArea();
    return 60.0 * std::pow (kSpan, std::clamp ((x - s.getX()) / std::max (s.getWidth(), 1.0f), 0.0f, 1.0f));
}

// The square root gives short decays more room: 1.625 s, a quarter of the 6.5 s range, sits at
// half height. yToDecay() squares to undo it.
float FxModel::decayToY (double t) const
{
    const auto s = spectrumArea();
    return s.getBottom() - (float) std::sqrt (std::clamp (t / 6.5, 0.0, 1.0)) * s.getHeight();
}

double FxModel::yToDecay (float y) const
{
    const auto s = spectrumArea();
    const double l = std::clamp ((s.getBottom() - y) / std::max (s.getHeight(), 1.0f), 0.0f, 1.0f);
    return 6.5 * l * l;
}

juce::Point<float> FxModel::handlePos (int h) const
{
    const auto& m = shape;
    const double onset = m.onset(), lmix = m.lmix();
    const auto s = spectrumArea();
    switch (h)
    {
        case 0: return {timeToX (m.decayTime (1500.0) + onset), dbToY (-60.0)};
        case 1:
        {
            // The handle sits 0.7 of the way along a straight line from m6 at the onset to -60 dB
            // at the 6 kHz decay time; an m6 of -10 would put it at -45 dB.
            const double m6 = m.m6();
            return {timeToX (0.7 * m.decayTime (6000.0) + onset), dbToY (m6 + (-60.0 - m6) * 0.7)};
        }
        case 2:
        {
            const double m150 = m.m150();
            return {timeToX (0.5 * m.decayTime (150.0) + onset), dbToY (m150 + (-60.0 - m150) * 0.5)};
        }
        case 3:
        {
            const double tr = m.size * 0.0731 + m.pre / 1000.0;
            return {timeToX (tr), dbToY (lmix - 60.0 * (tr - onset) / m.decayTime (1500.0) - 2.0)};
        }
        case 4: return {timeToX (m.pre / 1000.0), dbToY (-52.0)};
        case 5: return {timeToX (onset), dbToY (lmix)};
        case 6:
        {
            const double l6 = lmix + (-60.0 - lmix) * 0.45;
            return {timeToX (0.45 * m.decayTime (1500.0) + onset), dbToY (l6) - 9.0f - 30.0f * m.mod};
        }
        case 7: return {freqToX (m.lowCut), s.getBottom() - 9.0f};
        case 8: return {freqToX (m.hf), s.getBottom() - 9.0f};
        case 9:
        {
            const double fp = m.peakDecayFreq();
            return {freqToX (fp), decayToY (m.decayTime (fp))};
        }
        default: return {};
    }
}

int FxModel::hitHandle (juce::Point<float> p) const
{
    if (isDelay) return -1;
    int best = -1;
    float bestD = 14.0f;
    // Handles 7 to 9 are skipped in the normal view: spectrumArea() is empty there, so their
    // positions would collapse near the origin.
    for (int h = 0; h < (advanced ? handleCount : 7); ++h)
    {
        const float d = p.getDistanceFrom (handlePos (h));
        if (d < bestD)
        {
            bestD = d;
            best = h;
        }
    }
    return best;
}

double FxModel::realFor (int h, juce::Point<float> p) const
{
    const double t = xToTime (p.x), d = yToDb (p.y);
    // Solves one field of a copy of the model; every other field keeps its value.
    const auto solve = [this] (double target, double lo, double hi, float ReverbShape::*field, auto measure)
    {
        return solveMonotone (target, lo, hi,
                              [this, field, &measure] (double v)
                              {
                                  auto m = shape;
                                  m.*field = (float) v;
                                  return measure (m);
                              });
    };
    switch (h)
    {
        case 0:
            // The 0.05 s floor keeps the target positive when the pointer is left of the onset.
            return solve (std::max (0.05, t - shape.onset()), 0.3, 6.0, &ReverbShape::time,
                          [] (const ReverbShape& m) { return m.decayTime (1500.0); });
        case 1:
            return solve (std::max (0.05, (t - shape.onset()) / 0.7), 2000.0, 16000.0, &ReverbShape::hf,
                          [] (const ReverbShape& m) { return m.decayTime (6000.0); });
        case 2:
            return solve (d, 60.0, 800.0, &ReverbShape::lowCut,
                          [] (const ReverbShape& m) { return m.m150() + (-60.0 - m.m150()) * 0.5; });
        // With a 20 ms pre-delay, a pointer at 0.0931 s gives (0.0931 - 0.02) / 0.0731 = 1.0.
        case 3: return std::clamp ((t - shape.pre / 1000.0) / 0.0731, 0.3, 1.6);
        case 4: return std::clamp (1000.0 * t, 0.0, 120.0);
        // Converts level to gain, so -6 dB gives about 0.5. The lowest 1 dB of the graph snaps to
        // 0 so that the mix can be turned fully off.
        case 5: return d <= -59.0 ? 0.0 : std::min (1.0, std::pow (10.0, d / 20.0));
        case 6:
        {
            const double lmix = shape.lmix(), l6 = lmix + (-60.0 - lmix) * 0.45;
            return std::clamp ((dbToY (l6) - 9.0 - p.y) / 30.0, 0.0, 1.0);
        }
        case 7: return std::clamp (xToFreq (p.x), 60.0, 800.0);
        case 8: return std::clamp (xToFreq (p.x), 2000.0, 16000.0);
        case 9:
        {
            // The frequency is fixed before the search, so that each trial time is measured at the
            // same place on the curve.
            const double fp = shape.peakDecayFreq();
            return solve (std::max (0.05, yToDecay (p.y)), 0.3, 6.0, &ReverbShape::time,
                          [fp] (const ReverbShape& m) { return m.decayTime (fp); });
        }
        default: return 0.0;
    }
}
} // namespace trobe::fxview
