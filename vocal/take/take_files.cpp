#include "vocal/take/take_files.h"

#include <algorithm>
#include <cmath>

#include "platform/data_folder.h"
#include "platform/locked_temp_file.h"
#include "platform/write_stall.h"
#include "platform/regular_file.h"
#include "vocal/engine/take_cancel.h"

static_assert (JUCE_LITTLE_ENDIAN, "take files hold little-endian floats written as whole blocks");

namespace trobe::takefile
{
namespace
{
constexpr int kBufferBytes = 16384;

bool plausibleRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= 8000.0 && rate <= 768000.0;
}

// Reads the 5-byte magic; empty when the file is shorter or the fifth byte is not zero.
juce::String readMagic (juce::InputStream& in)
{
    char m[5]{};
    if (in.read (m, 5) != 5 || m[4] != 0) return {};
    return juce::String (juce::CharPointer_ASCII (m)).substring (0, 4);
}

bool readExactly (juce::InputStream& in, void* dest, std::int64_t bytes)
{
    auto* p = static_cast<char*> (dest);
    while (bytes > 0)
    {
        // In pieces, so that a closing instance need not wait for a long take's whole read.
        tune::throwIfAborted();
        const int chunk = (int)std::min<std::int64_t> (bytes, 1 << 20);
        if (in.read (p, chunk) != chunk) return false;
        p += chunk;
        bytes -= chunk;
    }
    return true;
}

// Every value finite and within [-limit, limit] (NaN fails the comparison too).
bool allWithin (const float* v, size_t n, float limit) noexcept
{
    bool ok = true;
    for (size_t i = 0; i < n; ++i)
        ok &= std::abs (v[i]) <= limit;
    return ok;
}

bool allWithin (const std::vector<float>& v, float limit) noexcept
{
    return allWithin (v.data(), v.size(), limit);
}

bool pitchTrackOk (const float* f0, size_t n, double rate) noexcept
{
    const auto nyquist = (float)(0.5 * rate);
    return std::all_of (f0, f0 + n, [nyquist] (float hz) { return hz >= 0.0f && hz <= nyquist; });
}

// Reads `count` floats into `out` through a small block that stays in cache: the take-long
// buffer is written once (no zero fill before the read), and each block's values are checked
// while they are at hand. In pieces, so that a closing instance need not wait for the whole read.
template <typename Valid>
bool readFloats (juce::InputStream& in, std::int64_t count, std::vector<float>& out, Valid&& valid)
{
    constexpr std::int64_t piece = 1 << 16; // 256 KB
    std::vector<float> block ((size_t)std::min (count, piece));
    out.clear();
    out.reserve ((size_t)count);
    for (std::int64_t at = 0; at < count; at += piece)
    {
        tune::throwIfAborted();
        const auto n = (size_t)std::min (piece, count - at);
        if (in.read (block.data(), (int)(4 * n)) != (int)(4 * n) || !valid (block.data(), n)) return false;
        out.insert (out.end(), block.begin(), block.begin() + (std::ptrdiff_t)n);
    }
    return true;
}

bool writeBlock (juce::OutputStream& out, const std::vector<float>& v)
{
    // In pieces like the reads; a cancelled write leaves only its temporary file, which goes.
    constexpr size_t piece = (size_t)1 << 18; // 1 MB
    for (size_t at = 0; at < v.size(); at += piece)
    {
        tune::throwIfAborted();
        if (!out.write (v.data() + at, std::min (piece, v.size() - at) * sizeof (float))) return false;
    }
    return true;
}

// Writes through a locked temporary file beside the target, renamed over it once complete; one
// a killed writer leaves behind is cleared at the next start (clearAbandonedFiles).
template <typename Body> bool writeReplacing (const juce::File& file, Body&& body)
{
    if (file == juce::File() || !file.getParentDirectory().createDirectory().wasOk()) return false;
    platform::LockedTempFile temp (file);
    if (!temp.isOk()) return false;
    {
        juce::FileOutputStream out (temp.file(), kBufferBytes);
        if (!out.openedOk() || !out.setPosition (0) || !out.truncate().wasOk()) return false;
        platform::beforeFileWrite();
        if (!body (out)) return false;
        out.flush();
        if (out.getStatus().failed()) return false;
    }
    // A write the close found blocked (a stalled drive) renames nothing: the temporary goes.
    tune::throwIfAborted();
    return temp.replaceTarget();
}

// What juce::TemporaryFile named the take files' temporaries before they were locked:
// ".<32 hex>_temp<hex>.ftk" or ".fix". Their writer cannot be asked; an hour-old one is done.
bool isOldUnlockedTemporary (const juce::File& f)
{
    const auto name = f.getFileName();
    if (!name.startsWithChar ('.') || !(name.endsWith (".ftk") || name.endsWith (".fix"))) return false;
    const auto stem = name.substring (1, name.length() - 4);
    if (!isValidId (stem.substring (0, 32)) || !stem.substring (32).startsWith ("_temp")) return false;
    const auto hex = stem.substring (37);
    return hex.isNotEmpty() && hex.containsOnly ("0123456789abcdef") &&
           f.getLastModificationTime() < juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0);
}

