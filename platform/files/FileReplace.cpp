#include "FileReplace.h"

#include "FileServices.h"
#include "FileWriteSteps.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

constexpr int64_t tooLarge = int64_t{1} << 31;
constexpr int unwritableFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;
// The flags a file's owner may set, and no-copy-on-write, which must be set while it is empty.
constexpr int copiedFlags = (FS_FL_USER_MODIFIABLE | FS_NOCOW_FL) & ~unwritableFlags;

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Our temporary file: removed again unless it was renamed into place, and if it cannot be
// removed, its name is told.
class Temporary {
public:
    Temporary(int folderFd, std::string name) : folderFd_(folderFd), name_(std::move(name)) {}
    ~Temporary() { remove(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const std::string& name() const { return name_; }
    void commit() { name_.clear(); }
    // Removes it now; the name of one that could not be removed, else empty.
    std::string remove() {
        std::string left;
        if (!name_.empty() && ::unlinkat(folderFd_, name_.c_str(), 0) != 0 && errno != ENOENT) {
            left = name_;
        }
        name_.clear();
        return left;
    }

private:
    int folderFd_;
    std::string name_;
};

void reached(FileWriteStep step) {
    if (FileWriteStepHook hook = fileWriteStepHook()) {
        hook(step);
    }
}

ReplaceResult resultOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return ReplaceResult::NoSpace;
    case EACCES:
    case EPERM:
        return ReplaceResult::NoPermission;
    case EROFS:
        return ReplaceResult::ReadOnlyFileSystem;
    case ENAMETOOLONG:
        return ReplaceResult::NameTooLong;
    case EMLINK:
        return ReplaceResult::OtherHardLinks;
    default:
        return ReplaceResult::Failed;
    }
}

// The inode flags (chattr) of fd; 0 where the file system has none.
int flagsOf(int fd) {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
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

// The extended attributes of fd, name and value; false when they cannot all be read. A file
// system without them has none.
bool attributesOf(int fd, std::vector<std::pair<std::string, std::string>>& out) {
    // A list or a value that grows between the two calls that size and fetch it starts the
    // reading again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        out.clear();
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP;
        }
        std::string names(static_cast<size_t>(size), '\0');
        size = size > 0 ? ::flistxattr(fd, names.data(), names.size()) : 0;
        if (size < 0) {
            if (errno == ERANGE) {
                continue;
            }
            return false;
        }
        names.resize(static_cast<size_t>(size));
        bool grew = false;
        for (size_t at = 0; at < names.size() && !grew;) {
            std::string name = names.c_str() + at;
            at += name.size() + 1;
            ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
            std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
            if (length > 0) {
                length = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            }
            if (length < 0) {
                if (errno == ENODATA) {
                    continue; // removed meanwhile
                }
                if (errno != ERANGE) {
                    return false;
                }
                grew = true;
                continue;
            }
            value.resize(static_cast<size_t>(length));
            out.emplace_back(std::move(name), std::move(value));
        }
        if (!grew) {
            return true;
        }
    }
    return false;
}

// Makes the temporary's extended attributes exactly the old file's: whatever it got from the
// folder (a default ACL, say) goes, then every attribute of the old file is set.
bool copyAttributes(int to, const std::vector<std::pair<std::string, std::string>>& wanted) {
    std::vector<std::pair<std::string, std::string>> present;
    if (!attributesOf(to, present)) {
        return false;
    }
    for (const auto& [name, value] : present) {
        bool keep = false;
        for (const auto& w : wanted) {
            keep = keep || w.first == name;
        }
        if (!keep && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            return false;
        }
    }
    for (const auto& [name, value] : wanted) {
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

std::string temporaryName() {
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid()) << 32};
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = std::string(temporaryFilePrefix()) + std::to_string(::getpid()) + "-";
    for (int k = 0; k < 8; ++k) {
        name.push_back(letters[random() % (sizeof letters - 1)]);
    }
    return name;
}

