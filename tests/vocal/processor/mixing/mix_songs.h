#pragma once

// Songs for MIX AUTO's tests of the whole mix: parts sung by source-filter singers (formants,
// vibrato, drift, aspiration) in phrases of syllables with their consonants ("s" and plosives)
// and breaths, taken over a recording's floor; a beat in the song's key; and the seeded songs,
// split once into a tuning half and a held-out half.

#include "tests/support/test_signals.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace trobe::test::mixsongs
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms

// One part of a song: phrases of `on` seconds every `period` seconds from `offset`, notes of about
// `noteSec` on the home note and its fourth and fifth (the phrase's last held), with as many more
// singers a few semitones off as a stacked part has. Levels are each singer's sung level, dBFS rms.
struct SungPart
{
    int role;
    const char* name;
    float midi, levelDb;
    double period, on, offset;
    std::vector<float> stacked = {}; // semitones from each note, one per further singer
    double noteSec = 0.4;
    std::uint64_t rhythm = 1;  // parts with the same rhythm sing the same syllables in step
    float floorDb = -60.0f;    // the recording's floor (hiss, room) under the singing; 0: digital silence
};

// The singing's level (dB) over its notes, all singers together.
inline float partLevelDb (const SungPart& v)
{
    return v.levelDb + 10.0f * std::log10 (1.0f + (float)v.stacked.size());
}

struct PartNotes
{
    std::vector<testsig::SungNote> notes;
    std::vector<double> plosives; // onsets (s) a plosive's burst opens
};

// The syllables of a part: a phrase starts after a breath, on an "s" half the time; inside it a
// syllable follows legato, after an "s" or after a plosive, each in the gap the vowel leaves.
inline PartNotes partNotes (const SungPart& v, double seconds)
{
    using testsig::Vowel;
    static constexpr Vowel vowels[] = {Vowel::a, Vowel::o, Vowel::e, Vowel::u, Vowel::i};
    static constexpr float steps[] = {0.0f, 5.0f, 7.0f, 0.0f, 7.0f, 5.0f};
    testsig::Rng rng (v.rhythm);
    PartNotes out;
    int k = 0;
    for (double start = v.offset; start < seconds - 0.3; start += v.period)
    {
        const double end = std::min (start + v.on, seconds - 0.2);
        double at = start;
        bool first = true;
        while (at < end - 0.08)
        {
            double length = v.noteSec * (double)rng.uniform (0.7f, 1.3f);
            if (end - at - length < 0.6 * v.noteSec) length = end - at; // the phrase's last is held
            testsig::SungNote n;
            n.startSec = at;
            n.lengthSec = length;
            n.midi = v.midi + steps[(size_t)(rng.next() % 6)];
            n.vowel = vowels[(size_t)(k++ % 5)];
            n.levelDb = v.levelDb + rng.uniform (-1.5f, 1.5f);
            const float consonant = rng.uniform();
            if (first)
                n.sibilant = consonant < 0.5f;
            else if (consonant < 0.55f)
            {
                // A consonant: the syllable before ends early, leaving its gap.
                auto& before = out.notes.back();
                const double gap = consonant < 0.3f ? 0.07 : 0.04;
                before.lengthSec = std::max (0.05, before.lengthSec - gap);
                if (consonant < 0.3f)
                    n.sibilant = true;
                else
                    out.plosives.push_back (at - 0.012);
            }
            out.notes.push_back (n);
            at += length;
            first = false;
        }
    }
    return out;
}

// The part as its singers sing it, without the recording's floor.
inline std::vector<float> partSinging (const SungPart& v, double seconds)
{
    std::vector<float> out ((size_t)(seconds * kRate), 0.0f);
    const auto base = partNotes (v, seconds);
    for (size_t singer = 0; singer <= v.stacked.size(); ++singer)
    {
        testsig::VoiceOptions o;
        o.sampleRate = kRate;
        o.notes = base.notes;
        const float shift = singer == 0 ? 0.0f : v.stacked[singer - 1];
        for (auto& n : o.notes)
            n.midi += shift;
        o.sibilantDb = v.levelDb - 12.0f;
        o.breathDb = v.levelDb - 32.0f;
        o.seed = v.rhythm * 7919u + (std::uint64_t)v.role * 131u + singer;
        o.vibratoHz = 5.2f + 0.4f * (float)singer;
        const auto sung = testsig::sungVoice (o);
        for (size_t i = 0; i < out.size() && i < sung.audio.size(); ++i)
            out[i] += sung.audio[i];
        // A plosive: a bright burst of a few milliseconds, about 10 dB under the vowel.
        testsig::Rng noise (o.seed ^ 0x9e37u);
        const double burstRms = std::pow (10.0, v.levelDb / 20.0);
        for (double t : base.plosives)
        {
            const auto at = (std::int64_t)(t * kRate);
            float last = 0.0f;
            for (int j = 0; j < (int)(0.012 * kRate); ++j)
            {
                const float w = noise.gaussian();
                const double decay = std::exp (-(double)j / (0.003 * kRate));
                if (at + j >= 0 && (size_t)(at + j) < out.size())
                    out[(size_t)(at + j)] += (float)(burstRms * 0.45 * decay * (w - 0.7f * last));
                last = w;
            }
        }
    }
    return out;
}

