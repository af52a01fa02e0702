#pragma once

#include <string>

namespace trobe
{
// The FL Studio bridge script "device_KavroLink.py", embedded at build time from
// foundation/resources. Any thread.
struct BridgeScript
{
    static constexpr const char* fileName = "device_KavroLink.py";

    // The script's UTF-8 bytes exactly as embedded.
    static const char* data() noexcept;
    static size_t size() noexcept;

    // The bytes to install: every carriage return left out, so the file has LF line ends
    // whatever the checkout did to the resource.
    static const std::string& installBytes();
};
} // namespace trobe
