#include "OrderedScan.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace quarnel {

int scanWorkerCount() {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void yieldToTheWindow() {
    constexpr int steps = 5;
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, thread, std::min(now + steps, 19));
    }
}

} // namespace quarnel
