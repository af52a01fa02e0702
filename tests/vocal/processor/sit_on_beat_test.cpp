#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/foundation/link_test_blocks.h"
#include "vocal/processor/stages/beat_module.h"

namespace sit_on_beat_test
{
namespace
{
using trobe::SitOnBeat;
using trobe::SitOnBeatInput;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Sits a steady 1 kHz voice against a beat heard on the sidechain at a chosen power.
class SitOnBeatTest : public ::testing::Test
{
protected:
    std::unique_ptr<SitOnBeat> owned; // fresh for every case
    SitOnBeatInput in;
    std::array<trobe::IndexedLoudness, 64> ring {};
    float beatPower = 0.0f;
    float voiceAmp = 0.1f;
    double phase = 0.0;
    double now = 1.0e6;
    SitOnBeat::Result last;

    void SetUp() override
    {
        owned = std::make_unique<SitOnBeat>();
        ring = {};
        sit().allocate();
        sit().prepare (kRate);
        in = {};
        maxStep = 0.0f;
        in.sampleRate = kRate;
        in.playing = true;
        in.position = 0;
        in.sourceMode = 1;
        in.targetDb = -2.5f;
        in.role = 1;
        in.sidechainRing = ring.data();
    }

    SitOnBeat& sit() { return *owned; }

    // K-weighted mean square of the test voice, as the meter measures it.
    float voicePower()
    {
        trobe::LoudnessMeter m;
        trobe::kWeightingDesign (m, kRate);
        for (int i = 0; i < 20 * kBlock; ++i)
        {
            const auto x = voiceAmp * (float) std::sin (2.0 * M_PI * 1000.0 * i / kRate);
            m.process (i, x, x);
        }
        return m.lastMeanSquare;
    }

    // Runs `seconds` of blocks; the sidechain ring holds the beat power of every index heard.
    void play (double seconds, float outputScale = 1.0f)
    {
        const int blocks = (int) std::lround (seconds * kRate / kBlock);
        std::vector<float> l (kBlock), r (kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                l[(size_t) i] = r[(size_t) i] = outputScale * voiceAmp * (float) std::sin (phase);
                phase += 2.0 * M_PI * 1000.0 / kRate;
            }
            if (in.playing)
            {
                const auto k = in.position / kBlock;
                ring[(size_t) (k & 63)] = { k, beatPower };
            }
            in.rampScale = outputScale;
            in.nowMs = now;
            const float before = sit().gainDb;
            last = sit().process (l.data(), r.data(), kBlock, in);
            maxStep = std::max (maxStep, std::abs (sit().gainDb - before));
            if (in.playing)
                in.position += kBlock;
            now += 1000.0 * kBlock / kRate;
        }
    }

    // A beat power putting the voice `ratioDb` above the beat.
    void beatFor (float ratioDb) { beatPower = voicePower() * std::pow (10.0f, -ratioDb / 10.0f); }

    float maxStep = 0.0f;
};
} // namespace

TEST_F (SitOnBeatTest, PlacesOnlyAfterFourSecondsThenGlidesAtMostOnePointFiveDbPerSecond)
{
    beatFor (-5.5f); // target -2.5: wanted = -2.5 - (-5.5) = +3 dB
    play (3.9);
    EXPECT_EQ (sit().placeState.load(), 1); // still measuring, shows the source mode
    EXPECT_EQ (sit().gainDb, 0.0f);
    play (0.2);
    EXPECT_EQ (sit().placeState.load(), 2);
    EXPECT_NEAR (sit().ratioDb.load(), -5.5f, 0.1f);
    play (4.0);
    EXPECT_LE (maxStep, 1.5f * kBlock / kRate + 1e-6f);
    EXPECT_NEAR (sit().gainDb, 3.0f, 0.05f);
    EXPECT_NEAR (sit().publishedGainDb.load(), sit().gainDb, 1e-6f);
    EXPECT_FALSE (last.publishLead); // a Backs instance never publishes
}

