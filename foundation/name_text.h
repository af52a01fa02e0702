#pragma once

#include <juce_core/juce_core.h>

namespace trobe
{
// A name typed by the user or read from outside (a state, the link, a host) made fit to show
// and publish: bytes that are not valid UTF-8 dropped, surrogates and control characters turned
// into spaces, white space trimmed at both ends, then cut to at most `maxChars` characters in at
// most `maxBytes` UTF-8 bytes, never splitting a character. The defaults are what one link slot
// holds, so a cleaned name is published whole. Any thread but the audio thread (it allocates).
juce::String cleanName (const juce::String& name, int maxChars = 40, int maxBytes = 63);
} // namespace trobe
