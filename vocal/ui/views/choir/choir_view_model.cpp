/*
 * Turns raw parameter values, sizes and tuner readings into what the choir page shows, without
 * touching components or the processor. layoutPage() hands the view a stage rectangle, from which
 * chipBounds() and StageGeometry derive chip and seat positions, so painting and hit testing use
 * the same arithmetic. settingsFrom() produces the settings that the view passes on to the text
 * functions. No state is kept here: nextLevel() relies on its caller to hold the level between
 * ticks.
 */
#include "vocal/ui/views/choir/choir_view_model.h"

#include "ui/plates.h"
#include "vocal/ui/views/choir/choir_texts.h"
#include "vocal/voices/choir_engine.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui::choir
{
Settings settingsFrom (float choirOn, float singersChoice, float harmony, float talk, const std::array<float, 4>& sw)
{
    Settings s;
    s.choirOn = choirOn > 0.5f;
    s.singers = trobe::choirSingerCount ((int)singersChoice); // as the render counts them
    s.harmony = std::clamp ((int)harmony, 0, 7);
    s.talk = (int)talk;
    for (int k = 0; k < 4; ++k)
        s.lit[k] = sw[(size_t)k] > 0.5f;
    return s;
}

Layout layoutPage (int W, int H, int c)
{
    Layout L;
    int y = 0, R = H;
    // Takes a strip off the top, cut to the height left: with 20 px remaining, a 28 px row gets 20
    // and later strips get 0.
    auto take = [&] (int h)
    {
        h = std::min (R, h);
        y += h;
        R -= h;
        return h;
    };
    if (c > 0)
    {
        // More than six buttons split into two rows, the first rounded up: 7 gives 4 and 3. With W
        // = 600 and 4 per row, w0 = (600 - 24 + 6) / 4 = 145, and the shorter row keeps that
        // width.
        const int perRow = c > 6 ? (c + 1) / 2 : c;
        const int w0 = (W - perRow * 6 + 6) / perRow;
        for (int first = 0; first < c; first += perRow)
        {
            const int top = y, rowH = take (28);
            int x = 0, left = W;
            for (int i = first; i < std::min (c, first + perRow); ++i)
            {
                const int w = std::max (0, std::min (left, w0));
                L.characters.push_back ({x, top, w, rowH});
                const int gap = std::min (left - w, 6);
                x += w + gap;
                left -= w + gap;
            }
            take (5);
        }
    }
    const int top = y, h = take (32);
    const int third = (W - 16) / 3;
    int x = 0, rest = W;
    auto next = [&] (int w)
    {
        w = std::max (0, std::min (rest, w));
        const juce::Rectangle<int> r (x, top, w, h);
        x += w;
        rest -= w;
        return r;
    };
    // The next (8) calls only step over gaps. The last box takes what the division left over: W =
    // 600 gives 194, 194 and 196.
    L.harmony = next (third);
    next (8);
    L.singers = next (third);
    next (8);
    L.words = next (rest);
    take (6);
    L.stage = juce::Rectangle<int> (0, y, W, R).toFloat();
    // Starts 26 px down, where the header that paint() draws (8 px down, 18 px high) ends, and
    // shares its right edge, 14 px in.
    L.clearMidi = {W - 134, (int)L.stage.getY() + 26, 120, 18};
    return L;
}

juce::Rectangle<float> chipBounds (juce::Rectangle<float> stage, int k)
{
    // 12 px margins and three 8 px gaps: a 600 px stage gives (576 - 24) / 4 = 138, so chip 1
    // starts at 158 and chip 3 ends at 588.
    const float chipW = (std::max (stage.getWidth() - 24.0f, 0.0f) - 24.0f) * 0.25f;
    return {stage.getX() + 12.0f + (chipW + 8.0f) * (float)k, stage.getBottom() - 30.0f, chipW, 24.0f};
}

int chipAt (juce::Rectangle<float> stage, juce::Point<float> p)
{
    for (int k = 0; k < 4; ++k)
    {
        const auto c = chipBounds (stage, k);
        if (p.x >= c.getX() && p.y >= c.getY() && p.x < c.getRight() && p.y < c.getBottom()) return k;
    }
    return -1;
}

StageGeometry StageGeometry::of (juce::Rectangle<float> st)
{
    StageGeometry g;
    g.cx = st.getX() + st.getWidth() * 0.5f;
    g.baseY = st.getBottom() - 40.0f;
    g.rx0 = st.getWidth() * 0.37f;
    g.rx1 = st.getWidth() * 0.465f;
    g.ry = std::max (g.baseY - st.getY() - 28.0f, 40.0f);
    g.ry0 = g.ry * 0.42f;
    g.ry1 = g.ry * 0.98f;
    return g;
}

// x becomes an angle from straight up, so x = 1 lies 1.12 rad to the right, and d slides between
// the front and back ellipses.
juce::Point<float> StageGeometry::seatPoint (float x, float d) const
{
    const float a = 1.12f * x;
    return {cx + std::sin (a) * (rx0 + (rx1 - rx0) * d), baseY - std::cos (a) * (ry0 + (ry1 - ry0) * d)};
}

float nextLevel (float level, float peak)
{
    // Maps -46 dB to 0 and -12 dB to 1: a peak of 0.1 is -20 dB, giving 26 / 34 = 0.76. The 1e-6
    // keeps log10 finite at silence.
    const float v = std::clamp ((20.0f * std::log10 (peak + 1e-6f) + 46.0f) / 34.0f, 0.0f, 1.0f);
    level = v > level ? v : level + (v - level) * 0.25f;
    // The cut-off ends the decay: in silence a level of 1 reaches 0 after 20 ticks, which lets the
    // view stop repainting.
    return level < 0.004f ? 0.0f : level;
}

juce::String voicingLabel (int harmony, int section, bool french)
{
    // A mode of 1..6 names the line outright; otherwise steps and octave choose an interval label.
    const auto v = trobe::harmonyVoicing (harmony, section);
    switch (v.mode)
    {
    case 1:
        return melody.text (french);
    case 2:
        return chord1.text (french);
    case 3:
    case 4:
        return chord2.text (french);
    case 5:
        return root.text (french);
    case 6:
        return melodyLow.text (french);
    default:
        break;
    }
    switch (v.steps)
    {
    case 0:
        return (v.octave == 0 ? melody : v.octave > 0 ? octaveUp : octaveDown).text (french);
    case 2:
        return (v.octave == 0 ? thirdUp : sixthDown).text (french);
    case 4:
        return (v.octave == 0 ? fifthUp : fourthDown).text (french);
    default:
        return {};
    }
}

juce::String chipDetail (const Settings& s, int section, int seatCount, int midiNotes, bool french)
{
    if (!s.lit[section & 3]) return silent.text (french);
    if (s.harmony == 7 && midiNotes <= 0) return noMidi.text (french);
    const auto label = s.harmony == 7 ? juce::String ("MIDI") : voicingLabel (s.harmony, section, french);
    return label + juce::String::fromUTF8 (" · ") + juce::String (seatCount);
}

juce::String noteName (int pitchClass, bool french)
{
    // % keeps the sign in C++, so -1 becomes -1 + 12 = 11, which is B.
    return noteNames[(size_t)(((pitchClass % 12) + 12) % 12)].text (french);
}

juce::String titleText (int seatCount, int talk, const juce::String& harmonyText, TakeKey key, bool french)
{
    const auto dot = juce::String::fromUTF8 ("  ·  ");
    auto t = juce::String (seatCount) + (talk == 1 ? synths : voices).text (french) + dot + upperFr (harmonyText);
    if (talk == 1) t << dot << "TALK BOX";
    if (key.has)
    {
        t << dot << upperFr (noteName (key.root, french));
        if (key.kind == 0)
            t << major.text (french);
        else if (key.kind == 1)
            t << minor.text (french);
    }
    return t;
}

// The tests run in priority order and the first match wins: MIDI mode without notes asks for MIDI
// before it asks for a take.
juce::String statusText (const StatusInputs& in, bool french)
{
    if (!in.choirOn) return statusOff.text (french);
    if (in.harmony == 7 && in.midiNotes == 0) return statusNoMidi.text (french);
    if (!in.hasView) return statusNoTake.text (french);
    if (in.progress >= 0.0f)
        return statusRehearsing.text (french) + juce::String ((int)std::lround (in.progress * 100.0f)) + " %";
    if (in.seatCount == 0) return statusNoSection.text (french);
    if (in.harmony != 7) return {};
    auto line = juce::String (in.liveMidi ? juce::String::fromUTF8 ("● ") : juce::String());
    line << in.midiNotes << midiNotes.text (french);
    // Rounds to whole bars: 3.9 reads as 4, and below 0.5 the loop part is left out. This local
    // hides the Txt of the same name, hence choir::bars below.
    const auto bars = (long)std::lround (in.loopBars);
    if (bars >= 1)
        line << juce::String::fromUTF8 ("  ·  ") << looped.text (french) << (int)bars
             << (bars == 1 ? bar : choir::bars).text (french);
    return line;
}

// 48000 Hz at tempo 120 with 4 beats gives 96000 samples.
double samplesPerBar (double sampleRate, double tempo, double beatsPerBar)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    return fs * 60.0 / std::max (tempo, 20.0) * std::max (beatsPerBar, 1.0);
}
} // namespace trobe::ui::choir
