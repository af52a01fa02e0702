#pragma once

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// The per-user data folder "Kavro" inside the user's application-data folder
// (~/.config/Kavro here). KAVRO_DATA_DIR overrides it, for tests and portable set-ups.
// Not created here: writers create what they need.
juce::File dataFolder();

// A sub-folder of the data folder ("presets", "takes", "exports", ...).
juce::File dataSubFolder (const juce::String& name);
} // namespace trobe::platform
