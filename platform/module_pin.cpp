#include "platform/module_pin.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace trobe::platform
{
namespace
{
std::atomic<bool> pinned{false};
std::mutex pinning;
} // namespace

bool pinModule() noexcept
{
    if (pinned.load (std::memory_order_acquire)) return true;
    const std::lock_guard<std::mutex> g (pinning);
    if (pinned.load (std::memory_order_relaxed)) return true;
    // The library this function lives in, found by an address inside it.
    Dl_info info{};
    if (::dladdr (reinterpret_cast<void*> (&pinModule), &info) == 0 || info.dli_fname == nullptr) return false;
    // RTLD_NOLOAD: only the copy already loaded; RTLD_NODELETE: no later dlclose unmaps it.
    void* self = ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (self == nullptr) return false;
    ::dlclose (self); // the reference dlopen just took; the flag stays with the library
    pinned.store (true, std::memory_order_release);
    return true;
}

bool modulePinned() noexcept
{
    return pinned.load (std::memory_order_acquire);
}
} // namespace trobe::platform
