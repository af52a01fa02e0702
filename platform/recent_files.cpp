#include "platform/recent_files.h"

#include "platform/env.h"

namespace trobe::platform
{
juce::File userProfileFolder()
{
    // KAVRO_PROFILE_DIR stands in for the profile in tests and portable set-ups (absolute only).
    const auto over = envString ("KAVRO_PROFILE_DIR").trim();
    if (over.isNotEmpty() && juce::File::isAbsolutePath (over)) return juce::File (over);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File flStudioRecentProject()
{
    return {};
}

juce::Array<juce::File> edisonRecentFiles()
{
    return {};
}
} // namespace trobe::platform
