#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The premaster request for the beat: "premaster/request.txt" in the per-user data folder, one
// line "<milliseconds since 1970> <on|off>". This plug-in only ever writes "off"; readers look
// at it without acting on it. Message thread (callers hold the instance-registry lock).
namespace trobe::premaster
{
struct Request
{
    std::int64_t timeMs = 0;
    bool on = false;
};

// The folder (not created here).
juce::File folder();

// Replaces request.txt with "<now> off" through a hidden temporary file in the same folder,
// creating the folders first. Failures are quiet and leave the previous file in place.
void writeOff();

// The request as stored; (0, false) when the file is missing, a folder, not a request line, or
// when it has fewer than two space-separated words.
Request readRequest();
Request parseRequest (const juce::String& text);
} // namespace trobe::premaster
