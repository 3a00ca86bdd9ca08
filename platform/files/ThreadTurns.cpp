#include "ThreadTurns.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarnel {

namespace {

// How long each of the thread's turns on a core is asked to be.
constexpr uint64_t shortTurnNanoseconds = 500'000;

} // namespace

void askForShortTurns() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno != 0) {
        return;
    }
    sched_attr attr{};
    attr.size = sizeof attr;
    attr.sched_policy = SCHED_NORMAL;
    // Threads it starts later take the usual turns: their work is not the window's.
    attr.sched_flags = SCHED_FLAG_RESET_ON_FORK;
    attr.sched_nice = nice; // left as it is: lowering it would need a privilege
    attr.sched_runtime = shortTurnNanoseconds;
    ::syscall(SYS_sched_setattr, 0, &attr, 0);
}

int usableCores() {
    // The kernel's own call, as <sched.h> and the kernel's scheduling types do not go together
    // in one file; it gives the bytes of the mask it filled.
    unsigned long mask[64] = {};
    const long filled = ::syscall(SYS_sched_getaffinity, 0, sizeof mask, mask);
    int cores = 0;
    for (long k = 0; filled > 0 && k < filled / static_cast<long>(sizeof mask[0]); ++k) {
        cores += std::popcount(mask[k]);
    }
    return cores > 0 ? cores : std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

} // namespace quarnel
