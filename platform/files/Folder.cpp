/*
 * Opens folders as descriptors paired with their device and inode, reads their entries, and finds
 * a file's folder again by descending from a start folder. The opening functions hand their
 * descriptor to opened, which reads errno when it is invalid, so nothing may disturb errno between
 * the failed call and that point. Working from an open folder instead of its path means that a
 * rename or swap higher up cannot redirect later calls. FolderReader needs start before next;
 * TreeFolders keeps the folder it opened last, so that successive files of one folder share a
 * single descent.
 */
#include "Folder.h"

#include "RunBudget.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quarnel {

namespace {

// O_NOFOLLOW is left out on purpose: openFolder may be given a link to a folder, while the calls
// that open a name inside a folder add the flag themselves.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr size_t readerBufferSize = 64 << 10;

// Callers act on the difference: folderOf turns Missing and NotAFolder into Changed, and retries
// after Shortage instead of remembering it. ELOOP belongs with ENOTDIR because an open with
// O_NOFOLLOW may report a link that way.
FolderProblem problemOf(int error) {
    switch (error) {
    case ENOENT:
        return FolderProblem::Missing;
    case ENOTDIR:
    case ELOOP:
        return FolderProblem::NotAFolder;
    case EACCES:
    case EPERM:
        return FolderProblem::NoAccess;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return FolderProblem::Shortage;
    default:
        return FolderProblem::Other;
    }
}

// Takes ownership of fd. The identity is read from the open descriptor, not from the path, so it
// describes the very folder that was opened even if the name has since been given to another.
FolderOpening opened(Descriptor fd) {
    FolderOpening result;
    if (!fd.valid()) {
        result.problem = problemOf(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.problem = FolderProblem::NotAFolder;
        return result;
    }
    result.folder = Folder(std::move(fd), identityOf(st));
    return result;
}

FolderOpening opened(int fd) {
    return opened(Descriptor(fd));
}

// The file system type's name, from the mount table, of the mount whose device is device; for
// the pseudo file systems that report the magic number of tmpfs.
std::string mountedType(dev_t device) {
    // The "e" in the mode closes the table in any program started meanwhile.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> table(
        std::fopen("/proc/self/mountinfo", "re"), &std::fclose);
    if (!table) {
        return {};
    }
    std::string type;
    char* line = nullptr;
    size_t size = 0;
    // A line such as "25 30 0:23 / /dev rw shared:2 - devtmpfs udev rw" gives major 0 and minor
    // 23, then the type "devtmpfs". The loop ends at the first line that yields a type; without
    // one the result stays empty.
    while (type.empty() && ::getline(&line, &size, table.get()) > 0) {
        unsigned major = 0;
        unsigned minor = 0;
        if (std::sscanf(line, "%*u %*u %u:%u", &major, &minor) != 2 ||
            makedev(major, minor) != device) {
            continue;
        }
        // The fields after " - " are the type, the source and the options.
        if (const char* dash = std::strstr(line, " - ")) {
            // Spaces inside mount paths are written as octal escapes in this table, so the first "
            // - " is the separator and not part of a path.
            const char* start = dash + 3;
            type.assign(start, std::strcspn(start, " \n"));
        }
    }
    // getline allocates the buffer and reuses or grows it on each round, so it is freed once,
    // after the loop.
    std::free(line);
    return type;
}

} // namespace

// An inode number is unique only within its file system, so the device has to be part of the
// identity.
FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

FileStatus statusOf(const struct stat& st) {
    FileStatus status;
    status.identity = identityOf(st);
    status.mode = st.st_mode;
    status.owner = st.st_uid;
    status.group = st.st_gid;
    status.links = st.st_nlink;
    status.size = st.st_size;
    status.accessed = st.st_atim;
    status.modified = st.st_mtim;
    return status;
}

