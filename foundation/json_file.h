#pragma once

#include <juce_core/juce_core.h>

namespace trobe
{
// Per-user JSON object files (settings, voice profile, user presets). Message thread.
// Reading never fails: a missing, oversized, too deeply nested or malformed file, or one
// whose top level is not an object, reads as an empty object.
struct JsonFile
{
    static constexpr juce::int64 maxBytes = 4 * 1024 * 1024; // larger files are not ours
    static constexpr int maxDepth = 64;                      // deeper nesting is refused before parsing

    // The file's object, or a new empty object; `wasObject` tells which.
    static juce::var readObject (const juce::File& file, bool* wasObject = nullptr);

    // Parses text; false unless it is a JSON object within the limits above.
    static bool parseObject (const juce::String& text, juce::var& result);

    // Writes `value` as multi-line JSON with CRLF line ends into a hidden temporary file
    // beside `target`, then renames it over the target (atomic on one file system).
    // Creates the parent folder. False, with the target untouched, on any failure.
    static bool writeReplacing (const juce::File& target, const juce::var& value);

    // Every line feed not already preceded by a carriage return becomes CRLF.
    static juce::String withCrLf (const juce::String& text);
};
} // namespace trobe
