// Preloaded into the program by a real-window test, so that a conversion can be held between
// two files for as long as the test needs, however fast the machine. The program takes a write
// lease on each file just before it swaps the new content in; that request waits until the
// number in the file that QUARNEL_RENAME_GATE names exceeds the leases taken before it. Without
// that file nothing waits. (Held later, with the lease taken, the file could not be read by
// anyone else until the kernel broke the lease.)
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// The leases the gate lets through: unlimited without the file; none while it is unreadable
// (the test replaces it by a rename, so that never lasts).
long allowedLeases(const char* gate) {
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? LONG_MAX : 0;
    }
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    char* end = nullptr;
    const long allowed = std::strtol(text, &end, 10);
    return n > 0 && end != text ? allowed : 0;
}

std::atomic<long> leases{0};

} // namespace

extern "C" int fcntl(int fd, int command, ...) {
    va_list list;
    va_start(list, command);
    void* argument = va_arg(list, void*);
    va_end(list);
    using Real = int (*)(int, int, ...);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fcntl"));
    const char* gate = std::getenv("QUARNEL_RENAME_GATE");
    if (gate != nullptr && command == F_SETLEASE &&
        static_cast<int>(reinterpret_cast<intptr_t>(argument)) == F_WRLCK) {
        const long lease = ++leases;
        while (allowedLeases(gate) < lease) {
            const timespec pause{0, 5'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    return real(fd, command, argument);
}