// A link is described as itself, not as its target. The name is copied because a string_view need
// not end in the zero byte that the system call expects.
std::optional<FileStatus> statusAt(const Folder& folder, std::string_view name) {
    const std::string zeroTerminated(name);
    struct stat st {};
    if (!folder.isOpen() || name.empty() ||
        ::fstatat(folder.fd(), zeroTerminated.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return statusOf(st);
}

std::optional<FileStatus> statusOfPath(const Text& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return statusOf(st);
}

// Unlike statusOfPath, this follows links, so a link to a folder counts as a folder.
bool isFolderPath(const Text& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Joins text only: "a/../b" under "/home/u" becomes "/home/u/a/../b", with links and dots
// unresolved. When the current folder cannot be had, the relative path comes back unchanged.
std::string absolutePath(std::string_view path) {
    if (path.starts_with('/')) {
        return std::string(path);
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
        return std::string(path);
    }
    return std::string(cwd) + "/" + std::string(path);
}

// On failure the descriptor is invalid and errno tells why, for long paths as for short ones.
Descriptor openLongPath(const std::string& path, int flags, mode_t mode) {
    if (path.size() < PATH_MAX) {
        return Descriptor(::open(path.c_str(), flags, mode));
    }
    // Piece by piece, each piece shorter than PATH_MAX and ending at a separator; the folders
    // on the way are held only as long as the next piece needs them.
    Descriptor at;
    size_t start = 0;
    while (true) {
        size_t end = path.size();
        if (end - start >= PATH_MAX) {
            // With PATH_MAX at 4096 and start at 0, the search runs back from index 4094, so a
            // piece has at most 4095 bytes including its separator, which leaves room for the
            // terminating zero. A slash found before start means that a single name fills the
            // whole piece, and no cut is possible.
            end = path.rfind('/', start + PATH_MAX - 2);
            if (end == std::string::npos || end < start) {
                errno = ENAMETOOLONG;
                return {};
            }
            end += 1;
        }
        const std::string piece = path.substr(start, end - start);
        const bool last = end == path.size();
        // The folders on the way are opened with O_PATH, which asks for search permission only; a
        // folder that may be crossed but not listed does not stop the walk.
        Descriptor fd(::openat(at.valid() ? at.get() : AT_FDCWD, piece.c_str(),
                               last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC, mode));
        // Closing the previous folder could overwrite errno, so it is saved first and restored for
        // the caller.
        const int error = errno;
        at.reset();
        if (!fd.valid() || last) {
            errno = error;
            return fd;
        }
        at = std::move(fd);
        start = end;
    }
}

FolderOpening openFolder(const Text& path) {
    if (path.empty()) {
        FolderOpening none;
        none.problem = FolderProblem::Missing;
        return none;
    }
    return opened(openLongPath(path.str(), folderFlags));
}

// A name containing a slash is refused, since O_NOFOLLOW guards only the last component and a link
// before it would be followed.
FolderOpening openSubfolder(const Folder& parent, std::string_view name) {
    if (!parent.isOpen() || name.empty() || name.find('/') != std::string_view::npos) {
        FolderOpening none;
        none.problem = FolderProblem::Other;
        return none;
    }
    const std::string zeroTerminated(name);
    return opened(::openat(parent.fd(), zeroTerminated.c_str(), folderFlags | O_NOFOLLOW));
}

// An empty optional means that the kernel could not open the folder from its caches alone and the
// caller may ask again with openSubfolder, which may wait for the disk. Any other outcome, failure
// included, is a final answer.
std::optional<FolderOpening> openSubfolderIfCached(const Folder& parent, std::string_view name) {
    // Set for good once the kernel, or a filter before it, refuses the asking.
    static std::atomic<bool> cannotAsk = false;
    if (cannotAsk.load(std::memory_order_relaxed) || !parent.isOpen() || name.empty() ||
        name.find('/') != std::string_view::npos) {
        return openSubfolder(parent, name);
    }
    const std::string zeroTerminated(name);
    open_how how{};
    how.flags = folderFlags | O_NOFOLLOW;
    how.resolve = RESOLVE_CACHED;
    const long fd = ::syscall(SYS_openat2, parent.fd(), zeroTerminated.c_str(), &how, sizeof how);
    if (fd < 0 && errno == EAGAIN) {
        return std::nullopt;
    }
    // A kernel before 5.12, or a filter that refuses openat2 (EPERM may be the folder's own
    // refusal too): the plain open tells.
    if (fd < 0 && (errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM)) {
        if (errno != EPERM) {
            // Relaxed order is enough: a thread that misses the flag merely makes one more refused
            // call.
            cannotAsk.store(true, std::memory_order_relaxed);
        }
        return openSubfolder(parent, name);
    }
    return opened(static_cast<int>(fd));
}

// If child was moved since the walk came down, ".." leads to a different folder; comparing it with
// the one expected reports that as Changed.
FolderOpening openParent(const Folder& child, const FileIdentity& expected) {
    FolderOpening result = opened(::openat(child.fd(), "..", folderFlags | O_NOFOLLOW));
    if (result.folder.isOpen() && !(result.folder.identity() == expected)) {
        result.folder.close();
        result.problem = FolderProblem::Changed;
    }
    return result;
}

bool isPseudoFileSystem(const Folder& folder) {
    struct statfs fs {};
    if (::fstatfs(folder.fd(), &fs) != 0) {
        return false;
    }
    constexpr std::array<unsigned long, 23> pseudo = {
        PROC_SUPER_MAGIC,     SYSFS_MAGIC,        CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
        DEBUGFS_MAGIC,        TRACEFS_MAGIC,      SECURITYFS_MAGIC,   PSTOREFS_MAGIC,
        BPF_FS_MAGIC,         0x62656570,         0x65735543,         0x19800202,
        HUGETLBFS_MAGIC,      AUTOFS_SUPER_MAGIC, DEVPTS_SUPER_MAGIC, BINFMTFS_MAGIC,
        EFIVARFS_MAGIC,       NSFS_MAGIC,         SELINUX_MAGIC,      SMACK_MAGIC,
        RDTGROUP_SUPER_MAGIC, DEVMEM_MAGIC,       ZONEFS_MAGIC,
    }; // 0x62656570 configfs, 0x65735543 fusectl, 0x19800202 mqueue
    const auto type = static_cast<unsigned long>(fs.f_type);
    for (unsigned long magic : pseudo) {
        if (type == magic) {
            return true;
        }
    }
    // devtmpfs is a tmpfs inside, and only the mount table tells them apart.
    if (type == TMPFS_MAGIC || type == RAMFS_MAGIC) {
        // An unreadable mount table yields an empty type, so the folder then counts as an ordinary
        // tmpfs.
        return mountedType(folder.identity().device) == "devtmpfs";
    }
    return false;
}

FolderReader::FolderReader() : buffer_(new char[readerBufferSize]) {}

FolderReader::~FolderReader() = default;

// Only the descriptor's number is kept, so folder must stay open while its entries are read.
// Nothing is rewound: reading goes on from the descriptor's own offset.
void FolderReader::start(const Folder& folder) {
    fd_ = folder.fd();
    filled_ = 0;
    at_ = 0;
    failed_ = false;
    ended_ = false;
}

bool FolderReader::next(FolderEntry& entry) {
    while (!ended_) {
        if (at_ >= filled_) {
            ssize_t n = ::getdents64(fd_, buffer_.get(), readerBufferSize);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // The end of the folder and a read error both return false; failed_ tells them
                // apart.
                failed_ = n < 0;
                ended_ = true;
                return false;
            }
            filled_ = static_cast<size_t>(n);
            at_ = 0;
        }
        const auto* d = reinterpret_cast<const dirent64*>(buffer_.get() + at_);
        // Records vary in length, so the step comes from the record itself, and it is taken before
        // the entry is examined so that a skipped one cannot be met again.
        at_ += d->d_reclen;
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        entry.name = name;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems do not record the type in the folder.
            struct stat st {};
            if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                // DT_LNK stands here for whatever is neither file nor folder; it becomes Other
                // below, as does an entry whose status cannot be read.
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
            }
        }
        entry.kind = type == DT_REG   ? EntryKind::File
                     : type == DT_DIR ? EntryKind::Folder
                                      : EntryKind::Other;
        return true;
    }
    return false;
}

