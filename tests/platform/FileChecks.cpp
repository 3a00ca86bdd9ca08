/*
 * Helpers that let the platform tests make real faults and see what they leave on disk. runInChild
 * forks, runs a check there and brings its verdict back through a pipe, so that a check can call
 * mountPrivateTmpfs or becomeUser without changing the test runner. The fault helpers answer with
 * a string: empty for success, a "skip: " prefix where the machine cannot make the fault,
 * otherwise the problem with the text of errno. snapshotTree records a whole tree as text, to be
 * compared before and after a call. becomeUser and runInChild share the name built by
 * stateFolderPrefix, by which the parent finds the child's folder.
 */
#include "FileChecks.h"

#include "FileServices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnel {

using namespace std::literals;

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return "file";
    }
    if (S_ISDIR(mode)) {
        return "folder";
    }
    if (S_ISLNK(mode)) {
        return "link";
    }
    if (S_ISFIFO(mode)) {
        return "fifo";
    }
    if (S_ISSOCK(mode)) {
        return "socket";
    }
    // Character and block devices share this word, so a snapshot does not tell them apart.
    return "device";
}

// A folder that cannot be opened gives the same empty list as an empty one, so callers may pass
// one that does not exist.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// relative is "" at the root and otherwise starts with a slash: sub/a.txt gives the keys "/sub"
// and "/sub/a.txt". lstat describes a link itself, so a link to a folder is recorded but not
// entered, and a cycle of links cannot make the recursion endless.
void snapshotInto(const std::string& root, const std::string& relative,
                  std::map<std::string, std::string>& out) {
    for (const std::string& name : namesIn(root + relative)) {
        std::string entry = relative + "/" + name;
        std::string path = root + entry;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // The entry went away between readdir and lstat.
            out[entry] = "<vanished>";
            continue;
        }
        char mode[16];
        // The mask leaves at most four octal digits: 0644 becomes "0644", and 04755 becomes
        // "4755".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        std::string description = kindOf(st.st_mode) + " " + mode + " " +
                                  std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                                  " links " + std::to_string(st.st_nlink);
        if (S_ISREG(st.st_mode)) {
            description += " [" + fileContent(path) + "]";
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink adds no terminating zero, so the length must come from n; a failure leaves
            // the target empty.
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            description += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        }
        out[entry] = description;
        if (S_ISDIR(st.st_mode)) {
            snapshotInto(root, entry, out);
        }
    }
}

// Where becomeUser makes the state folder of the child child.
std::string stateFolderPrefix(pid_t child) {
    // The closing dash ends the number: without it the prefix of child 12 would also match the
    // folder of child 123.
    return "/tmp/quarnel-state-" + std::to_string(child) + "-";
}

} // namespace

// Call it straight after the failing call, since a close or another call in between can overwrite
// errno.
std::string why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Runs check in a child process, for faults that change the process itself (a mount namespace)
// and so must not touch the test runner. Gives "" when the check passed, "skip: ..." when the
// machine cannot make the fault, otherwise what went wrong.
namespace {

// The state folder becomeUser made in this process, if any.
std::string& stateFolderMade() {
    static std::string folder;
    return folder;
}

void removeStateFolderMade() {
    if (!stateFolderMade().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(stateFolderMade(), ignored);
        stateFolderMade().clear();
    }
}

} // namespace

