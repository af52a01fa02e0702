#include "vocal/ui/views/space3d/space3d_model.h"

#include "vocal/ui/views/space3d/space3d_texts.h"
#include "vocal/dsp/space/spatializer_3d.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui::space3d
{
PadGeometry PadGeometry::of (float w, float h)
{
    PadGeometry g;
    const float e = std::max (h - 6.0f, 0.0f), f = std::max (w - 6.0f, 0.0f);
    g.R = std::min (e, f) / 2.0f;
    g.cx = f / 2.0f + 3.0f;
    g.cy = e / 2.0f + 3.0f;
    g.Rr = g.R - 16.0f;
    return g;
}

juce::Point<float> PadGeometry::pointFor (float az, float d) const
{
    const float r = Rr * (0.25f + 0.75f * d);
    const float a = juce::degreesToRadians (az);
    return {cx + r * std::sin (a), cy - r * std::cos (a)};
}

float snapAzimuth (float a)
{
    for (const float target : {0.0f, 90.0f, -90.0f, 180.0f, -180.0f})
        if (std::abs (a - target) < 4.0f) return target;
    return a;
}

Placement placementAt (const PadGeometry& geo, juce::Point<float> p)
{
    const float dx = p.x - geo.cx, dy = p.y - geo.cy;
    Placement out;
    out.azimuth = snapAzimuth (juce::radiansToDegrees (std::atan2 (dx, -dy)));
    if (geo.Rr > 0.0f) out.distance = std::clamp ((std::sqrt (dx * dx + dy * dy) / geo.Rr - 0.25f) / 0.75f, 0.0f, 1.0f);
    return out;
}

std::optional<float> wheelElevation (float el, float deltaY)
{
    if (std::abs (deltaY) < 1e-4f) return std::nullopt;
    const float n = std::round ((std::isfinite (el) ? el : 0.0f) / 5.0f);
    return std::clamp (deltaY > 0.0f ? 5.0f * n + 5.0f : 5.0f * n - 5.0f, -60.0f, 60.0f);
}

ShownVoice shownVoice (const VoiceInputs& in)
{
    if (!in.dragging && in.live) return {in.liveAngle, in.liveBalance, in.liveDistance};
    float az = in.azimuth, d = in.distance;
    if (!in.dragging && in.motion > 0.001f)
    {
        const double bars = cycleBars[(size_t)std::clamp (in.rate, 0, 4)];
        const double phase = in.ppq / std::max (bars * in.beatsPerBar, 0.25);
        const auto moved = trobe::motionPosition (in.shape, in.motion, az, d, phase, in.phrase);
        az = moved.azimuth;
        d = moved.distance;
    }
    const auto zone = trobe::lateralAngle (az, 1.0f);
    return {zone.lateral, zone.pan, d};
}

std::vector<juce::Point<float>> motionPath (const PadGeometry& geo, int shape, float motion, float az, float d)
{
    std::vector<juce::Point<float>> points;
    points.reserve (97);
    for (int j = 0; j <= 96; ++j)
    {
        const auto m = trobe::motionPosition (shape, motion, az, d, j / 96.0, 0);
        points.push_back (geo.pointFor (m.azimuth, m.distance));
    }
    return points;
}

std::array<juce::Point<float>, 8> phraseSpots (const PadGeometry& geo, float motion, float az, float d)
{
    std::array<juce::Point<float>, 8> spots;
    for (size_t j = 0; j < spots.size(); ++j)
        spots[j] = geo.pointFor (trobe::wrapDegrees (az + motion * 180.0f * phraseOffsets[j]), d);
    return spots;
}

float dotSize (float el)
{
    return el / 60.0f * 6.0f + 12.0f;
}

juce::String elevationLabel (float el)
{
    return (el > 0.0f ? "+" : "") + juce::String ((int)std::round (el)) + juce::String::fromUTF8 ("°");
}

Lights lightsFor (float motion, float shapeValue, float rateValue, float beat)
{
    Lights L;
    L.still = motion <= 0.001f;
    const int shape = std::clamp ((int)shapeValue, 0, 3), rate = std::clamp ((int)rateValue, 0, 4);
    L.shape = L.still ? -1 : shape;
    L.ratesEnabled = !L.still && shape != 3;
    L.rate = L.ratesEnabled ? rate : -1;
    L.binaural = beat > 0.5f;
    return L;
}

Layout layoutPage (int W, int H, int count)
{
    Layout L;
    const int c = std::min ((int)(0.38 * W), H);
    L.pad = {0, (H - c) / 2, c, c};
    const int gx = std::min (W - c, 16);
    const int x0 = c + gx, a = W - c - gx;

    const int g = std::clamp (H / 7, 24, 32);
    const int n = std::max (1, (count + 3) / 4);
    const int l = std::clamp ((H - 5 * n - 2 * g - 41) / n, 22, 34);
    int y = 0;
    for (int first = 0; first < count; first += 4)
    {
        const int rowH = std::max (0, std::min (H - y, l));
        int x = x0, left = a;
        for (int i = first; i < std::min (count, first + 4); ++i)
        {
            const int w = std::max (0, std::min (left, (a - 15) / 4));
            L.characters.push_back ({x, y, w, rowH});
            const int gap = std::max (0, std::min (left - w, 5));
            x += w + gap;
            left -= w + gap;
        }
        y += rowH;
        y += std::max (0, std::min (H - y, 5));
    }

    const int y1 = y, b = H - y1;
    const int bottomH = std::min (b, g);
    const int bottomY = y1 + b - bottomH;
    const int m = b - bottomH;
    const int lenH = std::min (m, 18);
    L.captionLength = {x0, y1 + m - lenH, a, lenH};
    const int m2 = m - lenH - std::min (m - lenH, 2);
    const int h2 = std::min (m2, g);
    const int y2 = y1 + m2 - h2;
    const int m3 = std::min (m2 - h2, 18);
    L.captionMotion = {x0, y2 - m3, a, m3};

    {
        int x = x0, left = a;
        auto next = [&]
        {
            const int w = std::max (0, std::min (left, (a - 20) / 5));
            const juce::Rectangle<int> r (x, y2, w, h2);
            const int gap = std::max (0, std::min (left - w, 5));
            x += w + gap;
            left -= w + gap;
            return r;
        };
        L.still = next();
        for (auto& s : L.shapes)
            s = next();
    }

    const int wb = std::min ({2 * a / 5, 210, a});
    L.binaural = {x0 + a - wb, bottomY, wb, bottomH};
    L.captionPhones = {L.binaural.getX(), L.captionLength.getY(), wb, L.captionLength.getHeight()};
    const int a1 = a - wb, a2 = a1 - std::min (a1, 14);
    {
        int x = x0, left = a2;
        for (auto& r : L.rates)
        {
            const int w = std::max (0, std::min (left, (a2 - 20) / 5));
            r = {x, bottomY, w, bottomH};
            const int gap = std::max (0, std::min (left - w, 5));
            x += w + gap;
            left -= w + gap;
        }
    }
    return L;
}
} // namespace trobe::ui::space3d
