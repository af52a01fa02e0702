/*
 * Makes repeatable synthetic singing whose key, pitch and clicks are known. takeSet and melodySet
 * only describe takes; setTakeVoice turns one into audio by choosing a tonic in the voice's range,
 * writing a melody with kindMelody, having it sung and laying a noise floor under it. addSetClicks
 * can then add clicks to a copy of the audio and report where they are. All randomness comes from
 * seeds through Rng, so the order and number of draws are part of the result: one extra draw
 * changes everything drawn after it from that generator.
 */
#include "take_set.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace trobe::testsig
{
namespace
{
// Semitones above the tonic by degree, counted from 0. The tonic has to stay first, since the
// melody code treats degree 0 as home.
constexpr int kMajorScale[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinorScale[] = {0, 2, 3, 5, 7, 8, 10};

// A take stores its row number here, and melodySet also uses the number of rows to draw a voice,
// so adding or reordering rows changes the takes that existing seeds give.
constexpr SetVoice kVoices[] = {
    {"low dark", 44100.0, 43.0f, -30.0f, 0.0, 5.0f, 35.0f, 0.88f, -3.0f, 6.0f},
    {"plain straight", 48000.0, 50.0f, -40.0f, 0.0, 6.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {"breathy wide", 48000.0, 55.0f, -24.0f, 0.06, 4.6f, 60.0f, 1.1f, 3.0f, 0.0f},
    {"high bright", 48000.0, 62.0f, -34.0f, 0.0, 6.2f, 45.0f, 1.2f, 4.0f, -2.0f},
};

// Unit-peak shapes; a cluster is built from the short ones.
std::vector<float> shapeOf (ClickKind k, Rng& rng)
{
    // The fixed shapes return without drawing from `rng`; only a cluster draws. The largest sample
    // need not come first: the doublet peaks on its second.
    switch (k)
    {
    case ClickKind::single:
        return {1.0f};
    case ClickKind::classic:
        return {1.0f, -0.7f, 0.3f};
    case ClickKind::doublet:
        return {-0.6f, 1.0f};
    case ClickKind::oneSided:
        return {1.0f, 0.65f, 0.35f, 0.15f};
    case ClickKind::dcStep:
        return {1.0f, 0.45f, 0.4f, 0.4f, 0.38f, 0.35f};
    case ClickKind::ringing:
        return {1.0f, -0.85f, 0.6f, -0.4f, 0.25f, -0.14f, 0.07f, -0.03f};
    case ClickKind::cluster:
    case ClickKind::count:
        break;
    }
    // Two or three short clicks with 24 to 95 zero samples between them. Two single clicks at the
    // smallest gap give 1 + 24 + 1 = 26 samples.
    std::vector<float> out;
    const int members = 2 + (int)(rng.next() % 2);
    for (int m = 0; m < members; ++m)
    {
        if (m > 0) out.resize (out.size() + (size_t)(24 + rng.next() % 72), 0.0f);
        static constexpr ClickKind shortOnes[] = {ClickKind::single, ClickKind::classic, ClickKind::doublet};
        // The recursion ends after one level because shortOnes holds no cluster.
        const auto s = shapeOf (shortOnes[rng.next() % 3], rng);
        // The first member keeps gain 1 and later ones stay at or below it in size, which keeps
        // the cluster's peak at 1.
        const float g = m == 0 ? 1.0f : rng.uniform (0.5f, 1.0f) * (rng.uniform() < 0.5f ? -1.0f : 1.0f);
        for (float v : s)
            out.push_back (g * v);
    }
    return out;
}

// Uses a fresh generator's first output as a hash. No state is carried between calls, so a take's
// values do not depend on how many takes were made before it.
uint64_t mixed (uint64_t x) noexcept
{
    return Rng (x).next();
}

// Notes on `scale` (semitones above the tonic, tonic first) for about `seconds`: mostly steps,
// in phrases of four to eight notes 0.3 s apart. A phrase comes home to the nearer tonic with
// probability `home`, else it ends on whatever degree the walk reached; either way its last note
// is held a little longer, as a singer does before a breath.
std::vector<SungNote> walkMelody (float tonicMidi, std::span<const int> scale, double seconds, float home, Rng& rng,
                                  float levelDb)
{
    const int steps = (int)scale.size();
    auto pitchOf = [&] (int degree)
    {
        // Rounds the octave down, where plain division would round towards zero and leave a
        // negative index. With seven steps, degree -1 gives octave -1 and index 6, which in major
        // is 11 - 12 = -1 semitone; degree 7 gives octave 1 and index 0.
        const int octave = degree >= 0 ? degree / steps : -((-degree + steps - 1) / steps);
        return tonicMidi + 12.0f * (float)octave + (float)scale[(size_t)(degree - octave * steps)];
    };
    static constexpr Vowel vowels[] = {Vowel::a, Vowel::o, Vowel::e, Vowel::u, Vowel::i};
    std::vector<SungNote> notes;
    double at = 0.3;
    int degree = (int)(rng.next() % (uint64_t)steps);
    // Checked only between phrases, so the last phrase is finished even when it runs past
    // `seconds`. A short duration still gives at least eight notes.
    while (at < seconds - 1.0 || notes.size() < 8)
    {
        const int phrase = 4 + (int)(rng.next() % 5);
        for (int k = 0; k < phrase; ++k)
        {
            const bool last = k == phrase - 1;
            if (k > 0)
            {
                // Six of the ten moves are single steps, and ups and downs balance. The clamp
                // keeps the walk from two degrees below the tonic to three above its octave.
                static constexpr int moves[] = {-2, -1, -1, -1, 1, 1, 1, 2, -3, 3};
                degree = std::clamp (degree + moves[rng.next() % 10], -2, steps + 3);
            }
            // With seven steps, degree 3 goes down to 0, and degree 4 goes up to 7.
            if (last && rng.uniform() < home) degree = degree > steps / 2 ? steps : 0;
            SungNote n;
            n.startSec = at;
            n.lengthSec = last ? rng.uniform (0.5f, 0.8f) : rng.uniform (0.25f, 0.5f);
            n.midi = pitchOf (degree);
            n.vowel = vowels[notes.size() % 5];
            n.levelDb = levelDb + rng.uniform (-2.0f, 2.0f);
            notes.push_back (n);
            at += n.lengthSec;
        }
        at += 0.3;
        // Sets the next phrase's first note, within two degrees of the last one; the loop above
        // makes no move for k = 0.
        degree = std::clamp (degree + (int)(rng.next() % 5) - 2, -2, steps + 3);
    }
    return notes;
}
} // namespace

// The span views a static table, so it stays valid for the whole run. Its order is the one
// SetTake::voice indexes.
std::span<const SetVoice> setVoices() noexcept
{
    return kVoices;
}

// The names are looked up by enum value, so they have to follow the enum's order.
const char* clickKindName (ClickKind k) noexcept
{
    static constexpr const char* names[] = {"single", "classic", "doublet", "one-sided", "dc step", "ringing", "cluster"};
    return k < ClickKind::count ? names[(int)k] : "?";
}

// Adds up to `count` clicks to `x` in place and returns them in time order. Levels are measured on
// `clean`, so a click already added does not make the next one louder. `x` should be a copy of the
// clean audio: the end check uses its length, while the peak is read from `clean`.
std::vector<SetClick> addSetClicks (const Signal& clean, std::vector<float>& x, int count, float loDb, float hiDb,
                                    std::uint64_t seed, const ClickKind* only)
{
    const double fs = clean.sampleRate;
    Rng rng (seed);
    std::vector<SetClick> placed;
    // At 48 kHz these are 1920, 7200 and 480 samples: the distance from a note's edges, between
    // click starts, and to each side when measuring the level.
    const auto inside = (int64_t)(0.04 * fs), apart = (int64_t)(0.15 * fs), around = (int64_t)(0.01 * fs);
    if (clean.truth.notes.empty()) return placed;
    // The limit of 100 tries per click ends the search when notes are too short or too few to hold
    // them all; the result is then shorter than `count`.
    for (int tries = 0; tries < count * 100 && (int)placed.size() < count; ++tries)
    {
        const auto& n = clean.truth.notes[rng.next() % clean.truth.notes.size()];
        if (n.end - n.onset < 3 * inside) continue;
        // A note of 9600 samples at 48 kHz takes a click start between 1920 and 7680 samples after
        // its onset, clear of the attack and the release.
        const auto at = n.onset + inside + (int64_t)(rng.uniform() * (float)(n.end - n.onset - 2 * inside));
        if (std::any_of (placed.begin(), placed.end(),
                         [&] (const SetClick& p) { return std::abs (p.start - at) < apart; }))
            continue;
        // With `only` set nothing is drawn here, so the same seed gives other positions than a run
        // with mixed kinds.
        const auto kind = only ? *only : (ClickKind)(rng.next() % (uint64_t)ClickKind::count);
        const auto shape = shapeOf (kind, rng);
        if (at + (int64_t)shape.size() + around >= (int64_t)x.size()) continue;
        // The level is relative to the loudest clean sample within 10 ms of the start, so clicks
        // follow the singing. The 40 ms margin after the onset keeps `at - around` inside the
        // audio.
        float peak = 0.0f;
        for (auto i = at - around; i < at + around; ++i)
            peak = std::max (peak, std::abs (clean.audio[(size_t)i]));
        const float relDb = rng.uniform (loDb, hiDb);
        const float amp = peak * dbToGain (relDb) * (rng.uniform() < 0.5f ? -1.0f : 1.0f);
        // The end is exclusive. The energy sums the squares of what was added: a classic click at
        // amplitude 0.1 gives 0.01 * (1 + 0.49 + 0.09) = 0.0158.
        SetClick c{at, at + (int64_t)shape.size(), kind, relDb, 0.0};
        for (size_t k = 0; k < shape.size(); ++k)
        {
            x[(size_t)at + k] += amp * shape[k];
            c.energy += (double)amp * shape[k] * amp * shape[k];
        }
        placed.push_back (c);
    }
    std::sort (placed.begin(), placed.end(), [] (const SetClick& a, const SetClick& b) { return a.start < b.start; });
    return placed;
}

// Writes a melody of `count` notes, at least eight, that makes its key clear. Degrees are chosen
// for the whole take first, then missing ones are filled in, and only then are pitches and times
// set, because the filling needs to see every note.
std::vector<SungNote> keyMelody (float tonicMidi, bool minor, int count, std::uint64_t seed, float levelDb)
{
    std::vector<SungNote> notes;
    if (count < 8) count = 8;
    const std::span<const int> scale = minor ? std::span<const int> (kMinorScale) : std::span<const int> (kMajorScale);
    Rng rng (seed);
    auto pitchOf = [&] (int degree)
    {
        const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
        return tonicMidi + 12.0f * (float)octave + (float)scale[(size_t)(degree - octave * 7)];
    };
    std::vector<int> degrees;
    std::vector<bool> phraseEnd;
    int degree = rng.uniform() < 0.5f ? 2 : 4; // the third or the fifth
    while ((int)degrees.size() < count)
    {
        // Phrases have four to six notes, but the take's last note closes its phrase however short
        // it is, so phraseEnd is true for it.
        const int phrase = 4 + (int)(rng.next() % 3);
        for (int k = 0; k < phrase && (int)degrees.size() < count; ++k)
        {
            const bool takeEnd = (int)degrees.size() == count - 1;
            const bool last = k == phrase - 1 || takeEnd;
            if (k > 0)
            {
                static constexpr int moves[] = {-2, -1, -1, 1, 1, 2, -3, 3, -4, 4};
                degree = std::clamp (degree + moves[rng.next() % 10], -3, 9);
            }
            if (last)
            {
                // Inner phrases come home to the tonic, the first one now and then to the fifth
                // (a half close); the take ends open, on the fifth, the third or the second.
                static constexpr int openEnds[] = {4, 2, 1};
                const bool halfClose = std::find (phraseEnd.begin(), phraseEnd.end(), true) == phraseEnd.end() && rng.next() % 3 == 0;
                const int want = takeEnd ? openEnds[rng.next() % 3] : halfClose ? 4 : 0;
                // Picks the nearer of two octaves: for the tonic, degree 3 goes to 0 (3 against 4
                // away) and degree 5 goes to 7 (5 against 2).
                degree = std::abs (degree - want) <= std::abs (degree - (want + 7)) ? want : want + 7;
            }
            if (degrees.empty() && ((degree % 7) + 7) % 7 == 0) degree += 2;
            degrees.push_back (degree);
            phraseEnd.push_back (last);
        }
        degree = (int)(rng.next() % 7) - 1;
    }
    // Every degree sung: a missing one replaces an inner note whose degree is sung elsewhere too.
    auto degreeOf = [] (int g) { return ((g % 7) + 7) % 7; };
    for (int d = 1; d < 7; ++d)
    {
        if (std::any_of (degrees.begin(), degrees.end(), [&] (int g) { return degreeOf (g) == d; })) continue;
        // The first and last notes are left out of the search, so the opening and the chosen
        // ending stay.
        for (size_t k = 1; k + 1 < degrees.size(); ++k)
        {
            const int g = degreeOf (degrees[k]);
            // Phrase ends and tonics are kept because they establish the key, and a degree sung
            // only once is kept so that filling one gap does not open another.
            if (phraseEnd[k] || g == 0 || std::count_if (degrees.begin(), degrees.end(),
                                                         [&] (int h) { return degreeOf (h) == g; }) < 2)
                continue;
            // Keeps an upper-octave note up there: when degree 3 is missing, a note on 8 becomes
            // 10, and one on 1 becomes 3.
            degrees[k] = d + (degrees[k] >= 7 ? 7 : 0);
            break;
        }
    }
    static constexpr Vowel vowels[] = {Vowel::a, Vowel::o, Vowel::e, Vowel::u, Vowel::i};
    double at = 0.3;
    for (size_t k = 0; k < degrees.size(); ++k)
    {
        const int pc = ((degrees[k] % 7) + 7) % 7;
        const bool triad = pc == 0 || pc == 2 || pc == 4;
        SungNote n;
        n.startSec = at;
        // Inner notes of the tonic chord last a quarter longer, 0.3125 to 0.625 s instead of 0.25
        // to 0.5, so the chord takes more of the singing time.
        n.lengthSec = phraseEnd[k] ? rng.uniform (0.6f, 0.9f) : rng.uniform (0.25f, 0.5f) * (triad ? 1.25f : 1.0f);
        n.midi = pitchOf (degrees[k]);
        n.vowel = vowels[k % 5];
        n.levelDb = levelDb + rng.uniform (-2.0f, 2.0f);
        notes.push_back (n);
        at += n.lengthSec + (phraseEnd[k] ? 0.3 : 0.0);
    }
    return notes;
}

const char* melodyKindName (MelodyKind k) noexcept
{
    static constexpr const char* names[] = {"cadence", "walk",       "pentatonic", "gapped",
                                            "dorian",  "mixolydian", "short",      "long"};
    return k < MelodyKind::count ? names[(int)k] : "?";
}

// The two modes share their notes with a major key on another tonic: D dorian has the notes of C
// major. A take's root and `minor` therefore do not name one clear key for them.
bool kindNamesKey (MelodyKind k) noexcept
{
    return k != MelodyKind::dorian && k != MelodyKind::mixolydian;
}

std::vector<SungNote> kindMelody (MelodyKind kind, float tonicMidi, bool minor, std::uint64_t seed, float levelDb)
{
    if (kind == MelodyKind::cadence) return keyMelody (tonicMidi, minor, 22, seed, levelDb);
    Rng rng (seed);
    std::vector<int> scale (minor ? std::begin (kMinorScale) : std::begin (kMajorScale),
                            minor ? std::end (kMinorScale) : std::end (kMajorScale));
    // Drawn for every kind before the switch. The short and long takes draw again and replace it,
    // and walkMelody goes on with the same generator.
    double seconds = rng.uniform (15.0f, 25.0f);
    float home = 0.5f;
    switch (kind)
    {
    case MelodyKind::walk:
        home = 0.0f;
        break;
    case MelodyKind::pentatonic:
        scale = minor ? std::vector<int>{0, 3, 5, 7, 10} : std::vector<int>{0, 2, 4, 7, 9};
        break;
    case MelodyKind::gapped:
        // Removes one of positions 1 to 6, never the tonic: taking out position 3 of the major
        // scale leaves 0, 2, 4, 7, 9, 11.
        scale.erase (scale.begin() + 1 + (std::ptrdiff_t) (rng.next() % 6));
        break;
    case MelodyKind::dorian:
        // The modes replace the scale whatever `minor` says.
        scale = {0, 2, 3, 5, 7, 9, 10};
        break;
    case MelodyKind::mixolydian:
        scale = {0, 2, 4, 5, 7, 9, 10};
        break;
    case MelodyKind::shortTake:
        seconds = rng.uniform (8.0f, 15.0f);
        home = 0.3f;
        break;
    case MelodyKind::longTake:
        seconds = rng.uniform (60.0f, 90.0f);
        home = 0.3f;
        break;
    case MelodyKind::cadence:
    case MelodyKind::count:
        break;
    }
    return walkMelody (tonicMidi, scale, seconds, home, rng, levelDb);
}

// Lists `perVoice` takes for each voice and leaves their kind at SetTake's default. The number fed
// to the seed is v * 1000 + i, so it stays unique only up to 1000 takes per voice.
std::vector<SetTake> takeSet (int perVoice)
{
    std::vector<SetTake> out;
    for (int v = 0; v < (int)std::size (kVoices); ++v)
        for (int i = 0; i < perVoice; ++i)
        {
            SetTake t;
            t.voice = v;
            t.index = i;
            t.seed = mixed (0x7a6e5e7ull + (uint64_t)(v * 1000 + i));
            // Root, mode and split each hash the seed with a constant of their own, so changing
            // how one is derived leaves the others as they were.
            t.root = (int)(mixed (t.seed ^ 0x6b6579ull) % 12);
            t.minor = (mixed (t.seed ^ 0x6d6f6465ull) & 1) != 0;
            // The split: one fixed seed, never redrawn.
            t.heldOut = (mixed (t.seed ^ 0x5011700ull) & 1) != 0;
            out.push_back (t);
        }
    return out;
}

// Starts with takeSet's list, then adds `perKind` takes for each kind from walk on. The first part
// is rounded to whole voices: 10 per kind gives 2 for each of the four voices, so 8 takes, and 2
// per kind still gives 4.
std::vector<SetTake> melodySet (int perKind)
{
    auto out = takeSet (std::max (1, perKind / (int)std::size (kVoices)));
    for (int k = (int)MelodyKind::walk; k < (int)MelodyKind::count; ++k)
        for (int i = 0; i < perKind; ++i)
        {
            SetTake t;
            t.kind = (MelodyKind)k;
            t.index = i;
            t.seed = mixed (0x6b696e64ull + (uint64_t)(k * 100000 + i));
            t.voice = (int)(mixed (t.seed ^ 0x766f6963ull) % std::size (kVoices));
            t.root = i % 12;
            // The mode flips after each round of twelve roots, so 24 takes of a kind cover every
            // major and minor key once. Dorian counts as minor and mixolydian as major throughout.
            t.minor = t.kind == MelodyKind::dorian || (t.kind != MelodyKind::mixolydian && (i / 12) % 2 == 1);
            // The split: one fixed seed, never redrawn.
            t.heldOut = (mixed (t.seed ^ 0x5011700ull) & 1) != 0;
            out.push_back (t);
        }
    return out;
}

// Renders a take. The noise floor is added after the singing is made, so the signal's truth
// describes the voice alone.
Signal setTakeVoice (const SetTake& take)
{
    const auto& v = kVoices[(size_t)take.voice];
    VoiceOptions o;
    o.sampleRate = v.sampleRate;
    o.seed = take.seed;
    o.breathinessDb = v.breathinessDb;
    o.onsetBreathSec = v.onsetBreathSec;
    o.vibratoHz = v.vibratoHz;
    o.vibratoCents = v.vibratoCents;
    o.formantScale = v.formantScale;
    o.fundamentalDb = v.fundamentalDb;
    o.secondHarmonicDb = v.secondHarmonicDb;
    // The tonic in the voice's octave with the key's pitch class.
    const int low = (int)v.tonicLow;
    // Gives a tonic from `low` to `low` + 11. For low 43 and root 0, (0 - 43) % 12 is -7, which
    // becomes 5, so the tonic is 48. Adding 12 is needed because % keeps the negative sign.
    const int tonic = low + (((take.root - low) % 12) + 12) % 12;
    o.notes = kindMelody (take.kind, (float)tonic, take.minor, take.seed ^ 0x6d656cull);
    auto s = sungVoice (o);
    // The length comes from the finished audio, and the seed differs from the voice's so that the
    // two do not share their random numbers.
    const auto floor = pinkNoise (o.sampleRate, (double)s.audio.size() / o.sampleRate, -66.0f, take.seed + 1);
    for (size_t i = 0; i < s.audio.size(); ++i)
        s.audio[i] += floor[i];
    return s;
}

// 440 Hz gives 69 and 220 Hz gives 57. A frame without pitch (0 or below) becomes NaN instead of
// being dropped, so indices still match the frames; test for it with std::isnan, as NaN equals
// nothing.
std::vector<double> midiOfHz (const std::vector<float>& hzPerFrame)
{
    std::vector<double> m;
    m.reserve (hzPerFrame.size());
    for (float hz : hzPerFrame)
        m.push_back (hz > 0.0f ? 12.0 * std::log2 (hz / 440.0) + 69.0 : std::nan (""));
    return m;
}

// Takes the true pitch at one sample every 10 ms, starting with sample 0 and without averaging:
// every 480th sample at 48 kHz, every 441st at 44.1 kHz.
std::vector<double> trueMidiPerFrame (const Signal& s)
{
    std::vector<float> hz;
    const auto hop = (size_t)std::llround (0.01 * s.sampleRate);
    for (size_t i = 0; i < s.truth.f0Hz.size(); i += hop)
        hz.push_back (s.truth.f0Hz[i]);
    return midiOfHz (hz);
}
} // namespace trobe::testsig
