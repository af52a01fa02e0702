/*
 * Writes stereo 24-bit WAV files through a locked temporary part that takes the target's name only
 * when it is complete. openPartFile() puts down a header for zero frames, writePartFrames() places
 * blocks by their song position, the PartWriter is closed, finishPartFile() rewrites the header
 * with the real length, and replaceTarget() renames the part. copyDryTake() runs that whole path
 * for the recorded take, and a failure on the way drops the part by resetting part.temp. Around it
 * sit the naming of outputs, the deletion of earlier results and the journals' text.
 */
#include "vocal/render/layer_bounce.h"

#include "platform/data_folder.h"
#include "platform/regular_file.h"
#include "platform/write_stall.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/types.h>

namespace
{
// Shifts instead of a memory copy keep the order little-endian on any host: 44100 (0xAC44) is
// stored as 44 AC 00 00.
void put32 (std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

void put16 (std::uint8_t* p, std::uint16_t v)
{
    p[0] = (std::uint8_t) v;
    p[1] = (std::uint8_t) (v >> 8);
}

// off_t rather than fseek's long, which is 32 bits on some platforms and would stop at 2 GB.
bool seekTo (std::FILE* f, std::int64_t offset) { return fseeko (f, (off_t) offset, SEEK_SET) == 0; }
} // namespace

// ---- names ----------------------------------------------------------------------------------

juce::File LayerBounce::exportsFolder() { return trobe::platform::dataSubFolder ("exports"); }

// Ends in an underscore, so the layer name can follow directly: "Lead Vox" gives
// "Tavine_Lead_Vox_". An empty name, or one of the two compared below, adds nothing.
juce::String LayerBounce::namePrefix (const juce::String& trackName)
{
    juce::String prefix ("Tavine_");
    const auto name = trackName.trim();
    if (name.isNotEmpty() && ! name.equalsIgnoreCase ("Tavine") && ! name.equalsIgnoreCase ("ORVAN"))
    {
        // Only what a file name may hold, and never a path: the name is ours inside the folder.
        auto legal = juce::File::createLegalFileName (name).replaceCharacter (' ', '_').replace ("..", "_");
        // Cleaning can leave nothing of the name; a bare second underscore would then follow the
        // prefix.
        if (legal.isNotEmpty())
            prefix << legal << "_";
    }
    return prefix;
}

juce::File LayerBounce::outputFile (const Job& job) const
{
    const auto base = namePrefix (job.trackName) + layerName (job.key) + "_"
                      + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    // A folder output gets the same base name without the extension.
    const bool folder = isFolderOutput (job.key);
    const auto folderPath = exportsFolder();
    const auto suffix = folder ? juce::String() : juce::String (".wav");
    auto candidate = folderPath.getChildFile (base + suffix);
    // The time stamp has one-second steps, so a second bounce of the same layer within that second
    // becomes "_2", the next "_3".
    for (int n = 2; candidate.exists(); ++n)
        candidate = folderPath.getChildFile (base + "_" + juce::String (n) + suffix);
    return candidate;
}

// ---- WAV ------------------------------------------------------------------------------------

std::int32_t LayerBounce::toPcm24 (float x) noexcept
{
    // True for NaN only. It would pass through the clamp, and its cast to an integer is undefined.
    if (! (x == x))
        return 0;
    // The upper limit is one step below 1.0: +1.0 becomes 8388607, the largest 24-bit value, while
    // -1.0 reaches -8388608 exactly.
    const double v = std::clamp ((double) x, -1.0, 8388607.0 / 8388608.0) * 8388608.0;
    // Rounds halves away from zero on both sides, so the wave stays symmetric: 2.5 gives 3 and
    // -2.5 gives -3.
    return (std::int32_t) (v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5));
}

std::int64_t LayerBounce::songSamples (double sampleRate) noexcept
{
    // The rate is bounded before the product is cast; a negative one gives zero samples.
    return (std::int64_t) (trobe::takefile::kMaxSongSeconds * std::clamp (sampleRate, 0.0, 1.0e6));
}

std::array<std::uint8_t, 44> LayerBounce::wavHeader (double sampleRate, std::int64_t frames)
{
    std::array<std::uint8_t, 44> h {};
    // Six bytes per frame, two channels of three. 48000 frames give 288000 data bytes and a RIFF
    // size of 288036; a negative count reads as zero.
    const auto data = (std::uint32_t) std::min<std::uint64_t> ((std::uint64_t) std::max<std::int64_t> (0, frames) * 6,
                                                               maxDataBytes);
    // The RIFF size holds everything after its own field; it must stay below 4 GB too.
    const auto riff = (std::uint32_t) std::min<std::uint64_t> ((std::uint64_t) data + 36, 0xffffffffull);
    const auto rate = (std::uint32_t) std::max (0.0, sampleRate);
    std::memcpy (h.data(), "RIFF", 4);
    put32 (h.data() + 4, riff);
    std::memcpy (h.data() + 8, "WAVEfmt ", 8);
    // Plain PCM with two channels: at 44100 Hz the byte rate is 264600, with six bytes per frame
    // and 24 bits per sample.
    put32 (h.data() + 16, 16);
    put16 (h.data() + 20, 1);
    put16 (h.data() + 22, 2);
    put32 (h.data() + 24, rate);
    put32 (h.data() + 28, rate * 6);
    put16 (h.data() + 32, 6);
    put16 (h.data() + 34, 24);
    std::memcpy (h.data() + 36, "data", 4);
    put32 (h.data() + 40, data);
    return h;
}

