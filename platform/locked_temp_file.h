#pragma once

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// A temporary file beside a target, ".<target name>.<random>.part", held under an advisory lock
// from its creation until it is renamed over the target or dropped. The kernel releases the lock
// when the writing process dies, however it dies, so a later sweep can tell a file a live writer
// is filling from one a killed writer left behind. Worker or message thread, never the audio thread.
class LockedTempFile
{
public:
    // Creates and locks the temporary file; isOk() is false when that failed.
    explicit LockedTempFile (const juce::File& target);
    // Removes the temporary file unless it replaced the target.
    ~LockedTempFile();

    bool isOk() const noexcept { return fd >= 0; }
    const juce::File& file() const noexcept { return temp; }
    // Renames the temporary file over the target; false (the target untouched) on failure.
    bool replaceTarget();

    // Whether a file name has the form of these temporary files.
    static bool isTemporaryName (const juce::String& name);
    // Removes every temporary file directly in `folder` that no live writer holds; files another
    // process (or another instance in this one) is writing stay. Returns how many were removed.
    static int removeAbandoned (const juce::File& folder);
    // The same in `folder` and in its folders one level down (a bounce's group output), removing
    // such a folder the sweep leaves empty. Links to folders are not followed.
    static int removeAbandonedBelow (const juce::File& folder);

private:
    juce::File target, temp;
    int fd = -1;
    bool renamed = false;

    JUCE_DECLARE_NON_COPYABLE (LockedTempFile)
};
} // namespace trobe::platform
