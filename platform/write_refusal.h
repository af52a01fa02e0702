#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// Why a file could not be written, as far as the path shows it after the write failed.
enum class WriteRefusal
{
    unknown,  // nothing the path shows: an error of the disk itself, or a quota
    noSpace,  // the file system holding the folder has less free room than the file needs
    readOnly, // the nearest existing folder (or its file system, or the file) cannot be written
    inTheWay  // a file or a dangling link where a folder of the path should be, or a folder where the file should be
};

// Looks at `file`'s path from the root down: the first entry that is not a folder where one
// should be is in the way; past the last existing folder, whether it can be written and holds
// `bytes`. Any thread but the audio thread.
WriteRefusal whyNotWritten (const juce::File& file, std::int64_t bytes);

// For tests: while `bytes` >= 0, whyNotWritten takes it as every file system's free room, so a
// full disk can be named without filling one; negative: the file systems' own. Any thread.
void fakeFreeRoom (std::int64_t bytes);
} // namespace trobe::platform
