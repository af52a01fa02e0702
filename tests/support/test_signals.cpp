/*
 * Synthesizes sung voices, noises and test tones, adds clicks, and scores detectors against the
 * known truth. A voice starts as a list of notes: these are planned into sample positions and
 * random per-note motion, a sample loop drives a harmonic source through formant filters while it
 * records the pitch, and breaths and sibilants are laid on top afterwards. Filters and oscillator
 * carry state from sample to sample, so the loop must run in order. Random values come from seeded
 * generators, so the same options repeat the same signal.
 */
#include "test_signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace trobe::testsig
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

struct Formants
{
    std::array<double, 4> hz;
    std::array<double, 4> bw;
};

Formants formantsOf (Vowel v) noexcept
{
    switch (v)
    {
    case Vowel::a:
        return {{730, 1090, 2440, 3400}, {80, 90, 120, 150}};
    case Vowel::e:
        return {{530, 1840, 2480, 3400}, {60, 100, 120, 150}};
    case Vowel::i:
        return {{270, 2290, 3010, 3400}, {60, 90, 100, 150}};
    case Vowel::o:
        return {{570, 840, 2410, 3400}, {70, 80, 110, 150}};
    case Vowel::u:
        return {{300, 870, 2240, 3400}, {60, 80, 110, 150}};
    }
    // Reached when no case matched; falls back to the vowel a.
    return formantsOf (Vowel::a);
}

// A singer's vocal tract longer or shorter than the tables' (a low voice's formants sit lower).
Formants formantsOf (Vowel v, double scale) noexcept
{
    auto f = formantsOf (v);
    for (auto& hz : f.hz)
        hz *= scale;
    return f;
}

// Linear in both frequency and bandwidth: t = 0 gives a, t = 1 gives b. There is no clamp here, so
// callers pass a smoothStep result.
Formants mix (const Formants& a, const Formants& b, double t) noexcept
{
    Formants f;
    for (size_t k = 0; k < 4; ++k)
    {
        f.hz[k] = a.hz[k] + (b.hz[k] - a.hz[k]) * t;
        f.bw[k] = a.bw[k] + (b.bw[k] - a.bw[k]) * t;
    }
    return f;
}

