#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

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
        size_t keep;    // bytes of the file kept (0: all)
        bool listAfter; // a LIST chunk follows the data, both sizes counting it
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
    const float cases[] = {-2.77e38f, 3.4e38f, 4.6e29f, -1.0e4f};
    for (const float bad : cases)
    {
        SCOPED_TRACE (bad);
        auto x = sine (220.0, 44100, 44100);
        x[20000] = bad;
        const auto f = root.getChildFile ("float.wav");
        ASSERT_TRUE (writeAudio (f, 44100, {x}, 32));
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
    if (!writeAudio (f, 48000, {x, x})) GTEST_SKIP() << "no FLAC writer in this build";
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
    EXPECT_LT (d.samples.size(), (size_t)(7 * 48000));
    EXPECT_GE (d.samples.size(), (size_t)(6 * 48000 - 2048));
}
} // namespace

namespace
{
// An ID3v2 tag as taggers write it: a title frame, then the padding they leave for later edits.
// Version 4 with `footer` ends in the footer ("3DI").
std::vector<std::uint8_t> id3v2Tag (int version, bool footer)
{
    const std::string title = "\x03Lead vocal (take 2)";
    std::vector<std::uint8_t> body{'T', 'I', 'T', '2', 0, 0, 0, (std::uint8_t)title.size(), 0, 0};
    body.insert (body.end(), title.begin(), title.end());
    body.resize (body.size() + 1000, 0);
    const auto n = (std::uint32_t)body.size();
    const std::uint8_t size[4] = {(std::uint8_t) (n >> 21 & 0x7f), (std::uint8_t) (n >> 14 & 0x7f),
                                  (std::uint8_t) (n >> 7 & 0x7f), (std::uint8_t) (n & 0x7f)};
    const std::uint8_t flags = footer ? 0x10 : 0;
    const std::uint8_t head[10] = {'I', 'D', '3', (std::uint8_t)version, 0, flags, size[0], size[1], size[2], size[3]};
    const std::uint8_t foot[10] = {'3', 'D', 'I', (std::uint8_t)version, 0, flags, size[0], size[1], size[2], size[3]};
    std::vector<std::uint8_t> tag (std::begin (head), std::end (head));
    tag.resize (10 + body.size());
    std::copy (body.begin(), body.end(), tag.begin() + 10);
    if (footer) tag.insert (tag.end(), std::begin (foot), std::end (foot));
    return tag;
}

// The 128 bytes of an ID3v1 tag: "TAG", title, artist, album, year, comment, genre.
std::vector<std::uint8_t> id3v1Tag()
{
    std::vector<std::uint8_t> tag (128, 0);
    const auto put = [&] (size_t at, const char* text) { std::memcpy (tag.data() + at, text, std::strlen (text)); };
    put (0, "TAG");
    put (3, "Lead vocal (take 2)");
    put (33, "Jessy");
    put (93, "2024");
    tag[127] = 12;
    return tag;
}

std::vector<std::uint8_t> joined (std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

// The first `n` bytes of a tag: what a tagger that stopped mid-write, or a copy cut short, leaves.
std::vector<std::uint8_t> cutTo (std::vector<std::uint8_t> tag, size_t n)
{
    tag.resize (n);
    return tag;
}

// An ID3v2 tag whose size field went bad: it claims 256 MB.
std::vector<std::uint8_t> id3v2ClaimingMore()
{
    auto tag = id3v2Tag (3, false);
    std::fill (tag.begin() + 6, tag.begin() + 10, std::uint8_t (0x7f));
    return tag;
}

// What taggers and writers put after a WAV's audio (an ID3v2 tag, an ID3v1 tag, zero padding) is
// neither audio nor a reason to refuse the file, whether the header was finished or a recorder
// left it unfinished: the take is exactly the file's samples, and it is called unfinished only
// when its header was. A written data size followed by a tag is finished, however short the tag
// was cut or however much its size claims. An ID3 tag kept inside a RIFF chunk of its own stays a
// chunk. (Where the header is unfinished, digital silence at the very end cannot be told from
// padding: these recordings end in sound.)
TEST_F (VoiceFileReader, TagsAndPaddingAfterTheAudioAreNeitherAudioNorARefusal)
{
    struct Base
    {
        const char* name;
        int bits;
        std::int64_t frames;
        bool dropPad; // the writer left out the pad byte after an odd data chunk
    };
    const Base bases[] = {
        {"32-bit float", 32, 48000, false},
        {"24-bit, odd data length without its pad byte", 24, 48003, true},
    };
    struct Trailer
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool chunk;          // a proper RIFF chunk, counted in the RIFF size
        bool broken = false; // the last tag cut short, or claiming more than the file holds
    };
    const auto asChunk = [] (const char* id, const std::vector<std::uint8_t>& tag)
    {
        std::vector<std::uint8_t> c (id, id + 4);
        const auto n = (std::uint32_t)tag.size();
        for (int i = 0; i < 4; ++i)
            c.push_back ((std::uint8_t) (n >> (8 * i)));
        c.insert (c.end(), tag.begin(), tag.end());
        if (n & 1) c.push_back (0);
        return c;
    };
    const Trailer trailers[] = {
        {"an ID3v2.3 tag", id3v2Tag (3, false), false},
        {"an ID3v2.4 tag with its footer", id3v2Tag (4, true), false},
        {"an ID3v1 tag", id3v1Tag(), false},
        {"ID3v2 and ID3v1 tags", joined ({id3v2Tag (3, false), id3v1Tag()}), false},
        {"1 KB of zero padding", std::vector<std::uint8_t> (1024, 0), false},
        {"zero padding, then an ID3v1 tag", joined ({std::vector<std::uint8_t> (700, 0), id3v1Tag()}), false},
        {"an 'id3 ' chunk", asChunk ("id3 ", id3v2Tag (3, false)), true},
        {"an 'ID3 ' chunk", asChunk ("ID3 ", id3v2Tag (4, false)), true},
        {"an ID3v2 tag cut short", cutTo (id3v2Tag (3, false), 37), false, true},
        {"an ID3v2 tag cut within its header", cutTo (id3v2Tag (4, false), 6), false, true},
        {"an ID3v2 tag claiming more than the file holds", id3v2ClaimingMore(), false, true},
        {"an ID3v1 tag cut short", cutTo (id3v1Tag(), 60), false, true},
        {"an ID3v2 tag, then an ID3v1 tag cut short", joined ({id3v2Tag (3, false), cutTo (id3v1Tag(), 60)}), false,
         true},
    };
    enum class Header
    {
        finished,
        riffCountsTags,
        zero,
        allOnes,
        firstQuarterSecond
    };
    const std::pair<Header, const char*> headers[] = {
        {Header::finished, "finished"},
        {Header::riffCountsTags, "finished, the RIFF size counting the tags"},
        {Header::zero, "data and RIFF sizes 0"},
        {Header::allOnes, "data and RIFF sizes 0xFFFFFFFF"},
        {Header::firstQuarterSecond, "the sizes of its first quarter second"},
    };
    for (const auto& base : bases)
    {
        SCOPED_TRACE (base.name);
        const auto real = root.getChildFile ("real.wav");
        ASSERT_TRUE (writeAudio (real, 48000, {sine (220.0, 48000, base.frames)}, base.bits));
        const auto clean = ai::readVoiceFile (real, 48000);
        ASSERT_EQ (clean.refusal, ai::Refusal::none);
        ASSERT_EQ ((std::int64_t)clean.samples.size(), base.frames);
        juce::MemoryBlock seed;
        ASSERT_TRUE (real.loadFileAsData (seed));
        const auto* b = static_cast<const std::uint8_t*> (seed.getData());
        size_t data = 0;
        for (size_t pos = 12; pos + 8 <= seed.getSize() && data == 0;)
        {
            if (std::memcmp (b + pos, "data", 4) == 0) data = pos;
            const size_t length = b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | (size_t)b[pos + 7] << 24;
            pos += 8 + length + (length & 1);
        }
        ASSERT_GT (data, 0u);
        const auto frameBytes = (std::uint32_t) (base.bits / 8);
        const auto dataBytes = frameBytes * (std::uint32_t)base.frames;
        auto audio = seed;
        audio.setSize (data + 8 + dataBytes + (base.dropPad ? 0 : (dataBytes & 1)));

        for (const auto& trailer : trailers)
            for (const auto& [header, headerName] : headers)
            {
                const bool finished = header == Header::finished || header == Header::riffCountsTags;
                // A chunk comes from a writer that finished its header and pads an odd chunk.
                if (trailer.chunk && (header != Header::finished || base.dropPad)) continue;
                // Where the header is unfinished only whole tags are told from sound.
                if (trailer.broken && !finished) continue;
                SCOPED_TRACE (juce::String (trailer.name) + ", " + headerName);
                juce::MemoryBlock bytes (audio);
                bytes.append (trailer.bytes.data(), trailer.bytes.size());
                const auto riffNow = (std::uint32_t) (audio.getSize() - 8 + (trailer.chunk ? trailer.bytes.size() : 0));
                std::uint32_t riffSize = riffNow, dataSize = dataBytes;
                switch (header)
                {
                case Header::finished:
                    break;
                case Header::riffCountsTags:
                    riffSize = (std::uint32_t) (bytes.getSize() - 8);
                    break;
                case Header::zero:
                    riffSize = dataSize = 0;
                    break;
                case Header::allOnes:
                    riffSize = dataSize = 0xffffffffu;
                    break;
                case Header::firstQuarterSecond:
                    dataSize = frameBytes * 12000;
                    riffSize = (std::uint32_t)data + dataSize;
                    break;
                }
                auto* w = static_cast<std::uint8_t*> (bytes.getData());
                for (int i = 0; i < 4; ++i)
                {
                    w[4 + i] = (std::uint8_t) (riffSize >> (8 * i));
                    w[data + 4 + i] = (std::uint8_t) (dataSize >> (8 * i));
                }
                const auto f = root.getChildFile ("tagged.wav");
                ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
                bool unfinished = false;
                EXPECT_TRUE (ai::chunksFitFile (f, &unfinished));
                EXPECT_EQ (unfinished, !finished);
                const auto d = ai::readVoiceFile (f, 48000);
                EXPECT_EQ (d.refusal, ai::Refusal::none);
                if (d.refusal != ai::Refusal::none) continue;
                EXPECT_EQ (d.unfinished, !finished);
                EXPECT_EQ (d.fileLength, base.frames);
                EXPECT_EQ (d.samples, clean.samples) << "every sample the file holds, and nothing else";
            }
    }
}

// An AIFF's chunk with a big-endian length that claims `claimed` bytes, holding `body`.
std::vector<std::uint8_t> aiffChunk (const char* id, const std::vector<std::uint8_t>& body, std::uint32_t claimed)
{
    std::vector<std::uint8_t> c (id, id + 4);
    for (int i = 3; i >= 0; --i)
        c.push_back ((std::uint8_t) (claimed >> (8 * i)));
    c.insert (c.end(), body.begin(), body.end());
    if (body.size() == claimed && (claimed & 1) != 0) c.push_back (0);
    return c;
}

// Taggers leave an AIFF's tags in an "ID3 " chunk inside the FORM or append them after it, and a
// tagger that stopped mid-write or a damaged size leaves the last chunk running past the end:
// after complete COMM and SSND chunks none of it is audio or a reason to refuse the file. A file
// whose sound is cut short, or whose SSND lies past a chunk running off the end, is still refused.
TEST_F (VoiceFileReader, AiffTagsAfterTheSoundAreNeitherAudioNorARefusal)
{
    struct Base
    {
        const char* name;
        int bits;
        std::int64_t frames;
    };
    const Base bases[] = {{"16-bit", 16, 48000}, {"24-bit, odd length", 24, 48001}};
    const auto tag = id3v2Tag (4, false);
    const auto id3Chunk = aiffChunk ("ID3 ", tag, (std::uint32_t)tag.size());
    const auto inst = aiffChunk ("INST", std::vector<std::uint8_t> (20, 1), 0xfffffff0u);
    constexpr size_t ssnd = 12 + 8 + 18; // after FORM and COMM, as JUCE writes them
    // Changes the file and the FORM size it gives.
    using Edit = std::function<void (std::vector<std::uint8_t> & file, std::uint32_t & formSize)>;
    const auto append = [] (std::vector<std::uint8_t> tail, std::uint32_t formCounts) -> Edit
    {
        return [tail, formCounts] (std::vector<std::uint8_t>& file, std::uint32_t& formSize)
        {
            file.insert (file.end(), tail.begin(), tail.end());
            formSize += formCounts;
        };
    };
    struct Case
    {
        const char* name;
        Edit edit;
        ai::Refusal refusal;
    };
    const Case cases[] = {
        {"an appended ID3v2 tag", append (tag, 0), ai::Refusal::none},
        {"an appended ID3v1 tag", append (id3v1Tag(), 0), ai::Refusal::none},
        {"appended ID3v2 and ID3v1 tags", append (joined ({id3v2Tag (3, false), id3v1Tag()}), 0), ai::Refusal::none},
        {"an appended ID3v2 tag cut short", append (cutTo (tag, 37), 0), ai::Refusal::none},
        {"zero padding", append (std::vector<std::uint8_t> (1024, 0), 0), ai::Refusal::none},
        {"an 'ID3 ' chunk", append (id3Chunk, (std::uint32_t)id3Chunk.size()), ai::Refusal::none},
        {"an 'ID3 ' chunk cut short, the FORM size counting all of it",
         append (cutTo (id3Chunk, 300), (std::uint32_t)id3Chunk.size()), ai::Refusal::none},
        {"an 'ID3 ' chunk claiming 2 GB, the FORM size too", append (aiffChunk ("ID3 ", tag, 0x80000000u), 0x80000008u),
         ai::Refusal::none},
        // JUCE's reader sizes its buffer from an INST chunk's length: it must never see this one.
        {"an 'INST' chunk claiming 4 GB, the FORM size counting what the file holds",
         append (inst, (std::uint32_t)inst.size()), ai::Refusal::none},
        {"the sound cut short",
         [] (std::vector<std::uint8_t>& file, std::uint32_t&) { file.resize (ssnd + 16 + 1000); },
         ai::Refusal::malformed},
        {"a chunk claiming 2 GB before the sound",
         [] (std::vector<std::uint8_t>& file, std::uint32_t& formSize)
         {
             const auto appl = aiffChunk ("APPL", std::vector<std::uint8_t> (8, 1), 0x80000000u);
             file.insert (file.begin() + (std::ptrdiff_t)ssnd, appl.begin(), appl.end());
             formSize += (std::uint32_t)appl.size();
         },
         ai::Refusal::malformed},
    };
    for (const auto& base : bases)
    {
        SCOPED_TRACE (base.name);
        const auto real = root.getChildFile ("real.aiff");
        ASSERT_TRUE (writeAudio (real, 48000, {sine (220.0, 48000, base.frames)}, base.bits));
        const auto clean = ai::readVoiceFile (real, 48000);
        ASSERT_EQ (clean.refusal, ai::Refusal::none);
        ASSERT_EQ ((std::int64_t)clean.samples.size(), base.frames);
        juce::MemoryBlock seed;
        ASSERT_TRUE (real.loadFileAsData (seed));
        const auto* b = static_cast<const std::uint8_t*> (seed.getData());
        ASSERT_EQ (std::memcmp (b, "FORM", 4), 0);
        ASSERT_EQ (std::memcmp (b + 12, "COMM", 4), 0);
        ASSERT_EQ (std::memcmp (b + ssnd, "SSND", 4), 0);
        const auto formSize = (std::uint32_t)b[4] << 24 | (std::uint32_t)b[5] << 16 | (std::uint32_t)b[6] << 8 | b[7];
        ASSERT_EQ (formSize + 8, seed.getSize()) << "the SSND chunk ends the FORM and the file";

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            std::vector<std::uint8_t> bytes (b, b + seed.getSize());
            auto form = formSize;
            c.edit (bytes, form);
            for (int i = 0; i < 4; ++i)
                bytes[4 + (size_t)i] = (std::uint8_t) (form >> (24 - 8 * i));
            const auto f = root.getChildFile ("tagged.aiff");
            ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
            bool unfinished = true;
            EXPECT_EQ (ai::chunksFitFile (f, &unfinished), c.refusal == ai::Refusal::none);
            EXPECT_FALSE (unfinished);
            const auto d = ai::readVoiceFile (f, 48000);
            EXPECT_EQ (d.refusal, c.refusal);
            if (c.refusal != ai::Refusal::none)
            {
                EXPECT_TRUE (d.samples.empty());
                continue;
            }
            EXPECT_FALSE (d.unfinished);
            EXPECT_EQ (d.fileLength, base.frames);
            EXPECT_EQ (d.samples, clean.samples) << "every sample the file holds, and nothing else";
        }
    }
}
} // namespace
} // namespace voice_file_reader_test
