// JUCE's MessageManagerLock as the VST3 wrapper takes it from a host's thread (an instance
// deleted, an editor attached or removed, a scale factor changed) while the plug-in's own
// message thread serves it. The message thread hands the lock over and may be preempted right
// there; the taking thread then runs, leaves the lock and destroys it, and whatever the message
// thread still touches of it must not live in that thread's stack.

#include "foundation/build_speed.h"
#include "wake_loops.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace message_manager_lock_test
{
namespace
{
constexpr int lockRounds = 100'000;
constexpr int roundsPerReport = 100;
// The child's variable holds the pipe it reports its progress on.
constexpr const char* childVariable = "TROBE_MESSAGE_LOCK_CHILD";
// A round takes tens of microseconds (a sanitizer's build: that many times longer); none
// finishing for this long means a thread hangs.
constexpr int stallSeconds = static_cast<int> (10 * trobe::build::slowdown);

// The lock in this frame.
__attribute__ ((noinline)) bool lockHere()
{
    const juce::MessageManagerLock lock;
    return lock.lockWasGained();
}

// The same lock a frame deeper, below stack bytes that the shallow frame's lock used and that
// are now overwritten: a late touch of the shallow lock finds junk, not a live look-alike.
__attribute__ ((noinline)) bool lockDeeper()
{
    volatile unsigned char junk[1024];
    for (auto& b : junk)
        b = 0xff;
    const bool gained = lockHere();
    junk[0] = junk[1023];
    return gained;
}

// Runs in the child process: this thread is the message thread, a second thread takes and
// drops the lock, all pinned to one CPU beside three wake-up loops.
void takeAndDropTheLockOnOneBusyCpu (int progressFd)
{
    const int cpu = trobe::test::aCpuOfThisProcess();
    ASSERT_GE (cpu, 0);
    ASSERT_TRUE (trobe::test::pinThisThread (cpu));
    auto* mm = juce::MessageManager::getInstance();
    ASSERT_TRUE (mm->isThisTheMessageThread());

    const trobe::test::WakeLoops loops (cpu);
    std::atomic<int> gained{0};
    std::thread taker (
        [&]
        {
            trobe::test::pinThisThread (cpu);
            for (int i = 0; i < lockRounds; ++i)
            {
                if ((i % 2 == 0) ? lockHere() : lockDeeper()) ++gained;
                if (i % roundsPerReport == 0 && ::write (progressFd, "r", 1) != 1) break;
            }
            mm->stopDispatchLoop();
        });
    mm->runDispatchLoop();
    taker.join();

    EXPECT_EQ (gained.load(), lockRounds);
    EXPECT_GT (loops.wakeUps(), 0);
}

struct ChildEnd
{
    int status = 0;
    bool stalled = false;
    long reports = 0;
};

// Runs the current test again in a child process with `childVariable` naming the pipe it
// reports on, and waits for it to end. A child that stops reporting is killed as hung; the
// child also dies with this process.
ChildEnd runThisTestInAChild()
{
    ChildEnd end;
    int progress[2];
    if (::pipe (progress) != 0) return {-1};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string ("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> env{std::string (childVariable) + "=" + std::to_string (progress[1])};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, childVariable, std::strlen (childVariable)) != 0) env.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    std::string self = "/proc/self/exe", arg0 = "message_lock_child";
    std::vector<char*> argv{arg0.data(), filter.data(), nullptr};

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit (120);
        ::close (progress[0]);
        ::execve (self.c_str(), argv.data(), envp.data());
        ::_exit (121);
    }
    ::close (progress[1]);
    if (pid < 0)
    {
        ::close (progress[0]);
        return {-1};
    }
    for (;;)
    {
        pollfd p{progress[0], POLLIN, 0};
        const int ready = ::poll (&p, 1, stallSeconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        char buffer[256];
        const auto got = ready > 0 ? ::read (progress[0], buffer, sizeof (buffer)) : 0;
        if (got > 0)
        {
            end.reports += got;
            continue;
        }
        if (ready == 0)
        {
            end.stalled = true;
            ::kill (pid, SIGKILL);
        }
        break; // the child closed its end (it ended) or was killed
    }
    ::close (progress[0]);
    while (::waitpid (pid, &end.status, 0) < 0)
        if (errno != EINTR) return {-1};
    return end;
}

// A host thread takes and drops the message manager lock 100,000 times, at two stack depths,
// while the plug-in's message thread serves it, on one CPU that wake-up loops keep preempting.
// In a child process, so that an abort or a crash there is this test's failure.
TEST (MessageManagerLock, AHostThreadTakesAndDropsItOnABusyCpu)
{
    if (const char* fd = std::getenv (childVariable))
    {
        takeAndDropTheLockOnOneBusyCpu (std::atoi (fd));
        return;
    }
    const auto end = runThisTestInAChild();
    ASSERT_NE (end.status, -1) << std::strerror (errno);
    const long rounds = end.reports * roundsPerReport;
    ASSERT_FALSE (end.stalled) << "no lock round ended for " << stallSeconds << " s after about " << rounds
                               << " rounds: a thread hangs";
    ASSERT_FALSE (WIFSIGNALED (end.status))
        << "the child died of signal " << WTERMSIG (end.status) << " (" << strsignal (WTERMSIG (end.status))
        << ") after about " << rounds << " rounds";
    ASSERT_TRUE (WIFEXITED (end.status));
    EXPECT_EQ (WEXITSTATUS (end.status), 0) << "the child's lock rounds failed";
}
} // namespace
} // namespace message_manager_lock_test
