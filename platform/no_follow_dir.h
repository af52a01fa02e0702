#pragma once

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// An open directory whose children are reached without ever following a symbolic link:
// every step below it is opened relative to its descriptor with O_NOFOLLOW, so a link
// planted between the check and the write cannot redirect it. Message or worker thread.
class NoFollowDir
{
public:
    enum class Read
    {
        ok,
        missing,
        refused // a link, not a regular file, or unreadable
    };

    NoFollowDir() = default;
    ~NoFollowDir();
    NoFollowDir (NoFollowDir&& other) noexcept;
    NoFollowDir& operator= (NoFollowDir&& other) noexcept;

    // Opens an absolute directory path. The path itself may go through links (it is the
    // user's own configured folder); only what lies below it is held to no-follow.
    static NoFollowDir open (const juce::File& dir);

    bool isOpen() const noexcept { return fd >= 0; }

    // A child directory; with `create`, made (mode 0755) when missing. Not open when the
    // child is a link, not a directory, or cannot be made.
    NoFollowDir child (const juce::String& name, bool create) const;

    // Kind of a child entry, links not followed.
    bool hasDirectory (const juce::String& name) const;
    bool hasRegularFile (const juce::String& name) const;
    bool hasEntry (const juce::String& name) const;

    // Reads a regular file of at most maxBytes (a longer one reads its first maxBytes).
    Read readFile (const juce::String& name, juce::MemoryBlock& out, size_t maxBytes) const;

    // Writes the bytes into a new hidden file beside the target, flushes it to disk, then
    // renames it over the target. Refuses a target that is a link or not a regular file.
    // On any failure the temporary file is removed and the target left as it was.
    bool replaceFile (const juce::String& name, const void* data, size_t size) const;

private:
    explicit NoFollowDir (int d) noexcept : fd (d) {}
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (NoFollowDir)
};
} // namespace trobe::platform
