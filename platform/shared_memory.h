#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trobe::platform
{
// Name of a per-user named memory object: "/<prefix><base>.<uid>". The prefix is empty
// unless KAVRO_SHM_PREFIX is set (tests use their own objects); slashes are dropped
// from it, since a name has one leading '/' and no other.
std::string sharedObjectName (std::string_view base);

// One named block of shared memory (POSIX shm_open + mmap MAP_SHARED), mapped whole.
// The block's first two 32-bit words are its magic and its format version: the
// instance that creates (or repairs) a block initialises it and publishes the magic
// last, with release semantics, so that an opener never uses a half-built block.
//
// Safety: objects are created owner-only (0600) with O_EXCL; an existing object that
// is not a regular file, belongs to another user or is open to group or others is
// never used (it is opened non-blocking, so a FIFO cannot stall the caller). One with
// the wrong size after the creator had time to size it, or still marked initialising
// after that time (its creator died half-way), is replaced. A block with a foreign
// magic or version is wiped and re-initialised by whoever wins a compare-and-swap on
// the magic.
//
// open() may wait up to waitMs for a concurrent creator: call it off the audio thread.
class SharedMemory
{
public:
    struct Format
    {
        std::size_t size = 0;
        std::uint32_t magic = 0;
        std::uint32_t version = 0;
        // Runs on a block that is all zero past the magic, before the magic is published.
        void (*initialise) (void* view, std::size_t size) = nullptr;
    };

    enum class Status
    {
        closed,        // never opened
        created,       // this call created and initialised the object
        opened,        // an existing, valid block
        reinitialised, // existing object with a foreign or missing header, wiped
        refused,       // exists but unsafe or unusable (owner, permissions, size, stuck)
        failed         // the system refused (shm_open, ftruncate or mmap failed)
    };

    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory (const SharedMemory&) = delete;
    SharedMemory& operator= (const SharedMemory&) = delete;

    Status open (const std::string& name, const Format& format, int waitMs = 500);
    void close() noexcept;

    void* view() const noexcept { return mapped; }
    std::size_t size() const noexcept { return mappedSize; }
    Status status() const noexcept { return lastStatus; }

    // Removes the name (mappings stay valid until unmapped). False when it did not exist.
    static bool unlink (const std::string& name) noexcept;

    // The value the magic word holds while a block is being (re)initialised; open() waits
    // up to waitMs for it to go, then treats the block as abandoned.
    static constexpr std::uint32_t initialisingMagic = 0x2A494E49u;

private:
    void* mapped = nullptr;
    std::size_t mappedSize = 0;
    Status lastStatus = Status::closed;
};

const char* toString (SharedMemory::Status s) noexcept;
} // namespace trobe::platform
