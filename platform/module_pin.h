#pragma once

namespace trobe::platform
{
// Keeps the shared library that holds this code loaded until the process ends. A thread of ours
// that outlives its instance (stuck in a system call when the instance closed) returns into this
// code when the call does: a host that unloads the module once its last instance is gone must not
// unmap it under that thread. Any thread; once is enough, later calls return at once. False when
// no library holds the code (it is the main program's, which nothing unloads).
bool pinModule() noexcept;

// The library was pinned by this process.
bool modulePinned() noexcept;
} // namespace trobe::platform
