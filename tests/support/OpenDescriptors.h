/*
 * Reads the thread's descriptor directory under /proc into a map from number to link target, which
 * the count takes its size from.
 */
#pragma once

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <unistd.h>

namespace quarnel {

// The calling thread's open descriptors, each with what it names (as /proc tells it).
inline std::map<int, std::string> openDescriptors() {
    std::map<int, std::string> open;
    DIR* listing = ::opendir("/proc/thread-self/fd");
    // An empty map, and so a count of 0, also results when the directory cannot be opened.
    if (listing == nullptr) {
        return open;
    }
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", and the descriptor this listing itself holds, which is closed before
        // the return.
        if (*end != '\0' || end == entry->d_name || fd == ::dirfd(listing)) {
            continue;
        }
        char target[PATH_MAX] = {};
        const std::string link = "/proc/thread-self/fd/" + std::string(entry->d_name);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // readlink adds no terminator, so n gives the length; on failure "?" keeps the descriptor
        // counted.
        open[static_cast<int>(fd)] = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
    }
    ::closedir(listing);
    return open;
}

inline int openDescriptorCount() {
    return static_cast<int>(openDescriptors().size());
}

} // namespace quarnel
