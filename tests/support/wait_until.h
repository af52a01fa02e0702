#pragma once

// Waiting for a worker thread: polls `done` until it holds or a deadline far beyond what any
// machine needs passes, so that a loaded machine only waits longer. The deadline ends a failure.

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace trobe::test
{
inline bool waitUntil (const std::function<bool()>& done, std::chrono::milliseconds atLeast = std::chrono::minutes (2))
{
    const auto deadline = std::chrono::steady_clock::now() + std::max<std::chrono::milliseconds> (atLeast, std::chrono::minutes (2));
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}
} // namespace trobe::test
