#include "platform/shared_memory.h"

#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trobe::platform
{
namespace
{
void sleepOneMs() noexcept
{
    timespec ts { 0, 1000000L };
    nanosleep (&ts, nullptr);
}

bool validName (const std::string& name) noexcept
{
    return name.size() >= 2 && name.size() < 250 && name[0] == '/' && name.find ('/', 1) == std::string::npos;
}

// Unlinks the object only while the name still refers to the inode we judged unusable,
// so a block that another instance has just recreated is not removed. True when the name
// is free or names another object now (try again), false when the old object stays.
bool unlinkIfSame (const std::string& name, const struct stat& judged) noexcept
{
    // Non-blocking: whatever sits under the name now must not stall us (a FIFO would).
    const int fd = shm_open (name.c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return errno == ENOENT; // already gone: try again
    struct stat now {};
    const bool statOk = fstat (fd, &now) == 0;
    ::close (fd);
    if (! statOk)
        return false;
    if (now.st_ino != judged.st_ino || now.st_dev != judged.st_dev)
        return true; // someone replaced it already
    return shm_unlink (name.c_str()) == 0;
}
} // namespace

std::string sharedObjectName (std::string_view base)
{
    std::string name = "/";
    if (const char* prefix = std::getenv ("KAVRO_SHM_PREFIX"))
        for (const char* p = prefix; *p != 0; ++p)
            if (*p != '/')
                name += *p;
    for (char c : base)
        if (c != '/')
            name += c;
    name += '.';
    name += std::to_string ((unsigned long) geteuid());
    return name;
}

SharedMemory::~SharedMemory() { close(); }

void SharedMemory::close() noexcept
{
    if (mapped != nullptr)
        munmap (mapped, mappedSize);
    mapped = nullptr;
    mappedSize = 0;
    lastStatus = Status::closed;
}

bool SharedMemory::unlink (const std::string& name) noexcept
{
    return validName (name) && shm_unlink (name.c_str()) == 0;
}

SharedMemory::Status SharedMemory::open (const std::string& name, const Format& format, int waitMs)
{
    close();
    lastStatus = Status::failed;
    if (! validName (name) || format.size < 8 || format.magic == 0 || format.magic == initialisingMagic)
        return lastStatus;

    const auto size = (off_t) format.size;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Each attempt waits afresh: a replacement just made by another process gets the
        // same time to finish as the first object had.
        const double deadline = hiResMs() + (double) std::max (0, waitMs);
        bool created = false;
        struct stat st {};
        int fd = shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
        {
            created = true;
            // fchmod: the umask may have narrowed 0600, and other processes of this user must open it
            if (fchmod (fd, 0600) != 0 || ftruncate (fd, size) != 0 || fstat (fd, &st) != 0)
            {
                ::close (fd);
                shm_unlink (name.c_str());
                return lastStatus = Status::failed;
            }
        }
        else if (errno == EEXIST)
        {
            // O_NONBLOCK: a FIFO planted under the name would otherwise block the open.
            fd = shm_open (name.c_str(), O_RDWR | O_NONBLOCK, 0);
            if (fd < 0)
            {
                if (errno == ENOENT)
                    continue; // removed between our two calls
                return lastStatus = (errno == EACCES ? Status::refused : Status::failed);
            }
            // Only a regular file of ours, closed to group and others, is ever waited on or used.
            const auto acceptable = [] (const struct stat& s)
            { return S_ISREG (s.st_mode) && s.st_uid == geteuid() && (s.st_mode & 077) == 0; };
            bool statOk = fstat (fd, &st) == 0 && acceptable (st);
            // A creator sizes its object right after creating it: give it a moment.
            while (statOk && st.st_size == 0 && hiResMs() < deadline)
            {
                sleepOneMs();
                statOk = fstat (fd, &st) == 0 && acceptable (st);
            }
            if (! statOk)
            {
                ::close (fd);
                return lastStatus = Status::refused;
            }
            if (st.st_size != size)
            {
                // Left over by an incompatible build or a creator that died: replace it.
                ::close (fd);
                if (attempt + 1 < 3 && unlinkIfSame (name, st))
                    continue;
                return lastStatus = Status::refused;
            }
        }
        else
        {
            return lastStatus = Status::failed;
        }

        void* v = mmap (nullptr, format.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close (fd);
        if (v == MAP_FAILED)
            return lastStatus = Status::failed;

        auto* words = static_cast<std::uint32_t*> (v);
        std::atomic_ref<std::uint32_t> magic (words[0]);
        std::atomic_ref<std::uint32_t> version (words[1]);

        for (;;)
        {
            std::uint32_t m = magic.load (std::memory_order_acquire);
            if (m == format.magic && version.load (std::memory_order_relaxed) == format.version)
            {
                mapped = v;
                mappedSize = format.size;
                return lastStatus = Status::opened;
            }

            const bool expired = hiResMs() >= deadline;
            if (m == initialisingMagic || (m == 0 && ! created && ! expired))
            {
                if (! expired)
                {
                    sleepOneMs();
                    continue;
                }
                // Initialising for longer than any live creator takes: its creator died
                // half-way. Replace the object, as for a wrong size.
                munmap (v, format.size);
                if (attempt + 1 < 3 && unlinkIfSame (name, st))
                    break;
                return lastStatus = Status::refused;
            }

            // Ours to initialise: a fresh object, a creator that never finished, or a foreign header.
            if (! magic.compare_exchange_strong (m, initialisingMagic, std::memory_order_acq_rel))
                continue;

            const bool fresh = created && m == 0;
            if (! fresh)
                std::memset (static_cast<char*> (v) + 4, 0, format.size - 4);
            if (format.initialise != nullptr)
                format.initialise (v, format.size);
            version.store (format.version, std::memory_order_relaxed);
            magic.store (format.magic, std::memory_order_release);

            mapped = v;
            mappedSize = format.size;
            return lastStatus = (fresh ? Status::created : Status::reinitialised);
        }
    }
    return lastStatus = Status::refused;
}

const char* toString (SharedMemory::Status s) noexcept
{
    switch (s)
    {
    case SharedMemory::Status::closed: return "closed";
    case SharedMemory::Status::created: return "created";
    case SharedMemory::Status::opened: return "opened";
    case SharedMemory::Status::reinitialised: return "reinitialised";
    case SharedMemory::Status::refused: return "refused";
    case SharedMemory::Status::failed: return "failed";
    }
    return "?";
}
} // namespace trobe::platform
