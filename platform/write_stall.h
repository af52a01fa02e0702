#pragma once

namespace trobe::platform
{
// A drive that stalls, for tests. While the environment variable KAVRO_WRITE_STALL_FD names the
// write end of a pipe of this process, our writers of take files, journals and bounce parts
// write one byte into it just before they write: a test fills the pipe, holds a writer inside that
// system call as a frozen or dead drive would, and lets it return by reading the pipe. Without the
// variable (or when it names no pipe) this does nothing. Worker threads.
void beforeFileWrite() noexcept;
} // namespace trobe::platform
