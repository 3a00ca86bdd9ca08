/*
 * Moves bytes through plain descriptors, looping because one read or write may handle fewer bytes
 * than asked.
 */
#include "Commands.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnel {

std::string readStream(int fd) {
    std::string data;
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Zero is the end of input; an error also stops here and keeps what has arrived.
        if (n <= 0) {
            break;
        }
        data.append(chunk, static_cast<size_t>(n));
    }
    return data;
}

bool readWholeFile(const char* path, std::string& out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    // On failure the caller's string stays untouched.
    if (fd < 0) {
        return false;
    }
    out = readStream(fd);
    ::close(fd);
    return true;
}

void writeOut(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace quarnel