TEST_F (SitOnBeatTest, GainStaysWithinNineDb)
{
    struct Case
    {
        const char* name;
        float ratio, expected;
    };
    const Case cases[] = { { "beat far too loud", -30.0f, 9.0f }, { "voice far too loud", 25.0f, -9.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetUp();
        sit().gainDb = 0.0f;
        beatFor (c.ratio);
        play (16.0);
        EXPECT_FLOAT_EQ (sit().gainDb, c.expected);
    }
}

// The output gain ramp of the block is divided out: a voice turned down by the output stage
// measures the same.
TEST_F (SitOnBeatTest, MeasuresTheVoiceBeforeTheOutputGain)
{
    beatFor (-4.0f);
    play (5.0, 0.25f);
    EXPECT_NEAR (sit().ratioDb.load(), -4.0f, 0.1f);
}

TEST_F (SitOnBeatTest, LeadPublishesItsLevel)
{
    in.role = 0;
    in.sortieDb = -1.0f;
    in.flLink = 1.0f;
    in.flFaderDb = -3.0f;
    beatFor (0.0f);
    play (5.0);
    ASSERT_TRUE (last.publishLead);
    // published with the gain before this block's glide step
    EXPECT_NEAR (last.leadLevelDb, sit().ratioDb.load() + sit().gainDb - 1.0f - 3.0f, 1.5f * kBlock / kRate + 1e-4f);
    EXPECT_NEAR (sit().ratioDb.load(), 0.0f, 0.1f);
    in.bypass = 1.0f;
    play (0.1);
    EXPECT_FALSE (last.publishLead);
}

// Playing the same stretch again measures its cells afresh instead of adding to them.
TEST_F (SitOnBeatTest, EveryPassMeasuresTheCellsAfresh)
{
    beatFor (0.0f);
    play (6.0);
    const double afterOne = sit().totalCount;
    in.position = 0;
    play (6.0);
    EXPECT_NEAR (sit().totalCount, afterOne, 2.0);
}

TEST_F (SitOnBeatTest, NothingIsMeasuredWhenBypassedSoloedStoppedOrWithoutSource)
{
    struct Case
    {
        const char* name;
        float bypass, solo;
        bool playing;
        int mode;
    };
    const Case cases[] = {
        { "bypass", 1, 0, true, 1 }, { "solo", 0, 1, true, 1 }, { "stopped", 0, 0, false, 1 }, { "no source", 0, 0, true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetUp();
        in.bypass = c.bypass;
        in.solo = c.solo;
        in.playing = c.playing;
        in.sourceMode = c.mode;
        beatFor (0.0f);
        play (5.0);
        EXPECT_EQ (sit().accepted, 0.0);
        EXPECT_EQ (sit().gainDb, 0.0f);
        // Nothing to set the voice against: the meter's filters rest, its block clock runs on.
        EXPECT_TRUE (sit().meter.filtersQuiet());
        if (c.playing)
            EXPECT_GE (sit().meter.lastBlockIndex, in.position / trobe::LoudnessMeter::blockLength - 2);
        // Measuring again, the voice reads as it did before the pause (within 0.13 dB: a 512-sample
        // block holds part of a cycle).
        in.bypass = in.solo = 0.0f;
        in.playing = true;
        in.sourceMode = 1;
        play (1.0);
        EXPECT_GT (sit().accepted, 0.0);
        EXPECT_NEAR (sit().meter.lastMeanSquare, voicePower(), 0.03f * voicePower());
    }
}

// Off (or in an offline copy), the gain returns to 0 dB at 1 dB per second without crossing it.
TEST_F (SitOnBeatTest, SwitchedOffTheGainReturnsToZero)
{
    for (float start : { 5.0f, -0.5f })
    {
        SCOPED_TRACE (start);
        sit().gainDb = start;
        in.placeOn = 0.0f;
        play (1.0);
        EXPECT_NEAR (sit().gainDb, start > 0 ? start - 1.0f : 0.0f, 0.02f);
        EXPECT_EQ (sit().placeState.load(), 0);
    }
}

// Beat levels from the key plug-in's prod slot, when the sidechain is not the source.
class SitOnKeyBeat : public trobe::linktest::LinkTest
{
};

TEST_F (SitOnKeyBeat, ReadsBeatLevelsFromTheKeySlot)
{
    plantProdOwner (5, 77);
    SitOnBeat sit;
    sit.allocate();
    sit.prepare (kRate);
    SitOnBeatInput in;
    in.sampleRate = kRate;
    in.playing = true;
    in.sourceMode = 2;
    in.keySlot = 5;
    in.nowMs = 1000.0;
    std::vector<float> x (kBlock);
    EXPECT_EQ (sit.placeState.load(), 0);
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            x[(size_t) i] = 0.1f * (float) std::sin (2.0 * M_PI * 1000.0 * (b * kBlock + i) / kRate);
        if (b < 10) // the key plug-in heard only the first ten indices
            trobe::link::writeBeatLevel (5, b, 0.01f);
        sit.process (x.data(), x.data(), kBlock, in);
        in.position += kBlock;
    }
    // Indices 0..18 have finished; the reader searches back up to 16 indices, so 10..18 find
    // index 9's level.
    EXPECT_EQ (sit.accepted, 19.0);
    EXPECT_EQ (sit.placeState.load(), 2); // measuring, from the key plug-in

    in.keySlot = 6; // a slot with no owner: nothing is found, nothing counted
    for (int b = 20; b < 30; ++b)
    {
        sit.process (x.data(), x.data(), kBlock, in);
        in.position += kBlock;
    }
    EXPECT_EQ (sit.accepted, 19.0);
}

TEST (PlaceMap, TextRoundTripsAtTheSameRateOnly)
{
    SitOnBeat a;
    a.allocate();
    const std::pair<int, float> cells[] = { { 0, 1.0f }, { 17, 2.5f }, { 65535, 0.25f } };
    for (const auto& [c, v] : cells)
    {
        a.vocal[(size_t) c] = v;
        a.beat[(size_t) c] = 2.0f * v;
        a.count[(size_t) c] = 3.0f;
    }
    const auto text = a.mapText (48000.0);
    ASSERT_TRUE (text.startsWith ("PM1;48000.0;"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (bytes.fromBase64Encoding (text.fromLastOccurrenceOf (";", false, false)));
    EXPECT_EQ (bytes.getSize(), 3u * 16u);

    struct Case
    {
        double rate;
        bool restored;
    };
    for (const auto& c : { Case { 48000.0, true }, Case { 48000.5, true }, Case { 44100.0, false } })
    {
        SCOPED_TRACE (c.rate);
        SitOnBeat b;
        b.allocate();
        b.count[100] = 1.0f; // replaced by whatever the text holds
        b.totalCount = 1.0;
        b.parseMap (text);
        b.applyPendingMap (c.rate);
        EXPECT_EQ (b.count[100], 0.0f);
        EXPECT_EQ (b.totalCount, c.restored ? 9.0 : 0.0);
        if (c.restored)
        {
            EXPECT_FLOAT_EQ (b.vocal[17], 2.5f);
            EXPECT_FLOAT_EQ (b.beat[65535], 0.5f);
            EXPECT_DOUBLE_EQ (b.totalVocal, 3.75);
        }
    }
}

TEST (PlaceMap, NothingToSaveGivesEmptyText)
{
    SitOnBeat a;
    EXPECT_TRUE (a.mapText (48000.0).isEmpty()); // offline copy: no map
    a.allocate();
    EXPECT_TRUE (a.mapText (48000.0).isEmpty());
}

// Damaged or foreign texts empty the map; damaged records are skipped one by one.
TEST (PlaceMap, MalformedTextsAndRecords)
{
    auto encode = [] (std::initializer_list<float> values)
    {
        juce::MemoryOutputStream out;
        for (float v : values)
            out.writeFloat (v);
        return "PM1;44100.0;" + out.getMemoryBlock().toBase64Encoding();
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        juce::String text;
        double count, vocal;
    };
    const Case cases[] = {
        { "wrong magic", "PM2;44100.0;" + juce::String ("4.AAAA"), 0.0, 0.0 },
        { "two tokens", "PM1;44100.0", 0.0, 0.0 },
        { "four tokens", "PM1;44100.0;x;y", 0.0, 0.0 },
        { "bad base64", "PM1;44100.0;@@@@", 0.0, 0.0 },
        { "empty", "", 0.0, 0.0 },
        { "good record", encode ({ 3, 1.0f, 2.0f, 4.0f }), 4.0, 1.0 },
        { "trailing partial record ignored", encode ({ 3, 1.0f, 2.0f, 4.0f, 9, 9 }), 4.0, 1.0 },
        { "cell out of range", encode ({ 65536, 1, 1, 1, -1, 1, 1, 1, 3, 1, 2, 4 }), 4.0, 1.0 },
        { "non-finite and negative values", encode ({ 1, nan, 1, 1, 2, 1, inf, 1, 4, -1, 1, 1, 5, 1, 1, nan, 3, 1, 2, 4 }), 4.0, 1.0 },
        { "zero count", encode ({ 1, 1, 1, 0, 3, 1, 2, 4 }), 4.0, 1.0 },
        { "cell listed twice keeps the last", encode ({ 3, 5, 5, 5, 3, 1, 2, 4 }), 4.0, 1.0 },
        { "rate of 400 digits", encode ({ 3, 1.0f, 2.0f, 4.0f }).replace ("44100.0", juce::String::repeatedString ("9", 400)), 0.0, 0.0 },
        { "rate not a number", encode ({ 3, 1.0f, 2.0f, 4.0f }).replace ("44100.0", "44100x"), 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SitOnBeat s;
        s.allocate();
        s.count[7] = 2.0f;
        s.totalCount = 2.0;
        s.parseMap (c.text);
        s.applyPendingMap (44100.0);
        EXPECT_EQ (s.count[7], 0.0f);
        EXPECT_DOUBLE_EQ (s.totalCount, c.count);
        EXPECT_DOUBLE_EQ (s.totalVocal, c.vocal);
    }
}

// The audio thread only tries the lock: a held lock leaves the map pending for the next block.
TEST (PlaceMap, PendingMapWaitsForAFreeLock)
{
    SitOnBeat s;
    s.allocate();
    juce::MemoryOutputStream out;
    for (float v : { 3.0f, 1.0f, 2.0f, 4.0f })
        out.writeFloat (v);
    s.parseMap ("PM1;48000.0;" + out.getMemoryBlock().toBase64Encoding());
    s.pendingLock.store (1);
    s.applyPendingMap (48000.0);
    EXPECT_EQ (s.totalCount, 0.0);
    s.pendingLock.store (0);
    s.applyPendingMap (48000.0);
    EXPECT_EQ (s.totalCount, 4.0);
}
} // namespace sit_on_beat_test
