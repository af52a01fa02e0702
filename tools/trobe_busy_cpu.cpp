// trobe_busy_cpu: runs a command pinned to one CPU beside wake-up loops that keep preempting
// it (each sleeps about 30 us and spins about 2 us), as a busy host machine does; races
// between the command's threads show there within seconds.
//
//   trobe_busy_cpu [--cpu N] [--loops 3] -- COMMAND [ARGS...]
//
// The command and everything it starts inherit the pinning. Exit code: the command's, 128 + its
// signal if it died of one, 2 on bad arguments, 1 when it could not be started.

#include "wake_loops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: trobe_busy_cpu [--cpu N] [--loops COUNT] -- COMMAND [ARGS...]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    int cpu = trobe::test::aCpuOfThisProcess();
    int loops = 3;
    int i = 1;
    for (; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--") break;
        if (i + 1 >= argc) return usage();
        if (a == "--cpu")
            cpu = std::atoi (argv[++i]);
        else if (a == "--loops")
            loops = std::atoi (argv[++i]);
        else
            return usage();
    }
    if (i + 1 >= argc || loops < 0) return usage();
    char** command = argv + i + 1;

    // The whole process first, so that the command inherits the CPU.
    cpu_set_t set;
    CPU_ZERO (&set);
    if (cpu < 0 || cpu >= CPU_SETSIZE) return usage();
    CPU_SET (cpu, &set);
    if (sched_setaffinity (0, sizeof (set), &set) != 0)
    {
        std::fprintf (stderr, "trobe_busy_cpu: cannot pin to CPU %d: %s\n", cpu, std::strerror (errno));
        return 1;
    }
    const auto wakeLoops = std::make_unique<trobe::test::WakeLoops> (cpu, loops);

    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0)
    {
        execvp (command[0], command);
        std::fprintf (stderr, "trobe_busy_cpu: cannot run %s: %s\n", command[0], std::strerror (errno));
        _exit (1);
    }
    int status = 0;
    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR) return 1;
    std::fprintf (stderr, "trobe_busy_cpu: %ld wake-ups on CPU %d\n", wakeLoops->wakeUps(), cpu);
    if (WIFSIGNALED (status)) return 128 + WTERMSIG (status);
    return WEXITSTATUS (status);
}
