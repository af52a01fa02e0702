#include "vocal/take/import/voice_file_reader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/regular_file.h"

namespace trobe::audioimport
{
namespace
{
constexpr int maxChannels = 64;
constexpr int blockFrames = 16384;
constexpr int maxChunks = 4096;
// Beyond 60 dB over full scale a value is damage, not sound: it would overflow the resampler and
// every level measured from the take.
constexpr float maxSample = 1000.0f;

void zeroAbsurd (float* x, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
        if (!(std::abs (x[i]) <= maxSample)) x[i] = 0.0f;
}

std::uint32_t le32 (const std::uint8_t* p)
{
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[3] << 24;
}
std::uint32_t be32 (const std::uint8_t* p)
{
    return (std::uint32_t)p[3] | (std::uint32_t)p[2] << 8 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[0] << 24;
}
std::uint64_t le64 (const std::uint8_t* p)
{
    return (std::uint64_t)le32 (p) | (std::uint64_t)le32 (p + 4) << 32;
}

bool readAt (juce::InputStream& in, std::int64_t pos, std::uint8_t* dest, int bytes)
{
    return in.setPosition (pos) && in.read (dest, bytes) == bytes;
}

// Sizes presented to JUCE's reader in place of the file's own: the RIFF or FORM size and the data
// size, 32-bit values at their offsets in the file (-1 for none). `unfinished`: the writer never
// finished the header; a container size only trimmed to end before the tags is not that.
struct Repair
{
    struct Size
    {
        std::int64_t at = -1;
        std::uint32_t value = 0;
        bool bigEndian = false;
    };
    Size container, data;
    bool unfinished = false;
    bool any() const noexcept { return container.at >= 0 || data.at >= 0; }
};

bool printableId (const std::uint8_t* p)
{
    return std::all_of (p, p + 4, [] (std::uint8_t c) { return c >= 0x20 && c < 0x7f; });
}

// What writers leave after a RIFF's last chunk, in real files: an ID3v2 tag ("ID3", its version,
// flags and a synchsafe size), an ID3v1 tag ("TAG", the file's last 128 bytes) and zero bytes.
// None of it is a chunk, and none of it is audio.
constexpr std::int64_t id3v1Bytes = 128;
// How far before the file's end a repaired data size looks for an ID3v2 tag's start (tags with
// cover art run to a few megabytes).
constexpr std::int64_t tagSearchBytes = std::int64_t (16) << 20;

// The length of the whole ID3v2 tag whose 10-byte header `h` is (header, body, footer); -1 when
// `h` is no such header. "ID3 " or "id3 " with a space is a RIFF chunk, not this.
std::int64_t id3v2Length (const std::uint8_t* h)
{
    if (std::memcmp (h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4 || h[4] == 0xff) return -1;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return -1;
    const auto body =
        (std::int64_t)h[6] << 21 | (std::int64_t)h[7] << 14 | (std::int64_t)h[8] << 7 | (std::int64_t)h[9];
    const bool footer = h[3] == 4 && (h[5] & 0x10) != 0;
    return 10 + body + (footer ? 10 : 0);
}

bool id3v1At (juce::InputStream& in, std::int64_t pos, std::int64_t size)
{
    std::uint8_t h[3];
    return size - pos == id3v1Bytes && readAt (in, pos, h, 3) && std::memcmp (h, "TAG", 3) == 0;
}

// The first byte at or after `pos` that is not zero; `size` when none is.
std::int64_t pastZeros (juce::InputStream& in, std::int64_t pos, std::int64_t size)
{
    std::uint8_t block[4096];
    while (pos < size)
    {
        const int n = (int)std::min<std::int64_t> ((std::int64_t)sizeof (block), size - pos);
        if (!readAt (in, pos, block, n)) return pos;
        const auto* nonZero = std::find_if (block, block + n, [] (std::uint8_t b) { return b != 0; });
        pos += nonZero - block;
        if (nonZero != block + n) return pos;
    }
    return size;
}

// Whether the bytes at `pos` begin a tag that the file's end cuts short or whose size claims more
// than the file holds (a tagger stopped mid-write, a copy cut short): "ID3" and a version byte, or
// "TAG" less than an ID3v1 tag's length before the end. Neither is a chunk name.
bool brokenTagAt (juce::InputStream& in, std::int64_t pos, std::int64_t size)
{
    std::uint8_t h[4]{};
    const int n = (int)std::min<std::int64_t> (4, size - pos);
    if (n < 3 || !readAt (in, pos, h, n)) return false;
    if (std::memcmp (h, "TAG", 3) == 0) return size - pos < id3v1Bytes;
    return n == 4 && std::memcmp (h, "ID3", 3) == 0 && h[3] >= 2 && h[3] <= 4;
}

// Whether [pos, size) holds only tags and zero bytes: nothing a chunk walk or a data size needs.
// The last tag may be cut short or claim more than the file holds: callers ask only where a
// chunk ends, where audio could follow only a stale data size, and audio that starts with a
// tag's bytes is far rarer than a tag cut short.
bool trailerFrom (juce::InputStream& in, std::int64_t pos, std::int64_t size)
{
    for (int parts = 0; parts < 8; ++parts)
    {
        pos = pastZeros (in, pos, size);
        if (pos >= size || id3v1At (in, pos, size)) return true;
        std::uint8_t h[10];
        const auto tag = size - pos >= 10 && readAt (in, pos, h, 10) ? id3v2Length (h) : -1;
        if (tag < 0 || tag > size - pos) return brokenTagAt (in, pos, size);
        pos += tag;
    }
    return false;
}

// Where the tags and padding that end a RIFF or AIFF file start, when they start right after the
// chunk whose body ends at `end` (before its pad byte: a writer that left out an odd chunk's pad
// byte put its tags one byte early); -1 when something else follows.
std::int64_t trailerAfterChunk (juce::InputStream& in, std::int64_t end, bool odd, std::int64_t size)
{
    if (odd && trailerFrom (in, end, size)) return end;
    const auto next = end + (odd ? 1 : 0);
    return trailerFrom (in, next, size) ? next : -1;
}

// A container (RIFF or FORM) size that reaches past where the walk stopped, trimmed to end there:
// JUCE's reader walks chunks to that size and must not take tag bytes for chunks (some lengths
// size its buffers).
void trimContainer (Repair& repair, std::uint64_t containerSize, std::int64_t stop, bool bigEndian)
{
    if (containerSize + 8 <= (std::uint64_t)stop) return;
    repair.container = {4, (std::uint32_t)std::min<std::int64_t> (stop - 8, 0xffffffffu), bigEndian};
}

// Where the audio of a data chunk that runs to the file's end stops: before an ID3v1 tag, an
// ID3v2 tag ending there (or at the ID3v1 tag), and the zero bytes before them, rounded up to
// whole frames of `frameBytes`. `from`: the first byte of the data.
std::int64_t audioEnd (juce::InputStream& in, std::int64_t from, std::int64_t size, int frameBytes)
{
    auto end = size;
    if (end - id3v1Bytes >= from && id3v1At (in, end - id3v1Bytes, size)) end -= id3v1Bytes;
    // An ID3v2 tag's header, searched backwards, whose length ends it exactly at `end`.
    std::vector<std::uint8_t> block (65536 + 9);
    const auto lowest = std::max (from, end - tagSearchBytes);
    for (auto hi = end - 10; hi >= lowest;)
    {
        const auto lo = std::max (lowest, hi - 65535);
        if (!readAt (in, lo, block.data(), (int)(hi - lo + 10))) break;
        auto p = hi;
        while (p >= lo && !(block[(size_t)(p - lo)] == 'I' && id3v2Length (block.data() + (p - lo)) == end - p))
            --p;
        if (p >= lo)
        {
            end = p;
            break;
        }
        hi = lo - 1;
    }
    // Zero bytes before the tags, or at the end, are padding: a recording stops at its last sound.
    const auto tags = end;
    while (end > from)
    {
        const int n = (int)std::min<std::int64_t> (4096, end - from);
        if (!readAt (in, end - n, block.data(), n)) break;
        int k = n;
        while (k > 0 && block[(size_t)k - 1] == 0)
            --k;
        end -= n - k;
        if (k > 0) break;
    }
    // The last frame whole (its last bytes may be zero), never into a tag.
    if (frameBytes > 0) end = std::min (tags, from + (end - from + frameBytes - 1) / frameBytes * frameBytes);
    return end;
}

// Whether [pos, size) is a run of chunks (named in printable characters, each inside the file),
// perhaps ending in tags or padding, rather than samples a data size left out. Fewer bytes than a
// chunk header count as none.
bool chunksFollow (juce::InputStream& in, std::int64_t pos, std::int64_t size)
{
    std::uint8_t h[8];
    for (int chunks = 0; pos + 8 <= size; ++chunks)
    {
        if (trailerFrom (in, pos, size)) return true;
        if (chunks >= maxChunks || !readAt (in, pos, h, 8) || !printableId (h)) return false;
        const auto length = (std::uint64_t)le32 (h + 4);
        if (length > (std::uint64_t) (size - pos - 8)) return false;
        pos += 8 + (std::int64_t)length + (std::int64_t) (length & 1);
    }
    return true;
}

// RIFF and RF64: chunk headers walked to the end of the file, or to the tags and padding that
// end it. JUCE's reader sizes buffers from some chunk lengths, so a length past the end of the
// file is refused here. A RIFF file a recorder left unfinished (it crashed, or streamed and never
// came back) is read to its end: a data size of 0 or 0xFFFFFFFF, or one under what follows it
// where neither a chunk nor a tag follows, becomes what the file holds up to its tags, and so
// does a RIFF size short of the data or past the end of the file.
bool riffFits (juce::InputStream& in, std::int64_t size, bool rf64, Repair& repair)
{
    std::uint8_t h[36];
    if (!readAt (in, 4, h, 8) || std::memcmp (h + 4, "WAVE", 4) != 0) return false;
    auto riffSize = (std::uint64_t)le32 (h);
    std::int64_t pos = 12, dataEnd = 0, stop = size;
    std::uint64_t dataLength64 = 0;
    bool fmt = false, data = false;
    int frameBytes = 0;
    for (int chunks = 0; pos + 8 <= size; ++chunks)
    {
        if (chunks >= maxChunks || !readAt (in, pos, h, 8)) return false;
        const auto length = (std::uint64_t)le32 (h + 4);
        if (rf64 && chunks == 0)
        {
            if (std::memcmp (h, "ds64", 4) != 0 || length < 28 || !readAt (in, pos + 8, h + 8, 28)) return false;
            dataLength64 = le64 (h + 16);
        }
        std::uint64_t body = length;
        if (std::memcmp (h, "data", 4) == 0)
        {
            if (rf64 && dataLength64 > 0) body = dataLength64;
            data = true;
            const auto held = (std::uint64_t) (size - pos - 8);
            const auto next = pos + 8 + (std::int64_t)length;
            const bool unfinished = length == 0xffffffffu ||
                                    (length < held && !chunksFollow (in, next + (std::int64_t) (length & 1), size) &&
                                     !((length & 1) != 0 && trailerFrom (in, next, size)));
            if (!rf64 && fmt && unfinished)
            {
                const auto end = audioEnd (in, pos + 8, size, frameBytes);
                repair.data = {pos + 4, (std::uint32_t)std::min<std::int64_t> (end - pos - 8, 0xffffffffu), false};
                repair.unfinished = true;
                dataEnd = pos + 8 + (std::int64_t)repair.data.value;
                stop = dataEnd;
                break;
            }
            dataEnd = pos + 8 + (std::int64_t)std::min (body, held);
        }
        else if (std::memcmp (h, "fmt ", 4) == 0)
        {
            fmt = true;
            std::uint8_t align[2];
            if (length >= 14 && readAt (in, pos + 20, align, 2)) frameBytes = align[0] | align[1] << 8;
        }
        // Every chunk, the data too, must end inside the file (a missing pad byte is tolerated).
        if (body > (std::uint64_t) (size - pos - 8)) return false;
        const auto end = pos + 8 + (std::int64_t)body;
        pos = end + (std::int64_t) (body & 1);
        if (const auto tags = trailerAfterChunk (in, end, (body & 1) != 0, size); tags >= 0)
        {
            stop = tags;
            break;
        }
    }
    if (!fmt || !data) return false;
    if (rf64) return true;
    // JUCE's reader stops at the end the RIFF size gives.
    if (riffSize + 8 < (std::uint64_t)dataEnd || riffSize + 8 > (std::uint64_t)size + 1)
    {
        repair.unfinished = true;
        riffSize = 0xffffffffu;
    }
    trimContainer (repair, riffSize, stop, false);
    return true;
}

// The file with a repair's sizes in place of its own, for JUCE's reader.
class RepairedStream : public juce::InputStream
{
public:
    RepairedStream (std::unique_ptr<juce::InputStream> file, const Repair& r) : source (std::move (file)), repair (r) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override { return source->setPosition (pos); }

    int read (void* dest, int bytes) override
    {
        const auto at = source->getPosition();
        const int n = source->read (dest, bytes);
        auto* out = static_cast<std::uint8_t*> (dest);
        const auto patch = [&] (const Repair::Size& s)
        {
            for (int i = 0; s.at >= 0 && i < 4; ++i)
                if (const auto k = s.at + i - at; k >= 0 && k < n)
                    out[k] = (std::uint8_t) (s.value >> (s.bigEndian ? 24 - 8 * i : 8 * i));
        };
        patch (repair.container);
        patch (repair.data);
        return n;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    Repair repair;
};

// AIFF and AIFC: chunk headers walked to the end of the file, or to the tags and padding that end
// it, as for RIFF. Once COMM and SSND are complete, a last chunk that runs past the end (an "ID3 "
// chunk a tagger never finished, or whose size went bad) is left out rather than refusing the
// sound before it; no other chunk may run past the end.
bool aiffFits (juce::InputStream& in, std::int64_t size, Repair& repair)
{
    std::uint8_t h[8];
    if (!readAt (in, 4, h, 8) || (std::memcmp (h + 4, "AIFF", 4) != 0 && std::memcmp (h + 4, "AIFC", 4) != 0))
        return false;
    const auto formSize = (std::uint64_t)be32 (h);
    std::int64_t pos = 12, stop = size;
    bool comm = false, ssnd = false;
    for (int chunks = 0; pos + 8 <= size; ++chunks)
    {
        if (chunks >= maxChunks || !readAt (in, pos, h, 8)) return false;
        const auto length = (std::uint64_t)be32 (h + 4);
        const bool isComm = std::memcmp (h, "COMM", 4) == 0, isSsnd = std::memcmp (h, "SSND", 4) == 0;
        if (length > (std::uint64_t) (size - pos - 8))
        {
            if (!comm || !ssnd || isComm || isSsnd) return false;
            stop = pos;
            break;
        }
        comm = comm || isComm;
        ssnd = ssnd || isSsnd;
        const auto end = pos + 8 + (std::int64_t)length;
        pos = end + (std::int64_t) (length & 1);
        if (const auto tags = trailerAfterChunk (in, end, (length & 1) != 0, size); tags >= 0)
        {
            stop = tags;
            break;
        }
    }
    if (!comm || !ssnd) return false;
    trimContainer (repair, formSize, stop, true);
    return true;
}

bool inspectChunks (const juce::File& file, Repair& repair)
{
    const auto stream = platform::openRegularFile (file);
    if (stream == nullptr) return false;
    auto& in = *stream;
    const auto size = in.getTotalLength();
    std::uint8_t magic[4]{};
    if (size < 12 || in.read (magic, 4) != 4) return true;
    if (std::memcmp (magic, "RIFF", 4) == 0) return riffFits (in, size, false, repair);
    if (std::memcmp (magic, "RF64", 4) == 0) return riffFits (in, size, true, repair);
    if (std::memcmp (magic, "FORM", 4) == 0) return aiffFits (in, size, repair);
    return true;
}
} // namespace

bool chunksFitFile (const juce::File& file, bool* unfinished)
{
    Repair repair;
    const bool fits = inspectChunks (file, repair);
    if (unfinished != nullptr) *unfinished = fits && repair.unfinished;
    return fits;
}

Decoded readVoiceFile (const juce::File& file, double processorRate, const std::function<bool()>& stop)
{
    Decoded d;
    if (!file.exists()) return d;
    d.refusal = Refusal::unsupported; // a folder, FIFO or device is never opened
    if (!platform::isRegularFile (file)) return d;
    d.refusal = Refusal::malformed;
    Repair repair;
    if (!inspectChunks (file, repair)) return d;

    // A manager per read: it is not meant to be shared between threads, and one kept per
    // thread would be destroyed as that thread exits.
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool handled = false, rawFrames = false;
    for (int i = 0; i < manager.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (!format->canHandleFile (file)) continue;
        handled = true;
        rawFrames = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr ||
                    dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
        if (std::unique_ptr<juce::InputStream> stream = platform::openRegularFile (file))
        {
            if (repair.any()) stream = std::make_unique<RepairedStream> (std::move (stream), repair);
            // false: on failure the stream stays ours (and is freed once, here).
            if (auto* r = format->createReaderFor (stream.get(), false))
            {
                stream.release(); // the reader owns it now
                reader.reset (r);
            }
        }
    }
    if (reader == nullptr)
    {
        d.refusal = handled ? Refusal::malformed : Refusal::unsupported;
        return d;
    }

    const double rate = reader->sampleRate;
    const int channels = (int)reader->numChannels;
    if (!(rate >= 1000.0 && rate <= 768000.0) || channels < 1 || channels > maxChannels || reader->lengthInSamples < 0)
        return d;
    // JUCE's WAV and AIFF readers copy frames of 8, 16, 24 or 32 bits; any other depth in a
    // header (12 bits, say) reads as silence.
    const auto bits = reader->bitsPerSample;
    if (rawFrames && bits != 8 && bits != 16 && bits != 24 && bits != 32) return d;
    d.fileRate = rate;
    d.channels = channels;
    d.fileLength = reader->lengthInSamples;
    if (d.fileLength < (std::int64_t) (0.5 * rate))
    {
        d.refusal = Refusal::tooShort;
        return d;
    }

    const double fs = processorRate > 0.0 ? processorRate : 44100.0;
    const auto n = std::min ((std::int64_t) (rate * maxSeconds), d.fileLength);
    d.keptLength = n;
    const bool resample = std::abs (rate - fs) >= 1.0;
    const double ratio = rate / fs;
    const auto total = resample ? std::max<std::int64_t> (0, (std::int64_t) ((double)(n - 8) / ratio)) : n;

    juce::AudioBuffer<float> block (channels, blockFrames);
    std::vector<float> mono, pending;
    juce::LagrangeInterpolator interpolator;
    auto& out = d.samples;
    out.reserve ((size_t)total);
    const float scale = 1.0f / (float)channels;

    for (std::int64_t pos = 0; pos < n; pos += blockFrames)
    {
        if (stop && stop())
        {
            d.refusal = Refusal::stopped;
            d.samples = {};
            return d;
        }
        const int count = (int)std::min<std::int64_t> (blockFrames, n - pos);
        block.clear();
        reader->read (block.getArrayOfWritePointers(), channels, pos, count);
        mono.assign ((size_t)count, 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            const float* x = block.getReadPointer (c);
            for (int i = 0; i < count; ++i)
                mono[(size_t)i] += x[i] * scale;
        }
        zeroAbsurd (mono.data(), mono.size()); // a damaged float file must not poison the analysis
        if (!resample)
        {
            out.insert (out.end(), mono.begin(), mono.end());
            continue;
        }
        // The interpolator keeps its history between calls, so block by block equals one pass.
        pending.insert (pending.end(), mono.begin(), mono.end());
        const auto room = total - (std::int64_t)out.size();
        const auto k =
            std::min<std::int64_t> (room, (std::int64_t)std::floor (((double)pending.size() - 1.0) / ratio) - 1);
        if (k > 0)
        {
            const auto at = out.size();
            out.resize (at + (size_t)k);
            const int used = interpolator.process (ratio, pending.data(), out.data() + at, (int)k);
            pending.erase (pending.begin(),
                           pending.begin() + std::min<std::ptrdiff_t> (used, (std::ptrdiff_t)pending.size()));
        }
    }
    if (resample && (std::int64_t)out.size() < total)
    {
        if (pending.empty()) pending.push_back (0.0f);
        const auto at = out.size();
        out.resize ((size_t)total);
        interpolator.process (ratio, pending.data(), out.data() + at, (int)(total - (std::int64_t)at),
                              (int)pending.size(), 0);
    }
    zeroAbsurd (out.data(), out.size());
    // WAV and AIFF lengths were checked against the file's size; a FLAC or Ogg header may claim
    // minutes the stream does not hold, which decode as silence. Past the last sound (and half
    // a second) nothing is kept.
    const auto name = reader->getFormatName();
    if (!name.startsWithIgnoreCase ("WAV") && !name.startsWithIgnoreCase ("AIFF"))
    {
        size_t last = out.size();
        while (last > 0 && out[last - 1] == 0.0f)
            --last;
        const auto keep = std::min (out.size(), last + (size_t)(0.5 * fs));
        out.resize (keep);
        d.fileLength = std::min (d.fileLength, (std::int64_t)std::ceil ((double)keep * (resample ? ratio : 1.0)));
        if ((double)keep < 0.5 * fs)
        {
            d.refusal = Refusal::tooShort;
            d.samples = {};
            return d;
        }
    }
    d.unfinished = repair.unfinished;
    d.refusal = Refusal::none;
    return d;
}
} // namespace trobe::audioimport
