#include "process.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {

void endProcessAtOnce(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

void giveWayToWindowThread()
{
    thread_local bool given = false;
    if (given)
        return;
    given = true;
#ifdef Q_OS_LINUX
    // A thread's nice value is its own on Linux. Ten steps: a tenth of the window thread's
    // weight, so that a key is taken within a frame while two cores decode (at four steps input
    // waited a third longer stepping through long drawings), and still far above idle, so that
    // reads go on beside other busy programs.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
}

} // namespace platform