// The shared road of a replacement and a creation. old is null for a creation.
Replacement writeAndRename(const Folder& folder, std::string_view name, std::string_view data,
                           int oldFd, const struct stat* old, const FileStamp* expected,
                           const KeepOriginal& keepOriginal) {
    Replacement outcome;
    const int dir = folder.fd();
    const std::string target(name);

    std::vector<std::pair<std::string, std::string>> attributes;
    int oldFlags = 0;
    if (old != nullptr) {
        oldFlags = flagsOf(oldFd);
        if ((oldFlags & unwritableFlags) != 0) {
            outcome.result = ReplaceResult::FileFlags;
            return outcome;
        }
        if (!attributesOf(oldFd, attributes)) {
            outcome.result = ReplaceResult::AccessNotKept;
            return outcome;
        }
    }
    if ((flagsOf(dir) & unwritableFlags) != 0) {
        outcome.result = ReplaceResult::FileFlags;
        return outcome;
    }
    struct statvfs volume {};
    if (::fstatvfs(dir, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
        outcome.result = ReplaceResult::ReadOnlyFileSystem;
        return outcome;
    }
    struct stat folderStat {};
    if (::fstat(dir, &folderStat) != 0 || permissionsDenyWriting(folderStat)) {
        outcome.result = ReplaceResult::NoPermission;
        return outcome;
    }

    int fd = -1;
    std::string temporaryPath;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporaryPath = temporaryName();
        fd = ::openat(dir, temporaryPath.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST) {
            outcome.result = resultOf(errno);
            return outcome;
        }
    }
    Descriptor temporaryFd(fd);
    if (!temporaryFd.valid()) {
        return outcome;
    }
    Temporary temporary(dir, temporaryPath);
    // Held while the file is ours in the making, so that a clean-up elsewhere leaves it alone.
    if (::flock(temporaryFd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        outcome.temporaryLeft = temporary.remove();
        return outcome;
    }
    reached(FileWriteStep::TemporaryCreated);

    auto fail = [&](ReplaceResult result) {
        outcome.result = result;
        outcome.temporaryLeft = temporary.remove();
        return outcome;
    };
    // Flags first: some (no copy-on-write) take effect only on an empty file.
    if (old != nullptr && (oldFlags & copiedFlags) != (flagsOf(temporaryFd.get()) & copiedFlags)) {
        int flags = (flagsOf(temporaryFd.get()) & ~copiedFlags) | (oldFlags & copiedFlags);
        if (::ioctl(temporaryFd.get(), FS_IOC_SETFLAGS, &flags) != 0 ||
            (flagsOf(temporaryFd.get()) & copiedFlags) != (oldFlags & copiedFlags)) {
            return fail(ReplaceResult::AccessNotKept);
        }
    }
    if (!writeAll(temporaryFd.get(), data)) {
        return fail(resultOf(errno));
    }
    reached(FileWriteStep::DataWritten);

    // Owner before mode (a change of owner clears the set-id bits), mode before the extended
    // attributes (an access ACL then sets the group bits to its mask, as the old file had).
    const mode_t mode = old != nullptr ? old->st_mode & 07777 : newFileMode();
    if (old != nullptr) {
        if (::fchown(temporaryFd.get(), old->st_uid, old->st_gid) != 0) {
            return fail(ReplaceResult::AccessNotKept);
        }
    }
    if (::fchmod(temporaryFd.get(), mode) != 0) {
        return fail(ReplaceResult::AccessNotKept);
    }
    if (old != nullptr && !copyAttributes(temporaryFd.get(), attributes)) {
        return fail(ReplaceResult::AccessNotKept);
    }
    // The kernel drops a set-group-id bit silently for a caller outside the group.
    struct stat made {};
    if (::fstat(temporaryFd.get(), &made) != 0 || (made.st_mode & 07777) != mode) {
        return fail(ReplaceResult::AccessNotKept);
    }
    reached(FileWriteStep::OwnerAndModeCopied);
    if (::fsync(temporaryFd.get()) != 0) {
        return fail(resultOf(errno));
    }
    reached(FileWriteStep::DataSynced);

    if (old == nullptr) {
        if (::renameat2(dir, temporary.name().c_str(), dir, target.c_str(), RENAME_NOREPLACE) !=
            0) {
            return fail(errno == EEXIST ? ReplaceResult::ChangedMeanwhile : resultOf(errno));
        }
        temporary.commit();
    } else {
        auto stillAsRead = [&] {
            struct stat now {};
            struct stat held {};
            return ::fstatat(dir, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                   stampOf(now) == *expected && ::fstat(oldFd, &held) == 0 &&
                   stampOf(held) == *expected;
        };
        if (!stillAsRead()) {
            return fail(ReplaceResult::ChangedMeanwhile);
        }
        if (keepOriginal && !keepOriginal(dir, name, *old)) {
            return fail(ReplaceResult::KeptByCaller);
        }
        // A write lease makes every other open of the old file wait until it is let go, so
        // that nobody can start writing between the last check and the rename unseen; another
        // program that holds the file open already refuses it.
        bool leased = false;
        if (::fcntl(oldFd, F_SETSIG, SIGURG) == 0) { // ignored unless handled: we poll instead
            if (::fcntl(oldFd, F_SETLEASE, F_WRLCK) == 0) {
                leased = true;
            } else if (errno == EAGAIN) {
                return fail(ReplaceResult::InUse);
            }
        }
        auto letGo = [&] {
            if (leased) {
                ::fcntl(oldFd, F_SETLEASE, F_UNLCK);
            }
        };
        // The last check, just before the rename.
        if (!stillAsRead()) {
            letGo();
            return fail(ReplaceResult::ChangedMeanwhile);
        }
        // Swapped rather than renamed over, so that an open of the old file begun just before
        // can still be given its file back.
        bool exchanged =
            ::renameat2(dir, temporary.name().c_str(), dir, target.c_str(), RENAME_EXCHANGE) == 0;
        if (!exchanged && errno != EINVAL && errno != ENOSYS) {
            const int error = errno;
            letGo();
            return fail(resultOf(error));
        }
        if (!exchanged && ::renameat(dir, temporary.name().c_str(), dir, target.c_str()) != 0) {
            const int error = errno;
            letGo();
            return fail(resultOf(error));
        }
        if (exchanged) {
            struct stat held {};
            const bool opened = leased && ::fcntl(oldFd, F_GETLEASE) != F_WRLCK;
            const bool written = ::fstat(oldFd, &held) != 0 || held.st_size != expected->size ||
                                 stampOf(held).modifiedNs != expected->modifiedNs;
            if ((opened || written) && ::renameat2(dir, temporary.name().c_str(), dir,
                                                   target.c_str(), RENAME_EXCHANGE) == 0) {
                letGo();
                return fail(ReplaceResult::ChangedMeanwhile);
            }
            // The old content, now under the temporary name, goes.
            outcome.temporaryLeft = temporary.remove();
        } else {
            temporary.commit();
        }
        letGo();
    }
    reached(FileWriteStep::Renamed);
    // The new content is in place; a failed folder sync only weakens its durability.
    ::fsync(dir);
    reached(FileWriteStep::FolderSynced);
    outcome.result = ReplaceResult::Replaced;
    return outcome;
}

} // namespace

FileStamp stampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.identity = identityOf(st);
    stamp.size = st.st_size;
    stamp.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

FileRead readFileAt(const Folder& folder, std::string_view name) {
    FileRead read;
    const std::string zeroTerminated(name);
    Descriptor fd(::openat(folder.fd(), zeroTerminated.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat before {};
    if (!fd.valid()) {
        // The walk saw a regular file here; a link or nothing at all came since.
        read.problem = errno == ENOENT || errno == ELOOP ? ReadProblem::ChangedMeanwhile
                       : errno == ENOMEM                 ? ReadProblem::NoMemory
                                                         : ReadProblem::CannotRead;
        return read;
    }
    if (::fstat(fd.get(), &before) != 0) {
        read.problem = ReadProblem::CannotRead;
        return read;
    }
    if (!S_ISREG(before.st_mode)) {
        read.problem = ReadProblem::ChangedMeanwhile;
        return read;
    }
    read.stamp = stampOf(before);
    if (before.st_size >= tooLarge) {
        read.problem = ReadProblem::TooLarge;
        return read;
    }
    if (before.st_size == 0) {
        return read;
    }
    ByteBuffer content = ByteBuffer::allocate(static_cast<size_t>(before.st_size));
    if (content.data() == nullptr) {
        read.problem = ReadProblem::NoMemory;
        return read;
    }
    size_t got = 0;
    while (got < content.size()) {
        ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            read.problem = errno == ENOMEM ? ReadProblem::NoMemory : ReadProblem::CannotRead;
            return read;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    // Bytes that changed under the read would be judged as if they were the file.
    struct stat after {};
    char more = 0;
    if (::fstat(fd.get(), &after) != 0 || !(stampOf(after) == read.stamp) ||
        got != content.size() || ::read(fd.get(), &more, 1) != 0) {
        read.problem = ReadProblem::ChangedMeanwhile;
        return read;
    }
    read.bytes = Bytes(std::move(content));
    return read;
}

Replacement replaceFileAt(const Folder& folder, std::string_view name, std::string_view data,
                          const FileStamp& expected, const KeepOriginal& keepOriginal) {
    Replacement outcome;
    if (!folder.isOpen() || name.empty() || name.find('/') != std::string_view::npos) {
        return outcome;
    }
    const std::string target(name);
    // Held open, so that the last check can see it is still the file that was read; a file
    // its owner may write but not read is opened for writing, without truncating it.
    constexpr int flags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    Descriptor oldFd(::openat(folder.fd(), target.c_str(), O_RDONLY | flags));
    if (!oldFd.valid() && errno == EACCES) {
        oldFd.reset(::openat(folder.fd(), target.c_str(), O_WRONLY | flags));
    }
    struct stat old {};
    if (!oldFd.valid()) {
        const int error = errno;
        outcome.result =
            error == ENOENT || error == ELOOP ? ReplaceResult::ChangedMeanwhile : resultOf(error);
        return outcome;
    }
    if (::fstat(oldFd.get(), &old) != 0) {
        return outcome;
    }
    if (!S_ISREG(old.st_mode) || !(stampOf(old) == expected)) {
        outcome.result = ReplaceResult::ChangedMeanwhile;
        return outcome;
    }
    if (old.st_nlink != 1) {
        outcome.result = ReplaceResult::OtherHardLinks;
        return outcome;
    }
    if (permissionsDenyWriting(old)) {
        outcome.result = ReplaceResult::NoPermission;
        return outcome;
    }
    return writeAndRename(folder, name, data, oldFd.get(), &old, &expected, keepOriginal);
}

Replacement createFileAt(const Folder& folder, std::string_view name, std::string_view data) {
    Replacement outcome;
    if (!folder.isOpen() || name.empty() || name.find('/') != std::string_view::npos) {
        return outcome;
    }
    return writeAndRename(folder, name, data, -1, nullptr, nullptr, {});
}

LeftoverRemoval removeLeftoverAt(const Folder& folder, std::string_view name) {
    const std::string zeroTerminated(name);
    Descriptor fd(::openat(folder.fd(), zeroTerminated.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno == ENOENT ? LeftoverRemoval::Removed : LeftoverRemoval::Failed;
    }
    // The writer holds its lock until the file is renamed into place or removed.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? LeftoverRemoval::InUse : LeftoverRemoval::Failed;
    }
    if (::unlinkat(folder.fd(), zeroTerminated.c_str(), 0) != 0 && errno != ENOENT) {
        return LeftoverRemoval::Failed;
    }
    return LeftoverRemoval::Removed;
}

} // namespace quarnel