std::string runInChild(const std::function<std::string()>& check) {
    int channel[2];
    // Close-on-exec keeps a program started by check from holding the write end open, which would
    // leave the parent waiting for the end of the pipe.
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return why("pipe");
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        return why("fork");
    }
    if (pid == 0) {
        ::close(channel[0]);
        ::alarm(60);
        std::string verdict;
        // An exception that got out of here would unwind into the child's copy of the test runner.
        // Failed gtest assertions in the child are not seen by the parent either; only the
        // returned text crosses.
        try {
            verdict = check();
        } catch (const std::exception& e) {
            verdict = "exception: "s + e.what();
        }
        removeStateFolderMade();
        std::string_view rest = verdict;
        while (!rest.empty()) {
            ssize_t n = ::write(channel[1], rest.data(), rest.size());
            if (n <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<size_t>(n));
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string verdict;
    char chunk[4096];
    ssize_t n;
    // Reads to the end before waiting for the child: a verdict larger than the pipe holds would
    // block the child's write while the parent sat in waitpid.
    while ((n = ::read(channel[0], chunk, sizeof chunk)) > 0) {
        verdict.append(chunk, static_cast<size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A state folder the child made as another user goes with it.
    const std::string made = stateFolderPrefix(pid);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
        if (entry.path().string().starts_with(made)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    // A child killed by its alarm or a crash may have written nothing, and an empty verdict would
    // count as a pass. A SIGALRM shows here as status 14.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        verdict += "the child ended abnormally, status " + std::to_string(status);
    }
    return verdict;
}

// In a child: a tmpfs of kib KiB over folder, seen by this process alone, so that neither the
// machine nor the other tests see the mount and it vanishes with the child.
std::string mountPrivateTmpfs(const std::string& folder, int kib) {
    if (::geteuid() != 0) {
        return "skip: mounting a tmpfs needs root";
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        return "skip: " + why("unshare(CLONE_NEWNS) refused");
    }
    // A new namespace inherits shared propagation, so without this step the tmpfs mounted below
    // could spread back to the machine's own namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "skip: " + why("cannot make / private in the new namespace");
    }
    std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    if (::mount("quarnel-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return "skip: " + why("tmpfs mount refused");
    }
    return "";
}

// Fills the file system under path to the last byte, then frees roomKiB of it again.
std::string fillUp(const std::string& path, off_t roomKiB) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return why("open filler");
    }
    std::string chunk(64 << 10, 'f');
    off_t size = 0;
    for (;;) {
        ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n <= 0) {
            break;
        }
        // The last write before the disk is full may be short, so the size adds up what was really
        // written.
        size += n;
    }
    std::string problem;
    // errno still comes from the write that ended the loop. With roomKiB 8, a filler of 1,048,576
    // bytes is cut to 1,040,384; with 0 it keeps every byte.
    if (errno != ENOSPC) {
        problem = why("filling did not end in ENOSPC");
    } else if (roomKiB > 0 && ::ftruncate(fd, size - roomKiB * 1024) != 0) {
        problem = why("ftruncate filler");
    }
    ::close(fd);
    return problem;
}

InodeFlags::InodeFlags(const std::string& path, int flags) : flags_(flags) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int current = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &current) != 0) {
        error_ = why("FS_IOC_GETFLAGS on " + path);
        return;
    }
    // Added to the flags already there, because FS_IOC_SETFLAGS replaces the whole set.
    current |= flags_;
    if (::ioctl(fd_, FS_IOC_SETFLAGS, &current) != 0) {
        error_ = why("FS_IOC_SETFLAGS on " + path);
    }
}

InodeFlags::~InodeFlags() {
    int current = 0;
    // Reads the flags afresh, so that other flags changed during the test survive. The descriptor
    // from the constructor still reaches the same inode if the path was renamed.
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &current) == 0) {
        current &= ~flags_;
        ::ioctl(fd_, FS_IOC_SETFLAGS, &current);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string becomeUser(uid_t uid, gid_t gid) {
    if (::geteuid() != 0) {
        return ::geteuid() == uid ? "" : "skip: only root can become another user";
    }
    // The order matters: after setuid the process no longer has the right to drop groups or change
    // its gid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        return why("cannot become uid " + std::to_string(uid));
    }
    // The user's own place for the conversion's journals, as a real user has one; named by the
    // child, so that runInChild removes it when the child has ended.
    std::string state = stateFolderPrefix(::getpid()) + "XXXXXX";
    // Made after setuid, so that the folder belongs to the new user. mkdtemp writes the final name
    // over the X's in state.
    if (::mkdtemp(state.data()) == nullptr) {
        return why("cannot make a state folder for uid " + std::to_string(uid));
    }
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    return "";
}

// Failures add up, one per line, so a single run of a child can report several; the verdict stays
// empty only while every check holds.
void expect(std::string& verdict, bool ok, const std::string& what) {
    if (!ok) {
        verdict += what + "\n";
    }
}

std::map<std::string, std::string> snapshotTree(const std::string& root) {
    std::map<std::string, std::string> out;
    snapshotInto(root, "", out);
    return out;
}

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : namesIn(folder)) {
        if (isTemporaryFileName(name)) {
            found.push_back(name);
        }
    }
    return found;
}

// O_NONBLOCK lets a FIFO without a writer open at once and read as empty. Only a failed open gives
// "<missing>".
std::string fileContent(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "<missing>";
    }
    std::string bytes;
    char chunk[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace quarnel
