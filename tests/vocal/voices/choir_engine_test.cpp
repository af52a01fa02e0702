#include "vocal/voices/choir_engine.h"

#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace choir_engine_test
{
using trobe::ChoirEngine;
using trobe::ChoirSettings;
using trobe::HarmonyLayers;

namespace
{
constexpr int cMajor = 0xAB5; // C D E F G A B
constexpr double fs = 48000.0;

// Feeds a steady sung note through the layers block by block, running the choir each block.
struct Rig
{
    HarmonyLayers layers;
    ChoirEngine choir;
    std::uint32_t mask = 0;

    Rig()
    {
        layers.prepare (fs);
        choir.prepare (fs);
    }
    void sing (float midi, double seconds, ChoirSettings s, int scale)
    {
        trobe::testsig::VoiceOptions o;
        o.sampleRate = fs;
        o.vibratoCents = o.detuneCents = o.driftCents = 0.0f;
        o.notes = {{0.0, seconds, midi, trobe::testsig::Vowel::a, -14.0f}};
        o.tailSec = 0.0;
        const auto voice = trobe::testsig::sungVoice (o);
        float out[HarmonyLayers::numVoices];
        for (size_t pos = 0; pos + 256 <= voice.audio.size(); pos += 256)
        {
            mask = choir.process (layers, s, scale, 0.0f, 256);
            for (size_t i = pos; i < pos + 256; ++i)
            {
                layers.process (voice.audio[i], mask, out);
                float l, r;
                choir.mix (out, mask, l, r);
            }
        }
    }
};

ChoirSettings plain()
{
    ChoirSettings s;
    s.vibrato = 0.0f;
    s.detune = 0.0f;
    return s;
}

float semitones (float ratio)
{
    return 12.0f * std::log2 (ratio);
}
} // namespace

// The voicing table and its notes: scale steps in the key, the lead raised an octave below
// note 57 for the lead-based modes, and the chord modes on the chord tones.
TEST (ChoirEngine, SectionNotesFollowTheVoicingTable)
{
    struct Case
    {
        const char* name;
        int type, section;
        float lead;
        int chord;
        float expected;
    };
    const Case cases[] = {
        {"thirds: sopranos a third up", 2, 0, 60.0f, -1, 64.0f},
        {"thirds: tenors a third up an octave down", 2, 2, 60.0f, -1, 52.0f},
        {"triad: sopranos a fifth up", 4, 0, 60.0f, -1, 67.0f},
        {"octaves: basses an octave down", 1, 3, 60.0f, -1, 48.0f},
        {"church: sopranos on the lead, raised below 57", 5, 0, 55.0f, -1, 67.0f},
        {"unison is never raised", 0, 0, 55.0f, -1, 55.0f},
        {"church: altos a third below", 5, 1, 64.0f, -1, 60.0f},
        {"church: tenors a fifth below", 5, 2, 64.0f, -1, 57.0f},
        {"gospel: basses an octave below the raised lead", 6, 3, 50.0f, -1, 50.0f},
        {"church over C major: altos on the chord tone below", 5, 1, 64.0f, 0, 60.0f},
        {"church over C major: tenors two chord tones below", 5, 2, 64.0f, 0, 55.0f},
        {"church over C major: basses on the root", 5, 3, 64.0f, 0, 36.0f},
        {"church over A minor: basses on the root", 5, 3, 64.0f, 21, 33.0f},
        {"thirds over A minor: sopranos moved onto a chord tone", 2, 0, 62.0f, 21, 64.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (trobe::harmonyNote (c.type, c.section, c.lead, cMajor, c.chord), c.expected);
    }
    EXPECT_EQ (trobe::scaleStep (60.7f, 2, cMajor), 64.0f);
    EXPECT_EQ (trobe::scaleStep (60.0f, 1, 0), 72.0f);       // an empty mask moves by octaves
    EXPECT_EQ (trobe::scaleStep (61.0f, -1, cMajor), 59.0f); // snapped down to 60 first
    EXPECT_EQ (trobe::choirSingerCount (-1), 4);
    EXPECT_EQ (trobe::choirSingerCount (9), 16);
}

// Interval mode on a sung C: each lit section's slot sings its interval from the held note,
// four singers use the first four voices only, and no lit section means no voice.
TEST (ChoirEngine, VoicesSingTheirSectionsIntervalsOverTheHeldNote)
{
    struct Case
    {
        const char* name;
        int singers;
        bool lit[4];
        std::uint32_t mask;
    };
    const Case cases[] = {
        {"eight singers", 8, {true, true, true, true}, 0xFF0u},
        {"four singers", 4, {true, true, true, true}, 0x0F0u},
        {"altos and basses", 8, {false, true, false, true}, 0xAA0u},
        {"nobody", 8, {false, false, false, false}, 0u},
    };
    const float intervals[4] = {4.0f, 0.0f, -8.0f, -12.0f}; // "Thirds" over C in C major
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        auto s = plain();
        s.harmony = 2;
        s.singers = c.singers;
        s.soprano = c.lit[0];
        s.alto = c.lit[1];
        s.tenor = c.lit[2];
        s.bass = c.lit[3];
        rig.sing (60.0f, 0.6, s, cMajor);
        EXPECT_EQ (rig.mask, c.mask);
        if (c.mask != 0) EXPECT_EQ (rig.choir.heldLeadNote(), 60.0f);
        for (int v = 0; v < 8; ++v)
            if ((c.mask >> (v + 4)) & 1u)
            {
                EXPECT_NEAR (semitones (rig.layers.slots[v + 4].ratio), intervals[v & 3], 0.01f) << v;
                EXPECT_TRUE (std::isnan (rig.layers.slots[v + 4].note));
            }
    }

    ChoirEngine fresh;
    fresh.prepare (fs);
    HarmonyLayers layers;
    layers.prepare (fs);
    EXPECT_EQ (fresh.process (layers, plain(), cMajor, 0.0f, 256), 0u) << "never voiced yet";
}

// MIDI mode: the first lit section takes the highest note, the last the lowest; with three
// notes and four sections they take notes 0, 1, 1 and 2. Without notes it sings the church
// voicing over a chord.
TEST (ChoirEngine, MidiNotesAreSharedOutFromTheTop)
{
    Rig rig;
    auto s = plain();
    s.harmony = 7;
    s.midiCount = 3;
    s.midiNotes[0] = 72;
    s.midiNotes[1] = 67;
    s.midiNotes[2] = 64;
    rig.sing (60.0f, 0.5, s, cMajor);
    const float expected[4] = {72.0f, 67.0f, 67.0f, 64.0f};
    EXPECT_EQ (rig.mask, 0xFF0u);
    for (int v = 0; v < 8; ++v)
        EXPECT_NEAR (rig.layers.slots[v + 4].note, expected[v & 3], 1e-4f) << v;

    // The notes stop: the voices fade out and then drop from the mask.
    s.midiCount = 0;
    rig.sing (60.0f, 0.3, s, cMajor);
    EXPECT_EQ (rig.mask, 0u);

    // "MIDI" with no notes in the take: the church voicing over the chord.
    Rig church;
    auto t = plain();
    t.harmony = 7;
    t.midiDriven = 0;
    t.chord = 0;
    church.sing (64.0f, 0.5, t, cMajor);
    EXPECT_NEAR (semitones (church.layers.slots[7].ratio), 36.0f - 64.0f, 0.01f);
}
} // namespace choir_engine_test
