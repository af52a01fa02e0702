/*
 * Synthesises drum loops and chord beats as mono float buffers. Each voice adds its samples onto
 * the buffer from a start index and stops at the buffer's end, so overlapping sounds mix and a
 * late start adds nothing. The public functions turn tempo and beat counts into sample positions
 * and call the voices. Noise comes from generators seeded by the caller, and the hits of one loop
 * share a generator, so the order of the hits shapes the noise. The sum is not limited.
 */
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

// MIDI 69 is 440 Hz and 100 cents make a semitone: note 57 with 0 cents gives 220 Hz.
double hzOf (double midi, float cents) { return 440.0 * std::pow (2.0, (midi - 69.0 + cents / 100.0) / 12.0); }

// A held note from `start` for `length` samples: 5 ms attack, 20 ms release, the given partial
// amplitudes (index 0 = fundamental) up to 0.45 fs.
void addNote (std::vector<float>& out, double fs, size_t start, size_t length, double hz, float level,
              const std::vector<float>& partials, bool decays)
{
    const auto attack = (size_t) (0.005 * fs), release = (size_t) (0.02 * fs);
    // The release is counted back from this end, so a note cut short by the buffer still fades
    // out.
    const size_t end = std::min (out.size(), start + length);
    for (size_t h = 0; h < partials.size(); ++h)
    {
        const double f = hz * (double) (h + 1);
        // Partials rise with h, so the first one too high ends the loop; this keeps them from
        // aliasing. At 48 kHz the limit is 21600 Hz, and a 440 Hz note reaches at most its 49th
        // partial.
        if (f >= 0.45 * fs)
            break;
        const double w = twoPi * f / fs;
        const double a = level * partials[h];
        for (size_t i = start; i < end; ++i)
        {
            const auto t = i - start;
            // A decaying note falls from full level towards 0.6 and holds there until its release.
            double env = decays ? 0.6 + 0.4 * std::exp (-(double) t / (0.25 * fs)) : 1.0;
            if (t < attack)
                env *= (double) t / (double) attack;
            if (end - i < release)
                env *= (double) (end - i) / (double) release;
            out[i] += (float) (a * env * std::sin (w * (double) t));
        }
    }
}

// An 808 pushed into distortion: it drops into its pitch from a few semitones above and rings
// down, its overtones falling only as 1/sqrt(h) up to the 48th, as a bright bass's do.
void addEightOhEight (std::vector<float>& out, double fs, size_t start, size_t length, double hz, float level)
{
    constexpr int tableSize = 4096;
    // Built on the first call and shared by all later ones, so the 48 sines are not summed for
    // each output sample. Unlike addNote, nothing drops high partials: at triad's highest bass
    // note, about 104 Hz, the 48th settles near 5 kHz.
    static const std::vector<float> cycle = []
    {
        std::vector<float> t (tableSize, 0.0f);
        for (int h = 1; h <= 48; ++h)
            for (int i = 0; i < tableSize; ++i)
                t[(size_t) i] += (float) (std::sin (twoPi * h * i / tableSize) / std::sqrt ((double) h));
        // A sum of sines is odd, so its highest and lowest values match in size and dividing by
        // the highest brings the cycle within -1 to 1.
        const float peak = *std::max_element (t.begin(), t.end());
        for (auto& v : t)
            v /= peak;
        return t;
    }();
    const auto release = (size_t) (0.02 * fs);
    const size_t end = std::min (out.size(), start + length);
    double phase = 0.0; // cycles
    for (size_t i = start; i < end; ++i)
    {
        const double t = (double) (i - start) / fs;
        // The pitch starts at 1.3 times hz, about 4.5 semitones up, and settles with a 30 ms time
        // constant. Phase is summed step by step because the frequency changes as it goes.
        phase += hz * (1.0 + 0.3 * std::exp (-t / 0.03)) / fs;
        phase -= std::floor (phase);
        double env = std::exp (-t / 0.8);
        if (t < 0.003)
            env *= t / 0.003;
        if (end - i < release)
            env *= (double) (end - i) / (double) release;
        const double x = phase * tableSize;
        const auto k = (size_t) x;
        const double frac = x - (double) k;
        // Interpolates between neighbouring table entries; the modulo lets the last entry, 4095,
        // blend into entry 0.
        const double v = cycle[k % tableSize] + frac * (cycle[(k + 1) % tableSize] - cycle[k % tableSize]);
        out[i] += (float) (level * env * v);
    }
}