// Raised cosine with zero slope at both ends: 0.25 gives about 0.146, 0.5 gives 0.5. The clamp
// lets callers pass a running time that is still negative or long past the end of the fade.
double smoothStep (double t) noexcept
{
    t = std::clamp (t, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos (std::numbers::pi * t);
}

// RBJ biquad, direct form I in double.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Unity gain at the centre frequency; q sets the width.
    void bandPass (double sr, double hz, double q) noexcept
    {
        const double w = twoPi * hz / sr, alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b1 = 0.0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos (w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    // The three b coefficients sum to zero, so a constant input is blocked entirely.
    void highPass (double sr, double hz) noexcept
    {
        const double w = twoPi * hz / sr, alpha = std::sin (w) / std::numbers::sqrt2, // Q = 1/sqrt 2
            cw = std::cos (w), a0 = 1.0 + alpha;
        b0 = (1.0 + cw) / 2.0 / a0;
        b1 = -(1.0 + cw) / a0;
        b2 = b0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double tick (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value must move first, or both history slots would hold the newest sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Two-pole formant resonator with unity gain at DC.
struct Resonator
{
    // The default coefficients pass the input through unchanged.
    double a = 1, b = 0, c = 0, y1 = 0, y2 = 0;

    void set (double sr, double hz, double bw) noexcept
    {
        // Keeps the pole clear of half the sample rate when the rate is low: at 6 kHz a 3400 Hz
        // formant is set to 2700 Hz.
        hz = std::min (hz, 0.45 * sr);
        c = -std::exp (-twoPi * bw / sr);
        b = 2.0 * std::exp (-std::numbers::pi * bw / sr) * std::cos (twoPi * hz / sr);
        // This makes the gain at DC exactly one, since it equals a / (1 - b - c). The history y1
        // and y2 is left alone, so formants can move in mid-note without restarting the filter.
        a = 1.0 - b - c;
    }
    double tick (double x) noexcept
    {
        const double y = a * x + b * y1 + c * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Harmonic source (amplitudes 1/k, sine phase) into four cascaded formants, plus a high-passed
// share of the source beside them, for the presence and air the cascade alone rolls off.
struct Singer
{
    double sr;
    double phase = 0.0;
    double gain1 = 1.0, gain2 = 1.0; // fundamental and second harmonic beside the 1/k law
    std::array<Resonator, 4> res;
    Biquad bright;

    explicit Singer (double sampleRate) : sr (sampleRate) { bright.highPass (sr, 2500.0); }

    void setFormants (const Formants& f) noexcept
    {
        for (size_t k = 0; k < 4; ++k)
            res[k].set (sr, f.hz[k], f.bw[k]);
    }

    // One sample of source at f0 (Hz) times `amp`; 0 Hz or amp 0 only rings the formants out.
    double tick (double f0, double amp) noexcept
    {
        double src = 0.0;
        if (f0 > 0.0 && amp > 0.0)
        {
            // Phase is accumulated rather than computed from time, so a changing f0 bends the wave
            // without a jump.
            phase += twoPi * f0 / sr;
            if (phase >= twoPi) phase -= twoPi;
            // sin(k p) by the Chebyshev recursion; harmonics fade out between 0.38 and 0.45 of the rate
            const double s1 = std::sin (phase), twoC = 2.0 * std::cos (phase);
            const double fadeLo = 0.38 * sr, fadeHi = 0.45 * sr;
            double sPrev = 0.0, sCur = s1;
            for (int k = 1;; ++k)
            {
                const double hk = k * f0;
                // The loop ends here, because hk grows with k for a positive f0. At 48 kHz and 220
                // Hz the fade runs from 18240 to 21600 Hz: harmonic 90 (19800 Hz) is scaled by
                // about 0.54, harmonic 98 is the last one sung, and none folds back as aliasing.
                if (hk >= fadeHi) break;
                const double taper = hk <= fadeLo ? 1.0 : (fadeHi - hk) / (fadeHi - fadeLo);
                src += sCur * taper / k * (k == 1 ? gain1 : k == 2 ? gain2 : 1.0);
                // sin((k+1)p) = 2 cos(p) sin(kp) - sin((k-1)p), which spares a sine call per
                // harmonic.
                const double sNext = twoC * sCur - sPrev;
                sPrev = sCur;
                sCur = sNext;
            }
            src *= amp;
        }
        double y = src;
        for (auto& r : res)
            y = r.tick (y);
        // The high-passed share takes the source before the formants, so it is independent of the
        // vowel. Both paths are ticked on silent input too, which lets them decay naturally.
        return y + 0.6 * bright.tick (src);
    }
};

// RMS of a steady tone of this vowel and pitch at unit amplitude, after it settled.
double steadyRms (double sr, double hz, Vowel v, double gain1, double gain2, double formantScale)
{
    Singer s (sr);
    s.gain1 = gain1;
    s.gain2 = gain2;
    s.setFormants (formantsOf (v, formantScale));
    // The first 50 ms are run but not measured, so the build-up of the resonators does not lower
    // the result. At 48 kHz that is 2400 samples skipped and 9600 averaged.
    const int settle = (int)(0.05 * sr), n = (int)(0.2 * sr);
    double sum = 0.0;
    for (int i = 0; i < settle + n; ++i)
    {
        const double y = s.tick (hz, 1.0);
        if (i >= settle) sum += y * y;
    }
    return std::sqrt (sum / n);
}

double rmsOf (std::span<const float> x) noexcept
{
    if (x.empty()) return 0.0;
    double sum = 0.0;
    for (auto v : x)
        sum += (double)v * v;
    return std::sqrt (sum / (double)x.size());
}

// Constant that brings the aspiration filter's output to unit RMS.
double aspirationNorm (double sr)
{
    // The fixed seed makes the constant depend on the sample rate alone. The 1500 Hz corner must
    // match the aspiration filter in sungVoice, or breathiness would miss its level.
    Rng rng (0x5eed);
    Biquad hp;
    hp.highPass (sr, 1500.0);
    double sum = 0.0;
    const int n = (int)sr;
    for (int i = 0; i < n; ++i)
    {
        const double y = hp.tick (rng.gaussian());
        sum += y * y;
    }
    return 1.0 / std::sqrt (sum / n);
}
} // namespace

uint64_t Rng::next() noexcept
{
    // SplitMix64: the state steps by a fixed odd constant and the output is a scrambled copy of
    // it. Any seed works, zero included, and seeds that differ by one give unrelated-looking
    // sequences.
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

float Rng::uniform() noexcept
{
    // The top 24 bits fit a float exactly, so the result runs from 0 up to but not including 1.
    return (float)(next() >> 40) * (1.0f / 16777216.0f);
}

float Rng::uniform (float lo, float hi) noexcept
{
    return lo + (hi - lo) * uniform();
}

float Rng::gaussian() noexcept
{
    // Box-Muller; u1 kept away from 0
    const double u1 = ((double)(next() >> 11) + 1.0) * (1.0 / 9007199254740993.0);
    const double u2 = (double)(next() >> 11) * (1.0 / 9007199254740992.0);
    // The sine partner of the pair is dropped, so one call takes two draws from next(). Keeping it
    // would change the sequences that existing seeds produce.
    return (float)(std::sqrt (-2.0 * std::log (u1)) * std::cos (twoPi * u2));
}

double midiToHz (double midi) noexcept
{
    // MIDI 69 is 440 Hz and 12 semitones double it, so 57 gives 220 Hz.
    return 440.0 * std::exp2 ((midi - 69.0) / 12.0);
}

double hzToMidi (double hz) noexcept
{
    // Needs a positive frequency: zero gives minus infinity and a negative value NaN, so unvoiced
    // frames must be sorted out before the call.
    return 69.0 + 12.0 * std::log2 (hz / 440.0);
}

float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

float gainToDb (float gain) noexcept
{
    // The floor turns silence into -200 dB instead of minus infinity.
    return 20.0f * std::log10 (std::max (std::abs (gain), 1e-10f));
}

// Samples the pitch at the middle of each full hop and drops a partial one at the end. For 1000
// samples and a hop of 256 that gives three values, from samples 128, 384 and 640. A hop of zero
// or less gives an empty list.
std::vector<float> Truth::f0PerHop (int hop) const
{
    std::vector<float> out;
    if (hop <= 0) return out;
    const size_t h = (size_t)hop;
    for (size_t start = 0; start + h <= f0Hz.size(); start += h)
        out.push_back (f0Hz[start + h / 2]);
    return out;
}

// Built from f0PerHop, so the two lists line up index by index.
std::vector<bool> Truth::voicedPerHop (int hop) const
{
    std::vector<bool> out;
    for (auto f : f0PerHop (hop))
        out.push_back (f > 0.0f);
    return out;
}

// Start times that equal the previous note's end make the legato joins. The 0.45 s gap before the
// E4 is long enough for addBreaths to fill, the 0.10 s gap before the D4 is not; the lead-in of
// 0.30 s also gets a breath.
std::vector<SungNote> defaultPhrase()
{
    return {
        {0.30, 0.50, 57.0f, Vowel::a, -17.0f, true}, // A3, "s" before it
        {0.80, 0.50, 60.0f, Vowel::o, -15.0f},       // C4, legato
        {1.30, 0.30, 59.0f, Vowel::e, -16.0f},       // B3, legato
        {1.60, 0.60, 57.0f, Vowel::a, -17.0f},       // A3, legato
        {2.65, 0.50, 64.0f, Vowel::i, -13.0f},       // E4 after a breath
        {3.25, 0.50, 62.0f, Vowel::u, -15.0f, true}, // D4 after a short gap, "s" before it
        {3.75, 0.75, 60.0f, Vowel::a, -16.0f},       // C4, legato
    };
}

// A random walk over scale degrees in phrases of four to six notes, each phrase closing on a
// tonic. Degrees are unbounded integers that pitchOf folds into octaves, so the walk can cross the
// tonic freely. An empty scale or a count of zero or less gives no notes.
std::vector<SungNote> scaleMelody (float tonicMidi, std::span<const int> scale, int count, uint64_t seed, float levelDb)
{
    std::vector<SungNote> notes;
    if (scale.empty() || count <= 0) return notes;
    Rng rng (seed);
    const int steps = (int)scale.size();
    auto pitchOf = [&] (int degree)
    {
        // Integer division truncates towards zero, so negative degrees need their own rounding
        // down. With seven steps, degree -1 gives octave -1 and index 6, the seventh just below
        // the tonic; degree 8 gives octave 1 and index 1.
        const int octave = degree >= 0 ? degree / steps : -((-degree + steps - 1) / steps);
        return tonicMidi + 12.0f * (float)octave + (float)scale[(size_t)(degree - octave * steps)];
    };
    static constexpr Vowel vowels[] = {Vowel::a, Vowel::o, Vowel::e, Vowel::u, Vowel::i};
    double at = 0.3;
    int degree = (int)(rng.next() % 3) * 2; // tonic, third or fifth
    while ((int)notes.size() < count)
    {
        const int phrase = 4 + (int)(rng.next() % 3);
        for (int k = 0; k < phrase && (int)notes.size() < count; ++k)
        {
            const bool last = k == phrase - 1 || (int)notes.size() == count - 1;
            // With seven steps the divide is at 3: degree 4 and above goes up to 7, the tonic an
            // octave higher, and 3 and below goes to 0.
            if (last)
                degree = degree > steps / 2 ? steps : 0; // home to the nearer tonic
            else if (k > 0)
            {
                // Single steps fill half the table, so they are the commonest move. The clamp
                // limits the range and can turn a move at its edge into a repeated note.
                static constexpr int moves[] = {-2, -1, -1, 1, 1, 2, -3, 3};
                degree = std::clamp (degree + moves[rng.next() % 8], -2, steps + 1);
            }
            SungNote n;
            n.startSec = at;
            n.lengthSec = last ? rng.uniform (0.7f, 1.0f) : rng.uniform (0.25f, 0.6f);
            n.midi = pitchOf (degree);
            n.vowel = vowels[notes.size() % 5];
            n.levelDb = levelDb + rng.uniform (-2.0f, 2.0f);
            notes.push_back (n);
            at += n.lengthSec;
        }
        // Notes within a phrase abut and so are sung legato; this rest breaks the join and is long
        // enough for a breath.
        at += 0.3;
        degree = (int)(rng.next() % 5) - 1;
    }
    return notes;
}

Signal sungPhrase (double sampleRate, uint64_t seed)
{
    VoiceOptions o;
    o.sampleRate = sampleRate;
    o.notes = defaultPhrase();
    o.seed = seed;
    return sungVoice (o);
}

namespace
{
// One note prepared for the sample loop: its place in samples, the source gain that reaches its
// level, and its own random vibrato and drift. Notes and plans share indices.
struct NotePlan
{
    NoteTruth t;
    Formants formants;
    double gain = 1.0;   // linear source gain that gives the note's level
    double target = 1.0; // linear RMS wanted
    double vibHz = 0.0, vibPhase = 0.0;
    double driftHz1 = 0.0, driftHz2 = 0.0, driftPh1 = 0.0, driftPh2 = 0.0;
    bool legatoIn = false, legatoOut = false;
    bool vowelChange = false;
    Formants changeTo;
};

// Each note's onset, level and motion; a note that starts within a millisecond of the last one
// glides from it.
std::vector<NotePlan> planNotes (const VoiceOptions& o, size_t total, Rng& rng)
{
    const double sr = o.sampleRate;
    // 48 samples at 48 kHz; the slack absorbs rounding of the start and end times.
    const auto legatoGap = (int64_t)std::ceil (0.001 * sr);
    std::vector<NotePlan> plan;
    for (auto& n : o.notes)
    {
        NotePlan p;
        // Clamping keeps 0 <= onset <= end <= total. A note with no samples inside the buffer
        // becomes empty, and the loop skips it.
        p.t.onset = std::clamp ((int64_t)std::llround (n.startSec * sr), (int64_t)0, (int64_t)total);
        p.t.end = std::clamp ((int64_t)std::llround ((n.startSec + n.lengthSec) * sr), p.t.onset, (int64_t)total);
        p.t.writtenMidi = n.midi;
        p.t.sungMidi = n.midi + rng.uniform (-1.0f, 1.0f) * o.detuneCents / 100.0f;
        p.formants = formantsOf (n.vowel, o.formantScale);
        p.target = dbToGain (n.levelDb);
        // The level a given source amplitude reaches depends on where the harmonics fall among the
        // formants, so it is measured for this pitch and vowel and divided out. The floor guards
        // the division.
        p.gain = p.target / std::max (steadyRms (sr, midiToHz (p.t.sungMidi), n.vowel, dbToGain (o.fundamentalDb),
                                                 dbToGain (o.secondHarmonicDb), o.formantScale),
                                      1e-9);
        p.vowelChange = n.vowelChange;
        p.changeTo = formantsOf (n.changeTo, o.formantScale);
        // A note takes the same seven draws whatever the options are, so changing the vibrato or
        // detune amount leaves the random motion of later notes as it was. A new draw would shift
        // them.
        p.vibHz = o.vibratoHz * (1.0 + 0.05 * rng.uniform (-1.0f, 1.0f));
        p.vibPhase = twoPi * rng.uniform();
        p.driftHz1 = rng.uniform (0.3f, 0.7f);
        p.driftHz2 = rng.uniform (0.9f, 1.6f);
        p.driftPh1 = twoPi * rng.uniform();
        p.driftPh2 = twoPi * rng.uniform();
        // An empty predecessor is refused, as it sounded no pitch to glide from. The predecessor
        // is flagged too, so that it holds its level to the end instead of releasing.
        if (!plan.empty() && p.t.onset - plan.back().t.end <= legatoGap && plan.back().t.end > plan.back().t.onset)
        {
            p.legatoIn = true;
            plan.back().legatoOut = true;
        }
        plan.push_back (p);
    }
    return plan;
}

// Breaths in the longer gaps, ending shortly before the next onset.
void addBreaths (const VoiceOptions& o, const std::vector<NotePlan>& plan, Signal& sig)
{
    const double sr = o.sampleRate;
    // Levels at or below -120 dB mean no breaths at all.
    if (o.breathDb > -120.0f)
    {
        // Starting from zero lets the silence before the first note count as a gap.
        int64_t prevEnd = 0;
        for (size_t n = 0; n < plan.size(); ++n)
        {
            const double gap = (double)(plan[n].t.onset - prevEnd) / sr;
            if (gap >= 0.25)
            {
                // The margins total 0.12 s, 0.06 s of it before the onset. A 0.45 s gap holds a
                // 0.33 s breath with 0.06 s free on both sides; gaps above 0.57 s leave the breath
                // at 0.45 s.
                const double len = std::min (0.45, gap - 0.12);
                const auto end = plan[n].t.onset - (int64_t)std::llround (0.06 * sr);
                // The note index goes into the seed, so breaths differ from each other without
                // drawing from the generator that planned the notes.
                const auto b = breathNoise (sr, len, o.breathDb, o.seed * 7919u + n);
                const auto start = end - (int64_t)b.size();
                for (size_t k = 0; k < b.size(); ++k)
                    sig.audio[(size_t)start + k] += b[k];
                sig.truth.breaths.push_back ({start, end});
            }
            prevEnd = plan[n].t.end;
        }
    }
}

void addSibilants (const VoiceOptions& o, const std::vector<NotePlan>& plan, Signal& sig)
{
    const double sr = o.sampleRate;
    if (o.sibilantDb > -120.0f)
        for (size_t n = 0; n < plan.size(); ++n)
        {
            // Indexing notes and plan alike is valid because sungVoice plans from the same sorted
            // copy it passes in here.
            if (!o.notes[n].sibilant) continue;
            const auto s = sibilantNoise (sr, o.sibilantSec, o.sibilantDb, o.seed * 104729u + n);
            // The burst ends on the onset, over the previous note's end if that is legato. If
            // there is too little room before the onset, it starts at sample 0 and loses its tail.
            const auto start = std::max<int64_t> (0, plan[n].t.onset - (int64_t)s.size());
            for (int64_t k = start; k < plan[n].t.onset; ++k)
                sig.audio[(size_t)k] += s[(size_t)(k - start)];
            sig.truth.sibilants.push_back ({start, plan[n].t.onset});
        }
}
} // namespace

Signal sungVoice (const VoiceOptions& options)
{
    Signal sig;
    sig.sampleRate = sig.truth.sampleRate = options.sampleRate;
    // Written as a negation so that a NaN rate is refused too. The result then has a rate but no
    // audio and no truth.
    if (!(options.sampleRate >= 1000.0)) return sig;
    auto o = options;
    // The loop walks the plan forwards only, so notes must be in time order; the stable sort keeps
    // the given order for equal starts.
    std::stable_sort (o.notes.begin(), o.notes.end(),
                      [] (const SungNote& a, const SungNote& b) { return a.startSec < b.startSec; });
    const double sr = o.sampleRate;

    double endSec = o.tailSec;
    for (auto& n : o.notes)
        endSec = std::max (endSec, n.startSec + n.lengthSec + o.tailSec);
    const auto total = (size_t)std::llround (endSec * sr);
    sig.audio.assign (total, 0.0f);
    sig.truth.f0Hz.assign (total, 0.0f);

    Rng rng (o.seed);

    const auto plan = planNotes (o, total, rng);

    Singer singer (sr);
    singer.gain1 = dbToGain (o.fundamentalDb);
    singer.gain2 = dbToGain (o.secondHarmonicDb);
    Biquad aspHp;
    aspHp.highPass (sr, 1500.0);
    // Off at or below -120 dB, which also skips measuring the filter.
    const double aspGain = o.breathinessDb > -120.0f ? aspirationNorm (sr) * dbToGain (o.breathinessDb) : 0.0;
    const double onsetGain = o.onsetBreathSec > 0.0 ? aspirationNorm (sr) * dbToGain (o.onsetBreathDb) : 0.0;
    // A stream of its own, so the noise drawn per sample cannot disturb the per-note values.
    Rng noise (o.seed ^ 0xa5a5a5a5ull);
    const double attack = 0.03, release = 0.05;

    double lastMidi = 0.0, lastGain = 0.0;
    Formants lastFormants = plan.empty() ? formantsOf (Vowel::a) : plan.front().formants;
    singer.setFormants (lastFormants);

    size_t cur = 0;
    double glideFromMidi = 0.0, glideFromGain = 0.0;
    Formants glideFromFormants = lastFormants;
    bool formantsGliding = false;
    for (size_t i = 0; i < total; ++i)
    {
        // A loop rather than a single test, because empty notes must be passed over as well.
        while (cur < plan.size() && (int64_t)i >= plan[cur].t.end)
            ++cur;
        const bool inNote = cur < plan.size() && (int64_t)i >= plan[cur].t.onset;
        double y;
        if (!inNote)
        {
            // Silent input lets the formants ring out after a note instead of cutting them off.
            y = singer.tick (0.0, 0.0);
        }
        else
        {
            auto& p = plan[cur];
            const double t = (double)((int64_t)i - p.t.onset) / sr;
            if ((int64_t)i == p.t.onset)
            {
                // Taken from what was last sung, drift and vibrato included, so a legato glide
                // starts at the pitch really reached.
                glideFromMidi = lastMidi;
                glideFromGain = lastGain;
                glideFromFormants = lastFormants;
                if (!p.legatoIn) singer.setFormants (p.formants);
                // A join between equal vowels moves no formant, so no sweep is recorded.
                if (p.legatoIn && glideFromFormants.hz != p.formants.hz)
                    sig.truth.formantSweeps.push_back (
                        {p.t.onset, std::min (p.t.onset + (int64_t)std::llround (o.glideSec * sr), p.t.end)});
                if (p.vowelChange)
                {
                    // The same 0.1 s either side of the middle as the vowel turn below, cut to the
                    // note's bounds.
                    const auto mid = (p.t.onset + p.t.end) / 2, half = (int64_t)std::llround (0.1 * sr);
                    sig.truth.formantSweeps.push_back ({std::max (mid - half, p.t.onset), std::min (mid + half, p.t.end)});
                }
            }
            // Subtracting the sine of the start phase makes drift zero at the onset, so it adds no
            // pitch jump to a legato join.
            const double drift = o.driftCents / 100.0 *
                                 (0.6 * (std::sin (twoPi * p.driftHz1 * t + p.driftPh1) - std::sin (p.driftPh1)) +
                                  0.4 * (std::sin (twoPi * p.driftHz2 * t + p.driftPh2) - std::sin (p.driftPh2)));
            const double vibFade = std::clamp ((t - o.vibratoDelaySec) / 0.2, 0.0, 1.0);
            const double vib = o.vibratoCents / 100.0 * vibFade * std::sin (twoPi * p.vibHz * t + p.vibPhase);
            double centre = p.t.sungMidi, gain = p.gain;
            if (p.legatoIn && t < o.glideSec)
            {
                const double s = smoothStep (t / o.glideSec);
                centre = glideFromMidi + (p.t.sungMidi - glideFromMidi) * s;
                // Geometric interpolation, so the level moves evenly in dB: from 0.1 to 0.4 the
                // halfway value is 0.2. The floor avoids dividing by zero.
                gain = glideFromGain * std::pow (p.gain / std::max (glideFromGain, 1e-12), s);
                // Coefficients are renewed once in 32 samples, about 0.7 ms at 48 kHz, because
                // computing them costs an exp and a cos per formant.
                if (((int64_t)i - p.t.onset) % 32 == 0)
                {
                    lastFormants = mix (glideFromFormants, p.formants, s);
                    singer.setFormants (lastFormants);
                    formantsGliding = true;
                }
            }
            else if (formantsGliding)
            {
                // The last update in the glide falls short of its end, so the first sample after
                // it sets the exact target.
                lastFormants = p.formants;
                singer.setFormants (lastFormants);
                formantsGliding = false;
            }
            else if (p.vowelChange)
            {
                // the vowel turns around the middle of the note
                const double mid = 0.5 * (double)(p.t.end - p.t.onset) / sr;
                if (((int64_t)i - p.t.onset) % 32 == 0)
                {
                    // Zero until 0.1 s before the middle and one from 0.1 s after it. In a 0.75 s
                    // note the turn runs from 0.275 to 0.475 s.
                    lastFormants = mix (p.formants, p.changeTo, smoothStep ((t - mid + 0.1) / 0.2));
                    singer.setFormants (lastFormants);
                }
            }
            else
            {
                lastFormants = p.formants;
            }

            const double midi = centre + drift + vib;
            const double f0 = midiToHz (midi);
            double env = 1.0, onsetNoise = 0.0;
            const bool breathyOnset = !p.legatoIn && o.onsetBreathSec > 0.0;
            if (breathyOnset)
            {
                env *= smoothStep (t / o.onsetBreathSec);
                // The noise fades out as the voice fades in; the extra 10 ms rise keeps the noise
                // itself from starting with a click.
                onsetNoise = onsetGain * (1.0 - smoothStep (t / o.onsetBreathSec)) * smoothStep (t / 0.01);
            }
            else if (!p.legatoIn)
                env *= smoothStep (t / attack);
            // Counted back from the end, so the fade reaches nearly zero on the last sample. In a
            // note shorter than attack plus release the two fades multiply.
            if (!p.legatoOut) env *= smoothStep ((double)(p.t.end - (int64_t)i) / sr / release);
            y = singer.tick (f0, gain * env);
            const double asp = aspHp.tick (noise.gaussian());
            // Scaled by the note's target level rather than its source gain, so breathiness is
            // relative to the level heard.
            y += aspGain * p.target * env * asp;
            if (onsetNoise > 0.0) y += onsetNoise * p.target * asp;
            // The pitch as sung, with glide, drift and vibrato. Samples outside notes keep the
            // zero that marks them unvoiced.
            sig.truth.f0Hz[i] = (float)f0;
            lastMidi = midi;
            lastGain = gain;
        }
        sig.audio[i] = (float)y;
    }

    for (auto& p : plan)
        sig.truth.notes.push_back (p.t);

    addBreaths (o, plan, sig);
    addSibilants (o, plan, sig);
    return sig;
}

namespace
{
std::vector<float> scaledTo (std::vector<float> x, float rmsDb)
{
    // Measured over the whole buffer, so its overall RMS lands on the wanted level; the floor
    // covers an all-zero input.
    const double g = dbToGain (rmsDb) / std::max (rmsOf (x), 1e-12);
    for (auto& v : x)
        v = (float)(v * g);
    return x;
}
} // namespace

std::vector<float> whiteNoise (double sampleRate, double seconds, float rmsDb, uint64_t seed)
{
    std::vector<float> out ((size_t)std::max<long long> (0, std::llround (seconds * sampleRate)));
    Rng rng (seed);
    for (auto& v : out)
        v = rng.gaussian();
    return out.empty() ? out : scaledTo (std::move (out), rmsDb);
}

std::vector<float> pinkNoise (double sampleRate, double seconds, float rmsDb, uint64_t seed)
{
    // Paul Kellet's filter bank: -3 dB per octave within 0.05 dB from 9 Hz up (at 44.1 kHz)
    std::vector<float> out ((size_t)std::max<long long> (0, std::llround (seconds * sampleRate)));
    Rng rng (seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& v : out)
    {
        const double w = rng.gaussian();
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        // b6 still holds the previous sample's share here and is renewed after the sum; swapping
        // the two lines would change the spectrum.
        v = (float)(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }
    return out.empty() ? out : scaledTo (std::move (out), rmsDb);
}

std::vector<float> sibilantNoise (double sampleRate, double seconds, float rmsDb, uint64_t seed)
{
    const auto n = (size_t)std::max<long long> (0, std::llround (seconds * sampleRate));
    std::vector<float> out (n);
    if (n == 0) return out;
    Rng rng (seed);
    Biquad bp, hp;
    // The limits keep both corners below half the sample rate: at 8 kHz they become 3200 and 2400
    // Hz.
    bp.bandPass (sampleRate, std::min (6500.0, 0.4 * sampleRate), 1.2);
    hp.highPass (sampleRate, std::min (4000.0, 0.3 * sampleRate));
    for (size_t i = 0; i < n; ++i)
    {
        const double shape = std::sin (std::numbers::pi * ((double)i + 0.5) / (double)n);
        out[i] = (float)(shape * hp.tick (bp.tick (rng.gaussian())));
    }
    // Scaling comes after the shaping, so the level covers the fades too and the middle is louder
    // than rmsDb.
    const double g = dbToGain (rmsDb) / std::max (rmsOf (out), 1e-12);
    for (auto& v : out)
        v = (float)(v * g);
    return out;
}

std::vector<float> breathNoise (double sampleRate, double seconds, float rmsDb, uint64_t seed)
{
    const auto n = (size_t)std::max<long long> (0, std::llround (seconds * sampleRate));
    std::vector<float> out (n);
    if (n == 0) return out;
    Rng rng (seed);
    Biquad bp, hp;
    bp.bandPass (sampleRate, 1800.0, 0.8);
    hp.highPass (sampleRate, 300.0);
    for (size_t i = 0; i < n; ++i)
    {
        // The power of 1.5 makes the swell rise more gently than the sibilant's plain half sine.
        const double swell = std::pow (std::sin (std::numbers::pi * ((double)i + 0.5) / (double)n), 1.5);
        out[i] = (float)(swell * hp.tick (bp.tick (rng.gaussian())));
    }
    const double g = dbToGain (rmsDb) / std::max (rmsOf (out), 1e-12);
    for (auto& v : out)
        v = (float)(v * g);
    return out;
}

std::vector<int64_t> addClicks (std::vector<float>& audio, double sampleRate, int count, float peakDb, uint64_t seed,
                                double minGapSec)
{
    static constexpr float shape[] = {1.0f, -0.7f, 0.3f};
    std::vector<int64_t> pos;
    const auto n = (int64_t)audio.size();
    if (n < 8 || count <= 0) return pos;
    const auto gap = (int64_t)std::ceil (minGapSec * sampleRate);
    Rng rng (seed);
    const float amp = dbToGain (peakDb);
    // Places are drawn at random and refused when too close to an earlier one. The limit of 200
    // tries per click ends the search when the gaps no longer fit, so the result may hold fewer
    // than count.
    for (int tries = 0; tries < count * 200 && (int)pos.size() < count; ++tries)
    {
        // Leaves room for all three samples of the shape and for a neighbour on both sides.
        const auto p = 1 + (int64_t)(rng.uniform() * (float)(n - 5));
        const bool clear = std::none_of (pos.begin(), pos.end(), [&] (int64_t q) { return std::abs (q - p) < gap; });
        if (!clear) continue;
        const float sign = rng.uniform() < 0.5f ? -1.0f : 1.0f;
        for (int k = 0; k < 3; ++k)
            audio[(size_t)(p + k)] += sign * amp * shape[k];
        pos.push_back (p);
    }
    std::sort (pos.begin(), pos.end());
    return pos;
}

// The minimum gap holds among the clicks of one call; those already in the truth are not
// considered. The merged list is sorted again.
void addClicks (Signal& signal, int count, float peakDb, uint64_t seed, double minGapSec)
{
    auto p = addClicks (signal.audio, signal.sampleRate, count, peakDb, seed, minGapSec);
    auto& c = signal.truth.clicks;
    c.insert (c.end(), p.begin(), p.end());
    std::sort (c.begin(), c.end());
}

std::vector<float> silence (double sampleRate, double seconds)
{
    return std::vector<float> ((size_t)std::max<long long> (0, std::llround (seconds * sampleRate)), 0.0f);
}

std::vector<float> sine (double sampleRate, double hz, double seconds, float amplitude, double phase)
{
    std::vector<float> out ((size_t)std::max<long long> (0, std::llround (seconds * sampleRate)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float)(amplitude * std::sin (twoPi * hz * (double)i / sampleRate + phase));
    return out;
}

// A position outside the buffer gives silence, not an error.
std::vector<float> impulse (int length, int position, float amplitude)
{
    std::vector<float> out ((size_t)std::max (0, length), 0.0f);
    if (position >= 0 && position < length) out[(size_t)position] = amplitude;
    return out;
}

// Compares the estimate with the truth at each hop's centre, over the shorter of the two lists.
// With 10 voiced hops, 8 of them found and 2 of those beyond the tolerance, recall is 0.8, gross
// errors are 0.25 and the mean error in cents covers the other 6.
PitchScore scorePitch (std::span<const float> estimateHz, const Truth& truth, int hop, float toleranceCents)
{
    PitchScore sc;
    const auto ref = truth.f0PerHop (hop);
    const size_t n = std::min (ref.size(), estimateHz.size());
    int found = 0, alarms = 0, both = 0, gross = 0;
    double cents = 0.0;
    for (size_t k = 0; k < n; ++k)
    {
        const bool t = ref[k] > 0.0f, e = estimateHz[k] > 0.0f;
        sc.voicedHops += t ? 1 : 0;
        sc.unvoicedHops += t ? 0 : 1;
        found += t && e ? 1 : 0;
        alarms += !t && e ? 1 : 0;
        if (t && e)
        {
            ++both;
            // An octave error counts as 1200 cents in either direction.
            const double c = std::abs (1200.0 * std::log2 ((double)estimateHz[k] / ref[k]));
            if (c > toleranceCents)
                ++gross;
            else
                cents += c;
        }
    }
    // Where there is nothing to judge, the ratio takes its best value instead of dividing by zero.
    sc.voicingRecall = sc.voicedHops > 0 ? (float)found / (float)sc.voicedHops : 1.0f;
    sc.falseAlarms = sc.unvoicedHops > 0 ? (float)alarms / (float)sc.unvoicedHops : 0.0f;
    sc.grossErrors = both > 0 ? (float)gross / (float)both : 0.0f;
    sc.meanAbsCents = both > gross ? (float)(cents / (double)(both - gross)) : 0.0f;
    return sc;
}

// Matches greedily in time order and uses a detection at most once. With truth at 100 and 110, a
// tolerance of 15 and one detection at 108, the event at 100 takes it and the one at 110 is a
// miss, though it lies nearer.
EventScore scoreEvents (std::span<const int64_t> detected, std::span<const int64_t> truth, int64_t tolerance)
{
    std::vector<int64_t> d (detected.begin(), detected.end()), t (truth.begin(), truth.end());
    std::sort (d.begin(), d.end());
    std::sort (t.begin(), t.end());
    std::vector<bool> used (d.size(), false);
    EventScore sc;
    for (auto target : t)
    {
        // nearest unused detection within the tolerance
        size_t best = d.size();
        for (size_t k = 0; k < d.size(); ++k)
            if (!used[k] && std::abs (d[k] - target) <= tolerance &&
                (best == d.size() || std::abs (d[k] - target) < std::abs (d[best] - target)))
                best = k;
        if (best < d.size())
        {
            used[best] = true;
            ++sc.hits;
        }
        else
            ++sc.misses;
    }
    // Detections left unmatched, including a second one for an event already hit.
    sc.falseAlarms = (int)d.size() - sc.hits;
    sc.precision = d.empty() ? 1.0f : (float)sc.hits / (float)d.size();
    sc.recall = t.empty() ? 1.0f : (float)sc.hits / (float)t.size();
    return sc;
}

std::vector<int64_t> onsets (const Truth& truth)
{
    std::vector<int64_t> o;
    for (auto& n : truth.notes)
        o.push_back (n.onset);
    return o;
}

// Empty or silent input gives -200 dB, the floor of gainToDb.
float peakDb (std::span<const float> x) noexcept
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return gainToDb (p);
}

float rmsDb (std::span<const float> x) noexcept
{
    return gainToDb ((float)rmsOf (x));
}

// True for an empty span.
bool allFinite (std::span<const float> x) noexcept
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace trobe::testsig
