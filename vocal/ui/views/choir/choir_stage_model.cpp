/*
 * Turns a scene, parameter values and component sizes into what the stage page shows, without
 * touching a component or the processor. A scene passes through sanitised() or comes from
 * demoScene() before the page uses it, which is why text and drawing code can index slots and
 * register classes without checks. The other functions keep no state and can be called in any
 * order.
 */
#include "vocal/ui/views/choir/choir_stage_model.h"

#include "vocal/ui/views/choir/choir_stage_texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui::cstage
{
namespace
{
float finiteOr0 (float v)
{
    return std::isfinite (v) ? v : 0.0f;
}
} // namespace

Info sanitised (const Info& in)
{
    Info s = in;
    s.voices = std::clamp (s.voices, 0, 4);
    for (int k = 0; k < 4; ++k)
    {
        s.section[k] = std::clamp (s.section[k], 0, 3);
        s.centre[k] = finiteOr0 (s.centre[k]);
        s.low[k] = finiteOr0 (s.low[k]);
        s.high[k] = finiteOr0 (s.high[k]);
        s.levelDb[k] = finiteOr0 (s.levelDb[k]);
        // The finite test has to come before the clamp: comparisons with NaN are false, so
        // std::clamp would hand NaN back unchanged.
        s.presence[k] = std::clamp (finiteOr0 (s.presence[k]), 0.0f, 1.0f);
    }
    s.polyphony = finiteOr0 (s.polyphony);
    return s;
}

const Info& demoScene()
{
    static const Info demo = []
    {
        Info d;
        d.voices = 4;
        const float centre[4] = {70.2f, 64.6f, 57.3f, 49.8f}, low[4] = {66, 60, 53, 43}, high[4] = {76, 69, 62, 55},
                    presence[4] = {0.58f, 0.71f, 0.69f, 0.64f};
        for (int k = 0; k < 4; ++k)
        {
            d.section[k] = k;
            d.centre[k] = centre[k];
            d.low[k] = low[k];
            d.high[k] = high[k];
            d.presence[k] = presence[k];
            for (int i = 0; i < 480; ++i)
            {
                // Each slot is shifted by 0.9 so that the envelopes differ. The sine product lies
                // within -0.5..0.5, which keeps v in 0..255; slot 0 starts at 127.5, stored as
                // 127.
                const double h = i / 40.0 + 0.9 * k;
                const double v = (std::sin (0.37 * h + k) * 0.5 * std::sin (h) + 0.5) * 255.0;
                d.envelope[k][i] = (std::uint8_t)std::clamp ((int)v, 0, 255);
            }
        }
        d.polyphony = 3.1f;
        return d;
    }();
    return demo;
}

juce::String statusText (const StatusInputs& in, bool french)
{
    // Progress outranks a scene that is also given: 0.426 shows as 43 %.
    if (in.progress >= 0.0f)
        return finding.text (french) + juce::String ((int)std::lround (in.progress * 100.0f)) + " %";
    if (in.scene != nullptr)
    {
        const int n = in.scene->voices;
        if (n <= 0) return noSinging.text (french);
        const auto dot = juce::String::fromUTF8 (" · ");
        auto t = juce::String (n) + (n == 1 ? sectionFound : sectionsFound).text (french) + dot;
        // One note at a time is said plainly; French counts below two in the singular.
        const auto shown = juce::String (in.scene->polyphony, 1);
        // The rounded text is tested rather than the number, so wording and digits agree: 1.04
        // gives "1", while 1.96 gives "~2.0" and the French plural.
        if (shown == "1.0")
            t << "1" << noteAtOnce.text (french);
        else
            t << "~" << shown << (french && shown.getDoubleValue() < 2.0 ? noteAtOnce : notesAtOnce).text (french);
        if (!in.placementOn) t << dot << placementOff.text (french);
        return t;
    }
    return (in.hasView ? waiting : pressPlay).text (french);
}

float lampLevel (bool demo, float peak, int k)
{
    if (demo) return (float)((k * 37) % 5) * 0.3f * 0.25f + 0.35f;
    const float p = std::isfinite (peak) ? std::max (peak, 0.0f) : 0.0f;
    // The 1e-6 keeps log10 away from zero: silence becomes -120 dB and clamps to 0. A peak of 0.1
    // is -20 dB, so 22 / 36 = 0.61.
    return std::clamp ((20.0f * std::log10 (p + 1e-6f) + 42.0f) / 36.0f, 0.0f, 1.0f);
}

float demoGainDb (int k)
{
    return (float)(k - 1) * 1.4f;
}

juce::String pitchName (float midi, bool french)
{
    static const char* const en[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char* const fr[12] = {"Do", "Do#", "Ré", "Ré#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si"};
    const int n = (int)std::nearbyint (std::clamp (midi, -1000.0f, 1000.0f));
    // The remainder of a negative number is negative, hence the added 12. Subtracting pc makes the
    // division below exact: 66 gives pc 6 and octave 60 / 12 - 1 = 4, and -1 gives pc 11 and
    // octave -2.
    const int pc = ((n % 12) + 12) % 12;
    const int octave = (n - pc) / 12 - 1;
    return juce::String::fromUTF8 ((french ? fr : en)[pc]) + juce::String (octave);
}

bool presetMatches (int i, float width, float depth, float height, float balance)
{
    const auto& p = presets[(size_t)std::clamp (i, 0, 4)];
    return std::abs (width - p.width) <= 0.01f && std::abs (depth - p.depth) <= 0.01f &&
           std::abs (height - p.height) <= 0.01f && std::abs (balance - p.balance) <= 0.01f;
}

Layout layoutPage (int W, int H)
{
    Layout L;
    const int p = std::min ((int)(W * 0.4), H);
    L.pad = {0, (H - p) / 2, p, p};
    const int g = std::min (W - p, 18);
    L.rightArea = {p + g, 0, W - p - g, H};
    const int b = std::min (H, std::clamp (H / 8, 26, 34));
    int x = L.rightArea.getX(), left = L.rightArea.getWidth();
    // Four gaps of 5 px make the 20. At 800 x 300 the right area is 482 px wide and a button 92.
    // On a narrow page the limits in the loop stop widths and gaps from going negative or past the
    // right edge.
    const int w0 = (L.rightArea.getWidth() - 20) / 5;
    for (auto& r : L.presets)
    {
        const int w = std::max (0, std::min (left, w0));
        r = {x, H - b, w, b};
        const int gap = std::max (0, std::min (left - w, 5));
        x += w + gap;
        left -= w + gap;
    }
    L.listArea = {L.rightArea.getX(), 0, L.rightArea.getWidth(), std::max (H - b - 8, 0)};
    return L;
}

PadGeometry PadGeometry::of (float w, float h)
{
    PadGeometry g;
    const float s = std::max (0.0f, std::min (w - 6.0f, h - 6.0f));
    g.square = {((w - 6.0f) - s) / 2.0f + 3.0f, ((h - 6.0f) - s) / 2.0f + 3.0f, s, s};
    g.cx = g.square.getCentreX();
    g.cy = g.square.getCentreY();
    // Negative for a square under 32 px, so callers must test R before drawing with it.
    g.R = s / 2.0f - 16.0f;
    return g;
}
} // namespace trobe::ui::cstage
