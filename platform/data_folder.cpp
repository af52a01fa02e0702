/*
 * Resolves the data folder from the environment on each call, so nothing is cached; a relative
 * override is ignored and the per-user default used instead.
 */
#include "platform/data_folder.h"

#include "platform/env.h"

namespace trobe::platform
{
juce::File dataFolder()
{
    const auto overrideDir = envString ("KAVRO_DATA_DIR");
    if (overrideDir.isNotEmpty() && juce::File::isAbsolutePath (overrideDir))
        return juce::File (overrideDir);
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kavro");
}

juce::File dataSubFolder (const juce::String& name) { return dataFolder().getChildFile (name); }
} // namespace trobe::platform
