/*
 * Checks with GoogleTest the records and functions that describe a mix: activity masks and note
 * steps on the host's timeline, portraits and tones per band, their state texts, the ledger of
 * moves, and rounding. The tests share no state and can run in any order; they compare results
 * with values worked out by hand or with the record they started from. flatPortrait gives a
 * spectrum without shape to alter band by band. addNoise gives hiss whose measured level goes
 * through sungFloor into activityMask, so the floor and the signal under test always belong
 * together.
 */
#include "vocal/mixauto/mix_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mix_records_test
{
namespace
{
using trobe::mixmap::ActivityMask;
using trobe::mixmap::Portrait;

// Fills bands 0 to 10 only; the entries after them keep Portrait's defaults. With all bands equal,
// a tilt, deviation or preferred band that a check measures comes from what that check changed.
Portrait flatPortrait (float level = -30.0f)
{
    Portrait p;
    // Set by hand because a default Portrait is not valid; writePortrait gives an empty text for
    // one.
    p.valid = true;
    for (int b = 0; b < 11; ++b)
        p.values[(size_t)b] = level;
    return p;
}

// Adds seeded white noise of `rms` under `x`; its level in dB, as a take's background reads.
float addNoise (std::vector<float>& x, float rms, unsigned seed)
{
    // The seed fixes the noise for one standard library, but std::normal_distribution may draw
    // other values in another, so checks built on it need a margin in dB and cannot rely on exact
    // samples.
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, rms);
    double power = 0.0;
    for (auto& v : x)
    {
        const float h = noise (rng);
        v += h;
        power += (double)h * h;
    }
    // The level is 10 log10 of the mean square of the samples really drawn, not of `rms`, so
    // sungFloor gets the hiss as it is. `x` must not be empty, as its size is the divisor.
    return (float)(10.0 * std::log10 (power / (double)x.size()));
}
} // namespace

// Bands run from 0 to 10 and an index outside takes the nearest end: -3 reads as 100 Hz, 42 as
// 10000 Hz. The centres are whole numbers that a float holds exactly, so plain equality will do.
TEST (MixRecords, BandCentresClampTheirIndex)
{
    const struct
    {
        int band;
        float hz;
    } cases[] = {{-3, 100}, {0, 100}, {1, 160}, {5, 1000}, {8, 4000}, {10, 10000}, {42, 10000}};
    for (const auto& c : cases)
        EXPECT_EQ (trobe::mixmap::bandHz (c.band), c.hz) << c.band;
}

