#pragma once

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// FL Studio's per-user folders. On Windows they come from the registry ("Shared data" under
// Image-Line's shared paths) and the Documents shell folder; here KAVRO_FL_SHARED_DATA stands
// for the registry value. Message thread.
struct FlStudioFolders
{
    // Candidate bases in order: the shared-data folder when known (absolute paths only), then
    // "<Documents>/Image-Line". Either may be missing on disk.
    static juce::Array<juce::File> candidateBases();
};
} // namespace trobe::platform
