#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/types.h>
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

// Faults made for real: in a child process, in a private mount namespace, as another user.

inline constexpr std::string_view skipMark = "skip: ";

// what, followed by the text of errno.
std::string why(const std::string& what);

// Runs check in a child process, for faults that change the process itself (a mount namespace,
// another user, a resource limit) and so must not touch the test runner. Gives "" when the
// check passed, "skip: ..." when the machine cannot make the fault, otherwise what went wrong.
std::string runInChild(const std::function<std::string()>& check);

// The last statement of a test that ran its checks in a child.
inline void report(const std::string& verdict) {
    if (verdict.starts_with(skipMark)) {
        GTEST_SKIP() << verdict.substr(skipMark.size());
    }
    EXPECT_EQ(verdict, "");
}

// Adds what to verdict unless ok.
void expect(std::string& verdict, bool ok, const std::string& what);

// In a child: a tmpfs of kib KiB over folder, seen by this process alone, so that neither the
// machine nor the other tests see the mount and it vanishes with the child.
std::string mountPrivateTmpfs(const std::string& folder, int kib);

// Fills the file system under path to the last byte, then frees roomKiB of it again.
std::string fillUp(const std::string& path, off_t roomKiB);

// In a child: drops every privilege and becomes uid and gid, for the cases an ordinary user
// meets; "skip: ..." when this process cannot.
std::string becomeUser(uid_t uid, gid_t gid);

// Sets inode flags (chattr) on a path and always clears them again, so that no test leaves
// behind a file that even root cannot remove.
class InodeFlags {
public:
    InodeFlags(const std::string& path, int flags);
    ~InodeFlags();
    InodeFlags(const InodeFlags&) = delete;
    InodeFlags& operator=(const InodeFlags&) = delete;
    // Empty when the flags are set.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    int flags_;
    std::string error_;
};

} // namespace quarnel
