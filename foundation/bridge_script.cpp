/*
 * Gives access to the embedded bridge script, either raw or as a copy prepared for installing.
 */
#include "foundation/bridge_script.h"

#include <algorithm>
#include <cstddef>

namespace trobe
{
namespace resources
{
// Generated at configure time from foundation/resources/device_KavroLink.py.
extern const char bridgeScript[];
extern const std::size_t bridgeScriptSize;
} // namespace resources

const char* BridgeScript::data() noexcept
{
    return resources::bridgeScript;
}

size_t BridgeScript::size() noexcept
{
    return resources::bridgeScriptSize;
}

const std::string& BridgeScript::installBytes()
{
    // Built on the first call and kept; a local static is initialised only once, even when threads
    // make that call together.
    static const std::string bytes = []
    {
        std::string s (data(), size());
        s.erase (std::remove (s.begin(), s.end(), '\r'), s.end());
        return s;
    }();
    return bytes;
}
} // namespace trobe
