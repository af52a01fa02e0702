#include <gtest/gtest.h>

#include <algorithm>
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

namespace take_key_test
{
constexpr bool kInMajor[12] = {true, false, true, false, true, true, false, true, false, true, false, true};

// The pitch classes of the melody's notes that the key's scale leaves out.
int notesMoved (const trobe::tune::TakeKey& k, const std::vector<ts::SungNote>& notes)
{
    const int major = k.minor ? (k.root + 3) % 12 : k.root;
    int moved = 0;
    for (const auto& n : notes)
        moved += kInMajor[(((int)std::lround (n.midi) - major) % 12 + 12) % 12] ? 0 : 1;
    return moved;
}

trobe::tune::TakeKey keyOfSung (const std::vector<ts::SungNote>& notes, std::uint64_t seed)
{
    ts::VoiceOptions o;
    o.sampleRate = 8000; // the pitch curve is all the guess reads
    o.seed = seed;
    o.vibratoCents = 40.0f;
    o.detuneCents = 20.0f;
    o.notes = notes;
    return guessTakeKey (ts::trueMidiPerFrame (ts::sungVoice (o)));
}
} // namespace take_key_test

// Melodies that never cadence, leave a degree out or sit in a mode of a major scale: whatever key
// is read, its scale holds every sung note (a key one accidental away tunes that degree a
// semitone off: a walk on C major read as D minor sang every B as Bb). Every root, both modes.
TEST (TakeKey, TheKeyReadKeepsEverySungNote)
{
    using take_key_test::keyOfSung;
    using ts::MelodyKind;
    for (auto kind :
         {MelodyKind::walk, MelodyKind::gapped, MelodyKind::dorian, MelodyKind::mixolydian, MelodyKind::shortTake})
        for (int root = 0; root < 12; ++root)
            for (bool minor : {false, true})
            {
                const bool m = kind == MelodyKind::dorian || (kind != MelodyKind::mixolydian && minor);
                const auto seed = (std::uint64_t) (7000 + 100 * (int)kind + 2 * root + (minor ? 1 : 0));
                const auto notes = ts::kindMelody (kind, 50.0f + (float)root, m, seed);
                SCOPED_TRACE (testing::Message()
                              << ts::melodyKindName (kind) << " root " << root << (m ? " minor" : " major"));
                const auto k = keyOfSung (notes, seed);
                ASSERT_TRUE (k.found);
                EXPECT_EQ (take_key_test::notesMoved (k, notes), 0)
                    << "read " << k.root << (k.minor ? " minor" : " major");
            }
}

// A walk on the C major scale reads as C major or as A minor by where its phrases come to rest
// (their last notes held a little longer): on C, C major; on A, A minor.
TEST (TakeKey, WhereTheMelodyRestsTellsAKeyFromItsRelative)
{
    using take_key_test::keyOfSung;
    for (int home : {0, 9})
        for (std::uint64_t seed = 1; seed <= 4; ++seed)
        {
            SCOPED_TRACE (testing::Message() << "home " << home << ", seed " << seed);
            // A walk on the white keys whose phrases all end on the home note, the nearest one.
            auto notes = ts::kindMelody (ts::MelodyKind::walk, 60.0f, false, seed);
            for (size_t i = 0; i < notes.size(); ++i)
            {
                const bool phraseEnd =
                    i + 1 == notes.size() || notes[i + 1].startSec > notes[i].startSec + notes[i].lengthSec + 0.1;
                if (!phraseEnd) continue;
                float want = 60.0f + (float)home;
                while (want - notes[i].midi > 6.0f)
                    want -= 12.0f;
                while (notes[i].midi - want > 6.0f)
                    want += 12.0f;
                notes[i].midi = want;
            }
            const auto k = keyOfSung (notes, seed);
            ASSERT_TRUE (k.found);
            EXPECT_EQ (k.root, home);
            EXPECT_EQ (k.minor, home == 9);
        }
}
