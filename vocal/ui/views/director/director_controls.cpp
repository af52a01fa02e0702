/*
 * Translates an effect block's raw fields into control positions from 0 to 1 and back, and words
 * the same fields for the panel and the block's tag. A caller asks which controls a block has,
 * reads a position for each, and after a drag hands a position back to be rounded and stored.
 * Reading and writing use the same ranges and tables, so a change to one side needs the matching
 * change on the other. Nothing is kept between calls: tempo and sample rate are passed in each
 * time, because note values and lengths depend on them.
 */
#include "vocal/ui/views/director/director_controls.h"

#include <algorithm>
#include <cmath>

namespace trobe::director
{
namespace
{
const juce::String kMinus = juce::String::fromUTF8 ("\xe2\x88\x92"); // U+2212
const juce::String kDot = juce::String::fromUTF8 ("  \xc2\xb7  ");

// Width of the volume control in dB, counted up from -18: 24 ends at +6 dB, 36 at +18 dB.
double volumeRange (const Block& b) noexcept { return b.type == fx::Octave ? 36.0 : 24.0; }
// Semitones on each side of the centre position, so 8 means -8 to +8.
double formantRange (const Block& b) noexcept { return b.type == fx::Pitch ? 12.0 : 8.0; }
// A gate of zero or less counts as not set and reads as 0.65.
float gateOf (const Block& b) noexcept { return b.p2 > 0.0f ? b.p2 : 0.65f; }

// The comparison is strict, so a value halfway between two entries keeps the lower index.
template <size_t N>
int nearestOf (double v, const std::array<NoteValue, N>& table) noexcept
{
    int best = 0;
    for (int i = 1; i < (int)N; ++i)
        if (std::abs (table[(size_t)i].beats - v) < std::abs (table[(size_t)best].beats - v)) best = i;
    return best;
}
} // namespace

int clampType (int type) noexcept { return std::clamp (type, 0, kLanes - 1); }

// The floor keeps a zero or missing tempo from dividing by zero: tempo 0 gives 1.5 s, 120 gives
// 0.5 s.
double beatSeconds (double tempo) noexcept { return 60.0 / std::max (tempo, 40.0); }

// The logarithm is taken only for a positive gain; zero and negative gains go straight to the
// floor.
double levelDb (float gain) noexcept { return gain > 0.0f ? std::max (20.0 * std::log10 ((double)gain), -60.0) : -60.0; }

// The order matters: the panel lays the controls out and finds them under the mouse by their index
// in this list. A reversed block offers Rate only while its colour is 3, so the list can change
// after an edit. No case returns an empty list, which controlBounds relies on when it divides by
// the count.
std::vector<int> controlsFor (const Block& b)
{
    switch (b.type)
    {
        case fx::Echo: return {Volume, Time, Repeats, Side, PingPong, Duck};
        case fx::Lush: return {Volume, ReverbTime, UpFront};
        case fx::Filter: return {FilterType, Depth};
        case fx::Octave: return {Volume, Octave, Formant};
        case fx::Room: return {Volume};
        case fx::Reverse:
            if ((int)roundAway (b.p1) == 3) return {Volume, Length, Colour, Rate, Blend};
            return {Volume, Length, Colour, Blend};
        case fx::Glitch: return {GlitchType, Rate, Gate, Depth};
        case fx::Pitch: return {Pitch, Formant};
        default: return {Volume};
    }
}

// Unknown kinds give 0, which dragControlTo treats as a control without steps.
int controlSteps (int kind) noexcept
{
    return kind >= 0 && kind < controlCount ? kControlInfo[(size_t)kind].steps : 0;
}

// The top indices 19, 5 and 3 are also the divisors in controlValue and the factors in
// setControlValue, so a table of another size needs all three places changed.
double divisionBeats (int index) noexcept { return kDivisions[(size_t)std::clamp (index, 0, 19)].beats; }
double rateBeats (int index) noexcept { return kRates[(size_t)std::clamp (index, 0, 5)].beats; }
double lengthBeats (int index) noexcept { return kLengths[(size_t)std::clamp (index, 0, 3)]; }

// The stored note value wins over the time in seconds, so the choice holds when the tempo changes.
// Without one, the seconds are converted: 0.25 s at 120 BPM is 0.5 beats.
int nearestDivision (const Block& b, double tempo) noexcept
{
    const double beats = b.beats > 0.0f ? (double)b.beats : b.p1 / beatSeconds (tempo);
    return nearestOf (beats, kDivisions);
}

int nearestRate (float beats) noexcept { return nearestOf ((double)beats, kRates); }

// Has its own loop because kLengths holds plain numbers, which nearestOf cannot read.
int nearestLength (double beats) noexcept
{
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (std::abs (kLengths[(size_t)i] - beats) < std::abs (kLengths[(size_t)best] - beats)) best = i;
    return best;
}

float controlValue (const Block& b, int kind, double tempo, double sampleRate) noexcept
{
    double v = 0.0;
    switch (kind)
    {
        // Level 1.0 is 0 dB, so it sits at 18 / 24 = 0.75, or at 18 / 36 = 0.5 for an octave
        // block.
        case Volume: v = (levelDb (b.level) + 18.0) / volumeRange (b); break;
        case Time: v = nearestDivision (b, tempo) / 19.0; break;
        case Repeats: v = b.p3 / 1.6; break;
        case Side: v = (b.p2 + 1.0) / 2.0; break;
        case PingPong:
        case UpFront:
        case Blend: v = b.p4 > 0.5f ? 1.0 : 0.0; break;
        // Inverts the curve 15 t² + 1. Position 0 is kept for the automatic time, so a set time
        // reads as at least 0.04: 1 s would otherwise land on 0 and turn automatic when written
        // back.
        case ReverbTime: v = b.p2 <= 0.05f ? 0.0 : std::max (0.04, std::sqrt (std::max (0.0, b.p2 - 1.0) / 15.0)); break;
        case FilterType: v = b.p1 / 2.0; break;
        case Depth: v = b.level; break;
        case Octave: v = b.p2 > 0.5f ? 1.0 : 0.0; break;
        case Duck: v = b.noDuck > 0.5f ? 0.0 : 1.0; break;
        case Colour:
        case GlitchType: v = roundAway (b.p1) / 3.0; break;
        case Rate: v = nearestRate (b.p3) / 5.0; break;
        case Length:
        {
            const double len = (double)b.end - b.start;
            // The length in samples becomes beats: 48000 samples at 48 kHz and 120 BPM are 2
            // beats.
            v = nearestLength (len / (beatSeconds (tempo) * std::max (sampleRate, 1.0))) / 3.0;
            break;
        }
        case Formant: v = b.formant / (2.0 * formantRange (b)) + 0.5; break;
        case Gate: v = (gateOf (b) - 0.25) / 0.75; break;
        case Pitch: v = b.p1 / 24.0 + 0.5; break;
        default: break;
    }
    // Clamping does not remove a NaN, so it is replaced first.
    if (!std::isfinite (v)) v = 0.0;
    return (float)std::clamp (v, 0.0, 1.0);
}

void setControlValue (Block& b, int kind, float position, double tempo, double sampleRate) noexcept
{
    const double t = std::clamp ((double)(std::isfinite (position) ? position : 0.0f), 0.0, 1.0);
    const double beat = beatSeconds (tempo);
    switch (kind)
    {
        case Volume:
        {
            // Rounds to half decibels. Position 0.75 gives 24 * 0.75 - 18 = 0 dB, and position 0
            // stops at -18 dB, not at silence.
            const double db = roundAway (2.0 * (volumeRange (b) * t - 18.0)) / 2.0;
            b.level = (float)std::pow (10.0, db / 20.0);
            break;
        }
        case Time:
        {
            // Both fields are written together: the note value is what nearestDivision reads back,
            // the seconds are what the painting and the millisecond text use.
            const int k = (int)roundAway (19.0 * t);
            b.beats = (float)divisionBeats (k);
            b.p1 = (float)(divisionBeats (k) * beat);
            break;
        }
        case Repeats: b.p3 = (float)(1.6 * t); break;
        // Positions within 0.03 of the middle snap to the exact centre.
        case Side: b.p2 = std::abs (t - 0.5) < 0.03 ? 0.0f : (float)(2.0 * t - 1.0); break;
        case PingPong:
        case UpFront:
        case Blend: b.p4 = t > 0.5 ? 1.0f : 0.0f; break;
        // The square gives short times more of the travel. Position 0.5 gives 4.75, rounded to 4.8
        // s; anything under 0.035 stores 0, the automatic time.
        case ReverbTime: b.p2 = t < 0.035 ? 0.0f : (float)(roundAway ((15.0 * t * t + 1.0) * 10.0) / 10.0); break;
        case FilterType: b.p1 = (float)roundAway (2.0 * t); break;
        case Depth: b.level = (float)t; break;
        case Octave: b.p2 = t > 0.5 ? 1.0f : 0.0f; break;
        case Duck: b.noDuck = t > 0.5 ? 0.0f : 1.0f; break;
        case Colour:
        case GlitchType: b.p1 = (float)std::clamp (roundAway (3.0 * t), 0.0, 3.0); break;
        case Rate: b.p3 = (float)rateBeats ((int)roundAway (5.0 * t)); break;
        case Length:
        {
            // The end stays put and the start moves. With the end at 96000, 2 beats at 120 BPM and
            // 48 kHz put the start at 48000. A start before the take becomes 0. Neighbours in the
            // lane are not looked at here; the caller runs fitLength afterwards.
            const double beats = lengthBeats ((int)roundAway (3.0 * t));
            auto start = (std::int64_t)b.end - (std::int64_t)(beats * beat * sampleRate);
            if (start < 1) start = 0;
            b.start = (std::int32_t)start;
            break;
        }
        case Formant:
            // Half-semitone steps with a snap to zero around the centre. With a range of 8,
            // position 0.75 gives 4 * 8 * 0.25 = 8, halved to +4.
            b.formant = std::abs (t - 0.5) < 0.025 ? 0.0f : (float)(roundAway (4.0 * formantRange (b) * (t - 0.5)) / 2.0);
            break;
        // 0.5333 is where the default gate of 0.65 sits, (0.65 - 0.25) / 0.75, so positions near
        // it snap back to exactly 0.65.
        case Gate: b.p2 = std::abs (t - 0.5333) < 0.02 ? 0.65f : (float)(roundAway ((0.75 * t + 0.25) * 100.0) / 100.0); break;
        case Pitch: b.p1 = (float)std::clamp (roundAway (24.0 * (t - 0.5)), -12.0, 12.0); break;
        default: break;
    }
}

float defaultPosition (const Block& b, int kind) noexcept
{
    // An octave block's wider range puts 0 dB at the middle, so it cannot share the table's
    // default.
    if (kind == Volume && b.type == fx::Octave) return 0.5f;
    return kind >= 0 && kind < controlCount ? kControlInfo[(size_t)kind].defaultPosition : 0.0f;
}

// The index is clamped to each table; a kind without its own table is read as an off/on switch.
Txt choiceText (int kind, int index)
{
    static const Txt filter[]{{"Phone", "Téléphone"}, {"Close", "Se ferme"}, {"Open", "S'ouvre"}};
    static const Txt octave[]{{"-12", "-12"}, {"+12", "+12"}};
    static const Txt colour[]{{"Classic", "Classique"}, {"Phone", "Téléphone"}, {"Chorus", "Chorus"}, {"Tremolo", "Trémolo"}};
    static const Txt length[]{{"1/4", "1/4"}, {"1/2 bar", "1/2 mes."}, {"1 bar", "1 mes."}, {"2 bars", "2 mes."}};
    static const Txt glitch[]{{"Chop", "Haché"}, {"Repeat", "Répète"}, {"Skip", "Saut"}, {"Roll", "Roll"}};
    static const Txt onOff[]{{"Off", "Non"}, {"On", "Oui"}};
    switch (kind)
    {
        case FilterType: return filter[std::clamp (index, 0, 2)];
        case Octave: return octave[std::clamp (index, 0, 1)];
        case Colour: return colour[std::clamp (index, 0, 3)];
        case Length: return length[std::clamp (index, 0, 3)];
        case GlitchType: return glitch[std::clamp (index, 0, 3)];
        default: return onOff[std::clamp (index, 0, 1)];
    }
}

juce::String controlValueText (const Block& b, int kind, double tempo, bool french, float autoReverbSeconds)
{
    const auto beat = beatSeconds (tempo);
    switch (kind)
    {
        case Volume:
        {
            const double db = levelDb (b.level);
            // Catches tiny remainders that would print as +0.0 or -0.0.
            if (std::abs (db) < 0.05) return "0 dB";
            return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
        }
        case Time:
            return juce::String (kDivisions[(size_t)nearestDivision (b, tempo)].name) + kDot
                   + juce::String (juce::roundToInt (b.p1 * 1000.0)) + " ms";
        // A stored 0.8 reads as 100 %, so the top of the control, 1.6, reads as 200 %.
        case Repeats: return juce::String (juce::roundToInt (b.p3 / 0.8 * 100.0)) + " %";
        case Side:
            if (std::abs (b.p2) < 0.03f) return french ? "centre" : "center";
            return juce::String (b.p2 < 0.0f ? (french ? "G " : "L ") : (french ? "D " : "R "))
                   + juce::String (juce::roundToInt (std::abs (b.p2) * 100.0));
        case ReverbTime:
            if (b.p2 <= 0.05f) return "auto  " + juce::String (autoReverbSeconds, 1) + " s";
            return juce::String (b.p2, 1) + " s";
        case Depth: return juce::String (juce::roundToInt (std::clamp (b.level, 0.0f, 1.0f) * 100.0)) + " %";
        case Rate:
        {
            const int r = nearestRate (b.p3);
            return juce::String (kRates[(size_t)r].name) + kDot
                   + juce::String (juce::roundToInt (kRates[(size_t)r].beats * 60000.0 / std::max (tempo, 40.0)))
                   + " ms";
        }
        case Formant:
        {
            const juce::String unit = french ? " demi-tons" : " st";
            if (std::abs (b.formant) < 0.01f) return "0" + unit;
            return (b.formant > 0.0f ? juce::String ("+") : kMinus) + juce::String (std::abs (b.formant), 1) + unit;
        }
        case Gate:
        {
            const double g = gateOf (b);
            // A skip shows its gate as the length of the gaps, with the same formula and 12 ms
            // floor as the painting: a gate of 0.65 gives 36 ms.
            if ((int)roundAway (b.p1) == 2)
                return juce::String (french ? "trous de " : "gaps of ")
                       + juce::String ((int)roundAway (std::max (12.0, (1.0 - g) * 36.0 / 0.35))) + " ms";
            return juce::String ((int)roundAway (g * 100.0)) + " %";
        }
        case Pitch:
        {
            const int n = (int)roundAway (b.p1);
            const juce::String unit = french ? " demi-tons" : " st";
            if (n == 0) return "0" + unit;
            return (n > 0 ? juce::String ("+") : kMinus) + juce::String (std::abs (n)) + unit;
        }
        // Choices and switches have no figure to show and give an empty text.
        default: return {};
    }
    juce::ignoreUnused (beat);
}

// An empty tag also has an effect in the painting: a focused block without one gets edge grips
// instead. An automatic reverb time and a reversed block of colour 0 are such cases.
juce::String blockTag (const Block& b, bool french)
{
    switch (b.type)
    {
        case fx::Echo:
            if (std::abs (b.p2) < 0.03f) return "C";
            return b.p2 < 0.0f ? (french ? "G" : "L") : (french ? "D" : "R");
        case fx::Lush: return b.p2 > 0.05f ? juce::String (b.p2, 1) + " s" : juce::String();
        case fx::Filter: return choiceText (FilterType, std::clamp ((int)roundAway (b.p1), 0, 2)).text (french);
        case fx::Octave: return b.p2 > 0.5f ? "+12" : "-12";
        case fx::Reverse:
        {
            const int c = (int)roundAway (b.p1);
            if (c == 3) return juce::String::fromUTF8 (french ? "Trém. " : "Trem ") + kRates[(size_t)nearestRate (b.p3)].name;
            if (c == 1 || c == 2) return choiceText (Colour, c).text (french);
            return {};
        }
        case fx::Glitch:
            return choiceText (GlitchType, std::clamp ((int)roundAway (b.p1), 0, 3)).text (french) + " "
                   + kRates[(size_t)nearestRate (b.p3)].name;
        case fx::Pitch:
        {
            const int n = (int)roundAway (b.p1);
            if (n >= 1) return "+" + juce::String (n);
            if (n < 0) return kMinus + juce::String (-n);
            return "0";
        }
        default: return {};
    }
}
} // namespace trobe::director
