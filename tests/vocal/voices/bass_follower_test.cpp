#include "vocal/voices/bass_follower.h"

#include "tests/support/test_signals.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace bass_follower_test
{
using trobe::BassFollower;

namespace
{
constexpr double fs = 48000.0;

struct Lanes
{
    std::vector<float> note, bass, level, confidence, dropL, dropR;
    trobe::VoiceBlock block;
    explicit Lanes (int n)
        : note ((size_t)n), bass ((size_t)n), level ((size_t)n), confidence ((size_t)n), dropL ((size_t)n),
          dropR ((size_t)n)
    {
        block.pitch = note.data();
        block.pitch2 = bass.data();
        block.lanes[0] = level.data();
        block.lanes[1] = confidence.data();
        block.lanes[2] = dropL.data();
        block.lanes[3] = dropR.data();
    }
};

// Runs a sung note with its pitch lane for `seconds` in blocks of 256; returns the last block.
Lanes follow (BassFollower& f, const std::vector<float>& audio, const std::vector<float>& pitch, int reg)
{
    Lanes lanes (256);
    for (size_t pos = 0; pos + 256 <= audio.size(); pos += 256)
        f.process (audio.data() + pos, pitch.data() + pos, audio.data() + pos, audio.data() + pos, 256, reg, true,
                   lanes.block);
    return lanes;
}
} // namespace

// A steady sung A3 (MIDI 57) lands in each register's window: the bass note, the note lane
// moved by the same octaves, and the octave drop nearest the register's target.
TEST (BassFollower, ASungNoteLandsInTheRegistersWindow)
{
    struct Case
    {
        const char* name;
        int reg;
        float bass;
        int drop;
    };
    const Case cases[] = {
        {"deep", 0, 33.0f, -24}, {"normal", 1, 33.0f, -12}, {"high", 2, 45.0f, -12},
        {"sub", 3, 21.0f, -24},  {"heavy", 4, 33.0f, -24},
    };
    const auto audio = trobe::testsig::sine (fs, 220.0, 0.6, 0.2f);
    const std::vector<float> pitch (audio.size(), 220.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BassFollower f;
        f.prepare (fs);
        const auto lanes = follow (f, audio, pitch, c.reg);
        EXPECT_FLOAT_EQ (lanes.bass[255], c.bass);
        EXPECT_NEAR (lanes.note[255], c.bass, 0.01f); // the sung A3 moved by the same octaves
        EXPECT_EQ (f.octaveDrop, c.drop);
        EXPECT_EQ (lanes.block.analysis, (float)c.drop);
        EXPECT_GT (lanes.confidence[255], 0.99f);
        EXPECT_TRUE (lanes.block.valid);
        EXPECT_EQ (lanes.block.mode, 1);
        // The dropped lanes carry the source, scaled to about half of full scale.
        float peak = 0.0f;
        for (float v : lanes.dropL)
            peak = std::max (peak, std::abs (v));
        EXPECT_NEAR (peak, 0.5f, 0.1f);
    }
}

// The held note moves only after three agreeing medians; hiss and short gaps keep the note,
// a long gap drops it.
TEST (BassFollower, TheHeldNoteIsSlowToMoveAndHeldThroughShortGaps)
{
    BassFollower f;
    f.prepare (fs);
    const int frame = 480;
    auto run = [&] (float hz, int frames, float amplitude)
    {
        const auto audio = trobe::testsig::sine (fs, hz > 0.0f ? hz : 220.0, (double)frames * frame / fs, amplitude);
        const std::vector<float> pitch (audio.size(), hz);
        Lanes lanes (frame);
        for (int k = 0; k < frames; ++k)
            f.process (audio.data() + (size_t)k * frame, pitch.data() + (size_t)k * frame, nullptr, nullptr, frame, 1,
                       false, lanes.block);
        return lanes.bass[frame - 1];
    };
    EXPECT_FLOAT_EQ (run (220.0f, 30, 0.2f), 33.0f);
    EXPECT_FLOAT_EQ (run (246.94f, 2, 0.2f), 33.0f) << "two frames of B3 change nothing";
    EXPECT_FLOAT_EQ (run (246.94f, 8, 0.2f), 35.0f) << "held long enough, the bass follows";
    EXPECT_FLOAT_EQ (run (0.0f, 10, 0.2f), 35.0f) << "100 ms without pitch: held";
    EXPECT_TRUE (std::isnan (run (0.0f, 30, 0.0f))) << "a long silence lets go";
}

// Once the analysis reads silence through, resting gives the lanes processing the silence gives,
// in blocks of any length, and the voice comes back onto the same frames, peak and dropped-voice
// rings; while the note's echo remains it refuses. Denormals flush as in the processor.
TEST (BassFollower, RestOnSilenceMovesOnAsProcessingIt)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto voice = trobe::testsig::sine (fs, 220.0, 0.96, 0.2f);
    const std::vector<float> pitch (voice.size(), 220.0f), silence (512, 0.0f);
    auto same = [] (const std::vector<float>& a, const std::vector<float>& b, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!(a[(size_t)i] == b[(size_t)i] || (std::isnan (a[(size_t)i]) && std::isnan (b[(size_t)i])))) return false;
        return true;
    };
    for (const bool dropped : {false, true})
    {
        SCOPED_TRACE (dropped ? "with the dropped voice" : "bass notes only");
        BassFollower ran, rested;
        ran.prepare (fs);
        rested.prepare (fs);
        Lanes a (512), b (512);
        auto both = [&] (const float* x, const float* p, int n)
        {
            ran.process (x, p, x, x, n, 1, dropped, a.block);
            rested.process (x, p, x, x, n, 1, dropped, b.block);
        };
        for (size_t pos = 0; pos < voice.size(); pos += 128)
            both (voice.data() + pos, pitch.data() + pos, 128);
        EXPECT_FALSE (rested.rest (128, 1, dropped, b.block)) << "the note is still held";
        for (int k = 0; k < 3 * (int)fs / 128; ++k)
            both (silence.data(), silence.data(), 128);
        const int lengths[] = {128, 77, 500, 1};
        for (int k = 0; k < 400; ++k)
        {
            const int n = lengths[k % 4];
            ran.process (silence.data(), silence.data(), silence.data(), silence.data(), n, 1, dropped, a.block);
            ASSERT_TRUE (rested.rest (n, 1, dropped, b.block)) << k;
            ASSERT_TRUE (same (a.level, b.level, n) && same (a.confidence, b.confidence, n) && same (a.note, b.note, n) &&
                         same (a.bass, b.bass, n));
            if (dropped) ASSERT_TRUE (same (a.dropL, b.dropL, n) && same (a.dropR, b.dropR, n));
            ASSERT_EQ (std::memcmp (a.block.bands, b.block.bands, sizeof (a.block.bands)), 0);
            ASSERT_EQ (a.block.mode, b.block.mode);
            ASSERT_TRUE (rested.rested());
        }
        // The voice comes back in the middle of a frame.
        for (size_t pos = 0; pos < voice.size(); pos += 128)
        {
            both (voice.data() + pos, pitch.data() + pos, 128);
            ASSERT_TRUE (same (a.level, b.level, 128) && same (a.confidence, b.confidence, 128) &&
                         same (a.note, b.note, 128) && same (a.bass, b.bass, 128) && same (a.dropL, b.dropL, 128) &&
                         same (a.dropR, b.dropR, 128))
                << pos;
        }
        EXPECT_FALSE (rested.rested());
        EXPECT_GT (a.confidence[127], 0.9f);
    }
}
} // namespace bass_follower_test
