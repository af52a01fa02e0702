#include "platform/host_window.h"

namespace trobe::platform
{
bool forwardKeyToHost (void*, int) { return false; }

juce::File desktopFolder()
{
    // The XDG desktop folder when the user has one, else the home folder.
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    return desktop.isDirectory() ? desktop : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace trobe::platform