// The recording's floor under a part: white hiss `floorDb` under its singing, through the whole
// take (pre-roll and rests included); empty for digital silence.
inline std::vector<float> partFloor (const SungPart& v, double seconds)
{
    if (v.floorDb >= 0.0f) return {};
    return testsig::whiteNoise (kRate, seconds, partLevelDb (v) + v.floorDb, v.rhythm * 104729u + (std::uint64_t)v.role);
}

// What the microphone gave: the singing over its floor.
inline std::vector<float> partTake (const SungPart& v, double seconds)
{
    auto take = partSinging (v, seconds);
    const auto floor = partFloor (v, seconds);
    for (size_t i = 0; i < take.size() && i < floor.size(); ++i)
        take[i] += floor[i];
    return take;
}

inline float midiHz (int note)
{
    return 440.0f * std::pow (2.0f, (float)(note - 69) / 12.0f);
}

// A song as a user brings it: a beat in a key and tempo, four takes recorded at a level of their
// own over the recording's floor, sung from the first bar or after a pre-roll, the beat on
// Tavine's sidechain or not.
struct UserSong
{
    std::uint32_t seed = 0;
    int tonic = 0;
    bool minor = false;
    double bpm = 120.0;
    float takeDb = 0.0f; // the takes' level against a normal recording
    // The floor: the converter's and the room's, 60 dB under a normal recording's singing, so
    // closer under a quiet take's; or hiss this far under every take's singing; or none.
    enum class Floor
    {
        recording,
        hiss,
        none
    };
    Floor floor = Floor::recording;
    float hissDb = -18.0f;
    bool sidechain = false, preRoll = false;

    static UserSong from (std::uint32_t seed)
    {
        std::mt19937 rng (seed);
        UserSong g;
        g.seed = seed;
        g.tonic = (int)(rng() % 12);
        g.minor = rng() % 2 == 1;
        g.bpm = 80.0 + (double)(rng() % 41);
        const float levels[] = {0.0f, 8.0f, -20.0f, -30.0f}; // normal, hot, quiet, far too quiet
        g.takeDb = levels[rng() % 4];
        g.sidechain = rng() % 2 == 1;
        g.preRoll = rng() % 2 == 1;
        return g;
    }

    double bar() const { return 4.0 * 60.0 / bpm; }
    double seconds() const { return 8.0 * bar() + (preRoll ? 2.0 * bar() : 0.0); }

    // Lead on the tonic and Backs a third over it in step, in phrases of whole bars; the Choir
    // three singers on the chord's tones holding each phrase, two bars on and two off; sparse
    // Ad-libs runs an octave over, half a bar in every four.
    std::vector<SungPart> parts() const
    {
        const int root = 57 + tonic % 12, third = minor ? 3 : 4;
        const double start = preRoll ? 2.0 * bar() : 0.0;
        const auto rhythm = (std::uint64_t)seed * 16u;
        std::vector<SungPart> v{
            {0, "Lead", (float)root, -21.0f + takeDb, 2.0 * bar(), 1.5 * bar(), start, {}, 0.4, rhythm},
            {1, "Backs", (float)(root + third), -27.0f + takeDb, 2.0 * bar(), 1.5 * bar(), start, {}, 0.4, rhythm},
            {4, "Choir", (float)(root - 5), -27.0f + takeDb, 4.0 * bar(), 2.0 * bar(), start + bar(),
             {5.0f, 5.0f + (float)third}, 2.0 * bar(), rhythm + 1},
            {2, "Adlib", (float)(root + 12), -31.0f + takeDb, 4.0 * bar(), 0.5 * bar(), start + 1.25 * bar(), {},
             0.15, rhythm + 2}};
        for (auto& part : v)
            part.floorDb = floor == Floor::none ? 0.0f : floor == Floor::hiss ? hissDb : -60.0f - takeDb;
        return v;
    }

    // A kick on every beat and the key's chord held under it.
    std::vector<float> beat (double length) const
    {
        std::vector<float> out ((size_t)(length * kRate), 0.0f);
        const double beatLength = 60.0 / bpm;
        const int chord[3] = {45 + tonic, 45 + tonic + (minor ? 3 : 4), 45 + tonic + 7};
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double)i / kRate, inBeat = std::fmod (t, beatLength);
            double x =
                0.5 * std::exp (-inBeat / 0.08) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * inBeat);
            for (int n : chord)
                x += 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * midiHz (n) * t);
            out[i] = (float)x;
        }
        return out;
    }

    juce::String name() const
    {
        const auto floorText = floor == Floor::none ? juce::String (", no floor")
                               : floor == Floor::hiss
                                   ? ", hiss " + juce::String (-hissDb) + " dB under"
                                   : juce::String();
        return "song " + juce::String ((int)seed) + ": " + juce::String (tonic) + (minor ? "m" : "M") + " " +
               juce::String (bpm) + " BPM, takes " + juce::String (takeDb) + " dB" + floorText +
               (sidechain ? ", beat on the sidechain" : "") + (preRoll ? ", after a pre-roll" : ", from the first bar");
    }
};

// The songs, split once by a fixed seed into the half the mix was built on and the half held out.
inline std::vector<UserSong> userSongs (bool heldOut)
{
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t k = 0; k < 8; ++k)
        seeds.push_back (7100 + k);
    std::shuffle (seeds.begin(), seeds.end(), std::mt19937 (20571));
    std::vector<UserSong> songs;
    for (size_t k = heldOut ? 4 : 0; k < (heldOut ? 8u : 4u); ++k)
        songs.push_back (UserSong::from (seeds[k]));
    return songs;
}
} // namespace trobe::test::mixsongs
