#include "FileServices.h"

#include "FileAttributes.h"
#include "FileWriteSteps.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

constexpr std::string_view temporaryPrefix = ".quarnel-tmp-";

FileWriteStepHook writeStepHook = nullptr;
std::string recordedRunDirectory;

void reachedStep(FileWriteStep step) {
    if (writeStepHook != nullptr) {
        writeStepHook(step);
    }
}

// Closes a descriptor on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and says whether the close succeeded.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// A temporary file that is removed again unless it was committed by renaming it into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }
    void commit() { committed_ = true; }

private:
    std::string path_;
    bool committed_ = false;
};

// The folder part of path ("." when there is none), for the temporary file and the folder sync.
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view nameOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path whose last name decides whether path is hidden: "." and ".." stand for a folder
// whose own name is elsewhere, so those are resolved first.
std::string hiddenNameOf(const std::string& path) {
    std::string_view name = nameOf(path);
    if (name != "." && name != "..") {
        return path;
    }
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : "/";
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

mode_t newFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

void setFileWriteStepHook(FileWriteStepHook hook) {
    writeStepHook = hook;
}

bool permissionsDenyWriting(const struct stat& st) {
    const uid_t uid = ::geteuid();
    if (uid == 0) {
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }
    if (uid == st.st_uid) {
        return (st.st_mode & S_IWUSR) == 0;
    }
    bool inGroup = ::getegid() == st.st_gid;
    if (!inGroup) {
        std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
        const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
        for (int k = 0; k < n && !inGroup; ++k) {
            inGroup = groups[static_cast<size_t>(k)] == st.st_gid;
        }
    }
    return (st.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) == 0;
}

bool isTemporaryFileName(std::string_view name) {
    return name.starts_with(temporaryPrefix);
}

Bytes readFileBytes(const Text& path) {
    if (path.empty()) {
        return {};
    }
    // Non-blocking, so that a FIFO or a device cannot hold the caller; only regular files pass.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    if (st.st_size <= 0 || st.st_size > INT32_MAX) {
        return {};
    }
    ByteBuffer content = ByteBuffer::allocate(static_cast<size_t>(st.st_size));
    if (content.data() == nullptr) {
        return {};
    }
    size_t got = 0;
    while (got < content.size()) {
        ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break; // the file shrank meanwhile: its content is what arrived
        }
        got += static_cast<size_t>(n);
    }
    content.resize(got);
    return Bytes(std::move(content));
}

bool writeFileBytes(const Text& path, const Bytes& data) {
    return replaceFileBytes(path, data, {});
}

bool replaceFileBytes(const Text& path, const Bytes& data, const KeepOriginal& keepOriginal) {
    if (path.empty()) {
        return false;
    }
    const std::string target = path.str();
    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode) || old.st_nlink != 1 || permissionsDenyWriting(old)) {
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }
    const std::string folder = folderOf(target);
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) ||
        permissionsDenyWriting(folderStat)) {
        return false;
    }

    std::string name = folder + "/" + std::string(temporaryPrefix) + "XXXXXX";
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    TemporaryFile temporary(std::move(name));
    reachedStep(FileWriteStep::TemporaryCreated);
    if (!writeAll(fd.get(), data.view())) {
        return false;
    }
    reachedStep(FileWriteStep::DataWritten);
    if (::fsync(fd.get()) != 0) {
        return false;
    }
    reachedStep(FileWriteStep::DataSynced);
    // Owner before mode: a change of owner clears the set-id bits.
    if (exists && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
        return false;
    }
    if (::fchmod(fd.get(), exists ? (old.st_mode & 07777) : newFileMode()) != 0) {
        return false;
    }
    if (!fd.close()) {
        return false;
    }
    reachedStep(FileWriteStep::OwnerAndModeCopied);
    if (exists && keepOriginal) {
        FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folderFd.valid() ||
            !keepOriginal(folderFd.get(), std::string(nameOf(target)).c_str(), old)) {
            return false;
        }
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        return false;
    }
    temporary.commit();
    reachedStep(FileWriteStep::Renamed);
    // The new content is in place; a failed folder sync only weakens its durability.
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) {
        ::fsync(folderFd.get());
    }
    reachedStep(FileWriteStep::FolderSynced);
    return true;
}

int32_t fileAttributes(const Text& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        return -1;
    }
    int32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= directoryAttribute;
    }
    if (permissionsDenyWriting(st)) {
        attributes |= readOnlyAttribute;
    }
    if (nameOf(hiddenNameOf(path.str())).starts_with('.')) {
        attributes |= hiddenAttribute;
    }
    return attributes;
}

void recordRunDirectory() {
    std::string exe(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    exe.resize(n > 0 ? static_cast<size_t>(n) : 0);
    size_t slash = exe.find_last_of('/');
    recordedRunDirectory = slash == std::string::npos ? std::string() : exe.substr(0, slash);
    if (n <= 0) {
        return;
    }
    // A program in the root folder has an empty run directory; its current folder is the root.
    // A failed change leaves relative paths resolving where the program was started.
    (void)::chdir(recordedRunDirectory.empty() ? "/" : recordedRunDirectory.c_str());
}

Text runDirectory() {
    return Text(recordedRunDirectory);
}

bool isEmptyRegularFile(const Text& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size == 0;
}

} // namespace quarnel
