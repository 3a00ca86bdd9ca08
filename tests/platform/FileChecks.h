#pragma once

#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnel {

// Every entry under root, root itself excluded, keyed by its path relative to root: its kind,
// permission bits and owner, and the bytes of a regular file or the target of a link. Two equal
// snapshots mean that nothing under root changed.
std::map<std::string, std::string> snapshotTree(const std::string& root);

// The names in folder that writeFileBytes gives its temporary files.
std::vector<std::string> temporaryFilesIn(const std::string& folder);

// The bytes of the file at path, or "<missing>" when it cannot be read.
std::string fileContent(const std::string& path);

// Ends the test process with SIGALRM instead of letting it hang when a call blocks on a FIFO or
// a device.
class Watchdog {
public:
    explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

} // namespace quarnel
