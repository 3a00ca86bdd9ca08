/*
 * Sizes a scan's worker pool, with one worker when the core count is unknown and reported as 0.
 */
#include "OrderedScan.h"

namespace quarnel {

int scanWorkerCount() {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace quarnel
