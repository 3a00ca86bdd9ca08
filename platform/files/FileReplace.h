#pragma once

#include "Folder.h"
#include "Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace quarnel {

// What a file was when it was read: the same identity, size, modification and change time (in
// nanoseconds) mean that nobody wrote to it, renamed another file over it or changed its
// attributes since.
struct FileStamp {
    FileIdentity identity;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const struct stat& st);

enum class ReadProblem {
    None,
    TooLarge,         // 2 GiB or more
    NoMemory,         // no room for the content
    ChangedMeanwhile, // gone, no longer a regular file, or written to while it was read
    CannotRead,
    Shortage, // the system refused a descriptor for it (see isShortage)
};

// A file's whole content with the stamp it had while it was read.
struct FileRead {
    Bytes bytes; // absent for an empty file and whenever problem is set
    FileStamp stamp;
    ReadProblem problem = ReadProblem::None;
};

// Reads folder's regular file name whole, without following a link and without blocking; hands
// over the file still open in opened, when given, if it was read.
FileRead readFileAt(const Folder& folder, std::string_view name, Descriptor* opened = nullptr);

// The same, of the file open in fd, from its start whatever its offset.
FileRead readOpenFile(const Descriptor& fd);

// Why a replacement did or did not happen. Every result but Replaced leaves the file as it was.
enum class ReplaceResult {
    Replaced,
    ChangedMeanwhile,   // the file is not what was read (the last check, just before the rename)
    KeptByCaller,       // the keeper of the originals said no
    InUse,              // another program holds the file open
    OtherHardLinks,     // replacing would part it from its other names
    NoSpace,            // the disk or the quota is full
    NoPermission,       // the file or its folder may not be written
    ReadOnlyFileSystem, // mounted read-only
    NameTooLong,        // the file system refuses the name of the temporary file
    FileFlags,          // the file or its folder is immutable or append-only
    AccessNotKept,      // owner, mode, ACLs, extended attributes or flags cannot be copied
    Shortage,           // the system refused a descriptor or memory for it (see isShortage)
    Stopped,            // the caller asked for no more renames before this one
    Failed,             // any other failure
};

struct Replacement {
    ReplaceResult result = ReplaceResult::Failed;
    // Name of a temporary file of ours that could not be removed (the folder refused it).
    std::string temporaryLeft;
};

// What an undo puts back in place of a file, instead of plain bytes. Whatever it puts back takes
// the access of the file it replaces (owner, mode, extended attributes, flags), as new bytes
// would: never the access of what was kept.
struct Restoring {
    // The kept original itself, when it lies on the file's own file system: the folder it is
    // kept in, its name there and the file it must still be. It is linked into place, so that
    // the file gets back its own inode and stamps; the data is not used then.
    const Folder* keptIn = nullptr;
    std::string_view keptName;
    FileIdentity kept;
    // Otherwise the data is written, and given these access and modification times.
    struct timespec accessed {};
    struct timespec modified {};
};

// Replaces folder's file name with exactly data, crash-safe: the bytes go to a temporary file
// in the same folder that takes over the old file's owner, mode, extended attributes (ACLs and
// security labels included) and file flags, reach the disk, and are renamed over the name only
// if the file still has the stamp expected; at every moment the name holds the old or the new
// content. A file held open by another program is not replaced, where the file system can tell.
// restoring, when given, says what an undo puts back.
Replacement replaceFileAt(const Folder& folder, std::string_view name, std::string_view data,
                          const FileStamp& expected, const Restoring* restoring = nullptr);

// What replaceFileAt would make of folder's file, open in file and read with the stamp expected,
// as far as its checks before writing tell: Replaced when they would let it through. What only
// writing tells (a full disk, attributes that cannot be kept, a file another program holds
// open) is not foreseen. Writes nothing.
ReplaceResult foreseeReplacement(const Folder& folder, const Descriptor& file,
                                 const FileStamp& expected);

// Creates folder's file name, which must not exist yet, with exactly data and the mode the
// umask gives; crash-safe like replaceFileAt.
Replacement createFileAt(const Folder& folder, std::string_view name, std::string_view data);