void addKick (std::vector<float>& out, double fs, size_t start, float level, Rng& rng)
{
    double phase = 0.0;
    const size_t end = std::min (out.size(), start + (size_t) (0.6 * fs));
    for (size_t i = start; i < end; ++i)
    {
        const double t = (double) (i - start) / fs;
        // The pitch falls from 160 Hz towards 45 Hz.
        phase += twoPi * (45.0 + 115.0 * std::exp (-t / 0.03)) / fs;
        double x = std::sin (phase) * std::exp (-t / 0.14);
        // Noise for the first 3 ms makes the click. It draws from the shared generator, so a
        // change of its length alters the noise of every later hit in the loop.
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
        // Taking off half the previous sample thins the low end of the noise, and the 185 Hz body
        // fills it in.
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
        // The full difference of neighbouring samples cancels steady and slow parts, which leaves
        // the hat brighter than the snare.
        out[i] += (float) (level * (n - previous) * std::exp (-t / 0.025));
        previous = n;
    }
}

// A crash cymbal: many inharmonic partials between 300 Hz and 9 kHz over a noise wash, each
// fading at its own rate, so the last few ring on alone for seconds.
void addCrash (std::vector<float>& out, double fs, size_t at, float level, uint64_t seed)
{
    Rng rng (seed);
    for (int k = 0; k < 70; ++k)
    {
        // Spreads the partials evenly in pitch, not in Hz: a draw of 0.5 gives 300 * sqrt (30),
        // about 1643 Hz.
        const double hz = 300.0 * std::pow (30.0, (double) rng.uniform());
        const double decay = rng.uniform (0.6f, 4.0f); // s
        const float amp = level * rng.uniform (0.1f, 0.6f);
        const double phase0 = twoPi * rng.uniform();
        // Runs to the end of the buffer, so the caller's buffer length decides how long the crash
        // rings.
        for (size_t i = at; i < out.size(); ++i)
        {
            const double t = (double) (i - at) / fs;
            out[i] += amp * (float) (std::exp (-t / decay) * std::sin (phase0 + twoPi * hz * t));
        }
    }
    for (size_t i = at; i < out.size(); ++i)
        out[i] += 0.3f * level * (float) std::exp (-(double) (i - at) / fs / 1.5) * rng.gaussian();
}

