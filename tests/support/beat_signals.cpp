#include "beat_signals.h"

#include "test_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trobe::testsig
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

double hzOf (double midi, float cents) { return 440.0 * std::pow (2.0, (midi - 69.0 + cents / 100.0) / 12.0); }

// A held note from `start` for `length` samples: 5 ms attack, 20 ms release, the given partial
// amplitudes (index 0 = fundamental) up to 0.45 fs.
void addNote (std::vector<float>& out, double fs, size_t start, size_t length, double hz, float level,
              const std::vector<float>& partials, bool decays)
{
    const auto attack = (size_t) (0.005 * fs), release = (size_t) (0.02 * fs);
    const size_t end = std::min (out.size(), start + length);
    for (size_t h = 0; h < partials.size(); ++h)
    {
        const double f = hz * (double) (h + 1);
        if (f >= 0.45 * fs)
            break;
        const double w = twoPi * f / fs;
        const double a = level * partials[h];
        for (size_t i = start; i < end; ++i)
        {
            const auto t = i - start;
            double env = decays ? 0.6 + 0.4 * std::exp (-(double) t / (0.25 * fs)) : 1.0;
            if (t < attack)
                env *= (double) t / (double) attack;
            if (end - i < release)
                env *= (double) (end - i) / (double) release;
            out[i] += (float) (a * env * std::sin (w * (double) t));
        }
    }
}

void addKick (std::vector<float>& out, double fs, size_t start, float level, Rng& rng)
{
    double phase = 0.0;
    const size_t end = std::min (out.size(), start + (size_t) (0.6 * fs));
    for (size_t i = start; i < end; ++i)
    {
        const double t = (double) (i - start) / fs;
        phase += twoPi * (45.0 + 115.0 * std::exp (-t / 0.03)) / fs;
        double x = std::sin (phase) * std::exp (-t / 0.14);
        if (t < 0.003)
            x += 0.4 * rng.uniform (-1.0f, 1.0f);
        out[i] += (float) (level * x);
    }
}

void addSnare (std::vector<float>& out, double fs, size_t start, float level, Rng& rng)
{
    float previous = 0.0f;
    const size_t end = std::min (out.size(), start + (size_t) (0.4 * fs));
    for (size_t i = start; i < end; ++i)
    {
        const double t = (double) (i - start) / fs;
        const float n = rng.uniform (-1.0f, 1.0f);
        const double noise = 0.6 * (n - 0.5f * previous) * std::exp (-t / 0.07);
        previous = n;
        const double body = 0.5 * std::sin (twoPi * 185.0 * t) * std::exp (-t / 0.04);
        out[i] += (float) (level * (noise + body));
    }
}

void addHat (std::vector<float>& out, double fs, size_t start, float level, Rng& rng)
{
    float previous = 0.0f;
    const size_t end = std::min (out.size(), start + (size_t) (0.12 * fs));
    for (size_t i = start; i < end; ++i)
    {
        const double t = (double) (i - start) / fs;
        const float n = rng.uniform (-1.0f, 1.0f);
        out[i] += (float) (level * (n - previous) * std::exp (-t / 0.025));
        previous = n;
    }
}

double spanBeats (const BeatOptions& o)
{
    double beats = 0.0;
    for (const auto& c : o.chords)
        beats += c.beats;
    return beats;
}
} // namespace

ChordSpan triad (int rootMidi, bool minor, double beats)
{
    ChordSpan c;
    c.notes = { (float) rootMidi, (float) (rootMidi + (minor ? 3 : 4)), (float) (rootMidi + 7), (float) (rootMidi + 12) };
    c.bass = (float) (33 + ((rootMidi - 33) % 12 + 12) % 12);
    c.beats = beats;
    return c;
}

std::vector<float> drumLoop (double fs, double bpm, double seconds, float level, uint64_t seed)
{
    std::vector<float> out ((size_t) std::max (0.0, seconds * fs), 0.0f);
    Rng rng (seed);
    const double beatSec = 60.0 / std::clamp (bpm, 30.0, 300.0);
    for (int eighth = 0;; ++eighth)
    {
        const auto at = (size_t) std::llround (eighth * 0.5 * beatSec * fs);
        if (at >= out.size())
            break;
        const int inBar = eighth % 8;
        if (inBar == 0 || inBar == 4 || inBar == 5)
            addKick (out, fs, at, level, rng);
        if (inBar == 2 || inBar == 6)
            addSnare (out, fs, at, 0.6f * level, rng);
        addHat (out, fs, at, 0.2f * level, rng);
    }
    return out;
}

double chordStartSec (const BeatOptions& o, int index)
{
    double beats = 0.0;
    const int n = (int) o.chords.size();
    for (int i = 0; i < index && n > 0; ++i)
        beats += o.chords[(size_t) (i % n)].beats;
    return beats * 60.0 / o.bpm;
}

std::vector<float> beat (const BeatOptions& o)
{
    const double fs = o.sampleRate;
    const double intro = o.drums ? std::max (0.0, o.introSec) : 0.0;
    const double total = intro + spanBeats (o) * std::max (0, o.repeats) * 60.0 / o.bpm;
    std::vector<float> out ((size_t) (total * fs), 0.0f);
    if (o.drums)
        out = drumLoop (fs, o.bpm, total, o.drumLevel, o.seed);

    const std::vector<float> keys { 1.0f, 0.45f, 0.25f, 0.15f, 0.08f, 0.05f };
    std::vector<float> saw;
    for (int h = 1; h <= 40; ++h)
        saw.push_back (1.0f / (float) h);
    const std::vector<float> sine { 1.0f };

    const int count = (int) o.chords.size() * std::max (0, o.repeats);
    for (int k = 0; k < count; ++k)
    {
        const auto& c = o.chords[(size_t) (k % (int) o.chords.size())];
        const auto start = (size_t) std::llround ((intro + chordStartSec (o, k)) * fs);
        const auto length = (size_t) std::llround (c.beats * 60.0 / o.bpm * fs);
        for (float note : c.notes)
            addNote (out, fs, start, length, hzOf (note, o.detuneCents), o.chordLevel, keys, true);
        if (c.bass >= 0.0f && o.bass != BassTone::none)
            addNote (out, fs, start, length, hzOf (c.bass, o.detuneCents), o.bassLevel,
                     o.bass == BassTone::saw ? saw : sine, false);
    }
    return out;
}
} // namespace trobe::testsig
