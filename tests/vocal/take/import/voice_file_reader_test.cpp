#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "import_files.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/take/import/line_up.h"
#include "vocal/take/import/voice_file_reader.h"

namespace voice_file_reader_test
{
namespace
{
namespace ai = trobe::audioimport;
using trobe::test::writeAudio;

std::vector<float> sine (double hz, double rate, std::int64_t n, float level = 0.5f)
{
    std::vector<float> x ((size_t)n);
    for (std::int64_t i = 0; i < n; ++i)
        x[(size_t)i] = level * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double)i / rate);
    return x;
}

std::vector<float> noise (std::int64_t n, std::uint32_t seed, float level = 0.3f)
{
    juce::Random r ((juce::int64)seed);
    std::vector<float> x ((size_t)n);
    for (auto& v : x)
        v = level * (r.nextFloat() * 2.0f - 1.0f);
    return x;
}

using VoiceFileReader = trobe::test::TempDataDir;

TEST_F (VoiceFileReader, LengthsRatesAndChannels)
{
    struct Case
    {
        const char* name;
        double fileRate, procRate;
        int channels;
        std::int64_t frames;
        ai::Refusal refusal;
        std::int64_t expected;
    };
    const auto resampled = [] (std::int64_t n, double from, double to)
    { return (std::int64_t) ((double)(n - 8) / (from / to)); };
    const Case cases[] = {
        {"0.4 s", 48000, 48000, 1, 19200, ai::Refusal::tooShort, 0},
        {"exactly 0.5 s", 48000, 48000, 1, 24000, ai::Refusal::none, 24000},
        {"0.5 s at its own rate, resampled", 44100, 48000, 1, 22050, ai::Refusal::none,
         resampled (22050, 44100, 48000)},
        {"44.1 kHz stereo at 48 kHz", 44100, 48000, 2, 88200, ai::Refusal::none, resampled (88200, 44100, 48000)},
        {"within 1 Hz: not resampled", 48000.5, 48000, 1, 48000, ai::Refusal::none, 48000},
        {"96 kHz down to 44.1 kHz", 96000, 44100, 6, 96000, ai::Refusal::none, resampled (96000, 96000, 44100)},
        {"over eight minutes", 8000, 8000, 1, 8000 * 490, ai::Refusal::none, 8000 * 480},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = root.getChildFile ("case.wav");
        ASSERT_TRUE (writeAudio (
            f, c.fileRate, std::vector<std::vector<float>> ((size_t)c.channels, sine (220.0, c.fileRate, c.frames))));
        const auto d = ai::readVoiceFile (f, c.procRate);
        EXPECT_EQ (d.refusal, c.refusal);
        EXPECT_EQ ((std::int64_t)d.samples.size(), c.expected);
        if (c.refusal == ai::Refusal::none)
        {
            EXPECT_EQ (d.channels, c.channels);
            EXPECT_EQ (d.fileLength, c.frames);
            // A longer file says so, with what it kept.
            const auto most = (std::int64_t) (c.fileRate * ai::maxSeconds);
            EXPECT_EQ (d.cut(), c.frames > most);
            EXPECT_EQ (d.keptLength, std::min (c.frames, most));
        }
    }
}

TEST_F (VoiceFileReader, AveragesChannelsAndResamplesInTune)
{
    const auto f = root.getChildFile ("stereo.wav");
    const auto left = sine (440.0, 44100, 44100), right = noise (44100, 7);
    ASSERT_TRUE (writeAudio (f, 44100, {left, right}, 32));
    const auto same = ai::readVoiceFile (f, 44100);
    ASSERT_EQ (same.samples.size(), left.size());
    for (size_t i = 0; i < left.size(); i += 97)
        ASSERT_NEAR (same.samples[i], 0.5f * (left[i] + right[i]), 1e-6f);

    // One mono channel of 440 Hz at 44.1 kHz is still 440 Hz at 48 kHz, sample for sample.
    const auto g = root.getChildFile ("mono.wav");
    ASSERT_TRUE (writeAudio (g, 44100, {left}, 32));
    const auto d = ai::readVoiceFile (g, 48000);
    ASSERT_EQ (d.refusal, ai::Refusal::none);
    // The interpolator answers its base latency (in file samples) late.
    const double late = juce::LagrangeInterpolator::getBaseLatency();
    double err = 0.0;
    for (size_t i = 16; i + 16 < d.samples.size(); ++i)
    {
        const double t = (double)i / 48000.0 - late / 44100.0;
        err = std::max (err,
                        std::abs (d.samples[i] - 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)));
    }
    EXPECT_LT (err, 0.01);
}

