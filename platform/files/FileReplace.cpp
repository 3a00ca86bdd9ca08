#include "FileReplace.h"

#include "FileServices.h"
#include "FileWriteSteps.h"
#include "RingMemory.h"

#include <acl/libacl.h>
#include <algorithm>
#include <attr/libattr.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <liburing.h>
#include <limits>
#include <linux/fs.h>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <span>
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
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return ReplaceResult::Shortage;
    default:
        return ReplaceResult::Failed;
    }
}

// The inode flags (chattr) of fd; 0 where the file system has none.
int flagsOf(int fd) {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

mode_t newFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Whether fd may carry an extended attribute (an ACL is one); a file system without them has
// none.
bool mayHaveAttributes(int fd) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    return size > 0 || (size < 0 && errno != ENOTSUP);
}

// Makes to's ACLs and extended attributes from's, as /etc/xattr.conf says: what only the kernel
// writes (security.evm) is left to it. An ACL that the new file took from its folder's default
// ACL goes where the old file had none. False when one cannot be kept.
bool copyAttributes(int from, int to) {
    if (!mayHaveAttributes(from) && !mayHaveAttributes(to)) {
        return true; // the mode, already set, says everything
    }
    return perm_copy_fd("", from, "", to, nullptr) == 0 &&
           attr_copy_fd("", from, "", to, nullptr, nullptr) == 0;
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

// Why the old file, as it stands now and read with the stamp expected, may not be replaced:
// another file now, other hard links, permissions; Replaced when nothing keeps it.
ReplaceResult oldFileProblem(const struct stat& old, const FileStamp& expected) {
    if (!S_ISREG(old.st_mode) || !(stampOf(old) == expected)) {
        return ReplaceResult::ChangedMeanwhile;
    }
    if (old.st_nlink != 1) {
        return ReplaceResult::OtherHardLinks;
    }
    if (permissionsDenyWriting(old)) {
        return ReplaceResult::NoPermission;
    }
    return ReplaceResult::Replaced;
}

// Why no new file may take the place of one in folder dir whose flags are fileFlags (0 for a
// creation): those flags, the folder's, a read-only file system, the folder's permissions;
// Replaced when nothing keeps it.
ReplaceResult folderProblem(int dir, int fileFlags) {
    if ((fileFlags & unwritableFlags) != 0 || (flagsOf(dir) & unwritableFlags) != 0) {
        return ReplaceResult::FileFlags;
    }
    struct statvfs volume {};
    if (::fstatvfs(dir, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
        return ReplaceResult::ReadOnlyFileSystem;
    }
    struct stat folderStat {};
    if (::fstat(dir, &folderStat) != 0 || permissionsDenyWriting(folderStat)) {
        return ReplaceResult::NoPermission;
    }
    return ReplaceResult::Replaced;
}

// One replacement or creation under way: the old file held open and checked, and the
// temporary that will take its name.
struct Pending {
    const Folder* folder = nullptr;
    std::string target;
    std::string_view data;
    const Restoring* restoring = nullptr;
    Descriptor oldFd;
    struct stat old {};
    FileStatus oldStatus;   // old, as a keeper is given it
    bool replacing = false; // false: a creation
    FileStamp asRead;
    int oldFlags = 0;
    Descriptor temporaryFd;
    std::optional<Temporary> temporary;
    bool live = false; // every step so far went through
    bool leased = false;
    Replacement outcome;

    void fail(ReplaceResult result) {
        outcome.result = result;
        if (temporary) {
            outcome.temporaryLeft = temporary->remove();
        }
        live = false;
    }
    bool stillAsRead() const {
        struct stat now {};
        struct stat held {};
        return ::fstatat(folder->fd(), target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
               stampOf(now) == asRead && ::fstat(oldFd.get(), &held) == 0 &&
               stampOf(held) == asRead;
    }
    void letGo() {
        if (leased) {
            ::fcntl(oldFd.get(), F_SETLEASE, F_UNLCK);
            leased = false;
        }
    }
};

// Opens and checks the file to be replaced; the pending replacement stays dead when it fails.
void openOld(Pending& p, const FileStamp& expected) {
    p.replacing = true;
    p.asRead = expected;
    if (!p.folder->isOpen() || p.target.empty() || p.target.find('/') != std::string::npos) {
        p.outcome.result = ReplaceResult::Failed;
        return;
    }
    // Held open, so that the last check can see it is still the file that was read; a file
    // its owner may write but not read is opened for writing, without truncating it.
    constexpr int flags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    p.oldFd.reset(::openat(p.folder->fd(), p.target.c_str(), O_RDONLY | flags));
    if (!p.oldFd.valid() && errno == EACCES) {
        p.oldFd.reset(::openat(p.folder->fd(), p.target.c_str(), O_WRONLY | flags));
    }
    if (!p.oldFd.valid()) {
        const int error = errno;
        p.outcome.result =
            error == ENOENT || error == ELOOP ? ReplaceResult::ChangedMeanwhile : resultOf(error);
        return;
    }
    if (::fstat(p.oldFd.get(), &p.old) != 0) {
        p.outcome.result = ReplaceResult::Failed;
        return;
    }
    p.oldStatus = statusOf(p.old);
    if (const ReplaceResult problem = oldFileProblem(p.old, expected);
        problem != ReplaceResult::Replaced) {
        p.outcome.result = problem;
        return;
    }
    p.live = true;
}

// Writes the temporary file, with the old file's owner, mode, extended attributes and flags,
// but does not flush it yet.
void writeTemporary(Pending& p) {
    const int dir = p.folder->fd();
    p.live = false;
    if (p.replacing) {
        p.oldFlags = flagsOf(p.oldFd.get());
    }
    if (const ReplaceResult problem = folderProblem(dir, p.replacing ? p.oldFlags : 0);
        problem != ReplaceResult::Replaced) {
        p.outcome.result = problem;
        return;
    }

    // An undo that has the original itself puts it in place under a temporary name of its own.
    const Restoring* restoring = p.restoring;
    const bool linking = restoring != nullptr && restoring->keptIn != nullptr;
    const std::string kept = linking ? std::string(restoring->keptName) : std::string();
    int fd = -1;
    std::string temporaryPath;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporaryPath = temporaryName();
        if (!linking) {
            fd = ::openat(dir, temporaryPath.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        } else if (::linkat(restoring->keptIn->fd(), kept.c_str(), dir, temporaryPath.c_str(), 0) ==
                   0) {
            fd = ::openat(dir, temporaryPath.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) {
                const int error = errno;
                ::unlinkat(dir, temporaryPath.c_str(), 0);
                p.outcome.result = resultOf(error);
                return;
            }
        }
        if (fd < 0 && errno != EEXIST) {
            p.outcome.result = resultOf(errno);
            return;
        }
    }
    p.temporaryFd.reset(fd);
    if (!p.temporaryFd.valid()) {
        p.outcome.result = ReplaceResult::Failed;
        return;
    }
    p.temporary.emplace(dir, temporaryPath);
    struct stat linked {};
    if (linking &&
        (::fstat(p.temporaryFd.get(), &linked) != 0 || !(identityOf(linked) == restoring->kept))) {
        p.fail(ReplaceResult::ChangedMeanwhile);
        return;
    }
    // Held while the file is ours in the making, so that a clean-up elsewhere leaves it alone.
    if (::flock(p.temporaryFd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        p.fail(ReplaceResult::Failed);
        return;
    }
    reached(FileWriteStep::TemporaryCreated);

    const int temporaryFd = p.temporaryFd.get();
    // Flags first: some (no copy-on-write) take effect only on an empty file.
    if (p.replacing && (p.oldFlags & copiedFlags) != (flagsOf(temporaryFd) & copiedFlags)) {
        int flags = (flagsOf(temporaryFd) & ~copiedFlags) | (p.oldFlags & copiedFlags);
        if (::ioctl(temporaryFd, FS_IOC_SETFLAGS, &flags) != 0 ||
            (flagsOf(temporaryFd) & copiedFlags) != (p.oldFlags & copiedFlags)) {
            p.fail(ReplaceResult::AccessNotKept);
            return;
        }
    }
    if (!linking && !writeAll(p.temporaryFd, p.data)) {
        p.fail(resultOf(errno));
        return;
    }
    reached(FileWriteStep::DataWritten);

    // Owner before mode (a change of owner clears the set-id bits), mode before the extended
    // attributes (an access ACL then sets the group bits to its mask, as the old file had).
    const mode_t mode = p.replacing ? p.old.st_mode & 07777 : newFileMode();
    if (p.replacing && ::fchown(temporaryFd, p.old.st_uid, p.old.st_gid) != 0) {
        p.fail(ReplaceResult::AccessNotKept);
        return;
    }
    if (::fchmod(temporaryFd, mode) != 0) {
        p.fail(ReplaceResult::AccessNotKept);
        return;
    }
    if (p.replacing && !copyAttributes(p.oldFd.get(), temporaryFd)) {
        p.fail(ReplaceResult::AccessNotKept);
        return;
    }
    // The kernel drops a set-group-id bit silently for a caller outside the group.
    struct stat made {};
    if (::fstat(temporaryFd, &made) != 0 || (made.st_mode & 07777) != mode) {
        p.fail(ReplaceResult::AccessNotKept);
        return;
    }
    if (restoring != nullptr && !linking) {
        const struct timespec times[2] = {restoring->accessed, restoring->modified};
        if (::futimens(temporaryFd, times) != 0) {
            p.fail(resultOf(errno));
            return;
        }
    }
    p.live = true;
    reached(FileWriteStep::OwnerAndModeCopied);
}

// Flushes every descriptor, all at once where the kernel takes a batch of requests in one call
// (io_uring), one by one otherwise; gives each one's errno, 0 when it reached the disk.
std::vector<int> flushAll(std::span<const int> fds) {
    std::vector<int> errors(fds.size(), 0);
    io_uring ring{};
    const unsigned entries = static_cast<unsigned>(std::min<size_t>(fds.size(), 256));
    if (fds.size() > 1 && io_uring_queue_init(entries, &ring, 0) == 0) {
        takeOverRingMemory(ring);
        size_t done = 0;
        bool failed = false;
        while (done < fds.size() && !failed) {
            const size_t round = std::min<size_t>(fds.size() - done, entries);
            for (size_t k = 0; k < round; ++k) {
                io_uring_sqe* sqe = io_uring_get_sqe(&ring);
                io_uring_prep_fsync(sqe, fds[done + k], 0);
                io_uring_sqe_set_data64(sqe, done + k);
            }
            if (io_uring_submit_and_wait(&ring, static_cast<unsigned>(round)) < 0) {
                failed = true;
            }
            for (size_t seen = 0; seen < round && !failed; ++seen) {
                io_uring_cqe* cqe = nullptr;
                if (io_uring_wait_cqe(&ring, &cqe) != 0) {
                    failed = true;
                    break;
                }
                errors[io_uring_cqe_get_data64(cqe)] = cqe->res < 0 ? -cqe->res : 0;
                io_uring_cqe_seen(&ring, cqe);
            }
            done += round;
        }
        handOverRingMemory(ring);
        io_uring_queue_exit(&ring);
        if (!failed) {
            return errors;
        }
    }
    for (size_t k = 0; k < fds.size(); ++k) {
        errors[k] = ::fsync(fds[k]) == 0 ? 0 : errno;
    }
    return errors;
}

// From this many temporaries (or folders) on one file system, one flush of the whole file system is
// cheaper than a flush of each, even of all at once (measured: about 1.2 times faster on a
// 20,000-file conversion, and 3 times faster than one by one).
constexpr size_t flushWholeFileSystemFrom = 8;

// Brings every live temporary of batch to the disk, and with them the folders given (an earlier
// batch's, still to be flushed): the many on one file system with one flush of it, the few each
// with its own, all at once. A flush that fails fails only its own temporary; a failed folder
// flush only weakens the durability of content already in place.
void flushTogether(std::span<Pending> batch, std::span<const Folder* const> folders) {
    struct Item {
        int fd;
        dev_t device;
        Pending* pending; // none: a folder
    };
    std::vector<Item> left;
    for (Pending& p : batch) {
        if (p.live) {
            const dev_t device = p.replacing ? p.old.st_dev : p.folder->identity().device;
            left.push_back({p.temporaryFd.get(), device, &p});
        }
    }
    for (const Folder* f : folders) {
        left.push_back({f->fd(), f->identity().device, nullptr});
    }
    while (!left.empty()) {
        const dev_t device = left.front().device;
        std::vector<Item> same;
        std::vector<Item> others;
        for (const Item& item : left) {
            (item.device == device ? same : others).push_back(item);
        }
        const bool together =
            same.size() >= flushWholeFileSystemFrom && ::syncfs(same.front().fd) == 0;
        if (!together) {
            std::vector<int> fds;
            for (const Item& item : same) {
                fds.push_back(item.fd);
            }
            const std::vector<int> errors = flushAll(fds);
            for (size_t k = 0; k < same.size(); ++k) {
                if (errors[k] != 0 && same[k].pending != nullptr) {
                    same[k].pending->fail(resultOf(errors[k]));
                }
            }
        }
        left.swap(others);
    }
    for (Pending& p : batch) {
        if (p.live) {
            reached(FileWriteStep::DataSynced);
        }
    }
}

// Puts a flushed temporary in the place of the old file, after the last check.
void renameOver(Pending& p) {
    const int dir = p.folder->fd();
    const char* temporary = p.temporary->name().c_str();
    const char* target = p.target.c_str();
    // A write lease makes every other open of the old file wait until it is let go, so that
    // nobody can start writing between the last check and the rename unseen; another program
    // that holds the file open already refuses it.
    if (::fcntl(p.oldFd.get(), F_SETSIG, SIGURG) == 0) { // ignored unless handled: we poll instead
        if (::fcntl(p.oldFd.get(), F_SETLEASE, F_WRLCK) == 0) {
            p.leased = true;
        } else if (errno == EAGAIN) {
            p.fail(ReplaceResult::InUse);
            return;
        }
    }
    // The last check, just before the rename.
    if (!p.stillAsRead()) {
        p.letGo();
        p.fail(ReplaceResult::ChangedMeanwhile);
        return;
    }
    // Swapped rather than renamed over, so that an open of the old file begun just before can
    // still be given its file back.
    const bool exchanged = ::renameat2(dir, temporary, dir, target, RENAME_EXCHANGE) == 0;
    if (!exchanged && errno != EINVAL && errno != ENOSYS) {
        const int error = errno;
        p.letGo();
        p.fail(resultOf(error));
        return;
    }
    if (!exchanged && ::renameat(dir, temporary, dir, target) != 0) {
        const int error = errno;
        p.letGo();
        p.fail(resultOf(error));
        return;
    }
    if (exchanged) {
        struct stat held {};
        const bool opened = p.leased && ::fcntl(p.oldFd.get(), F_GETLEASE) != F_WRLCK;
        const bool written = ::fstat(p.oldFd.get(), &held) != 0 || held.st_size != p.old.st_size ||
                             stampOf(held).modifiedNs != stampOf(p.old).modifiedNs;
        if ((opened || written) && ::renameat2(dir, temporary, dir, target, RENAME_EXCHANGE) == 0) {
            p.letGo();
            p.fail(ReplaceResult::ChangedMeanwhile);
            return;
        }
        reached(FileWriteStep::Exchanged);
        // The old content, now under the temporary name, goes.
        p.outcome.temporaryLeft = p.temporary->remove();
    } else {
        p.temporary->commit();
    }
    p.letGo();
    p.outcome.result = ReplaceResult::Replaced;
    reached(FileWriteStep::Renamed);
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

FileRead readFileAt(const Folder& folder, std::string_view name, Descriptor* opened) {
    const std::string zeroTerminated(name);
    Descriptor fd(::openat(folder.fd(), zeroTerminated.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        // The walk saw a regular file here; a link or nothing at all came since.
        FileRead read;
        read.problem = errno == ENOENT || errno == ELOOP    ? ReadProblem::ChangedMeanwhile
                       : errno == ENOMEM                    ? ReadProblem::NoMemory
                       : errno == EMFILE || errno == ENFILE ? ReadProblem::Shortage
                                                            : ReadProblem::CannotRead;
        return read;
    }
    FileRead read = readOpenFile(fd);
    if (opened != nullptr && read.problem == ReadProblem::None) {
        *opened = std::move(fd);
    }
    return read;
}

FileRead readOpenFile(const Descriptor& fd) {
    FileRead read;
    struct stat before {};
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
    // From the start, wherever the descriptor stands (after an append, at the end).
    size_t got = 0;
    while (got < content.size()) {
        ssize_t n =
            ::pread(fd.get(), content.data() + got, content.size() - got, static_cast<off_t>(got));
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
        got != content.size() || ::pread(fd.get(), &more, 1, static_cast<off_t>(got)) != 0) {
        read.problem = ReadProblem::ChangedMeanwhile;
        return read;
    }
    read.bytes = Bytes(std::move(content));
    return read;
}

struct TemporariesWritten::Batch {
    std::vector<Pending> pending;
    // Once renamed: the folders of the files replaced, until they are flushed.
    std::vector<const Folder*> foldersToFlush;
    size_t replaced = 0;
};

TemporariesWritten::TemporariesWritten() = default;
TemporariesWritten::~TemporariesWritten() = default;
TemporariesWritten::TemporariesWritten(TemporariesWritten&&) noexcept = default;
TemporariesWritten& TemporariesWritten::operator=(TemporariesWritten&&) noexcept = default;

TemporariesWritten writeTemporaries(std::span<const ReplaceRequest> requests) {
    TemporariesWritten written;
    written.batch_ = std::make_unique<TemporariesWritten::Batch>();
    written.batch_->pending = std::vector<Pending>(requests.size());
    std::vector<Pending>& batch = written.batch_->pending;
    for (size_t k = 0; k < requests.size(); ++k) {
        Pending& p = batch[k];
        p.folder = requests[k].folder;
        p.target.assign(requests[k].name);
        p.data = requests[k].data;
        p.restoring = requests[k].restoring;
        openOld(p, requests[k].expected);
        if (p.live) {
            writeTemporary(p);
        }
    }
    return written;
}

namespace {

void foldersReached(TemporariesWritten::Batch& batch) {
    for (size_t k = 0; k < batch.replaced; ++k) {
        reached(FileWriteStep::FolderSynced);
    }
    batch.foldersToFlush.clear();
    batch.replaced = 0;
}

} // namespace

void flushFolders(TemporariesWritten& written) {
    if (written.batch_ && written.batch_->replaced > 0) {
        try {
            flushTogether({}, written.batch_->foldersToFlush);
        } catch (const std::bad_alloc&) {
            // No room to gather them: each folder alone, which takes none.
            for (const Folder* f : written.batch_->foldersToFlush) {
                ::fsync(f->fd());
            }
        }
        foldersReached(*written.batch_);
    }
}

std::vector<Replacement> completeReplacements(TemporariesWritten& written,
                                              const KeepOriginals& keep,
                                              const std::function<bool()>& goOn,
                                              FolderFlush folderFlush,
                                              TemporariesWritten* earlier) {
    if (!written.batch_) {
        return {};
    }
    std::vector<Pending>& batch = written.batch_->pending;
    TemporariesWritten::Batch* before = earlier != nullptr ? earlier->batch_.get() : nullptr;
    flushTogether(batch, before != nullptr ? std::span<const Folder* const>(before->foldersToFlush)
                                           : std::span<const Folder* const>());
    if (before != nullptr) {
        foldersReached(*before);
    }

    std::vector<OriginalToKeep> originals;
    for (size_t k = 0; k < batch.size(); ++k) {
        Pending& p = batch[k];
        if (p.live && !p.stillAsRead()) {
            p.fail(ReplaceResult::ChangedMeanwhile);
        }
        if (p.live && keep) {
            originals.push_back({k, p.folder, p.target, &p.oldStatus});
        }
    }
    if (!originals.empty()) {
        std::unique_ptr<bool[]> kept(new bool[originals.size()]());
        keep(originals, std::span<bool>(kept.get(), originals.size()));
        for (size_t j = 0; j < originals.size(); ++j) {
            Pending& p = batch[originals[j].request];
            if (!kept[j]) {
                p.fail(ReplaceResult::KeptByCaller);
                continue;
            }
            // Keeping the original may link it elsewhere, which moves its change time and
            // nothing else; from here on the file is held to that, so any write still shows.
            struct stat held {};
            if (::fstat(p.oldFd.get(), &held) == 0) {
                FileStamp moved = stampOf(held);
                moved.changedNs = p.asRead.changedNs;
                if (moved == p.asRead) {
                    p.asRead.changedNs = stampOf(held).changedNs;
                }
            }
        }
    }

    bool going = true;
    for (Pending& p : batch) {
        going = going && (!p.live || !goOn || goOn());
        if (p.live && !going) {
            p.fail(ReplaceResult::Stopped);
        }
        if (p.live) {
            renameOver(p);
        }
    }
    std::vector<const Folder*>& folders = written.batch_->foldersToFlush;
    for (Pending& p : batch) {
        if (p.outcome.result == ReplaceResult::Replaced) {
            ++written.batch_->replaced;
            if (std::find_if(folders.begin(), folders.end(), [&](const Folder* f) {
                    return f->fd() == p.folder->fd();
                }) == folders.end()) {
                folders.push_back(p.folder);
            }
        }
    }
    if (folderFlush == FolderFlush::Now) {
        flushFolders(written);
    }

    std::vector<Replacement> outcomes;
    outcomes.reserve(batch.size());
    for (Pending& p : batch) {
        outcomes.push_back(std::move(p.outcome));
    }
    batch.clear();
    return outcomes;
}

std::vector<Replacement> replaceFilesAt(std::span<const ReplaceRequest> requests,
                                        const KeepOriginals& keep,
                                        const std::function<bool()>& goOn) {
    TemporariesWritten written = writeTemporaries(requests);
    return completeReplacements(written, keep, goOn, FolderFlush::Now);
}

Replacement replaceFileAt(const Folder& folder, std::string_view name, std::string_view data,
                          const FileStamp& expected, const Restoring* restoring) {
    const ReplaceRequest request{&folder, name, data, expected, restoring};
    return std::move(replaceFilesAt(std::span(&request, 1)).front());
}

Replacement createFileAt(const Folder& folder, std::string_view name, std::string_view data) {
    Replacement outcome;
    if (!folder.isOpen() || name.empty() || name.find('/') != std::string_view::npos) {
        return outcome;
    }
    Pending p;
    p.folder = &folder;
    p.target.assign(name);
    p.data = data;
    writeTemporary(p);
    if (p.live && ::fsync(p.temporaryFd.get()) != 0) {
        p.fail(resultOf(errno));
    }
    if (!p.live) {
        return std::move(p.outcome);
    }
    reached(FileWriteStep::DataSynced);
    const int dir = folder.fd();
    if (::renameat2(dir, p.temporary->name().c_str(), dir, p.target.c_str(), RENAME_NOREPLACE) !=
        0) {
        p.fail(errno == EEXIST ? ReplaceResult::ChangedMeanwhile : resultOf(errno));
        return std::move(p.outcome);
    }
    p.temporary->commit();
    reached(FileWriteStep::Renamed);
    ::fsync(dir);
    reached(FileWriteStep::FolderSynced);
    p.outcome.result = ReplaceResult::Replaced;
    return std::move(p.outcome);
}

ReplaceResult foreseeReplacement(const Folder& folder, const Descriptor& file,
                                 const FileStamp& expected) {
    struct stat now {};
    if (!folder.isOpen() || !file.valid() || ::fstat(file.get(), &now) != 0) {
        return ReplaceResult::Failed;
    }
    if (const ReplaceResult problem = oldFileProblem(now, expected);
        problem != ReplaceResult::Replaced) {
        return problem;
    }
    return folderProblem(folder.fd(), flagsOf(file.get()));
}

LeftoverRemoval removeLeftoverAt(const Folder& folder, std::string_view name,
                                 int64_t changedBeforeNs) {
    const std::string zeroTerminated(name);
    Descriptor fd(::openat(folder.fd(), zeroTerminated.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno == ENOENT  ? LeftoverRemoval::Removed
               : errno == ELOOP ? LeftoverRemoval::NotOurs
                                : LeftoverRemoval::Failed;
    }
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) {
        return LeftoverRemoval::Failed;
    }
    // A run under way now, here or in another process, makes its temporaries after it began.
    if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
        stampOf(held).changedNs >= changedBeforeNs) {
        return LeftoverRemoval::NotOurs;
    }
    // The writer holds its lock until the file is renamed into place or removed.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? LeftoverRemoval::InUse : LeftoverRemoval::Failed;
    }
    // The name must still be the file checked.
    struct stat named {};
    if (::fstatat(folder.fd(), zeroTerminated.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? LeftoverRemoval::Removed : LeftoverRemoval::Failed;
    }
    if (!(identityOf(named) == identityOf(held))) {
        return LeftoverRemoval::NotOurs;
    }
    if (::unlinkat(folder.fd(), zeroTerminated.c_str(), 0) != 0 && errno != ENOENT) {
        return LeftoverRemoval::Failed;
    }
    return LeftoverRemoval::Removed;
}

void removeTemporaryLinksTo(const Folder& folder, const FileIdentity& identity) {
    // An opening of its own, so that the reading starts at the first entry.
    const Folder own(Descriptor(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                     folder.identity());
    if (!own.isOpen()) {
        return;
    }
    std::vector<std::string> names;
    FolderReader reader;
    reader.start(own);
    FolderEntry entry;
    while (reader.next(entry)) {
        if (!isTemporaryFileName(entry.name)) {
            continue;
        }
        const std::optional<FileStatus> status = statusAt(own, entry.name);
        if (status && status->isRegularFile() && status->identity == identity) {
            names.emplace_back(entry.name);
        }
    }
    for (const std::string& name : names) {
        removeLeftoverAt(own, name, std::numeric_limits<int64_t>::max());
    }
}

} // namespace quarnel
