#pragma once

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// Where the vocal-file search looks besides its own folders. Take worker.

// The user's profile folder (the home folder here; KAVRO_PROFILE_DIR overrides it).
juce::File userProfileFolder();

// FL Studio's most recent project file. Windows keeps it in FL Studio's registry keys; this
// system has none, so the answer is an empty File.
juce::File flStudioRecentProject();

// The recent-file list of FL Studio's Edison editor, newest first: empty here (registry only).
juce::Array<juce::File> edisonRecentFiles();
} // namespace trobe::platform
