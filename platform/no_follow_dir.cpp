/*
 * Confines file access below one open directory by resolving each child name relative to a held
 * descriptor. A caller opens the top folder, steps down with child, then queries, reads or
 * replaces entries in the directory it reached. Names pass isPlainName before a system call uses
 * them. A NoFollowDir owns its descriptor; one that failed to open holds -1, and its operations
 * then fail without reaching the disk.
 */
#include "platform/no_follow_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trobe::platform
{
namespace
{
// A single path component: no separator, not "." or "..", so nothing climbs out.
bool isPlainName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsChar ('/') && !name.containsChar ('\0');
}

// Describes a link itself, not what it points to, so the callers' type tests turn links away.
bool statChild (int dirFd, const juce::String& name, struct stat& st)
{
    return isPlainName (name) && ::fstatat (dirFd, name.toRawUTF8(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool writeAll (int fd, const char* p, size_t n)
{
    // write may take fewer bytes than asked, so the pointer and count advance by what was accepted
    // until nothing is left.
    while (n > 0)
    {
        const auto w = ::write (fd, p, n);
        if (w < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}
} // namespace

NoFollowDir::~NoFollowDir()
{
    if (fd >= 0) ::close (fd);
}

NoFollowDir::NoFollowDir (NoFollowDir&& other) noexcept : fd (other.fd)
{
    other.fd = -1;
}

NoFollowDir& NoFollowDir::operator= (NoFollowDir&& other) noexcept
{
    if (this != &other)
    {
        if (fd >= 0) ::close (fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

NoFollowDir NoFollowDir::open (const juce::File& dir)
{
    const auto path = dir.getFullPathName();
    if (!juce::File::isAbsolutePath (path)) return {};
    return NoFollowDir (::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

NoFollowDir NoFollowDir::child (const juce::String& name, bool create) const
{
    if (fd < 0 || !isPlainName (name)) return {};
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int d = ::openat (fd, name.toRawUTF8(), flags);
    if (d < 0 && errno == ENOENT && create)
    {
        // EEXIST means something else created the name after the first openat; the second openat
        // uses the same flags, so a link there is still refused.
        if (::mkdirat (fd, name.toRawUTF8(), 0755) != 0 && errno != EEXIST) return {};
        d = ::openat (fd, name.toRawUTF8(), flags);
    }
    return NoFollowDir (d);
}

bool NoFollowDir::hasDirectory (const juce::String& name) const
{
    struct stat st
    {
    };
    return fd >= 0 && statChild (fd, name, st) && S_ISDIR (st.st_mode);
}

bool NoFollowDir::hasRegularFile (const juce::String& name) const
{
    struct stat st
    {
    };
    return fd >= 0 && statChild (fd, name, st) && S_ISREG (st.st_mode);
}

bool NoFollowDir::hasEntry (const juce::String& name) const
{
    struct stat st
    {
    };
    // True for a link as well, even a dangling one, which hasDirectory and hasRegularFile both
    // reject.
    return fd >= 0 && statChild (fd, name, st);
}

NoFollowDir::Read NoFollowDir::readFile (const juce::String& name, juce::MemoryBlock& out, size_t maxBytes) const
{
    out.reset();
    struct stat st
    {
    };
    // The name is checked first so that errno on the next line can only come from fstatat.
    if (fd < 0 || !isPlainName (name)) return Read::refused;
    if (!statChild (fd, name, st)) return errno == ENOENT ? Read::missing : Read::refused;
    if (!S_ISREG (st.st_mode)) return Read::refused;

    // O_NONBLOCK: a FIFO swapped in after the check must not hang the message thread
    const int f = ::openat (fd, name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (f < 0) return errno == ENOENT ? Read::missing : Read::refused;
    struct stat fst
    {
    };
    // The entry may have changed since statChild, so the type is checked again on the opened
    // descriptor.
    if (::fstat (f, &fst) != 0 || !S_ISREG (fst.st_mode))
    {
        ::close (f);
        return Read::refused;
    }

    char buf[16384];
    while (out.getSize() < maxBytes)
    {
        // With maxBytes 20000, full reads ask for 16384 and then 3616 bytes, so the cap is never
        // exceeded.
        const auto want = std::min (sizeof (buf), maxBytes - out.getSize());
        const auto r = ::read (f, buf, want);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0)
        {
            ::close (f);
            out.reset();
            return Read::refused;
        }
        if (r == 0) break;
        out.append (buf, (size_t)r);
    }
    ::close (f);
    return Read::ok;
}

bool NoFollowDir::replaceFile (const juce::String& name, const void* data, size_t size) const
{
    if (fd < 0 || !isPlainName (name)) return false;
    struct stat st
    {
    };
    if (statChild (fd, name, st) && !S_ISREG (st.st_mode)) return false; // a link or a folder: leave it

    // hidden temporary name beside the target, created exclusively (never an existing entry)
    juce::String temp;
    int f = -1;
    for (int attempt = 0; attempt < 8 && f < 0; ++attempt)
    {
        temp = "." + name + ".tmp" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
        f = ::openat (fd, temp.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (f < 0 && errno != EEXIST) return false;
    }
    if (f < 0) return false;

    bool ok = writeAll (f, static_cast<const char*> (data), size) && ::fsync (f) == 0;
    // close runs even after a failed write, and its own error also blocks the rename.
    ok = (::close (f) == 0) && ok;
    // Both names resolve in the same directory, so the rename swaps the complete file in as one
    // step.
    ok = ok && ::renameat (fd, temp.toRawUTF8(), fd, name.toRawUTF8()) == 0;
    if (!ok)
    {
        ::unlinkat (fd, temp.toRawUTF8(), 0);
        return false;
    }
    ::fsync (fd); // the rename itself reaches the disk
    return true;
}
} // namespace trobe::platform
