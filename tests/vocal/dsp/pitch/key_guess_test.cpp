/*
 * Tests three pitch helpers: the key guess from a 12-bin chroma, the scale mask that snaps notes
 * to a scale, and the test for whether a note edit changes anything. The key tests build their
 * input by rotating a published profile to a root, so the right answer is known beforehand. A
 * KeyGuess keeps its last result between calls, and a chroma without energy changes only its
 * confidence. Notes are MIDI numbers, with fractions for pitches between semitones, and pitch
 * class 0 is C.
 */
#include "vocal/dsp/pitch/key_guess.h"
#include "vocal/dsp/pitch/note_edit.h"
#include "vocal/dsp/pitch/scale_mask.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace trobe
{
namespace
{
// Published Krumhansl-Kessler profiles (not centred), tonic first.
constexpr float kMajorProfile[12] = { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
// The index counts semitones above the tonic: the 5.38 at index 3 is the minor third, where the
// major profile has only 2.33.
constexpr float kMinorProfile[12] = { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f, 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

// Moves entry k of the profile to pitch class (root + k) % 12. With root 7 the tonic's weight
// lands on 7 and entry 5 wraps round to 0.
std::array<float, 12> rotated (const float* profile, int root, float scale = 1.0f)
{
    std::array<float, 12> c {};
    for (int k = 0; k < 12; ++k)
        c[(size_t) ((root + k) % 12)] = profile[k] * scale;
    return c;
}
} // namespace

TEST (KeyGuess, RotatedProfilesGiveTheirKeyWithFullConfidence)
{
    for (int minor = 0; minor < 2; ++minor)
    {
        for (int root = 0; root < 12; ++root)
        {
            SCOPED_TRACE (testing::Message() << "root " << root << (minor ? " minor" : " major"));
            // The correlation ignores level: a quiet and a loud profile give the same key.
            for (float level : { 0.01f, 1.0f, 300.0f })
            {
                KeyGuess g;
                const auto chroma = rotated (minor ? kMinorProfile : kMajorProfile, root, level);
                g.fromChroma (chroma.data());
                EXPECT_EQ (g.root, root);
                EXPECT_EQ (g.minor, minor == 1);
                // A profile correlates at 1 with itself. The confidence mapping used further down,
                // (1 - 0.3) * 2 = 1.4, goes past the top and is held at 1.
                EXPECT_FLOAT_EQ (g.confidence, 1.0f);
                const std::array<int, 7> major { 0, 2, 4, 5, 7, 9, 11 }, natMinor { 0, 2, 3, 5, 7, 8, 10 };
                for (int i = 0; i < 7; ++i)
                    EXPECT_EQ (g.scale[(size_t) i], (root + (minor ? natMinor : major)[(size_t) i]) % 12);
            }
        }
    }
}

TEST (KeyGuess, GMajorScaleSpelledOut)
{
    KeyGuess g;
    const auto chroma = rotated (kMajorProfile, 7);
    g.fromChroma (chroma.data());
    // The scale is listed by degree from the root, not in ascending pitch class, so it wraps after
    // 11.
    const std::array<int, 7> expected { 7, 9, 11, 0, 2, 4, 6 };
    EXPECT_EQ (g.scale, expected);
}

TEST (KeyGuess, SingleBinFavoursMajorByAHair)
{
    // Centred single bin at C: correlation with a profile is p0 / sqrt((11/12) * energy).
    const double majorCorr = 2.8675 / std::sqrt (11.0 / 12.0 * 19.146223);
    // The two come to about 0.6845 for major and 0.6842 for minor, so a small change to either
    // profile could turn the result round. The assertion below guards that order before the test
    // relies on it.
    const double minorCorr = 2.6208333 / std::sqrt (11.0 / 12.0 * 16.007092);
    ASSERT_GT (majorCorr, minorCorr);

    for (int bin = 0; bin < 12; ++bin)
    {
        SCOPED_TRACE (bin);
        std::array<float, 12> chroma {};
        chroma[(size_t) bin] = 0.5f;
        KeyGuess g;
        g.fromChroma (chroma.data());
        EXPECT_EQ (g.root, bin);
        EXPECT_FALSE (g.minor);
        // (0.6845 - 0.3) * 2 is about 0.769. The bin's height of 0.5 plays no part, as the
        // correlation ignores level.
        EXPECT_NEAR (g.confidence, (majorCorr - 0.3) * 2.0, 1e-4);
        EXPECT_NEAR (g.confidence, 0.769, 1e-3);
    }
}

TEST (KeyGuess, DegenerateChromaKeepsThePreviousKey)
{
    KeyGuess g;
    const auto dMinor = rotated (kMinorProfile, 2);
    g.fromChroma (dMinor.data());
    ASSERT_EQ (g.root, 2);
    ASSERT_TRUE (g.minor);
    const auto keptScale = g.scale;

    struct Case
    {
        const char* name;
        float value;
        int expectedRoot;
        bool expectedMinor;
    };
    // Zeros leave everything but the confidence; a flat non-zero chroma correlates 0 with
    // everything, so the first candidate (C major) wins with no confidence.
    const Case cases[] = { { "zeros", 0.0f, 2, true }, { "negative", -1.0f, 2, true }, { "flat", 0.3f, 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from its own copy of the D minor guess, so the flat case can't pass its
        // C major on to another.
        KeyGuess h = g;
        std::array<float, 12> chroma;
        chroma.fill (c.value);
        h.fromChroma (chroma.data());
        // The flat chroma gets here through the mapping, as (0 - 0.3) * 2 is negative and is held
        // at 0. The negative chroma is just as flat but keeps D minor, so it has to be turned away
        // before any key is compared.
        EXPECT_EQ (h.confidence, 0.0f);
        EXPECT_EQ (h.root, c.expectedRoot);
        EXPECT_EQ (h.minor, c.expectedMinor);
        if (c.expectedRoot == 2)
            EXPECT_EQ (h.scale, keptScale);
    }
}

TEST (KeyGuess, NoisyProfileStillFindsTheKey)
{
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> noise (0.0f, 0.8f);
    for (int root = 0; root < 12; ++root)
    {
        SCOPED_TRACE (root);
        // One generator runs through all twelve roots, so each gets different noise, repeatable
        // from the fixed seed.
        auto chroma = rotated (kMinorProfile, root);
        for (auto& v : chroma)
            v += noise (rng);
        KeyGuess g;
        g.fromChroma (chroma.data());
        EXPECT_EQ (g.root, root);
        EXPECT_TRUE (g.minor);
        EXPECT_GT (g.confidence, 0.5f);
    }
}

TEST (ScaleMask, MembershipWrapsNegativeNotes)
{
    const auto cMajor = scaleMaskFor (0, 0, 0.0f);
    // Bit k stands for pitch class k: 1 + 4 + 16 + 32 + 128 + 512 + 2048 = 2741 for C, D, E, F, G,
    // A and B.
    EXPECT_EQ (cMajor.mask, 2741); // the default of the custom-notes parameter
    struct Case
    {
        int note;
        bool in;
    };
    // In C++ -1 % 12 is -1, so a plain remainder won't do for negative notes: -13 must wrap to
    // class 11 and -2 to class 10.
    const Case cases[] = { { 60, true }, { 61, false }, { 71, true }, { 0, true }, { -1, true },  // pitch class 11
                           { -2, false }, { -12, true }, { -13, true }, { 127, true }, { 126, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        EXPECT_EQ (cMajor.contains (c.note), c.in);
    }

    const auto aMinor = scaleMaskFor (-3, 1, 0.0f); // -3 wraps to A
    EXPECT_EQ (aMinor.root, 9);
    EXPECT_EQ (aMinor.mask, cMajor.mask); // relative keys share their notes
    EXPECT_EQ (scaleMaskFor (5, 2, 0.0f).mask, ScaleMask::kChromatic);
}

TEST (ScaleMask, NearestNoteWithTuningOffsets)
{
    struct Case
    {
        const char* name;
        int root, mode, mask; // mask -1: from root and mode
        float cents;
        double in, expected;
    };
    // The offset is taken off before the search and put back after it. For 61.4 at 40 cents the
    // search sees 61.0, a tie between 60 and 62; the lower wins and the result is 60.4. With the
    // empty mask, 61.7 at 20 cents becomes 61.5, rounds to 62 and returns 62.2.
    const Case cases[] = {
        { "in scale, exact", 0, 0, -1, 0.0f, 64.0, 64.0 },
        { "tie goes down", 0, 0, -1, 0.0f, 61.0, 60.0 },
        { "half a semitone under D", 0, 0, -1, 0.0f, 61.5, 62.0 },
        { "just past the tie", 0, 0, -1, 0.0f, 61.01, 62.0 },
        { "offset moves the grid", 0, 0, -1, 40.0f, 61.4, 60.4 },
        { "offset exact hit", 0, 0, -1, 40.0f, 62.4, 62.4 },
        { "negative offset", 0, 0, -1, -30.0f, 64.6, 64.7 },
        { "E to F is a semitone", 0, 0, -1, 0.0f, 64.6, 65.0 },
        { "B below C", 0, 0, -1, 0.0f, 59.2, 59.0 },
        { "negative notes", 0, 0, -1, 0.0f, -1.3, -1.0 },
        { "D minor skips C#", 2, 1, -1, 0.0f, 61.0, 60.0 },
        { "chromatic rounds", 0, 2, -1, 0.0f, 61.6, 62.0 },
        { "empty mask rounds half away", 0, 0, 0, 20.0f, 61.7, 62.2 },
        { "single class six away", 0, 0, 1 << 6, 0.0f, 60.0, 54.0 }, // F#: 54 and 66 tie, lower wins
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = scaleMaskFor (c.root, c.mode, c.cents);
        // Zero is a real case, the empty mask, so only negative values mean that the mask from
        // root and mode is kept.
        if (c.mask >= 0)
            m.mask = c.mask;
        EXPECT_NEAR (m.nearestNote (c.in), c.expected, 1e-6);
    }
}

TEST (NoteEdit, NeutralityThresholds)
{
    struct Case
    {
        const char* name;
        NoteEdit e;
        bool neutral, neutralWithGain;
    };
    // The rows bracket each limit: a ratio may be off by 0.0009 but not by 0.002, the switch
    // counts from exactly 0.5, and the fourth value counts at 0.05 but not at 0.04. The fifth
    // value matters only to isNeutralWithGain.
    const Case cases[] = {
        { "defaults", {}, true, true },
        { "tiny ratio move", { 1.0009f, 0.0f, 0.9991f, 0.0f, 0.0f }, true, true },
        { "ratio 1 moved", { 1.002f, 0.0f, 1.0f, 0.0f, 0.0f }, false, false },
        { "switch on", { 1.0f, 0.5f, 1.0f, 0.0f, 0.0f }, false, false },
        { "switch just off", { 1.0f, 0.49f, 1.0f, 0.0f, 0.0f }, true, true },
        { "ratio 3 moved", { 1.0f, 0.0f, 0.99f, 0.0f, 0.0f }, false, false },
        { "offset 4", { 1.0f, 0.0f, 1.0f, -0.05f, 0.0f }, false, false },
        { "gain only", { 1.0f, 0.0f, 1.0f, 0.0f, 0.2f }, true, false },
        { "gain under threshold", { 1.0f, 0.0f, 1.0f, 0.04f, -0.049f }, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.e.isNeutral(), c.neutral);
        EXPECT_EQ (c.e.isNeutralWithGain(), c.neutralWithGain);
    }
}
} // namespace trobe
