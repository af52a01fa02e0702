#pragma once

#include <cstddef>
#include <memory>

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// Reading files that came from outside (take and fix files, imported audio and MIDI, small
// settings texts) without ever blocking: only a regular file is read. The name is opened
// non-blocking, so a FIFO or a device planted there fails at once instead of stalling the
// caller, and what was opened is checked with fstat (a file swapped after a check is caught).
// Links are followed: a user's dropped file may well be one. Any thread but the audio thread.

// Whether the name is (or links to) a regular file.
bool isRegularFile (const juce::File& file);

// A stream over the regular file, or null when the name is missing, not a regular file or
// unreadable. Reads and seeks go straight to the descriptor.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

// A stream writing the regular file (created when missing, emptied unless `append`), or null at
// once when the name is a FIFO, a device, a directory or unwritable: opened non-blocking and
// checked with fstat, as reads are. Writes go straight to the descriptor.
std::unique_ptr<juce::OutputStream> openRegularFileForWriting (const juce::File& file, bool append);

// The whole text of a regular file of at most maxBytes (UTF-8, malformed bytes replaced as
// utf8Text does); empty when it is missing, not a regular file, unreadable or longer.
juce::String readRegularText (const juce::File& file, std::size_t maxBytes);
} // namespace trobe::platform