TreeFolders::TreeFolders(const Text& root, const FileIdentity& identity)
    : root_(root.str()), rootIdentity_(identity) {
    FolderOpening opening = openFolder(root);
    rootProblem_ = opening.problem;
    if (opening.folder.isOpen() && !(opening.folder.identity() == identity)) {
        rootProblem_ = FolderProblem::Changed;
    } else {
        rootFolder_ = std::move(opening.folder);
    }
}

// The name returned points into path, and the folder returned may be last_, which the next call
// can replace; neither should be held longer.
const Folder& TreeFolders::folderOf(const Text& path, std::string_view& name,
                                    FolderProblem& problem) {
    std::string_view p = path.view();
    const size_t slash = p.find_last_of('/');
    name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (name.empty()) {
        problem = FolderProblem::NotAFolder;
        return none_;
    }
    // The length test keeps the subtraction below from wrapping: for root "/a/b" and path "/a/bc"
    // the folder part has 3 bytes, fewer than the root's 4.
    if (!p.starts_with(root_) || slash == std::string_view::npos || slash + 1 < root_.size()) {
        // Not a path of this walk: the folder is taken as its path names it.
        last_ =
            openFolder(Text(p.substr(0, slash == std::string_view::npos ? 0 : slash + 1))).folder;
        // last_ no longer belongs to lastRelative_, so the next path of the walk must descend
        // anew.
        lastKnown_ = false;
        problem = last_.isOpen() ? FolderProblem::None : FolderProblem::Other;
        return last_;
    }
    // Root "/a/" and path "/a/b/c.txt" give "b/"; a file directly in the root gives an empty text.
    // A non-empty result ends in a slash, so the search for one in the loop below succeeds each
    // time.
    const std::string_view relative = p.substr(root_.size(), slash + 1 - root_.size());
    if (lastKnown_ && relative == lastRelative_) {
        problem = lastProblem_;
        return last_;
    }
    // Failures are remembered too: further files of the same folder get the same problem without
    // another descent, except after a Shortage.
    lastKnown_ = true;
    lastRelative_.assign(relative);
    last_.close();
    lastProblem_ = rootProblem_;
    if (rootProblem_ != FolderProblem::None) {
        problem = lastProblem_;
        return none_;
    }
    // Down from the start folder one name at a time, never through a link.
    Folder current;
    const Folder* at = &rootFolder_;
    size_t start = 0;
    while (start < relative.size()) {
        const size_t end = relative.find('/', start);
        const std::string_view component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        FolderOpening opening = openSubfolder(*at, component);
        if (!opening.folder.isOpen()) {
            // A name that is no longer a folder was swapped or removed since the walk.
            lastProblem_ = opening.problem == FolderProblem::NotAFolder ||
                                   opening.problem == FolderProblem::Missing
                               ? FolderProblem::Changed
                               : opening.problem;
            problem = lastProblem_;
            // Room may be had for the next file of the same folder: it is asked again.
            lastKnown_ = lastProblem_ != FolderProblem::Shortage;
            return none_;
        }
        // The subfolder is already open here, so its parent, which at may point to, can be
        // replaced.
        current = std::move(opening.folder);
        at = &current;
    }
    if (at == &rootFolder_) {
        // Files of the start folder itself: a descriptor of its own, the root stays put.
        last_ = rootFolder_.duplicate();
    } else {
        last_ = std::move(current);
    }
    // last_ can be closed here only if the duplicate failed, so errno is that call's.
    lastProblem_ = last_.isOpen()      ? FolderProblem::None
                   : isShortage(errno) ? FolderProblem::Shortage
                                       : FolderProblem::Other;
    lastKnown_ = lastProblem_ != FolderProblem::Shortage;
    problem = lastProblem_;
    return last_;
}

} // namespace quarnel