// Seeks to the start itself, so the same call serves a fresh part and the later correction of its
// length. It touches only the first 44 bytes.
bool LayerBounce::writeWavHeader (std::FILE* file, double sampleRate, std::int64_t frames)
{
    const auto h = wavHeader (sampleRate, frames);
    return file != nullptr && seekTo (file, 0) && std::fwrite (h.data(), 1, h.size(), file) == h.size();
}

bool LayerBounce::openPartFile (PartFile& part, const juce::File& target, double sampleRate)
{
    part.target = target;
    part.temp = std::make_unique<trobe::platform::LockedTempFile> (target);
    part.path = part.temp->file();
    if (! part.temp->isOk())
        return false;
    // Into the locked file in place: a replacing write would swap the file the lock is on.
    auto* f = std::fopen (part.path.getFullPathName().toRawUTF8(), "r+b");
    const bool ok = f != nullptr && writeWavHeader (f, sampleRate, 0);
    // Closed even when the header failed. The header may still sit in the stream's buffer, so a
    // write error can first show here.
    const bool closed = f != nullptr && std::fclose (f) == 0;
    if (! ok || ! closed)
    {
        part.temp.reset();
        return false;
    }
    return true;
}

bool LayerBounce::replaceTarget (PartFile& part)
{
    if (part.temp == nullptr)
        return false;
    part.target.deleteRecursively(); // a folder in the way would make the rename fail
    return part.temp->replaceTarget();
}

int LayerBounce::removeAbandonedParts (const juce::File& folder)
{
    return trobe::platform::LockedTempFile::removeAbandonedBelow (folder);
}

// Can be called again, or on a writer that never opened a file. The pointer is cleared even when
// fclose fails, since the stream is gone either way.
bool LayerBounce::PartWriter::close()
{
    if (file == nullptr)
        return true;
    const bool ok = std::fclose (file) == 0;
    file = nullptr;
    return ok;
}

// Position counts frames from the song's start. Frames before the first written one need no write:
// a block at frame 48000 goes to byte 288044, and the gap before it reads as zeros, which is
// silence.
bool LayerBounce::writePartFrames (PartWriter& w, PartFile& part, std::int64_t position, const float* left,
                                   const float* right, int count)
{
    if (count <= 0)
        return true;
    // Past maxFrames the block is refused whole, not cut.
    if (position < 0 || position + count > maxFrames)
        return false;
    if (w.file == nullptr)
    {
        // "r+b" keeps the header and earlier blocks; a "w" mode would empty the file.
        w.file = std::fopen (part.path.getFullPathName().toRawUTF8(), "r+b");
        if (w.file == nullptr)
            return false;
        // A 256 KB buffer. It has to be set before the first operation on the stream.
        std::setvbuf (w.file, nullptr, _IOFBF, 1 << 18);
    }
    w.bytes.resize ((size_t) count * 6);
    auto* b = w.bytes.data();
    for (int i = 0; i < count; ++i, b += 6)
    {
        // Left and right may be the same pointer: the dry take passes its mono samples twice.
        const auto l = toPcm24 (left[i]), r = toPcm24 (right[i]);
        b[0] = (std::uint8_t) l;
        b[1] = (std::uint8_t) (l >> 8);
        b[2] = (std::uint8_t) (l >> 16);
        b[3] = (std::uint8_t) r;
        b[4] = (std::uint8_t) (r >> 8);
        b[5] = (std::uint8_t) (r >> 16);
    }
    // Buffered: a full disk shows here or when the writer closes, and every caller checks both.
    trobe::platform::beforeFileWrite();
    if (! seekTo (w.file, 44 + 6 * position) || std::fwrite (w.bytes.data(), 1, w.bytes.size(), w.file) != w.bytes.size())
        return false;
    part.written.store (true);
    return true;
}

// Call it after the writer has closed: bytes still in that buffer would be missing from getSize().
bool LayerBounce::finishPartFile (const juce::File& path, double sampleRate, std::int64_t frames)
{
    auto* f = std::fopen (path.getFullPathName().toRawUTF8(), "r+b");
    if (f == nullptr)
        return false;
    bool ok = writeWavHeader (f, sampleRate, frames);
    // A song that ends in unwritten silence leaves the file short. Writing only the last frame
    // extends it: for 100 frames, six zero bytes at offset 638 bring it to 644.
    if (ok && frames > 0 && path.getSize() < 44 + 6 * frames)
    {
        const std::uint8_t zeros[6] {};
        ok = seekTo (f, 44 + 6 * (frames - 1)) && std::fwrite (zeros, 1, 6, f) == 6;
    }
    // The call stands before "&& ok", so flush and close both run after an earlier failure.
    ok = std::fflush (f) == 0 && ok;
    return std::fclose (f) == 0 && ok;
}

