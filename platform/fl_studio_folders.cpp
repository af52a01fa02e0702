/*
 * Lists folders to look in for FL Studio's user data without checking that they exist; an unset,
 * blank or relative override is skipped, leaving the Documents entry alone.
 */
#include "platform/fl_studio_folders.h"

#include "platform/env.h"

namespace trobe::platform
{
juce::Array<juce::File> FlStudioFolders::candidateBases()
{
    juce::Array<juce::File> bases;
    const auto shared = envString ("KAVRO_FL_SHARED_DATA").trim();
    if (shared.isNotEmpty() && juce::File::isAbsolutePath (shared)) bases.add (juce::File (shared));
    const auto docs = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (docs.getFullPathName().isNotEmpty()) bases.add (docs.getChildFile ("Image-Line"));
    return bases;
}
} // namespace trobe::platform
