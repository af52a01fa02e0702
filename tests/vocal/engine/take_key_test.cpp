#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "take_set.h"
#include "test_signals.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/take_key.h"

namespace
{
namespace ts = trobe::testsig;
using trobe::tune::guessTakeKey;

constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
// Five-note melodies leave out the notes that tell a key from its neighbours and its relative:
// a major pentatonic is also the relative minor's, and without the fourth a major key is also
// its fifth's.
constexpr int kMajorFive[] = {0, 2, 4, 7, 9};
constexpr int kMinorFive[] = {0, 3, 5, 7, 10};

// A sung melody in the key, with vibrato, detune, drift and legato glides.
ts::Signal melody (double fs, float tonic, bool minor, std::uint64_t seed, float sharpCents = 0.0f, bool five = false)
{
    ts::VoiceOptions o;
    o.sampleRate = fs;
    o.seed = seed;
    const auto scale = five ? (minor ? std::span<const int> (kMinorFive) : std::span<const int> (kMajorFive))
                            : (minor ? std::span<const int> (kMinor) : std::span<const int> (kMajor));
    o.notes = ts::scaleMelody (tonic, scale, 22, seed);
    for (auto& n : o.notes)
        n.midi += sharpCents / 100.0f;
    o.vibratoCents = 45.0f;
    o.detuneCents = 20.0f;
    return ts::sungVoice (o);
}

} // namespace

// Every tonic in both modes on seven- and five-note melodies, low and high voices, and some
// takes sung 40 cents sharp throughout.
TEST (TakeKey, FindsTheKeyOfGeneratedMelodiesInBothModes)
{
    const double fs = 8000; // the pitch curve is all the guess reads
    int wrong = 0;
    for (bool five : {false, true})
        for (int root = 0; root < 12; ++root)
            for (bool minor : {false, true})
            {
                const float tonic = (float)(root < 9 ? 48 + root : 36 + root) + (minor ? 0.0f : 12.0f);
                const auto seed = (std::uint64_t) (root * 2 + (minor ? 1 : 0) + (five ? 100 : 1));
                const float sharp = root % 4 == 3 ? 40.0f : 0.0f;
                SCOPED_TRACE (testing::Message() << "root " << root << (minor ? " minor" : " major") << ", sharp "
                                                 << sharp << (five ? ", five notes" : ""));
                const auto k = guessTakeKey (ts::trueMidiPerFrame (melody (fs, tonic, minor, seed, sharp, five)));
                ASSERT_TRUE (k.found);
                EXPECT_EQ (k.root, root);
                EXPECT_EQ (k.minor, minor);
                wrong += k.root != root || k.minor != minor;
            }
    RecordProperty ("wrong_keys", wrong);
}

// Melodies that name their key by every degree but neither start nor end on its tonic (the
// phrases inside come home to it), sung by voices apart in range, vibrato (none to 60 cents) and
// detune, some 40 cents sharp: every tonic in both modes, twice. A relative major, the key a
// fifth away and a neighbour that leaves one sung degree out were all read here once; a 60-cent
// vibrato cut a phrase's last note into pieces a semitone apart.
TEST (TakeKey, MelodiesThatEndOpenStillNameTheirKey)
{
    const double fs = 8000; // the pitch curve is all the guess reads
    const auto voices = ts::setVoices();
    int wrong = 0;
    for (int take = 0; take < 48; ++take)
    {
        const int root = take % 12;
        const bool minor = (take / 12) % 2 == 1;
        const auto& v = voices[(size_t)(take % 5 % 4)];
        const float sharp = take % 3 == 2 ? 0.4f : 0.0f;
        ts::VoiceOptions o;
        o.sampleRate = fs;
        o.seed = (std::uint64_t) (900 + take);
        o.vibratoHz = v.vibratoHz;
        o.vibratoCents = v.vibratoCents;
        o.detuneCents = 20.0f;
        const float tonic = v.tonicLow + (float)(((root - (int)v.tonicLow) % 12 + 12) % 12);
        o.notes = ts::keyMelody (tonic, minor, 22, o.seed);
        for (auto& n : o.notes)
            n.midi += sharp;
        SCOPED_TRACE (testing::Message() << "root " << root << (minor ? " minor, " : " major, ") << v.name
                                         << (sharp > 0.0f ? ", sharp" : ""));
        const auto k = guessTakeKey (ts::trueMidiPerFrame (ts::sungVoice (o)));
        ASSERT_TRUE (k.found);
        EXPECT_EQ (k.root, root);
        EXPECT_EQ (k.minor, minor);
        wrong += k.root != root || k.minor != minor;
    }
    RecordProperty ("wrong_keys", wrong);
}

// Through the tracker, on the two keys a frame count confused (A minor, G major), sung low.
TEST (TakeKey, FindsTheKeyThroughThePitchTracker)
{
    const double fs = 44100;
    struct Case
    {
        float tonic;
        bool minor;
        int root;
    };
    for (const auto& c : {Case{45.0f, true, 9}, Case{43.0f, false, 7}})
    {
        SCOPED_TRACE (c.root);
        const auto s = melody (fs, c.tonic, c.minor, 5);
        const auto k =
            guessTakeKey (ts::midiOfHz (trobe::tune::trackPitch (s.audio, fs, trobe::tune::kTakePitchSettings, {})));
        ASSERT_TRUE (k.found);
        EXPECT_EQ (k.root, c.root);
        EXPECT_EQ (k.minor, c.minor);
    }
}

TEST (TakeKey, NothingToGoByInAnUnvoicedCurve)
{
    EXPECT_FALSE (guessTakeKey (std::vector<double> (300, std::nan (""))).found);
    EXPECT_FALSE (guessTakeKey ({}).found);
}
