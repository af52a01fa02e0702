#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <juce_core/juce_core.h>

namespace trobe::test
{
// Makes a FIFO at `file` (its folder created); false when that failed.
inline bool makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

// Runs `body` on its own thread and tells whether it returned by itself. A body stuck opening
// or reading the FIFO is freed afterwards (a writer opens and closes it, so the reader sees the
// end of the file), which keeps a failing case from hanging the whole program. The wait is only
// that fallback: a body that never touches the FIFO's contents returns at once.
inline bool returnsWithoutBlocking (const juce::File& fifo, const std::function<void()>& body)
{
    std::atomic<bool> done { false };
    std::thread t ([&] { body(); done = true; });
    for (int i = 0; i < 1000 && ! done.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const bool returned = done.load();
    while (! done.load())
    {
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close (fd);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    t.join();
    return returned;
}
} // namespace trobe::test