// One file of a batch of replacements: folder's file name to hold exactly data, if it still has
// the stamp expected. The folder, the bytes and what restoring points to must outlive the call.
struct ReplaceRequest {
    const Folder* folder = nullptr;
    std::string_view name;
    std::string_view data;
    FileStamp expected;
    const Restoring* restoring = nullptr;
};

// An original about to be replaced, as a keeper of many is given it.
struct OriginalToKeep {
    size_t request; // its place in the batch
    const Folder* folder;
    std::string_view name;
    const FileStatus* status; // as it was checked
};

// Keeps the originals of a batch at once, after every check and before any rename (for an undo
// journal, say); sets kept[k] for originals[k]. A false leaves that file as it is (KeptByCaller),
// and the caller gives the reason. The stamps are checked once more after it returns, so a
// file changed meanwhile is still left alone.
using KeepOriginals =
    std::function<void(std::span<const OriginalToKeep> originals, std::span<bool> kept)>;

// replaceFileAt for many files at once, one result per request in the same order. Each file
// is as crash-safe as alone, but the disk is waited for once per step rather than once per
// file: every temporary is written, then they are flushed together, then the originals are
// kept together, then each file is renamed after its own last check, in order, then each
// folder is flushed once. goOn is asked before each rename; once it says no, the files left are
// left as they are (Stopped).
std::vector<Replacement> replaceFilesAt(std::span<const ReplaceRequest> requests,
                                        const KeepOriginals& keep = {},
                                        const std::function<bool()>& goOn = {});

// When the folders of a batch's replaced files are flushed: at the end of its
// completeReplacements, or Later: by flushFolders, or together with the temporaries of the
// next batch, which is given the earlier one. Until then the new names may not have reached the
// disk (each name holds the old or the new content all the same).
enum class FolderFlush { Now, Later };

// replaceFilesAt in two halves, so that one batch's temporaries can be written while the one
// before reaches the disk: writeTemporaries checks each file and writes its temporary;
// completeReplacements does the rest. The folders and the bytes must outlive both, and whatever
// temporary is not renamed into place is removed by the time the batch goes.
class TemporariesWritten {
public:
    TemporariesWritten();
    ~TemporariesWritten();
    TemporariesWritten(TemporariesWritten&&) noexcept;
    TemporariesWritten& operator=(TemporariesWritten&&) noexcept;
    struct Batch;

private:
    std::unique_ptr<Batch> batch_;
    friend TemporariesWritten writeTemporaries(std::span<const ReplaceRequest> requests);
    friend std::vector<Replacement> completeReplacements(TemporariesWritten&, const KeepOriginals&,
                                                         const std::function<bool()>&, FolderFlush,
                                                         TemporariesWritten*);
    friend void flushFolders(TemporariesWritten& written);
};

TemporariesWritten writeTemporaries(std::span<const ReplaceRequest> requests);
std::vector<Replacement> completeReplacements(TemporariesWritten& written,
                                              const KeepOriginals& keep = {},
                                              const std::function<bool()>& goOn = {},
                                              FolderFlush folderFlush = FolderFlush::Now,
                                              TemporariesWritten* earlier = nullptr);
// Flushes the folders a completeReplacements left for Later; nothing when they are flushed.
// Throws nothing: short of memory, each folder is flushed alone.
void flushFolders(TemporariesWritten& written);

enum class LeftoverRemoval {
    Removed,
    InUse,   // a writer holds it
    NotOurs, // not a regular file of this user's, or changed since changedBeforeNs
    Failed,
};

// Removes folder's entry name, a temporary file that a killed writer of ours left
// (isTemporaryFileName): only a regular file owned by this user, last changed before
// changedBeforeNs (nanoseconds since the epoch), that no writer holds.
LeftoverRemoval removeLeftoverAt(const Folder& folder, std::string_view name,
                                 int64_t changedBeforeNs);

// Removes every temporary file of ours in folder that is only another name of the file
// identity: a replacement killed after its swap, and before it removed the old content from
// under the temporary name, left one, which would keep the file from being replaced again.
void removeTemporaryLinksTo(const Folder& folder, const FileIdentity& identity);

} // namespace quarnel
