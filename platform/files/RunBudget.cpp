#include "RunBudget.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quarnel {

namespace {

// What the window keeps for itself whatever a run takes: for its paints, fonts, images and
// dialogs. Qt does not survive an allocation that fails inside it.
constexpr int64_t windowMemory = int64_t{64} << 20;
// The address space glibc reserves for each allocator arena, beside a thread's stack; it counts
// against RLIMIT_AS, untouched as it mostly stays, and is never given back. Under such a limit
// the process makes no more than a few: one for each thread would take the room files need.
constexpr int64_t arenaReserve = int64_t{64} << 20;
constexpr int arenasUnderALimit = 2;
// What a thread at work holds beside its buffers, in memory actually used.
constexpr int64_t threadInUse = int64_t{1} << 20;
// Threads kept for the window, which may start one for a dialog.
constexpr int64_t windowThreads = 2;

int64_t limitOf(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return -1;
    }
    return static_cast<int64_t>(limit.rlim_cur);
}

// The descriptors open in the calling thread's table, or -1 when they cannot be counted.
int64_t descriptorsOpenHere() {
    DIR* fds = ::opendir("/proc/thread-self/fd");
    if (fds == nullptr) {
        return errno == EMFILE || errno == ENFILE ? limitOf(RLIMIT_NOFILE) : -1;
    }
    int64_t count = 0;
    while (const dirent* entry = ::readdir(fds)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(fds);
    return std::max<int64_t>(0, count - 1); // the reading's own
}

// The value, in bytes, of a "Name:   123 kB" line of a /proc file; -1 when it is missing.
int64_t kilobytesIn(const char* file, const char* name) {
    std::FILE* f = std::fopen(file, "re");
    if (f == nullptr) {
        return -1;
    }
    int64_t bytes = -1;
    char line[256];
    const size_t length = std::strlen(name);
    while (bytes < 0 && std::fgets(line, sizeof line, f) != nullptr) {
        long long kib = 0;
        if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
            std::sscanf(line + length + 1, "%lld", &kib) == 1) {
            bytes = static_cast<int64_t>(kib) * 1024;
        }
    }
    std::fclose(f);
    return bytes;
}

int64_t countIn(const char* file, const char* name) {
    const int64_t kib = kilobytesIn(file, name);
    return kib < 0 ? -1 : kib / 1024;
}

int64_t roomUnder(int64_t limit, int64_t used) {
    return limit < 0 ? -1 : std::max<int64_t>(0, limit - std::max<int64_t>(used, 0));
}

int64_t lessReserve(int64_t room, int64_t reserve) {
    return room < 0 ? -1 : std::max<int64_t>(0, room - reserve);
}

int64_t halved(int64_t room) {
    return room < 0 ? room : room / 2;
}

} // namespace

bool isShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

ProcessRoom measureProcessRoom() {
    ProcessRoom room;
    room.descriptorLimit = limitOf(RLIMIT_NOFILE);
    room.descriptorsOpen = std::max<int64_t>(0, descriptorsOpenHere());
    room.addressSpace = roomUnder(limitOf(RLIMIT_AS), kilobytesIn("/proc/self/status", "VmSize"));
    room.data = roomUnder(limitOf(RLIMIT_DATA), kilobytesIn("/proc/self/status", "VmData"));
    room.memoryAvailable = kilobytesIn("/proc/meminfo", "MemAvailable");
    // The kernel does not hold root to the limit on threads.
    if (::geteuid() != 0) {
        room.threads = roomUnder(limitOf(RLIMIT_NPROC), countIn("/proc/self/status", "Threads"));
    }
    const int64_t stack = limitOf(RLIMIT_STACK);
    // Without a limit, glibc gives each thread 2 MiB; with one, that much.
    room.stackBytes = stack > 0 ? stack : int64_t{2} << 20;
    return room;
}

