/*
 * Explains a failed write by querying the file system from the root down to the file: the folders
 * on the way, then permissions, then free room, so the first obstacle found decides the answer.
 * Nothing is created or changed, and the one piece of shared state is the faked room, an atomic
 * that tests may set from another thread.
 */
#include "platform/write_refusal.h"

#include <atomic>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace trobe::platform
{
namespace
{
std::atomic<std::int64_t> fakedRoom{-1};
} // namespace

void fakeFreeRoom (std::int64_t bytes)
{
    fakedRoom.store (bytes < 0 ? -1 : bytes, std::memory_order_release);
}

WriteRefusal whyNotWritten (const juce::File& file, std::int64_t bytes)
{
    if (file == juce::File()) return WriteRefusal::unknown;
    // The folders above the file, root first.
    juce::Array<juce::File> folders;
    // The root is its own parent, which ends the loop; for /a/b/c.wav this gathers /a and /a/b.
    for (auto f = file.getParentDirectory(); f != f.getParentDirectory(); f = f.getParentDirectory())
        folders.insert (0, f);
    juce::File existing ("/");
    for (const auto& f : folders)
    {
        const auto path = f.getFullPathName().toRawUTF8();
        struct stat link
        {
        };
        if (::lstat (path, &link) != 0) break; // missing from here down: made by the write
        struct stat target
        {
        };
        // A dangling link, or a file (or a link to one) where a folder should be.
        if (::stat (path, &target) != 0 || !S_ISDIR (target.st_mode)) return WriteRefusal::inTheWay;
        existing = f;
    }
    struct stat own
    {
    };
    const auto filePath = file.getFullPathName().toRawUTF8();
    // Only if the walk reached the file's own folder can the file exist.
    const bool fileThere = existing == file.getParentDirectory() && ::lstat (filePath, &own) == 0;
    if (fileThere && S_ISDIR (own.st_mode)) return WriteRefusal::inTheWay;

    const auto folder = existing.getFullPathName().toRawUTF8();
    struct statvfs fs
    {
    };
    const bool known = ::statvfs (folder, &fs) == 0;
    if ((known && (fs.f_flag & ST_RDONLY) != 0) || ::access (folder, W_OK | X_OK) != 0 ||
        (fileThere && S_ISREG (own.st_mode) && ::access (filePath, W_OK) != 0))
        return WriteRefusal::readOnly;
    const auto faked = fakedRoom.load (std::memory_order_acquire);
    // f_bavail counts blocks of f_frsize bytes: 1000 of 4096 give 4,096,000 bytes. With no figure,
    // -1 skips the space test.
    const double room = faked >= 0 ? (double)faked : known ? (double)fs.f_bavail * (double)fs.f_frsize : -1.0;
    if (room >= 0.0 && room < (double)bytes) return WriteRefusal::noSpace;
    return WriteRefusal::unknown;
}
} // namespace trobe::platform
