/*
 * Writes one byte to the pipe whose descriptor the environment names, after checking that the
 * value is a whole number and a pipe, and repeats the write only when a signal interrupts it.
 */
#include "platform/write_stall.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace trobe::platform
{
void beforeFileWrite() noexcept
{
    const char* v = std::getenv ("KAVRO_WRITE_STALL_FD");
    if (v == nullptr || *v == 0) return;
    char* end = nullptr;
    const long fd = std::strtol (v, &end, 10);
    struct stat st
    {
    };
    if (*end != 0 || fd < 0 || fd > 1 << 20 || ::fstat ((int)fd, &st) != 0 || !S_ISFIFO (st.st_mode)) return;
    const char c = 0;
    while (::write ((int)fd, &c, 1) < 0 && errno == EINTR)
    {
    }
}
} // namespace trobe::platform
