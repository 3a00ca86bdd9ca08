#include "OrderedScan.h"

#include "ThreadTurns.h"

namespace quarnel {

int scanWorkerCount() {
    // The cores this process may run on, not all the machine's: under taskset or a container's
    // cpuset, workers beyond those only take turns from each other and from the window.
    return usableCores();
}

} // namespace quarnel