void LayerBounce::removePartFiles (std::vector<std::unique_ptr<PartFile>>& parts, const juce::File& output,
                                   bool folderOutput)
{
    // Parts go first, because the folder is removed only once nothing visible is left in it.
    for (auto& p : parts)
        p->temp.reset();
    if (folderOutput && output.isDirectory() && output.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == 0)
        output.deleteRecursively();
}

// Runs with the lock held. Kept files stay on disk and are only forgotten here; signature, error
// and generation are left to the caller.
void LayerBounce::clearResult (Result& r)
{
    if (! r.kept)
    {
        for (const auto& f : r.files)
            if (f.existsAsFile())
                f.deleteFile();
        if (r.folder.isDirectory() && r.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
            r.folder.deleteFile();
    }
    r.files.clear();
    r.folder = juce::File();
}

// ---- the dry take ----------------------------------------------------------------------------

LayerBounce::Outcome LayerBounce::copyDryTake (const Job& job, const juce::File& output)
{
    Outcome o;
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    const auto tuner = ownerTuner();
    if (tuner == nullptr || ! tuner->currentTake (take, start) || take == nullptr || take->samples.empty())
    {
        o.error = "notake";
        return o;
    }
    const auto& x = take->samples;
    const auto length = (std::int64_t) x.size();
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    // 0.00001 is -100 dB below full scale: a take that quiet counts as empty.
    if (peak < 0.00001f)
    {
        o.error = "empty";
        return o;
    }
    // A take that starts before the song is written whole from frame 0.
    start = std::max<std::int64_t> (0, start);
    // A take longer than the song limit makes the right side negative, so it is refused at any
    // start.
    if (start + length > maxFrames || start > songSamples (job.sampleRate) - length)
    {
        o.error = "toolong";
        return o;
    }
    output.getParentDirectory().createDirectory();
    PartFile part;
    if (! openPartFile (part, output, job.sampleRate))
    {
        o.error = "write";
        return o;
    }
    const auto fail = [&] (const char* word)
    {
        part.temp.reset();
        o.error = word;
        return o;
    };
    {
        // The scope ends the writer before finishPartFile() opens the same file. 100000 samples go
        // out as blocks of 65536 and 34464, with the stop signal checked before each.
        PartWriter writer;
        for (std::int64_t off = 0; off < length; off += 65536)
        {
            if (shouldStop())
            {
                writer.close();
                return fail ("stop");
            }
            const int n = (int) std::min<std::int64_t> (65536, length - off);
            if (! writePartFrames (writer, part, start + off, x.data() + off, x.data() + off, n))
            {
                writer.close();
                return fail ("write");
            }
            progress = (float) (off + n) / (float) length;
        }
        if (! writer.close())
            return fail ("write");
    }
    if (shouldStop())
        return fail ("stop"); // a write the close found blocked: nothing more is written
    if (! finishPartFile (part.path, job.sampleRate, start + length))
        return fail ("write");
    if (! replaceTarget (part))
        return fail ("write");
    o.files.add (output);
    progress = 1.0f;
    o.ok = true;
    return o;
}

// ---- journals -------------------------------------------------------------------------------

void LayerBounce::appendJournal (const juce::File& file, const juce::String& line, bool sizeRule)
{
    // The journal starts over past 200000 bytes instead of being trimmed.
    if (sizeRule && trobe::platform::isRegularFile (file) && file.getSize() > 200000)
        file.deleteFile();
    file.getParentDirectory().createDirectory();
    // Refused at once when something else (a FIFO, a device, a folder) holds the name.
    const auto stream = trobe::platform::openRegularFileForWriting (file, true);
    if (stream == nullptr)
        return;
    auto& out = *stream;
    juce::String text;
    for (int i = 0; i < line.length(); ++i)
    {
        const auto c = line[i];
        // Only a lone line feed gains a carriage return; a line that already ends in "\r\n" stays
        // as it is.
        if (c == '\n' && (i == 0 || line[i - 1] != '\r'))
            text << "\r";
        text << juce::String::charToString (c);
    }
    // No byte order mark, and a null line ending so that the stream leaves the line breaks made
    // above alone.
    out.writeText (text, false, false, nullptr);
}

juce::String LayerBounce::megabytesText (std::int64_t bytes)
{
    char buf[64];
    // Six significant digits without trailing zeros: 1572864 bytes read as "1.5".
    std::snprintf (buf, sizeof (buf), "%g", (double) bytes / 1048576.0);
    return buf;
}
