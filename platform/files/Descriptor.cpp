/*
 * Closes, duplicates and writes to file descriptors, with -1 standing for none.
 */
#include "Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quarnel {

// The old descriptor is closed first, so fd must not be the one already held.
void Descriptor::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd < 0 ? -1 : fd;
}

bool Descriptor::close() noexcept {
    // Not retried on EINTR: on Linux the descriptor is gone whatever close says.
    return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0;
}

bool writeAll(const Descriptor& fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd.get(), data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, yet callers read it for the reason.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

Descriptor Descriptor::duplicate() const {
    // The duplicate shares its file offset with the original.
    return Descriptor(fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1);
}

} // namespace quarnel
