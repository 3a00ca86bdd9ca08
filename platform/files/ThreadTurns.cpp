#include "ThreadTurns.h"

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

} // namespace quarnel
