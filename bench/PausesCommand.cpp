// The machine's own pauses: a bare timer with nothing else to do, run beside a measured run.
// On a virtual machine whose host stops every virtual core at once (when the guest's time, its
// disk work counted in, runs out for a period), no program inside can answer meanwhile; the
// window's longest event wait is only the window's own where it exceeds this.
#include "Commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace quarnel {

int runPauses(int argc, char** /*argv*/) {
    if (argc != 0) {
        std::fputs("usage: quarnel-bench pauses   (until SIGTERM or SIGINT)\n", stderr);
        return usageStatus;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    // As the window's probe: a 5 ms timer, and how late it fires.
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds interval{5};
    std::puts("ready");
    std::fflush(stdout);
    Clock::time_point due = Clock::now() + interval;
    Clock::duration worst{};
    while (true) {
        const auto left = std::max(due - Clock::now(), Clock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>((left - seconds).count())};
        const int got = sigtimedwait(&stop, nullptr, &timeout);
        if (got > 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= due) {
            worst = std::max(worst, now - due);
            due = now + interval;
        }
    }
    std::fprintf(stderr, "longest timer wait %.1f ms\n",
                 std::chrono::duration<double, std::milli>(worst).count());
    return 0;
}

} // namespace quarnel
