#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace trobe::audioimport
{
// Audio file extensions a vocal file may have (the search and the file chooser use them).
inline constexpr const char* extensions = "wav;flac;aif;aiff;mp3;ogg";

enum class Refusal
{
    none,
    missing,     // no such file
    unsupported, // no format of this build reads it (MP3 when its reader is off)
    malformed,   // chunk sizes past the end, truncated data, impossible channel count, rate or bit depth
    tooShort,    // under half a second
    stopped      // the caller's stop function asked to stop
};

struct Decoded
{
    Refusal refusal = Refusal::missing;
    std::vector<float> samples; // mono at the processor's rate, at most eight minutes of the file
    double fileRate = 0.0;
    int channels = 0;
    std::int64_t fileLength = 0; // samples per channel the file holds
    std::int64_t keptLength = 0; // of those, the ones read (at most maxSeconds of them)
    bool unfinished = false;     // a WAV whose header was never finished, read to the end of the file

    // The file is longer than a take may be: only its first maxSeconds were read.
    bool cut() const noexcept { return keptLength < fileLength; }
};

// The longest take a file gives, in seconds of the file.
inline constexpr double maxSeconds = 8.0 * 60.0;

// Reads a vocal file as one mono take at `processorRate`: the first format of JUCE's basic set
// (WAV, AIFF, FLAC and Ogg Vorbis as this build has them) that handles the file and makes a
// reader wins; channels are averaged; at most eight minutes are read; another rate is resampled
// with the Lagrange interpolator into trunc((n - 8) / ratio) samples. The file is outside input:
// WAV and AIFF chunk sizes are checked against the file before JUCE's reader sees them, and
// memory never exceeds the result plus one block per channel. `stop` is asked between blocks.
// Take worker.
Decoded readVoiceFile (const juce::File& file, double processorRate, const std::function<bool()>& stop = {});

// WAV (RIFF, RF64) and AIFF files: every chunk lies inside the file, the data chunk is there and
// complete. Other files: true (their decoders check their own streams). What taggers and writers
// leave after a WAV's or an AIFF's chunks (an ID3v2 tag, an ID3v1 tag, zero bytes; the last tag
// perhaps cut short or claiming more than the file holds) is neither a chunk nor audio, and so is
// an AIFF's last chunk that runs past the end after complete COMM and SSND chunks. A written data
// size followed by a tag is finished. A RIFF WAV a recorder never finished (a data size of 0 or
// 0xFFFFFFFF, or under what follows it where neither a chunk nor a tag follows; a RIFF size short
// of the data or past the end) fits too: `unfinished` then says so, and readVoiceFile takes
// those sizes as what the file holds up to its tags and end padding.
bool chunksFitFile (const juce::File& file, bool* unfinished = nullptr);
} // namespace trobe::audioimport