TEST_F (VoiceFileReader, CompressedFormatsOfThisBuild)
{
    // FLAC and Ogg Vorbis are read when the build has their readers.
    struct Case
    {
        const char* ext;
        double tolerance;
    };
    const Case cases[] = {{".flac", 1e-3}, {".ogg", 0.3}, {".aiff", 1e-3}};
    const auto x = sine (330.0, 48000, 48000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ext);
        const auto f = root.getChildFile (juce::String ("voice") + c.ext);
        if (!writeAudio (f, 48000, {x, x}))
        {
            ADD_FAILURE() << "no writer for " << c.ext << " in this build";
            continue;
        }
        const auto d = ai::readVoiceFile (f, 48000);
        ASSERT_EQ (d.refusal, ai::Refusal::none);
        ASSERT_NEAR ((double)d.samples.size(), 48000.0, 2048.0);
        double e = 0.0, s = 0.0;
        for (size_t i = 4096; i < 40000; ++i)
        {
            e += std::pow (d.samples[i] - x[i], 2.0);
            s += (double)x[i] * x[i];
        }
        EXPECT_LT (std::sqrt (e / s), c.tolerance);
    }
}

TEST_F (VoiceFileReader, RefusesWhatItCannotRead)
{
    const auto mp3 = root.getChildFile ("song.mp3");
    mp3.replaceWithText ("ID3 not really");
    const auto txt = root.getChildFile ("song.txt");
    ASSERT_TRUE (writeAudio (root.getChildFile ("real.wav"), 48000, {sine (200, 48000, 48000)}));
    ASSERT_TRUE (root.getChildFile ("real.wav").copyFileTo (txt));
    const auto truncated = root.getChildFile ("cut.wav");
    ASSERT_TRUE (root.getChildFile ("real.wav").copyFileTo (truncated));
    {
        juce::FileOutputStream out (truncated);
        ASSERT_TRUE (out.setPosition (30000)); // half of the data is gone
        out.truncate();
    }
    // The header's bit depth rewritten to one no reader copies frames of: it read as silence.
    const auto withBits = [&] (const char* name, std::uint16_t bits)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (root.getChildFile ("real.wav").loadFileAsData (bytes));
        auto* b = static_cast<std::uint8_t*> (bytes.getData());
        for (size_t i = 12; i + 24 <= bytes.getSize(); ++i)
            if (std::memcmp (b + i, "fmt ", 4) == 0)
            {
                b[i + 22] = (std::uint8_t) (bits & 0xff);
                b[i + 23] = (std::uint8_t) (bits >> 8);
                break;
            }
        const auto f = root.getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    };
    struct Case
    {
        const char* name;
        juce::File file;
        ai::Refusal refusal;
    };
    const Case cases[] = {
        {"12 bits", withBits ("12.wav", 12), ai::Refusal::malformed},
        {"20 bits", withBits ("20.wav", 20), ai::Refusal::malformed},
        {"missing", root.getChildFile ("none.wav"), ai::Refusal::missing},
        {"mp3 without an mp3 reader", mp3, ai::Refusal::unsupported},
        {"unknown extension", txt, ai::Refusal::unsupported},
        {"truncated", truncated, ai::Refusal::malformed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = ai::readVoiceFile (c.file, 48000);
        EXPECT_EQ (d.refusal, c.refusal);
        EXPECT_TRUE (d.samples.empty());
    }
    EXPECT_EQ (ai::readVoiceFile (root.getChildFile ("real.wav"), 48000, [] { return true; }).refusal,
               ai::Refusal::stopped);
}

