#pragma once

#include "Descriptor.h"
#include "Text.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

struct stat;

namespace quarnel {

// Which file a name stood for: the same device and inode are the same file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identityOf(const struct stat& st);

// What the journal and the undo keep of a file's status, so that those above the file layer
// need no struct stat.
struct FileStatus {
    FileIdentity identity;
    uint32_t mode = 0; // the file's kind and permission bits, as st_mode
    uint32_t owner = 0;
    uint32_t group = 0;
    uint64_t links = 0;
    int64_t size = 0;
    struct timespec accessed {};
    struct timespec modified {};

    bool isRegularFile() const { return (mode & 0170000) == 0100000; }
    // The permission bits, set-id and sticky bits included.
    uint32_t permissions() const { return mode & 07777; }
};

FileStatus statusOf(const struct stat& st);

// An open folder that names are looked up in, so that a folder swapped for a link after it was
// opened redirects nothing.
class Folder {
public:
    Folder() = default;
    Folder(Descriptor fd, FileIdentity identity) : fd_(std::move(fd)), identity_(identity) {}

    bool isOpen() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    const FileIdentity& identity() const { return identity_; }
    void close() { fd_.reset(); }
    // A second opening of the same folder, to be held on its own; unopened when none can be had.
    Folder duplicate() const { return Folder(fd_.duplicate(), identity_); }

private:
    Descriptor fd_;
    FileIdentity identity_;
};

// Why a folder could not be looked at.
enum class FolderProblem {
    None,
    Missing,          // nothing by that name
    NotAFolder,       // a file, a link where none is followed, or anything but a folder
    NoAccess,         // permission refused
    PseudoFileSystem, // proc, sysfs and the like: not files a user keeps
    Changed,          // no longer the folder that was seen before
    Shortage,         // the system refused a descriptor or memory for it (see isShortage)
    Other,
};

struct FolderOpening {
    Folder folder;
    FolderProblem problem = FolderProblem::None;
};

// Opens the folder that path names, following links as a typed path does; paths longer than
// PATH_MAX work too. A trailing separator is allowed.
FolderOpening openFolder(const Text& path);

// Opens parent's entry name as a folder without following a link: a link, or an entry that is
// no folder, gives NotAFolder.
FolderOpening openSubfolder(const Folder& parent, std::string_view name);

// As openSubfolder, where the kernel can open the entry without reading the disk; nothing when
// it would have to (the folder's part of the tree is not in memory). Where the kernel cannot
// tell, opens as openSubfolder does.
std::optional<FolderOpening> openSubfolderIfCached(const Folder& parent, std::string_view name);

// Opens child's parent folder and checks that it is still the one with identity expected
// (Changed otherwise), for a walk that closed it to save descriptors.
FolderOpening openParent(const Folder& child, const FileIdentity& expected);

// The status of folder's entry name, not following a link; none when it cannot be had (errno
// tells why).
std::optional<FileStatus> statusAt(const Folder& folder, std::string_view name);

// The status of what path names, not following a final link; none when it cannot be had.
std::optional<FileStatus> statusOfPath(const Text& path);

// Whether path names a folder, following links as a typed path does.
bool isFolderPath(const Text& path);

// path made absolute against the current folder; as it is when it is absolute already or the
// current folder cannot be told.
std::string absolutePath(std::string_view path);

// Whether folder lies on a pseudo file system (proc, sysfs, devtmpfs, cgroup, debugfs, ...),
// told apart by its file system type; walks do not enter them.
bool isPseudoFileSystem(const Folder& folder);

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
    std::string_view name; // valid until the next call of next()
    EntryKind kind = EntryKind::Other;
};

// One reading of a folder's entries, in the order the file system gives them, "." and ".."
// left out. Reuses its buffer from folder to folder.
class FolderReader {
public:
    FolderReader();
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // Starts reading folder from its first entry; folder must stay open while it is read.
    void start(const Folder& folder);
    // The next entry; false when there is none or reading failed.
    bool next(FolderEntry& entry);
    // Whether the reading ended early on an error rather than at the last entry.
    bool failed() const { return failed_; }

private:
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    size_t filled_ = 0;
    size_t at_ = 0;
    bool failed_ = false;
    bool ended_ = true;
};

// Opens, following links as open(2) does, the path's file with flags; paths longer than PATH_MAX
// are opened piece by piece. Gives the descriptor, or none with errno set.
Descriptor openLongPath(const std::string& path, int flags, mode_t mode = 0);

// Opens the folders that the files of one walk lie in, relative to the walk's start folder:
// below it every name is looked up in its open parent and no link is followed, so a folder
// swapped for a link after the walk leads nowhere. Keeps the last folder open, because a walk
// lists a folder's files together.
class TreeFolders {
public:
    // root: the start folder as the walk gave it, ending in the separator; identity: what the
    // walk found there.
    TreeFolders(const Text& root, const FileIdentity& identity);

    // The folder that holds path, and in name the file's name in it (a view into path); an
    // unopened folder and the reason when it cannot be opened.
    const Folder& folderOf(const Text& path, std::string_view& name, FolderProblem& problem);

private:
    std::string root_;
    FileIdentity rootIdentity_;
    Folder rootFolder_;
    FolderProblem rootProblem_ = FolderProblem::None;
    std::string lastRelative_;
    Folder last_;
    FolderProblem lastProblem_ = FolderProblem::Other;
    bool lastKnown_ = false;
    Folder none_;
};

} // namespace quarnel