int freeDescriptorsHere() {
    const int64_t limit = limitOf(RLIMIT_NOFILE);
    const int64_t open = descriptorsOpenHere();
    if (limit < 0 || open < 0) {
        return 1 << 16;
    }
    return static_cast<int>(std::clamp<int64_t>(limit - open, 1, 1 << 20));
}

void RunBudget::size(const ProcessRoom& room) {
    int64_t addressSpace = room.addressSpace;
    if (addressSpace >= 0) {
        addressSpace = std::max<int64_t>(0, addressSpace - arenasUnderALimit * arenaReserve);
    }
    int64_t descriptors = 1 << 20;
    if (room.descriptorLimit >= 0) {
        const int64_t reserve = std::clamp<int64_t>(room.descriptorLimit / 16, 2, 32);
        descriptors = room.descriptorLimit - room.descriptorsOpen - reserve;
    }
    descriptors_.store(static_cast<int>(std::clamp<int64_t>(descriptors, 1, 1 << 20)));
    addressSpace_.store(lessReserve(addressSpace, windowMemory));
    data_.store(lessReserve(room.data, windowMemory));
    available_.store(lessReserve(room.memoryAvailable, windowMemory));
    int64_t memory = -1;
    for (const int64_t r : {addressSpace_.load(), data_.load(), available_.load()}) {
        memory = r < 0 ? memory : memory < 0 ? r : std::min(memory, r);
    }
    memory_.store(memory < 0 ? SIZE_MAX / 4
                             : std::max(smallestMemory, static_cast<size_t>(memory)));
    threads_.store(room.threads < 0 ? -1 : std::max<int64_t>(0, room.threads - windowThreads));
    stackBytes_.store(room.stackBytes);
}

int RunBudget::threads(int wanted, size_t bytesEach) const {
    int64_t n = std::max(wanted, 0);
    const auto each = static_cast<int64_t>(std::min(bytesEach, SIZE_MAX / 4));
    const int64_t stack = stackBytes_.load(std::memory_order_relaxed);
    auto within = [&](int64_t room, int64_t cost) {
        if (room >= 0) {
            n = std::min(n, room / std::max<int64_t>(cost, 1));
        }
    };
    // Half of the room at most goes to threads: the files they handle need the rest.
    auto half = [](int64_t room) { return room < 0 ? room : room / 2; };
    within(threads_.load(std::memory_order_relaxed), 1);
    within(half(addressSpace_.load(std::memory_order_relaxed)), stack + each);
    within(half(data_.load(std::memory_order_relaxed)), stack + each);
    within(half(available_.load(std::memory_order_relaxed)), threadInUse + each);
    return static_cast<int>(n);
}

void RunBudget::refused(Shortage shortage) {
    switch (shortage) {
    case Shortage::Descriptors: {
        int d = descriptors_.load();
        while (!descriptors_.compare_exchange_weak(d, std::max(1, d / 2))) {
        }
        break;
    }
    case Shortage::Memory: {
        size_t m = memory_.load();
        while (!memory_.compare_exchange_weak(m, std::max(smallestMemory, m / 2))) {
        }
        for (std::atomic<int64_t>* room : {&addressSpace_, &data_, &available_}) {
            int64_t r = room->load();
            while (!room->compare_exchange_weak(r, halved(r))) {
            }
        }
        break;
    }
    case Shortage::Threads: {
        int64_t t = threads_.load();
        // Where no limit was told, the refusal says there is one, somewhere near.
        while (!threads_.compare_exchange_weak(t, t < 0 ? 4 : t / 2)) {
        }
        break;
    }
    }
}

RunBudget& runBudget() {
    static RunBudget budget;
    return budget;
}

void startRunBudget() {
    const ProcessRoom room = measureProcessRoom();
    if (room.addressSpace >= 0) {
        // Once set, for the life of the process: arenas already made stay.
        ::mallopt(M_ARENA_MAX, arenasUnderALimit);
    }
    runBudget().size(room);
}

} // namespace quarnel