// A recorder that crashed, or streamed and never came back, leaves its WAV header unfinished: a
// data size of 0 or 0xFFFFFFFF, or the one it had when first written, and a RIFF size to match.
// Such a file is read to its end and says so; a chunk after the data stays a chunk; a file with
// no audio after its header is still refused.
TEST_F (VoiceFileReader, UnfinishedHeadersReadWhatTheFileHolds)
{
    const auto x = sine (220.0, 48000, 48000);
    const auto real = root.getChildFile ("real.wav");
    ASSERT_TRUE (writeAudio (real, 48000, {x}, 32));
    juce::MemoryBlock seed;
    ASSERT_TRUE (real.loadFileAsData (seed));
    const auto* b = static_cast<const std::uint8_t*> (seed.getData());
    size_t data = 0;
    for (size_t pos = 12; pos + 8 <= seed.getSize() && data == 0;)
    {
        if (std::memcmp (b + pos, "data", 4) == 0) data = pos;
        pos += 8 + (b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | (size_t)b[pos + 7] << 24);
    }
    ASSERT_GT (data, 0u);
    ASSERT_EQ (seed.getSize(), data + 8 + 4 * x.size()) << "the data chunk ends the file";
    const auto riffNow = (std::uint32_t) (seed.getSize() - 8), dataNow = (std::uint32_t) (4 * x.size());
    const auto header = (std::uint32_t) (data + 8 - 8); // a RIFF size covering the header alone

    struct Case
    {
        const char* name;
        std::uint32_t riffSize, dataSize;
        size_t keep;       // bytes of the file kept (0: all)
        bool listAfter;    // a LIST chunk follows the data, both sizes counting it
        ai::Refusal refusal;
        bool unfinished;
    };
    const Case cases[] = {
        {"finished", riffNow, dataNow, 0, false, ai::Refusal::none, false},
        {"data and RIFF sizes 0", 0, 0, 0, false, ai::Refusal::none, true},
        {"data and RIFF sizes 0xFFFFFFFF", 0xffffffffu, 0xffffffffu, 0, false, ai::Refusal::none, true},
        {"the sizes of its first quarter second", header + 4 * 12000, 4 * 12000, 0, false, ai::Refusal::none, true},
        {"data size 0, RIFF size right", riffNow, 0, 0, false, ai::Refusal::none, true},
        {"RIFF size of the header alone, data size right", header, dataNow, 0, false, ai::Refusal::none, true},
        {"a chunk after the data", riffNow + 12, dataNow, 0, true, ai::Refusal::none, false},
        {"no audio after the header", 0, 0, data + 8, false, ai::Refusal::tooShort, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes (seed);
        if (c.keep > 0) bytes.setSize (c.keep);
        if (c.listAfter) bytes.append ("LIST\4\0\0\0INFO", 12);
        auto* w = static_cast<std::uint8_t*> (bytes.getData());
        for (int i = 0; i < 4; ++i)
        {
            w[4 + i] = (std::uint8_t) (c.riffSize >> (8 * i));
            w[data + 4 + i] = (std::uint8_t) (c.dataSize >> (8 * i));
        }
        const auto f = root.getChildFile ("unfinished.wav");
        ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        bool unfinished = false;
        EXPECT_TRUE (ai::chunksFitFile (f, &unfinished));
        EXPECT_EQ (unfinished, c.unfinished);
        const auto d = ai::readVoiceFile (f, 48000);
        EXPECT_EQ (d.refusal, c.refusal);
        if (c.refusal != ai::Refusal::none)
        {
            EXPECT_TRUE (d.samples.empty());
            continue;
        }
        EXPECT_EQ (d.unfinished, c.unfinished);
        EXPECT_EQ (d.fileLength, (std::int64_t)x.size());
        EXPECT_EQ (d.samples, x) << "every sample the file holds, and nothing else";
    }
}

TEST (LineUp, FindsAShiftedCopyAndRejectsStrangers)
{
    const double fs = 48000;
    const auto take = noise (6 * 48000, 3);
    const auto W = trobe::lineup::windowLength (fs);
    std::vector<float> capture (20 * 48000, 0.0f);
    const std::int64_t start = 5 * 48000 + 12345; // host sample of take sample 0
    juce::Random r (11);
    for (size_t i = 0; i < take.size(); ++i)
        capture[(size_t)start + i] = 0.5f * take[i] + 0.02f * (r.nextFloat() - 0.5f);

    for (const std::int64_t heard : {std::int64_t (0), std::int64_t (77777), std::int64_t (4 * 48000)})
    {
        SCOPED_TRACE (heard);
        const auto p = start + heard;
        const auto res = trobe::lineup::find (take.data(), (std::int64_t)take.size(), capture.data(),
                                              (std::int64_t)capture.size(), p, fs);
        ASSERT_TRUE (res.ok);
        EXPECT_EQ (p - res.lag, start);
        EXPECT_GT (res.confidence, 0.95);
        EXPECT_NEAR (res.cross / res.takeEnergy, 0.5, 0.01);
    }

    const auto other = noise (20 * 48000, 99);
    const auto res = trobe::lineup::find (take.data(), (std::int64_t)take.size(), other.data(),
                                          (std::int64_t)other.size(), start, fs);
    EXPECT_LT (res.confidence, 0.5);

    // Windows that do not fit are refused before anything is read.
    const auto L = (std::int64_t)take.size(), C = (std::int64_t)capture.size();
    EXPECT_FALSE (trobe::lineup::find (take.data(), L, capture.data(), C, -1, fs).ok);
    EXPECT_FALSE (trobe::lineup::find (take.data(), L, capture.data(), C, C - W + 1, fs).ok);
    EXPECT_TRUE (trobe::lineup::find (take.data(), L, capture.data(), C, C - W, fs).ok);
    EXPECT_FALSE (trobe::lineup::find (take.data(), W - 1, capture.data(), C, start, fs).ok);
}
} // namespace

