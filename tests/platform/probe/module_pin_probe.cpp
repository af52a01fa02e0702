// A small library whose worker outlives its close: the module pin test loads it, leaves its
// worker blocked in a read, closes it, unloads the library and only then lets the read return.
#include "platform/module_pin.h"
#include "platform/worker_thread.h"

#include <unistd.h>

namespace
{
trobe::platform::WorkerThread worker ("pin probe");
} // namespace

extern "C"
{
    // A worker that says it started through `doneFd`, blocks reading `readFd`, then writes one more
    // byte into `doneFd` from this library's code and ends.
    __attribute__ ((visibility ("default"))) int probeStart (int readFd, int doneFd)
    {
        return worker.start (
                   [readFd, doneFd]
                   {
                       char c = 's';
                       (void)!::write (doneFd, &c, 1);
                       (void)!::read (readFd, &c, 1);
                       c = 'd';
                       (void)!::write (doneFd, &c, 1);
                   })
                   ? 1
                   : 0;
    }

    // 1 when the worker ended within the close's wait, 0 when it runs on.
    __attribute__ ((visibility ("default"))) int probeClose()
    {
        return worker.close() ? 1 : 0;
    }

    __attribute__ ((visibility ("default"))) int probeWaitForStragglers (int ms)
    {
        return trobe::platform::WorkerThread::waitForStragglers (ms) ? 1 : 0;
    }

    __attribute__ ((visibility ("default"))) int probePinned()
    {
        return trobe::platform::modulePinned() ? 1 : 0;
    }
}
