#pragma once

#include "FileServices.h"
#include "Sha256.h"
#include "Text.h"
#include "UndoOutcome.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace quarnel {

// Where the journals of the conversions live: $XDG_STATE_HOME/quarnel, or
// ~/.local/state/quarnel when XDG_STATE_HOME is unset or not an absolute path.
std::string journalRoot();

// How many journals are kept: the oldest go when a new one begins.
inline constexpr int keptJournals = 5;

// How a journal keeps an original: a hard link to the very file where the file system allows
// (no copy is made, and the file keeps everything it had), a copy otherwise. CopyOnly is
// for tests of the copy.
enum class KeepMethod {
    LinkOrCopy,
    CopyOnly,
};

// Why the last original could not be kept.
enum class KeepFailure {
    None,
    CannotKeep,       // the journal could not be written
    ChangedMeanwhile, // the file is no longer the one the run read
};

// The journal of one conversion: the originals of the files it replaced, and a manifest that
// names each with what the run wrote over it. An original is kept, and its manifest entry is
// on disk, before its file is replaced, so a run killed at any moment can be undone for every
// file already replaced. The folder is private to the user (0700) and a kept original keeps
// its permission bits, so the journal never widens who can read a file. Nothing is created
// until the first original is kept; then the journals beyond keptJournals are removed.
// What a journal records of one file about to be replaced.
struct JournalRecord {
    std::string path; // absolute
    Digest originalDigest{};
    uint64_t writtenSize = 0;
    Digest writtenDigest{};
};

// The record for path (made absolute), which held content whose digest is original when the
// run read it, and is about to hold written.
JournalRecord journalRecordFor(const Text& path, const Digest& original, std::string_view written);

// One original to keep, with the folder and name the replacement sees it under.
struct OriginalToJournal {
    int folderFd = -1;
    std::string_view name;
    const struct stat* old = nullptr;
    const JournalRecord* record = nullptr;
};

class ConvertJournal {
public:
    // runFolder (path bytes) is the folder the conversion walks, recorded for the user.
    ConvertJournal(std::string root, const Text& runFolder,
                   KeepMethod method = KeepMethod::LinkOrCopy);
    ~ConvertJournal();
    ConvertJournal(const ConvertJournal&) = delete;
    ConvertJournal& operator=(const ConvertJournal&) = delete;

    // A keeper for replaceFileBytes that keeps the original of path, which held original when
    // the run read it and is about to hold written. The journal must outlive it.
    KeepOriginal keeperFor(const Text& path, const Bytes& original, const Bytes& written);
    // The same, with the original's digest worked out already.
    KeepOriginal keeperFor(const Text& path, const Digest& original, const Bytes& written);
    // Keeps many originals at once: their manifest entries reach the disk together, then each
    // original is kept, then the journal's folder reaches the disk. One answer per original,
    // None where it was kept.
    // entries, when given, receives each original's entry for dropKept.
    std::vector<KeepFailure> keepAll(std::span<const OriginalToJournal> originals,
                                     std::vector<uint32_t>* entries = nullptr);
    // Lets go of originals kept for files that were not replaced after all (the run stopped
    // first, or the last check found the file changed): their links would keep other programs
    // from the files, and an undo has nothing to put back.
    void dropKept(std::span<const uint32_t> entries);
    // Why the last keeper refused; None when it kept its original or was never called.
    KeepFailure lastFailure() const { return lastFailure_; }
    // Originals kept so far.
    int32_t keptCount() const { return kept_; }
    // The disk space the journal holds, in bytes: the originals it alone keeps alive and the
    // manifest. meanwhile, if given, is called every few hundred files looked at.
    int64_t space(const std::function<void()>& meanwhile = {}) const;
    // The journal's folder; empty until the first original is kept.
    const std::string& folder() const { return folder_; }

private:
    bool open();
    void drop(std::span<const uint32_t> entries);
    bool append(const std::string& record);

    std::string root_;
    std::string runFolder_;
    KeepMethod method_;
    std::string folder_;
    int dirFd_ = -1;
    int manifestFd_ = -1;
    int64_t manifestSize_ = 0;
    bool broken_ = false;
    uint32_t nextIndex_ = 1;
    int32_t kept_ = 0;
    KeepFailure lastFailure_ = KeepFailure::None;
};

// The moments of keeping an original, for tests that kill a run between any two of them.
enum class JournalStep {
    EntryRecorded, // the manifest entry is on disk
    OriginalKept,  // the original is linked or copied, and its folder synced
};

using JournalStepHook = void (*)(JournalStep);

// Installs a hook that the journal calls after each step (nullptr: none).
void setJournalStepHook(JournalStepHook hook);

// One replaced file as its journal's manifest records it.
struct JournalEntry {
    uint32_t index = 0;
    Text path; // absolute, the file system's own bytes
    // The original as it was when it was kept.
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    uint64_t size = 0;
    struct timespec accessed {};
    struct timespec modified {};
    Digest originalDigest{};
    // What the conversion wrote over it.
    uint64_t writtenSize = 0;
    Digest writtenDigest{};
};

// What a journal's manifest holds, read as far as its records are whole: a record cut short
// by a crash, and anything after it, is ignored.
struct JournalContents {
    Text runFolder;
    int64_t createdNanoseconds = 0;
    std::vector<JournalEntry> entries; // every original kept, in the order of the run
    std::vector<uint32_t> restored;    // entries an undo has already restored
    bool undone = false;               // an undo went through every entry
};

// The journals under root, oldest first (full paths).
std::vector<std::string> listJournals(const std::string& root);

// The newest journal under root that kept any original; empty when there is none.
std::string latestJournal(const std::string& root);

// The manifest of the journal in folder; none when it has none or its first record is damaged.
std::optional<JournalContents> readJournal(const std::string& folder);

// Puts back the original of entry if its file still holds exactly what the conversion wrote;
// never touches a file changed since. Restoring is as crash-safe as the conversion's own
// write: a temporary file beside the target, renamed over it.
UndoOutcome undoEntry(const std::string& folder, const JournalEntry& entry);

// Appends to the manifest that entry index was restored, or that an undo went through every
// entry; false when the manifest could not be written.
bool recordRestored(const std::string& folder, uint32_t index);
bool recordUndone(const std::string& folder);

// A kept hard link whose original was never replaced (the run or the undo was killed in
// between) gives the file a second link, which makes the next conversion refuse it: such
// links are let go, for every journal under root.
void releaseStaleLinks(const std::string& root);

// Removes every journal under root but the newest keep.
void pruneJournals(const std::string& root, int keep);

// The disk space the journal in folder holds, in bytes (as ConvertJournal::space()).
int64_t journalSpace(const std::string& folder, const std::function<void()>& meanwhile = {});

// bytes for a person: "0 B", "512 B", "1.5 KB", "12.3 MB", "1.0 GB" (units of 1024).
std::string describeSize(int64_t bytes);

} // namespace quarnel