// A tom: a thud that falls a few semitones, with its inharmonic second mode.
void addTom (std::vector<float>& out, double fs, size_t at, double hz, float level)
{
    double phase = 0.0, phase2 = 0.0;
    for (size_t i = at; i < std::min (out.size(), at + (size_t) (0.6 * fs)); ++i)
    {
        const double t = (double) (i - at) / fs;
        // Starts a quarter above hz, just under four semitones. The second mode follows the same
        // fall at 1.59 times the frequency.
        const double f = hz * (1.0 + 0.25 * std::exp (-t / 0.05));
        phase += twoPi * f / fs;
        phase2 += twoPi * 1.59 * f / fs;
        out[i] += level * (float) (std::exp (-t / 0.18) * (std::sin (phase) + 0.4 * std::sin (phase2)));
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
    // Moves the root by octaves into MIDI 33 to 44: 60 becomes 36, and 30 becomes 42. Adding 12
    // before the second modulo handles roots below 33, whose remainder is negative.
    c.bass = (float) (33 + ((rootMidi - 33) % 12 + 12) % 12);
    c.beats = beats;
    return c;
}

std::vector<float> drumLoop (double fs, double bpm, double seconds, float level, uint64_t seed, DrumPattern pattern)
{
    std::vector<float> out ((size_t) std::max (0.0, seconds * fs), 0.0f);
    Rng rng (seed);
    // beat places its chords by the unclamped tempo, so drums and chords line up from 30 to 300
    // bpm.
    const double beatSec = 60.0 / std::clamp (bpm, 30.0, 300.0);
    if (pattern == DrumPattern::trap)
    {
        for (int sixteenth = 0;; ++sixteenth)
        {
            const double beat = sixteenth * 0.25;
            // Worked out from the step number and not added up, so rounding errors do not build up
            // over a long loop.
            const auto at = (size_t) std::llround (beat * beatSec * fs);
            if (at >= out.size())
                break;
            const int inBar = sixteenth % 16;
            if (inBar == 0 || inBar == 6)
                addKick (out, fs, at, level, rng);
            if (inBar == 8)
                addSnare (out, fs, at, 0.7f * level, rng);
            // In every second bar the last four sixteenths each become three hits, a twelfth of a
            // beat apart: 2000 samples at 120 bpm and 48 kHz. The else belongs to this if, whose
            // whole body is the for.
            if ((sixteenth / 16) % 2 == 1 && inBar >= 12)
                for (int k = 0; k < 3; ++k) // a triplet roll over the last beat
                    addHat (out, fs, at + (size_t) std::llround (k * beatSec * fs / 12.0), 0.25f * level, rng);
            else
                addHat (out, fs, at, (inBar % 2 == 0 ? 0.3f : 0.2f) * level, rng);
        }
        return out;
    }
    for (int eighth = 0;; ++eighth)
    {
        const auto at = (size_t) std::llround (eighth * 0.5 * beatSec * fs);
        if (at >= out.size())
            break;
        // Kicks fall on beats 1 and 3 and the eighth after 3, snares on beats 2 and 4.
        const int inBar = eighth % 8;
        if (inBar == 0 || inBar == 4 || inBar == 5)
            addKick (out, fs, at, level, rng);
        if (inBar == 2 || inBar == 6)
            addSnare (out, fs, at, 0.6f * level, rng);
        addHat (out, fs, at, 0.2f * level, rng);
    }
    return out;
}

// Lays out bars - 1 bars of drums, one bar of toms, then a crash on the next downbeat with three
// bars to ring. bars must be at least 1, or the toms would start before zero.
std::vector<float> drumTrackEndingOnACrash (double fs, double bpm, int bars, double toms, uint64_t seed)
{
    const double bar = 240.0 / bpm;
    auto out = drumLoop (fs, bpm, (bars - 1) * bar, 0.6f, seed);
    out.resize ((size_t) ((bars + 3.0) * bar * fs), 0.0f);
    // s / 6 is a whole-number division, so the pitch drops in steps: with toms at 200 Hz, six hits
    // at 200, six near 150 and four near 113.
    for (int s = 0; s < 16; ++s)
        addTom (out, fs, (size_t) (((bars - 1) * bar + s * bar / 16.0) * fs), toms / std::pow (1.33, s / 6), 0.4f);
    // The shifted seed keeps the crash from starting on the same random draws as the drums.
    addCrash (out, fs, (size_t) (bars * bar * fs), 0.5f, seed + 100);
    return out;
}

// Goes round the chord list as often as index needs: with two chords of 4 beats at 120 bpm, index
// 3 starts after 12 beats, at 6 s. The intro is not included, and an empty list gives 0.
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
    // Without drums the intro is dropped and the chords start at once.
    const double intro = o.drums ? std::max (0.0, o.introSec) : 0.0;
    const double total = intro + spanBeats (o) * std::max (0, o.repeats) * 60.0 / o.bpm;
    std::vector<float> out ((size_t) (total * fs), 0.0f);
    // Replaces the buffer with one of the same length, so it has to come before any note is added.
    if (o.drums)
        out = drumLoop (fs, o.bpm, total, o.drumLevel, o.seed, o.drumPattern);

    const std::vector<float> keys { 1.0f, 0.45f, 0.25f, 0.15f, 0.08f, 0.05f };
    std::vector<float> saw, pad;
    for (int h = 1; h <= 40; ++h)
        saw.push_back (1.0f / (float) h);
    for (int h = 1; h <= 16; ++h)
        pad.push_back (1.0f / (float) h);
    const std::vector<float> sine { 1.0f };

    // Zero for an empty chord list or no repeats, so the modulo below never divides by zero.
    const int count = (int) o.chords.size() * std::max (0, o.repeats);
    for (int k = 0; k < count; ++k)
    {
        const auto& c = o.chords[(size_t) (k % (int) o.chords.size())];
        const auto start = (size_t) std::llround ((intro + chordStartSec (o, k)) * fs);
        const auto length = (size_t) std::llround (c.beats * 60.0 / o.bpm * fs);
        for (float note : c.notes)
            addNote (out, fs, start, length, hzOf (note, o.detuneCents), o.chordLevel,
                     o.chordTone == ChordTone::pad ? pad : keys, o.chordTone == ChordTone::keys);
        // A negative bass note leaves the chord without bass. Tones other than the 808, saw and
        // none play as a plain sine.
        if (c.bass >= 0.0f && o.bass == BassTone::eightOhEight)
            addEightOhEight (out, fs, start, length, hzOf (c.bass, o.detuneCents), o.bassLevel);
        else if (c.bass >= 0.0f && o.bass != BassTone::none)
            addNote (out, fs, start, length, hzOf (c.bass, o.detuneCents), o.bassLevel,
                     o.bass == BassTone::saw ? saw : sine, false);
    }
    return out;
}
} // namespace trobe::testsig
