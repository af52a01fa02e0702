#pragma once

#include <cstddef>

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// A juce::String from bytes that came from outside (files, state blobs, shared memory). JUCE
// takes its UTF-8 on trust and walks a malformed sequence past where it should end, so the
// text stops at the first zero byte and every byte that does not start a well-formed sequence
// (RFC 3629: no overlong forms, surrogates or values above U+10FFFF, no cut-off tail) becomes
// U+FFFD. Valid text comes through unchanged. Any thread but the audio thread.
juce::String utf8Text (const char* bytes, std::size_t size);

// Length of the well-formed sequence starting at s (1 to 4), or 0 when s[0] starts none.
int utf8SequenceLength (const unsigned char* s, std::size_t available) noexcept;
} // namespace trobe::platform
