#include "platform/x_errors.h"

#include <atomic>
#include <cstdio>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace trobe::platform
{
namespace
{
std::atomic<int> errors { 0 };

#if defined(__linux__)
// The fields of Xlib's error event that the log uses, in Xlib's documented order.
struct XErrorFields
{
    int type;
    void* display;
    unsigned long resourceId;
    unsigned long serial;
    unsigned char errorCode, requestCode, minorCode;
};

int logError (void*, XErrorFields* e)
{
    // The same harmless error can come by the hundred: the first few say enough.
    if (errors.fetch_add (1, std::memory_order_relaxed) < 5 && e != nullptr)
        std::fprintf (stderr, "X error %d on request %d.%d (resource 0x%lx), ignored\n", (int) e->errorCode,
                      (int) e->requestCode, (int) e->minorCode, e->resourceId);
    return 0;
}
#endif
} // namespace

bool installLoggingXErrorHandler()
{
#if defined(__linux__)
    auto* lib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (lib == nullptr)
        return false;
    using Handler = int (*) (void*, XErrorFields*);
    using SetHandler = Handler (*) (Handler);
    auto set = reinterpret_cast<SetHandler> (dlsym (lib, "XSetErrorHandler"));
    if (set == nullptr)
        return false;
    set (&logError);
    return true;
#else
    return false;
#endif
}

bool internWindowManagerAtoms()
{
#if defined(__linux__)
    auto* lib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (lib == nullptr)
        return false;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto open = reinterpret_cast<OpenDisplay> (dlsym (lib, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom> (dlsym (lib, "XInternAtom"));
    if (open == nullptr || intern == nullptr)
        return false;
    // Held for the life of the process: the server drops its atoms when its last client leaves.
    static void* display = open (nullptr);
    if (display == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE" })
        if (intern (display, name, 0) == 0)
            return false;
    return true;
#else
    return false;
#endif
}

int loggedXErrors() noexcept { return errors.load (std::memory_order_relaxed); }
} // namespace trobe::platform
