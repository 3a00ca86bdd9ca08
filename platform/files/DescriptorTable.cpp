#include "DescriptorTable.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarnel {

bool takeOwnDescriptorTable() {
    // Unsharing and closing in one call copies nothing beyond the standard three: no other
    // thread's file is held open here afterwards.
    return ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_UNSHARE) == 0;
}

} // namespace quarnel
