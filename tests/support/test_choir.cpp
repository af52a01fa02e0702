/*
 * Builds a four-part mix by running the sung-voice generator once per part over one shared chord
 * grid, then bringing the parts to a common length and summing them. Pitch and vowel come from
 * tables indexed by chord and part, so the parts change notes together while seed, level and
 * vibrato rate set them apart.
 */
#include "test_choir.h"

#include <algorithm>

namespace trobe::testsig
{
namespace
{
// Cmaj7, Dm7, G7, Am7, Fmaj7: written MIDI notes per part, highest first.
constexpr float kChords[5][4] = {
    {71, 67, 60, 52}, {72, 65, 57, 50}, {71, 65, 62, 55}, {76, 67, 60, 45}, {72, 64, 57, 53},
};
constexpr Vowel kVowels[4][5] = {
    {Vowel::a, Vowel::o, Vowel::a, Vowel::e, Vowel::a},
    {Vowel::o, Vowel::a, Vowel::e, Vowel::a, Vowel::o},
    {Vowel::e, Vowel::a, Vowel::o, Vowel::a, Vowel::u},
    {Vowel::u, Vowel::o, Vowel::a, Vowel::o, Vowel::a},
};
constexpr float kLevelDb[4] = {-19.0f, -20.0f, -19.0f, -18.0f};
constexpr float kVibratoHz[4] = {5.8f, 5.2f, 5.5f, 4.9f};
constexpr double kChordSec = 0.9;
} // namespace

Choir sungChoir (double sampleRate, double seconds, std::uint64_t seed)
{
    Choir c;
    c.sampleRate = sampleRate;
    // The cast drops a partial chord: 5.0 s gives 5 chords, which end at 4.6 s. Less than one
    // chord's time still gives one.
    const int chords = std::max (1, (int)(seconds / kChordSec));
    size_t longest = 0;
    for (int p = 0; p < 4; ++p)
    {
        VoiceOptions o;
        o.sampleRate = sampleRate;
        // Seed 7 gives 217 to 220; the factor 31 keeps the parts of neighbouring choir seeds from
        // sharing a value.
        o.seed = seed * 31 + (std::uint64_t)p;
        o.vibratoHz = kVibratoHz[p];
        o.vibratoCents = 25.0f;
        o.detuneCents = 8.0f;
        // Levels at or below -120 dB switch these noises off in the generator.
        o.breathDb = -200.0f;
        o.sibilantDb = -200.0f;
        o.breathinessDb = -36.0f;
        o.tailSec = 0.3;
        double sum = 0.0;
        for (int k = 0; k < chords; ++k)
        {
            SungNote n;
            // Notes abut, so the generator glides from chord to chord.
            n.startSec = 0.1 + k * kChordSec;
            n.lengthSec = kChordSec;
            n.midi = kChords[k % 5][p];
            n.vowel = kVowels[p][k % 5];
            n.levelDb = kLevelDb[p];
            o.notes.push_back (n);
            sum += n.midi;
        }
        c.meanMidi[(size_t)p] = (float)(sum / chords);
        c.parts[(size_t)p] = sungVoice (o);
        longest = std::max (longest, c.parts[(size_t)p].audio.size());
    }
    c.audio.assign (longest, 0.0f);
    for (auto& part : c.parts)
    {
        part.audio.resize (longest, 0.0f);
        part.truth.f0Hz.resize (longest, 0.0f);
        for (size_t i = 0; i < longest; ++i)
            c.audio[i] += part.audio[i];
    }
    return c;
}
} // namespace trobe::testsig
