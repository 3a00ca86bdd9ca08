#include "OrderedScan.h"

#include <sched.h>

namespace quarnel {

int scanWorkerCount() {
    // The cores this process may run on, not all the machine's: under taskset or a container's
    // cpuset, workers beyond those only take turns from each other and from the window.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return CPU_COUNT(&allowed);
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace quarnel