// The result is the share of A's on frames where B is on too: in "half", B covers 2 of A's 4, so
// 0.5. The divisor comes from A alone, so the order of arguments matters: the last row gives 1,
// and swapped it would give 1/4. When A has no on frame the result is 0, not a division by zero.
TEST (MixRecords, OverlapCountsTheFirstMasksFramesOnly)
{
    const struct
    {
        const char* name;
        ActivityMask a, b;
        float expect;
    } cases[] = {
        {"identical", {1, 1, 0, 1}, {1, 1, 0, 1}, 1.0f},
        {"half", {1, 1, 1, 1}, {1, 0, 1, 0}, 0.5f},
        {"B shorter: missing frames are off", {1, 1, 1, 1}, {1}, 0.25f},
        {"A silent", {0, 0, 0}, {1, 1, 1}, 0.0f},
        {"A empty", {}, {1}, 0.0f},
        {"B's extra frames do not count", {1, 0}, {1, 1, 1, 1}, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (trobe::mixmap::overlap (c.a, c.b), c.expect);
    }
}

// An entry covers 100 ms counted from the host's zero, not from the take's start. The mask's
// length is the frame index of the take's end plus one, so a take ending exactly on a frame
// border, as in the first two blocks, leaves a last entry without samples, and it is off.
TEST (MixRecords, ActivityMaskIsAlignedOnTheHostTimeline)
{
    const double fs = 1000.0 * 10.0; // 10 kHz: frames of 1000 samples
    // 0.35 s of tone, then 0.3 s of near silence, then 0.2 s of tone.
    std::vector<float> take (8500, 0.0f);
    // At 0.3 radians per sample a frame holds about 48 periods, so a full tone frame has an rms
    // close to 0.5 x 0.7071 wherever its borders cut the wave. The quiet part lies about 91 dB
    // under that, far outside the 30 dB counted as singing.
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = (i < 3500 || i >= 6500) ? 0.5f * (float)std::sin (0.3 * (double)i) : 1.0e-5f;

    {
        SCOPED_TRACE ("take at 0.25 s");
        const auto mask = trobe::mixmap::activityMask (take.data(), (std::int64_t)take.size(), 2500, fs);
        // First frame 2, last (2500 + 8500) / 1000 = 11: 12 entries.
        ASSERT_EQ (mask.size(), 12u);
        // The tone stops at take sample 3500, host sample 6000, and returns at 6500, host 9000:
        // frames 2 to 5 and 9 to 10. The take enters frame 2 only halfway, at 2500, and that half
        // of tone is enough to turn it on.
        const ActivityMask expect{0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0};
        EXPECT_EQ (mask, expect);
    }
    {
        SCOPED_TRACE ("take starting before the host's zero: its mask starts at frame 0");
        const auto mask = trobe::mixmap::activityMask (take.data(), (std::int64_t)take.size(), -1500, fs);
        // Frames 0..7; frame 0 holds take samples 1500..2499.
        ASSERT_EQ (mask.size(), 8u);
        // A host sample is the take's minus 1500: the tone stops at 2000, returns at 5000 and ends
        // at 7000, which gives frames 0, 1, 5 and 6.
        const ActivityMask expect{1, 1, 0, 0, 0, 1, 1, 0};
        EXPECT_EQ (mask, expect);
    }
    {
        SCOPED_TRACE ("a take that ends before zero, and none at all");
        // These 1000 samples end at host sample -4000, so no frame is left to describe, and the
        // mask is empty instead of holding one off entry.
        EXPECT_TRUE (trobe::mixmap::activityMask (take.data(), 1000, -5000, fs).empty());
        EXPECT_TRUE (trobe::mixmap::activityMask (nullptr, 0, 0, fs).empty());
    }
    {
        SCOPED_TRACE ("the same take recorded 50 dB down sings where it sang");
        // The threshold follows the take's own loud frames, so one gain over the whole take
        // cancels out. A fixed threshold in dB could lose the quiet copy.
        auto quiet = take;
        for (auto& x : quiet)
            x *= 0.00316f;
        EXPECT_EQ (trobe::mixmap::activityMask (quiet.data(), (std::int64_t)quiet.size(), 2500, fs),
                   trobe::mixmap::activityMask (take.data(), (std::int64_t)take.size(), 2500, fs));
    }
    {
        SCOPED_TRACE ("hiss 18 dB under the singing is no singing, over its floor");
        auto hissy = take;
        const float hissDb = addNoise (hissy, 0.5f * 0.7071f * 0.126f, 5); // the tone's rms, 18 dB down
        // Without a floor, hiss 18 dB down is inside the 30 dB range, so each frame the take fills
        // is on. With sungFloor a frame must also stand 6 dB over the hiss: the tone does, the
        // hiss alone does not.
        const ActivityMask everywhere{0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, sung{0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0};
        EXPECT_EQ (trobe::mixmap::activityMask (hissy.data(), (std::int64_t)hissy.size(), 2500, fs), everywhere)
            << "within 30 dB of the singing, the hiss alone reads as sung";
        EXPECT_EQ (trobe::mixmap::activityMask (hissy.data(), (std::int64_t)hissy.size(), 2500, fs,
                                                trobe::mixmap::sungFloor (hissDb)),
                   sung);
    }
    {
        // Two frames of singing and a breath 33 dB under them in 4 s of a floor 60 dB under: the
        // floor's frames are not the take's loud ones, so the breath stays under the singing's
        // 30 dB, as it does without the floor.
        SCOPED_TRACE ("a take that sings little over its floor");
        std::vector<float> sparse (40000, 0.0f), floored;
        for (size_t i = 20000; i < 22000; ++i)
            sparse[i] = 0.5f * (float)std::sin (0.3 * (double)i);
        for (size_t i = 22000; i < 23000; ++i)
            sparse[i] = 0.5f * 0.0224f * (float)std::sin (0.3 * (double)i);
        floored = sparse;
        // The breath stands 27 dB over this noise, so the floor's 6 dB would let it in; the 30 dB
        // limit alone keeps frame 22 off. That works only while the loud reference comes from the
        // two sung frames and not from the many noise frames around them.
        const float floorDb = addNoise (floored, 0.5f * 0.7071f * 0.001f, 8);
        ActivityMask sung (41, 0); // frames 0..40
        sung[20] = sung[21] = 1;
        EXPECT_EQ (trobe::mixmap::activityMask (sparse.data(), (std::int64_t)sparse.size(), 0, fs), sung);
        EXPECT_EQ (trobe::mixmap::activityMask (floored.data(), (std::int64_t)floored.size(), 0, fs,
                                                trobe::mixmap::sungFloor (floorDb)),
                   sung);
    }
    {
        // A note 0.2 s loud, then 0.1 s of its soft end 16 dB down, over hiss 18 dB under the
        // loud part: the soft end with its hiss sits under the floor's 6 dB, yet the pitch track
        // holds the note there, so it is sung; the hiss after the note is not.
        SCOPED_TRACE ("a note's soft end close over the hiss is sung where the pitch track holds the note");
        // In power relative to the loud part, the soft end is 0.16 squared, 0.0256, and the hiss
        // 0.126 squared, 0.0159. Together they make 0.0415, 2.6 times the hiss or about 4.2 dB
        // over it, short of the 6 dB needed.
        std::vector<float> note (6000, 0.0f);
        for (size_t i = 0; i < 3000; ++i)
            note[i] = (i < 2000 ? 0.5f : 0.08f) * (float)std::sin (0.3 * (double)i);
        const float hissDb = addNoise (note, 0.5f * 0.7071f * 0.126f, 11);
        std::vector<float> f0 (60, 0.0f); // 10 ms frames of 100 samples
        // 30 voiced frames of 100 samples reach sample 3000, the end of the soft part, so the
        // pitch track vouches for mask frames 0 to 2 and for nothing after them.
        std::fill (f0.begin(), f0.begin() + 30, 220.0f);
        const auto floor = trobe::mixmap::sungFloor (hissDb);
        const ActivityMask loudHalf{1, 1, 0, 0, 0, 0, 0}, wholeNote{1, 1, 1, 0, 0, 0, 0};
        EXPECT_EQ (trobe::mixmap::activityMask (note.data(), (std::int64_t)note.size(), 0, fs, floor), loudHalf);
        EXPECT_EQ (trobe::mixmap::activityMask (note.data(), (std::int64_t)note.size(), 0, fs, floor, f0), wholeNote);
    }
    {
        SCOPED_TRACE ("a slow rate counts as 44.1 kHz");
        // A rate of 0 would give frames of no samples; with 44.1 kHz in its place a frame is 4410
        // samples, the take ends in frame 1, and the mask has two entries.
        const auto mask = trobe::mixmap::activityMask (take.data(), (std::int64_t)take.size(), 0, 0.0);
        EXPECT_EQ (mask.size(), 2u); // 8500 div 4410 = 1
    }
}

// The take's voiced frames land on the host's grid of steps wherever the take starts: a frame
// that straddles two steps marks both, and frames before the host's zero or past the grid none.
TEST (MixRecords, NoteStepsFollowTheTakesFramesOnTheHostGrid)
{
    const double fs = 10000.0; // frames of 100 samples
    std::vector<float> f0 (10, 0.0f);
    // Frames 1, 2 and 8 are voiced. Starting at 25, frame 1 spans host samples 125 to 224 and
    // marks steps 1 and 2. Starting at -150 it spans -50 to 49, and only the part from zero on
    // counts, which marks step 0.
    f0[1] = f0[2] = 200.0f;
    f0[8] = 300.0f;
    struct Case
    {
        const char* name;
        // Both are in samples. `count` below fixes the length of the result, so with 4 steps frame
        // 8 leaves no mark instead of making the grid longer.
        std::int64_t start, step;
        size_t count;
        std::vector<std::uint8_t> expect;
    };
    const Case cases[] = {
        {"on the grid", 0, 100, 10, {0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},
        {"a quarter step late: each frame straddles two steps", 25, 100, 10, {0, 1, 1, 1, 0, 0, 0, 0, 1, 1}},
        {"before the host's zero", -150, 100, 10, {1, 1, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"100-ms frames", 0, 1000, 2, {1, 0}},
        {"a grid shorter than the take", 0, 100, 4, {0, 1, 1, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (trobe::mixmap::noteSteps (f0, c.start, fs, c.step, c.count), c.expect);
    }
}

TEST (MixRecords, PortraitAnalysisAgainstHandValues)
{
    const auto flat = flatPortrait();
    {
        SCOPED_TRACE ("similarity");
        EXPECT_NEAR (flat.similarity (flat), 1.0f, 1e-5f);
        auto wide = flat;
        wide.values[Portrait::sideShareAt] = 0.25f; // s = 0.4: 0.4 + 0.6 x 0.6
        EXPECT_NEAR (flat.similarity (wide), 0.76f, 1e-5f);
        auto other = flat;
        for (int b = 2; b <= 5; ++b)
            other.values[(size_t)b] = -90.0f; // spectra that barely meet: c near 0.5
        // At this distance the result is exactly 0, not just small, hence the plain equality. The
        // next check holds the measure to the same value in either order.
        EXPECT_EQ (flat.similarity (other), 0.0f);
        EXPECT_EQ (flat.similarity (other), other.similarity (flat));
    }
    {
        SCOPED_TRACE ("tilt");
        auto p = flat;
        // Raising these three bands together by 6 dB moves the tilt by the same 6 dB, as a flat
        // portrait has none of its own.
        p.values[7] = p.values[8] = p.values[9] = -24.0f;
        EXPECT_NEAR (p.tilt(), 6.0f, 1e-5f);
    }
    {
        SCOPED_TRACE ("brightest band: both strong, tilted up above 1 kHz");
        // Flat voices: the tilt alone decides, so the highest band of the range.
        EXPECT_EQ (flat.brightestBand (flat, 6, 8), 8);
        // 10 dB more in both voices outweighs the advantage that the upward tilt gives band 8 over
        // band 7.
        auto p = flat, q = flat;
        p.values[7] = q.values[7] = -20.0f;
        EXPECT_EQ (p.brightestBand (q, 6, 8), 7);
        // One voice strong in 7, the other not: alike beats strong.
        q.values[7] = -40.0f;
        // Band 7 is now 20 dB apart between the voices, -20 against -40, while band 8 is -30 in
        // both, so 8 wins although p is loudest in 7.
        EXPECT_EQ (p.brightestBand (q, 6, 8), 8);
        EXPECT_EQ (p.brightestBand (q, 9, 4), 9) << "first > last gives first";
    }
    {
        SCOPED_TRACE ("mid deviation");
        trobe::mixmap::ProdTone tone;
        tone.valid = true;
        tone.bandsDb.fill (-20.0f);
        tone.bandsDb[7] = -12.0f; // the beat 8 dB up at 2.5 kHz: its mean over 2..9 moves up 1
        int worst = -1;
        // The beat's mean goes from -20 to (7 x -20 - 12) / 8 = -19, so its bands at -20 lie 1 dB
        // under the mean and band 7 lies 7 dB over. The flat voice adds nothing, and the average
        // over bands 5 to 8 is 4 / 4 = 1 dB.
        EXPECT_NEAR (flat.midDeviation (tone, worst), (-1.0f - 1.0f + 7.0f - 1.0f) / 4.0f, 1e-5f);
        EXPECT_EQ (worst, 7);
        tone.bandsDb.fill (-20.0f);
        EXPECT_NEAR (flat.midDeviation (tone, worst), 0.0f, 1e-6f);
        EXPECT_EQ (worst, 5) << "ties keep the first band";
    }
}

TEST (MixRecords, StateTextsRoundTrip)
{
    Portrait p;
    p.valid = true;
    // The steps give each entry a value of its own, so entries swapped in the text would show, and
    // they need no more than the two decimals the text keeps.
    for (size_t i = 0; i < p.values.size(); ++i)
        p.values[i] = -40.0f + 1.25f * (float)i;
    p.values[Portrait::sideShareAt] = 0.125f;
    p.values[Portrait::pitchAt] = 196.5f;
    p.values[Portrait::phraseCountAt] = 12.0f;
    const auto text = trobe::mixmap::writePortrait (p);
    // The text does not follow index order: side share, entry 12, pitch, entry 14 and phrase count
    // come first, then the bands from 0. Entry 12 is -40 + 12 x 1.25 = -25 and entry 14 is -22.5.
    EXPECT_TRUE (text.startsWith ("0.125,-25.00,196.5,-22.50,12,-40.00,-38.75,")) << text;
    const auto back = trobe::mixmap::parsePortrait (text);
    ASSERT_TRUE (back.valid);
    for (size_t i = 0; i < p.values.size(); ++i)
        EXPECT_NEAR (back.values[i], p.values[i], 0.005f) << i;

    trobe::mixmap::ProdTone tone;
    tone.valid = true;
    tone.frames = 4321;
    // Half-dB steps are exact both in a float and in decimal text, so the bands can be compared
    // with strict equality after the round trip.
    for (size_t b = 0; b < tone.bandsDb.size(); ++b)
        tone.bandsDb[b] = -33.0f + 0.5f * (float)b;
    const auto toneBack = trobe::mixmap::parseProdTone (trobe::mixmap::writeProdTone (tone));
    ASSERT_TRUE (toneBack.valid);
    EXPECT_EQ (toneBack.frames, 4321);
    EXPECT_EQ (toneBack.bandsDb, tone.bandsDb);

    EXPECT_EQ (trobe::mixmap::writePortrait (Portrait{}), "");
    EXPECT_EQ (trobe::mixmap::writeProdTone (trobe::mixmap::ProdTone{}), "");
}

// Reading is all or nothing: one empty, non-numeric or non-finite field rejects the whole text. A
// portrait has 16 numbers, or 20 with the four balances, which come together or not at all; 17 is
// refused.
TEST (MixRecords, StateTextsReadOnlyWhatTheyWrite)
{
    const juce::String sixteen = "0.1,3,180,-20,7,1,2,3,4,5,6,7,8,9,10,11";
    const struct
    {
        const char* name;
        juce::String text;
        bool valid;
    } portraits[] = {
        {"16 values", sixteen, true},
        {"20 values", sixteen + ",-1,-2,-3,-4", true},
        {"17 values", sixteen + ",5", false},
        {"15 values", "0.1,3,180,-20,7,1,2,3,4,5,6,7,8,9,10", false},
        {"empty", "", false},
        {"a word", sixteen.replace ("180", "abc"), false},
        {"nan", sixteen.replace ("180", "nan"), false},
        {"inf", sixteen.replace ("180", "inf"), false},
        {"empty field", sixteen.replace (",180,", ",,"), false},
        {"spaces are not separators", sixteen.replace (",", " "), false},
        {"spaces around numbers", sixteen.replace (",", " , "), true},
    };
    for (const auto& c : portraits)
    {
        SCOPED_TRACE (c.name);
        const auto p = trobe::mixmap::parsePortrait (c.text);
        EXPECT_EQ (p.valid, c.valid);
        if (!p.valid) EXPECT_EQ (p.values, Portrait{}.values) << "an unreadable text gives the default portrait";
    }
    const auto p = trobe::mixmap::parsePortrait (sixteen);
    EXPECT_FLOAT_EQ (p.sideShare(), 0.1f);
    EXPECT_FLOAT_EQ (p.voicePitch(), 180.0f);
    EXPECT_FLOAT_EQ (p.band (0), 1.0f);
    EXPECT_FLOAT_EQ (p.band (10), 11.0f);
    for (int i = 16; i < 20; ++i)
        EXPECT_FLOAT_EQ (p.values[(size_t)i], -100.0f) << "16 values leave the balances at -100";
    // The pattern takes the following 1 along because another 7 stands among the bands. 7.9
    // becomes 7, so the fraction is cut off, not rounded.
    EXPECT_FLOAT_EQ (trobe::mixmap::parsePortrait (sixteen.replace (",7,1,", ",7.9,1,")).values[15], 7.0f)
        << "the phrase count is an integer";
    EXPECT_FLOAT_EQ (trobe::mixmap::parsePortrait (sixteen.replace (",-20,", ",-1e30,")).values[14], -300.0f)
        << "levels are kept where their powers stay finite";

    // A tone's text is a frame count followed by 11 band levels, exactly 12 numbers, and a
    // negative count rejects it like a bad number does.
    const struct
    {
        const char* name;
        juce::String text;
        bool valid;
    } tones[] = {
        {"12 values", "300,1,2,3,4,5,6,7,8,9,10,11", true},     {"11 values", "300,1,2,3,4,5,6,7,8,9,10", false},
        {"13 values", "300,1,2,3,4,5,6,7,8,9,10,11,12", false}, {"negative count", "-4,1,2,3,4,5,6,7,8,9,10,11", false},
        {"a word", "300,1,2,3,x,5,6,7,8,9,10,11", false},
    };
    for (const auto& c : tones)
    {
        SCOPED_TRACE (c.name);
        const auto t = trobe::mixmap::parseProdTone (c.text);
        EXPECT_EQ (t.valid, c.valid);
        if (!t.valid)
        {
            EXPECT_EQ (t.frames, 0);
            EXPECT_EQ (t.bandsDb, trobe::mixmap::ProdTone{}.bandsDb);
        }
    }
}

// A second note for an id changes only `after`: -2 to -3.5 and then -3.5 to -4 is kept as -2 to
// -4, so `before` still holds the value to go back to. find gives null for an id not noted, so
// callers must check it.
TEST (MixRecords, LedgerKeepsTheFirstBeforeAndTheLastAfter)
{
    trobe::mixmap::MixLedger ledger;
    ledger.note ("sortie", -2.0f, -3.5f);
    ledger.note ("eq_presence", 1.0f, 2.0f);
    ledger.note ("sortie", -3.5f, -4.0f);
    ASSERT_NE (ledger.find ("sortie"), nullptr);
    EXPECT_FLOAT_EQ (ledger.find ("sortie")->before, -2.0f);
    EXPECT_FLOAT_EQ (ledger.find ("sortie")->after, -4.0f);
    EXPECT_EQ (ledger.find ("voice_pan"), nullptr);
    EXPECT_EQ (ledger.entries.begin()->first, "eq_presence") << "ordered by id";
    ledger.clear();
    EXPECT_TRUE (ledger.empty());
    // Without the clear, this note would keep the old `before` of -2 and lose the fresh start at
    // -4.
    ledger.note ("sortie", -4.0f, -1.0f);
    EXPECT_FLOAT_EQ (ledger.find ("sortie")->before, -4.0f) << "after a put back the next move starts anew";
}

// 1.24 is 2.48 steps of 0.5, nearest to 2, so 1.0. -0.25 is exactly half a step and goes to -0.5,
// where rounding halves upward would give 0. The tolerance is there because 0.1 has no exact
// float.
TEST (MixRecords, RoundingIsToTheNearestStepHalvesAwayFromZero)
{
    const struct
    {
        float value, step, expect;
    } cases[] = {{0.75f, 0.1f, 0.8f}, {-0.75f, 0.1f, -0.8f}, {0.25f, 0.5f, 0.5f}, {-0.25f, 0.5f, -0.5f},
                 {1.24f, 0.5f, 1.0f}, {2.3f, 0.1f, 2.3f},    {0.0f, 0.1f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR (trobe::mixmap::roundTo (c.value, c.step), c.expect, 1e-6f) << c.value << " step " << c.step;
}
} // namespace mix_records_test