bool readHeader (juce::InputStream& in, std::int64_t fileBytes, Header& h)
{
    const auto magic = readMagic (in);
    if (magic == "FTK2")
        h.version = 2;
    else if (magic == "FTK1")
        h.version = 1;
    else
        return false;
    if (fileBytes < h.headerBytes()) return false;
    h.sampleRate = in.readDouble();
    h.start = in.readInt64();
    h.samples = in.readInt();
    h.frames = in.readInt();
    h.flag = (std::uint8_t)in.readByte();
    h.layers = h.version == 2 && in.readByte() != 0;
    // A take has samples, and starts where host positions can still be added to it.
    if (!plausibleRate (h.sampleRate) || h.samples <= 0 || h.frames < 0 || h.start < -kMaxStart || h.start > kMaxStart)
        return false;
    if ((double)h.samples > h.sampleRate * 60.0 * kMaxMinutes) return false;
    // The tracker gives trunc(N / (0.01 rate)) + 2 frames; a few more are tolerated.
    if ((double)h.frames > (double)h.samples / (0.01 * h.sampleRate) + 4.0) return false;
    return fileBytes == h.fileBytes();
}
} // namespace

bool isValidId (const juce::String& id)
{
    if (id.length() != 32) return false;
    for (auto c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

juce::String newId()
{
    return juce::Uuid().toString();
} // 32 lower-case hex digits

juce::File takesFolder()
{
    tune::throwIfAbortedUnwatched(); // a take worker whose instance closed looks up no folder of it
    return platform::dataSubFolder ("takes");
}

juce::File takePath (const juce::String& id)
{
    return isValidId (id) ? takesFolder().getChildFile (id + ".ftk") : juce::File();
}

juce::File fixPath (const juce::String& id)
{
    return isValidId (id) ? takesFolder().getChildFile (id + ".fix") : juce::File();
}

int clearAbandonedFiles (const juce::File& folder)
{
    int removed = platform::LockedTempFile::removeAbandoned (folder);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
        if (!entry.getFile().isSymbolicLink() && isOldUnlockedTemporary (entry.getFile()) && entry.getFile().deleteFile()) ++removed;
    // A fix file is written after its take: one without its take was left by a killed writer.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.fix", juce::File::findFiles))
    {
        const auto f = entry.getFile();
        const auto id = f.getFileNameWithoutExtension();
        if (isValidId (id) && platform::isRegularFile (f) && !f.isSymbolicLink() &&
            !folder.getChildFile (id + ".ftk").exists() && f.deleteFile())
            ++removed;
    }
    return removed;
}

namespace
{
// The voice and breath layers go into the file only when both match the samples.
bool writesLayers (const TakeRecord& take)
{
    return take.hasLayers() && take.voice.size() == take.samples.size() && take.breath.size() == take.samples.size();
}
} // namespace

std::int64_t takeFileBytes (const TakeRecord& take)
{
    Header h;
    h.samples = (std::int32_t)std::min (take.samples.size(), (size_t)std::numeric_limits<std::int32_t>::max());
    h.frames = (std::int32_t)std::min (take.f0.size(), (size_t)std::numeric_limits<std::int32_t>::max());
    h.layers = writesLayers (take);
    return h.fileBytes();
}

bool writeTake (const juce::File& file, const TakeRecord& take)
{
    if (take.samples.size() > (size_t)std::numeric_limits<std::int32_t>::max() ||
        take.f0.size() > (size_t)std::numeric_limits<std::int32_t>::max())
        return false;
    const bool layers = writesLayers (take);
    return writeReplacing (file,
                           [&] (juce::OutputStream& out)
                           {
                               return out.write ("FTK2", 5) && out.writeDouble (take.sampleRate) &&
                                      out.writeInt64 (take.start) && out.writeInt ((int)take.samples.size()) &&
                                      out.writeInt ((int)take.f0.size()) && out.writeByte ((char)take.flag) &&
                                      out.writeByte (layers ? 1 : 0) && writeBlock (out, take.samples) &&
                                      writeBlock (out, take.f0) && (!layers || writeBlock (out, take.voice)) &&
                                      (!layers || writeBlock (out, take.breath));
                           });
}

bool peekHeader (const juce::File& file, Header& header)
{
    const auto in = platform::openRegularFile (file);
    if (in == nullptr) return false;
    Header h;
    if (!readHeader (*in, in->getTotalLength(), h)) return false;
    header = h;
    return true;
}

bool readTake (const juce::File& file, TakeRecord& take)
{
    const auto stream = platform::openRegularFile (file);
    if (stream == nullptr) return false;
    auto& in = *stream;
    Header h;
    if (!readHeader (in, in.getTotalLength(), h)) return false;
    // Sizes are now those the file really holds. Values are checked as the header is: one NaN
    // or absurd sample would reach every render and every level learned from it.
    const auto sample = [] (const float* v, size_t n) { return allWithin (v, n, kMaxSample); };
    const auto pitch = [&h] (const float* v, size_t n) { return pitchTrackOk (v, n, h.sampleRate); };
    std::vector<float> samples, f0, voice, breath;
    if (!readFloats (in, h.samples, samples, sample) || !readFloats (in, h.frames, f0, pitch)) return false;
    if (h.layers && (!readFloats (in, h.samples, voice, sample) || !readFloats (in, h.samples, breath, sample)))
        return false;
    take.sampleRate = h.sampleRate;
    take.start = h.start;
    take.flag = h.flag != 0 ? 1 : 0;
    take.samples = std::move (samples);
    take.f0 = std::move (f0);
    take.voice = std::move (voice);
    take.breath = std::move (breath);
    return true;
}

std::int64_t fixFileBytes (const std::vector<clean::Fix>& fixes)
{
    std::int64_t bytes = 5 + 8 + 4; // magic, sample count, count
    for (const auto& f : fixes)
        bytes += 8 + 4 + 4 * (std::int64_t)f.delta.size();
    return bytes;
}

bool writeFixes (const juce::File& file, std::int64_t sampleCount, const std::vector<clean::Fix>& fixes)
{
    if (fixes.size() > kMaxFixes) return false;
    for (const auto& f : fixes)
        if (f.delta.size() > kMaxFixLength) return false;
    return writeReplacing (file,
                           [&] (juce::OutputStream& out)
                           {
                               if (!out.write ("FIX2", 5) || !out.writeInt64 (sampleCount) ||
                                   !out.writeInt ((int)fixes.size()))
                                   return false;
                               for (const auto& f : fixes)
                                   if (!out.writeInt64 ((std::int64_t)f.start) || !out.writeInt ((int)f.delta.size()) ||
                                       !writeBlock (out, f.delta))
                                       return false;
                               return true;
                           });
}

bool readFixes (const juce::File& file, std::int64_t sampleCount, std::vector<clean::Fix>& fixes)
{
    auto stream = platform::openRegularFile (file);
    if (stream == nullptr) return false;
    // Buffered: a repair's header is read field by field.
    juce::BufferedInputStream in (stream.release(), kBufferBytes, true);
    if (readMagic (in) != "FIX2") return false;
    if (in.getNumBytesRemaining() < 12 || in.readInt64() != sampleCount) return false;
    const auto count = (std::uint32_t)in.readInt();
    if (count > kMaxFixes || (std::int64_t)count * 12 > in.getNumBytesRemaining()) return false;
    std::vector<clean::Fix> read;
    read.reserve (count);
    for (std::uint32_t k = 0; k < count; ++k)
    {
        if (in.getNumBytesRemaining() < 12) return false;
        const std::int64_t start = in.readInt64();
        const auto len = (std::uint32_t)in.readInt();
        // Compared without adding to the file's start, which may be any 64-bit value.
        if (len > kMaxFixLength || start < 0 || start > sampleCount - (std::int64_t)len ||
            start > std::numeric_limits<std::int32_t>::max() || 4 * (std::int64_t)len > in.getNumBytesRemaining())
            return false;
        clean::Fix f;
        f.start = (std::int32_t)start;
        f.delta.resize (len);
        if (!readExactly (in, f.delta.data(), 4 * (std::int64_t)len) || !allWithin (f.delta, kMaxSample)) return false;
        read.push_back (std::move (f));
    }
    fixes = std::move (read);
    return true;
}
} // namespace trobe::takefile
