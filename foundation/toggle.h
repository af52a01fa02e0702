#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe
{
// On/off parameter with version hint 1 and JUCE's default attributes ("On"/"Off").
std::unique_ptr<juce::AudioParameterBool> toggle (const char* id, const char* name, bool def);
} // namespace trobe
