/*
 * Points the process's environment at a private temporary folder and shared-memory prefix, and
 * removes both at exit. The recorded process id ties these together: it makes a second call in the
 * same process do nothing and keeps a forked child from deleting its parent's folder.
 */
#include "test_isolation.h"

#include "platform/shared_memory.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trobe::test
{
namespace
{
pid_t isolatedPid = 0;
std::string privateFolder;

void setVariable (const char* name, const std::string& value) { setenv (name, value.c_str(), 1); }

// Every KAVRO_ variable of the inherited environment (switches, overrides, markers).
std::vector<std::string> inheritedKavroNames()
{
    // Names are copied out first, because unsetting variables while walking environ would shift
    // the entries under the loop.
    std::vector<std::string> names;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp (*e, "KAVRO_", 6) == 0)
            if (const char* eq = std::strchr (*e, '='))
                names.emplace_back (*e, (std::size_t) (eq - *e));
    return names;
}

std::string makePrivateFolder()
{
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path (ec);
    if (ec)
        base = "/tmp";
    auto pattern = (base / "kavro_tests_XXXXXX").string();
    std::vector<char> buf (pattern.begin(), pattern.end());
    // mkdtemp needs a writable, null-terminated buffer and replaces the X's in place.
    buf.push_back (0);
    if (mkdtemp (buf.data()) == nullptr)
        return {};
    return buf.data();
}

void cleanUp()
{
    // Forked children inherit this handler: only the process that set things up cleans up.
    if (getpid() != isolatedPid)
        return;
    // The prefix is passed explicitly, so the variable's value at exit does not matter.
    unlinkLinkBlocks (privateShmPrefix());
    if (! privateFolder.empty())
    {
        std::error_code ec;
        std::filesystem::remove_all (privateFolder, ec);
    }
}
} // namespace

std::string privateShmPrefix() { return "trobetest" + std::to_string ((long) getpid()) + "_"; }

void unlinkLinkBlocks (const std::string& prefix)
{
    const char* old = std::getenv ("KAVRO_SHM_PREFIX");
    // Copied before the variable is set, since that may invalidate the pointer from getenv.
    const std::string previous = old != nullptr ? old : "";
    setVariable ("KAVRO_SHM_PREFIX", prefix);
    unlinkLinkBlocks();
    if (old != nullptr)
        setVariable ("KAVRO_SHM_PREFIX", previous);
    else
        unsetenv ("KAVRO_SHM_PREFIX");
}

void unlinkLinkBlocks()
{
    platform::SharedMemory::unlink (platform::sharedObjectName ("KavroLink_v2"));
    platform::SharedMemory::unlink (platform::sharedObjectName ("KavroProd_v4"));
}

void isolateTestProgram()
{
    if (isolatedPid == getpid())
        return;
    for (const auto& name : inheritedKavroNames())
        unsetenv (name.c_str());

    privateFolder = makePrivateFolder();
    // Without a private folder the variables still lead away from the real data, and cleanUp has
    // no folder to remove.
    const auto folder = privateFolder.empty() ? std::string ("/nonexistent/kavro_tests") : privateFolder;
    setVariable ("KAVRO_DATA_DIR", folder + "/Kavro");
    setVariable ("KAVRO_FL_SHARED_DATA", folder + "/fl_shared");
    setVariable ("KAVRO_SHM_PREFIX", privateShmPrefix());
    // The background DSP check stays off; its own tests run it on purpose.
    setVariable ("KAVRO_NO_SELFCHECK", "1");

    // A forked child that isolates itself again already inherited the exit handler, so it is
    // registered once.
    const bool first = isolatedPid == 0;
    isolatedPid = getpid();
    if (first)
        std::atexit (cleanUp);
}
} // namespace trobe::test
