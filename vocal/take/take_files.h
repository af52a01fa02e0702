#pragma once

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

#include "vocal/take/take_record.h"

// Take files in the data folder's "takes": "<id>.ftk" (samples, pitch track and the voice/breath
// layers) and "<id>.fix" (cached crackle and click repairs). Little-endian, IEEE floats.
// Take worker only. Writers go through a temporary file renamed over the target, so a crash or
// a full disk never leaves half a file under the real name. Readers treat every file as outside
// input: sizes, counts and the rate are checked against the file's length before anything
// large is allocated.
namespace trobe::takefile
{
// Layout of the take file's header ("FTK2"; "FTK1" has no layers byte).
struct Header
{
    int version = 2; // 1 or 2
    double sampleRate = 0.0;
    std::int64_t start = 0;   // host sample of the first sample
    std::int32_t samples = 0; // N
    std::int32_t frames = 0;  // M, pitch frames of 10 ms
    std::uint8_t flag = 0;
    bool layers = false; // voice and breath layers follow the pitch track

    std::int64_t headerBytes() const noexcept { return version == 1 ? 30 : 31; }
    std::int64_t fileBytes() const noexcept
    {
        return headerBytes() + 4 * ((std::int64_t)samples + frames) + (layers ? 8 * (std::int64_t)samples : 0);
    }
};

// Longest take a file may hold, in minutes at its own rate (captures hold eight).
inline constexpr double kMaxMinutes = 10.0;
// Largest sample or repair delta a file may hold (60 dB over full scale): beyond it, or not
// finite, the file is damaged. Starts lie within +/- kMaxStart host samples (years of audio),
// so that adding a position to one never overflows.
inline constexpr float kMaxSample = 1000.0f;
inline constexpr std::int64_t kMaxStart = std::int64_t (1) << 48;
// Files a take's start places on the project's timeline (the removed-sound export, bounces) end
// within a song's length of the project's start, in seconds: beyond it the start is damaged.
inline constexpr double kMaxSongSeconds = 3.0 * 3600.0;
inline constexpr std::uint32_t kMaxFixes = 2000000;
inline constexpr std::uint32_t kMaxFixLength = 1u << 20;

// Exactly 32 lower-case hexadecimal digits: the only names that ever build a path.
bool isValidId (const juce::String& id);
// A new identifier: the 16 bytes of a random UUID without separators.
juce::String newId();

juce::File takesFolder();
// "<takes>/<id>.ftk" and "<takes>/<id>.fix"; a non-existent file outside any folder for an
// invalid identifier.
juce::File takePath (const juce::String& id);
juce::File fixPath (const juce::String& id);

// Removes the temporary files a writer killed mid-write left in `folder` (never one a live
// writer holds) and the fix files whose take is missing (a fix file is written after its take);
// returns how many. The take worker calls it on the takes folder as it starts.
int clearAbandonedFiles (const juce::File& folder);

// Writes "FTK2". False when the folder, the temporary file or any write failed; the target is
// then untouched.
bool writeTake (const juce::File& file, const TakeRecord& take);
// The size of the file writeTake writes for `take`, in bytes: what the disk must hold for it.
std::int64_t takeFileBytes (const TakeRecord& take);
// Reads the header only. False for a missing file or one that is not a regular file, another
// magic, an absurd rate, start or counts, no samples, or a length other than the header's.
bool peekHeader (const juce::File& file, Header& header);
// Reads a whole take into `take` (samples, f0, flag, start, rate, layers); false as for
// peekHeader or when a sample is not finite or absurd or a pitch is outside [0, rate / 2], and
// `take` is then untouched.
bool readTake (const juce::File& file, TakeRecord& take);

// "FIX2" for a take of `sampleCount` samples.
bool writeFixes (const juce::File& file, std::int64_t sampleCount, const std::vector<clean::Fix>& fixes);
// The size of the file writeFixes writes for `fixes`, in bytes.
std::int64_t fixFileBytes (const std::vector<clean::Fix>& fixes);
// False for a missing file, another magic, another sample count, too many repairs, a repair too
// long or outside [0, sampleCount], a delta not finite or absurd, or a file cut short; `fixes`
// is then untouched.
bool readFixes (const juce::File& file, std::int64_t sampleCount, std::vector<clean::Fix>& fixes);
} // namespace trobe::takefile
