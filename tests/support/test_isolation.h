#pragma once

#include <string>

namespace trobe::test
{
// Keeps a test program off the machine's own files and shared memory. The test main calls
// isolateTestProgram() first thing: it drops every KAVRO_ switch inherited from the shell,
// points KAVRO_DATA_DIR (and the FL Studio shared-data folder) at a fresh private folder and
// KAVRO_SHM_PREFIX at this process's own prefix, and at exit removes that folder and the
// process's link blocks. Fixtures that change these variables put back the previous value.
void isolateTestProgram();

// This process's shared-memory prefix, "trobetest<pid>_".
std::string privateShmPrefix();

// Removes the link blocks named with the current KAVRO_SHM_PREFIX.
void unlinkLinkBlocks();

// Removes the link blocks named with `prefix` (a child process's, for instance).
void unlinkLinkBlocks (const std::string& prefix);
} // namespace trobe::test
