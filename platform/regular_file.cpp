/*
 * Opens files for reading or writing only when the open descriptor proves to be a regular file,
 * and wraps that descriptor in a JUCE stream. The openers use non-blocking mode so that a FIFO
 * cannot stall them, check the type with fstat, then restore blocking mode and hand the descriptor
 * to the stream, which closes it when destroyed. Links are followed here. readRegularText builds
 * on the reading side and adds a size limit.
 */
#include "platform/regular_file.h"
#include "platform/utf8_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trobe::platform
{
namespace
{
class RegularFileStream final : public juce::InputStream
{
public:
    RegularFileStream (int descriptor, std::int64_t bytes) noexcept : fd (descriptor), length (bytes) {}
    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    // Measured against the length taken at opening, so bytes appended later do not count here.
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // The stored position changes only after lseek succeeds, so a failed seek leaves it as it
        // was.
        if (newPosition < 0 || ::lseek (fd, (off_t)newPosition, SEEK_SET) < 0) return false;
        position = newPosition;
        return true;
    }

    int read (void* dest, int bytes) override
    {
        auto* p = static_cast<char*> (dest);
        int done = 0;
        // Loops over short reads; end of file or an error ends it, and the caller gets the count
        // read so far.
        while (done < bytes)
        {
            const auto r = ::read (fd, p + done, (size_t) (bytes - done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += (int)r;
        }
        position += done;
        return done;
    }

private:
    int fd;
    std::int64_t length;
    std::int64_t position = 0;
};

class RegularFileOutput final : public juce::OutputStream
{
public:
    RegularFileOutput (int descriptor, std::int64_t start) noexcept : fd (descriptor), position (start) {}
    ~RegularFileOutput() override { ::close (fd); }

    // Nothing is held back in this class: write passes its bytes straight to the descriptor.
    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || ::lseek (fd, (off_t)newPosition, SEEK_SET) < 0) return false;
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t bytes) override
    {
        const auto* p = static_cast<const char*> (data);
        size_t done = 0;
        while (done < bytes)
        {
            // A signal or a short write resumes at p + done, so true means that the whole block
            // was accepted.
            const auto w = ::write (fd, p + done, bytes - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += (size_t)w;
        }
        position += (std::int64_t)done;
        return true;
    }

private:
    int fd;
    std::int64_t position;
};

// A descriptor on a regular file, -1 otherwise; `size` gets its length.
int openRegular (const juce::File& file, std::int64_t& size)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty()) return -1;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st
    {
    };
    if (::fstat (fd, &st) != 0 || !S_ISREG (st.st_mode))
    {
        ::close (fd);
        return -1;
    }
    // Reads of a regular file never block; clear the flag all the same so they behave plainly.
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags >= 0) ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);
    size = (std::int64_t)st.st_size;
    return fd;
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat st
    {
    };
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    std::int64_t size = 0;
    const int fd = openRegular (file, size);
    if (fd < 0) return nullptr;
    return std::make_unique<RegularFileStream> (fd, size);
}

std::unique_ptr<juce::OutputStream> openRegularFileForWriting (const juce::File& file, bool append)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty()) return nullptr;
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader; with no reader
    // it fails at once, with one it is caught by fstat below.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0), 0644);
    if (fd < 0) return nullptr;
    struct stat st
    {
    };
    // Truncation waits until the type is known, which is why O_TRUNC is not among the open flags.
    if (::fstat (fd, &st) != 0 || !S_ISREG (st.st_mode) || (!append && ::ftruncate (fd, 0) != 0))
    {
        ::close (fd);
        return nullptr;
    }
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags >= 0) ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);
    // Appending to a 100-byte file reports position 100 at the start; a truncated file starts at
    // 0.
    return std::make_unique<RegularFileOutput> (fd, append ? (std::int64_t)st.st_size : 0);
}

juce::String readRegularText (const juce::File& file, std::size_t maxBytes)
{
    auto in = openRegularFile (file);
    // An oversized file gives empty text instead of a cut one: with maxBytes 1000, a file of 1000
    // bytes is read and one of 1001 is refused.
    if (in == nullptr || in->getTotalLength() > (juce::int64)maxBytes) return {};
    juce::MemoryBlock bytes;
    // The limit is passed again in case the file grew after its length was taken.
    in->readIntoMemoryBlock (bytes, (juce::int64)maxBytes);
    return utf8Text (static_cast<const char*> (bytes.getData()), bytes.getSize());
}
} // namespace trobe::platform
