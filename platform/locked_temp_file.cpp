#include "platform/locked_temp_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trobe::platform
{
namespace
{
constexpr const char* suffix = ".part";

// Takes the lock without waiting; true when this descriptor now holds it.
bool tryLock (int fd) noexcept
{
    int r;
    do
        r = ::flock (fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// The path still names the file open on `fd` (it was neither removed nor replaced meanwhile).
bool stillNamed (int fd, const juce::File& f) noexcept
{
    struct stat open
    {
    }, named{};
    return ::fstat (fd, &open) == 0 && ::lstat (f.getFullPathName().toRawUTF8(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino && open.st_nlink > 0;
}
} // namespace

LockedTempFile::LockedTempFile (const juce::File& t) : target (t)
{
    if (target == juce::File()) return;
    const auto folder = target.getParentDirectory();
    // A sweep may lock and remove a file between its creation and our lock: then try a new name.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temp = folder.getChildFile ("." + target.getFileName() + "." +
                                    juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + suffix);
        const int f =
            ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (f < 0)
        {
            if (errno == EEXIST) continue;
            break;
        }
        if (tryLock (f) && stillNamed (f, temp))
            fd = f;
        else
            ::close (f);
    }
    if (fd < 0) temp = juce::File();
}

LockedTempFile::~LockedTempFile()
{
    if (fd < 0) return;
    if (!renamed) ::unlink (temp.getFullPathName().toRawUTF8()); // removed while still locked: no sweep races it
    ::close (fd);
}

bool LockedTempFile::replaceTarget()
{
    if (fd < 0 || renamed) return false;
    renamed = ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    return renamed;
}

bool LockedTempFile::isTemporaryName (const juce::String& name)
{
    return name.startsWithChar ('.') && name.endsWith (suffix) && name.length() > 1 + (int)std::strlen (suffix);
}

int LockedTempFile::removeAbandoned (const juce::File& folder)
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto f = entry.getFile();
        if (!isTemporaryName (f.getFileName())) continue;
        // Non-blocking and never through a link: only a regular file is looked at.
        const int d = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (d < 0) continue;
        struct stat st
        {
        };
        if (::fstat (d, &st) == 0 && S_ISREG (st.st_mode) && tryLock (d) && stillNamed (d, f) &&
            ::unlink (f.getFullPathName().toRawUTF8()) == 0)
            ++removed;
        ::close (d);
    }
    return removed;
}

int LockedTempFile::removeAbandonedBelow (const juce::File& folder)
{
    int removed = removeAbandoned (folder);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
    {
        const auto sub = entry.getFile();
        if (sub.isSymbolicLink()) continue;
        const int n = removeAbandoned (sub);
        // Only a folder we just emptied of a dead writer's parts: rmdir keeps it if anything is left.
        if (n > 0 && sub.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0) sub.deleteFile();
        removed += n;
    }
    return removed;
}
} // namespace trobe::platform
