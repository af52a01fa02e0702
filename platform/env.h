#pragma once

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// The process environment, for KAVRO_ switches. Read at construction or preparation,
// never on the audio thread.
juce::String envString (const char* name);           // empty when unset
bool envFlag (const char* name);                      // set to anything but "", "0", "false", "off"
double envNumber (const char* name, double fallback); // fallback when unset or not a finite number
} // namespace trobe::platform