namespace
{
TEST_F (VoiceFileReader, BlockwiseResamplingEqualsOnePass)
{
    const auto x = noise (20 * 44100 + 123, 5);
    const auto f = root.getChildFile ("long.wav");
    ASSERT_TRUE (writeAudio (f, 44100, {x}, 32));
    const auto d = ai::readVoiceFile (f, 48000);
    ASSERT_EQ (d.refusal, ai::Refusal::none);
    const double ratio = 44100.0 / 48000.0;
    std::vector<float> ref ((size_t)((double)(x.size() - 8) / ratio));
    juce::LagrangeInterpolator one;
    one.process (ratio, x.data(), ref.data(), (int)ref.size(), (int)x.size(), 0);
    ASSERT_EQ (d.samples.size(), ref.size());
    size_t firstDiff = ref.size();
    for (size_t i = 0; i < ref.size() && firstDiff == ref.size(); ++i)
        if (d.samples[i] != ref[i]) firstDiff = i;
    EXPECT_EQ (firstDiff, ref.size());
}
} // namespace

namespace
{
// Values no sound holds, in a float file at another rate than the processor's (so they go
// through the resampler): the take gets silence there, never a non-finite or absurd sample.
TEST_F (VoiceFileReader, DamagedFloatValuesBecomeSilence)
{
    const float cases[] = { -2.77e38f, 3.4e38f, 4.6e29f, -1.0e4f };
    for (const float bad : cases)
    {
        SCOPED_TRACE (bad);
        auto x = sine (220.0, 44100, 44100);
        x[20000] = bad;
        const auto f = root.getChildFile ("float.wav");
        ASSERT_TRUE (writeAudio (f, 44100, { x }, 32));
        const auto d = ai::readVoiceFile (f, 48000);
        ASSERT_EQ (d.refusal, ai::Refusal::none);
        ASSERT_FALSE (d.samples.empty());
        EXPECT_TRUE (std::all_of (d.samples.begin(), d.samples.end(), [] (float v) { return std::abs (v) <= 1.0f; }));
    }
}

// A FLAC header may claim far more samples than its stream holds (WAV and AIFF lengths are
// checked against the file's size): the take is what the stream holds, not minutes of silence.
TEST_F (VoiceFileReader, AFlacClaimingMinutesItLacksGivesItsRealLength)
{
    const auto f = root.getChildFile ("short.flac");
    const auto x = sine (330.0, 48000, 6 * 48000);
    if (! writeAudio (f, 48000, { x, x }))
        GTEST_SKIP() << "no FLAC writer in this build";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (f.loadFileAsData (bytes));
    auto* b = static_cast<std::uint8_t*> (bytes.getData());
    ASSERT_EQ (std::memcmp (b, "fLaC", 4), 0);
    // STREAMINFO's 36-bit total: the low nibble of byte 21, then bytes 22 to 25. Eight minutes.
    const std::uint64_t claimed = 8ull * 60 * 48000;
    b[21] = (std::uint8_t) ((b[21] & 0xf0) | ((claimed >> 32) & 0x0f));
    for (int k = 0; k < 4; ++k)
        b[22 + k] = (std::uint8_t) (claimed >> (24 - 8 * k));
    ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto d = ai::readVoiceFile (f, 48000);
    ASSERT_EQ (d.refusal, ai::Refusal::none);
    EXPECT_LT (d.samples.size(), (size_t) (7 * 48000));
    EXPECT_GE (d.samples.size(), (size_t) (6 * 48000 - 2048));
}
} // namespace
} // namespace voice_file_reader_test
