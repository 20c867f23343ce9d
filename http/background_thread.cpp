#include "http/background_thread.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Nice 5: about a third of the processor's share of a normal thread
// against one that wants it all.
constexpr int BackgroundNice = 5;

}  // namespace

void LowerThreadPriority()
{
    // On Linux the nice value is the thread's own when given its id.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (now < BackgroundNice)
        ::setpriority(PRIO_PROCESS, thread, BackgroundNice);
}

void ReleaseFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
