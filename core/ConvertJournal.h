#pragma once

#include "FileReplace.h"
#include "Folder.h"
#include "JournalStore.h"
#include "Sha256.h"
#include "Text.h"
#include "UndoOutcome.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarnel {

// The journal of one conversion: the originals of the files it replaced, and a manifest that
// names each with what the run wrote over it. An original is kept, and its manifest entry is
// on disk, before its file is replaced, so a run killed at any moment can be undone for every
// file already replaced. The journals' folders are private to the user (JournalStore), so the
// journal never widens who can read a file. Nothing is created until the first original is
// kept; then the journals beyond keptJournals are removed.

// How many journals are kept: the oldest go when a new one begins.
inline constexpr int keptJournals = 5;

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

// What a journal's manifest holds.
struct JournalContents {
    Text runFolder;
    int64_t createdNanoseconds = 0;    // for a person; the order of journals is the store's
    std::vector<JournalEntry> entries; // every original kept, in the order of the run
    std::vector<uint32_t> restored;    // entries an undo has already restored, by index
    bool isRestored(uint32_t index) const;
    bool undone = false; // an undo went through every entry
};

// The manifest's records. Each is framed: magic, type, payload length, payload, and the first
// bytes of the SHA-256 of type, length and payload. The first is the header.
std::string headerRecord(const Text& runFolder, int64_t createdNanoseconds);
std::string keptRecord(const JournalEntry& entry);
std::string droppedRecord(uint32_t index); // kept, but the file was not replaced after all
std::string restoredRecord(uint32_t index);
std::string undoneRecord();

// The name of entry index's kept original in its journal's folder.
std::string keptOriginalName(uint32_t index);

// Reads a manifest from its bytes alone. A record cut short at the very end (the run died while
// appending it) is left out with nothing after it; anything else that is not a whole, checked
// record refuses the whole journal (Damaged): passing over it could hide the records after it.
std::variant<JournalContents, JournalRefusal> parseJournal(std::string_view manifest);

// Why the last original could not be kept.
enum class KeepFailure {
    None,
    CannotKeep,       // the journal could not be written
    ChangedMeanwhile, // the file is no longer the one the run read
};

// One original to keep, with the folder and name the replacement sees it under.
struct OriginalToJournal {
    const Folder* folder = nullptr;
    std::string_view name;
    const FileStatus* old = nullptr;
    const JournalRecord* record = nullptr;
};

class ConvertJournal {
public:
    // runFolder (path bytes) is the folder the conversion walks, recorded for the undo; the
    // journals live under journalRootPath(), or root (tests keep theirs apart so).
    explicit ConvertJournal(const Text& runFolder, KeepMethod method = KeepMethod::LinkOrCopy);
    ConvertJournal(std::string root, const Text& runFolder,
                   KeepMethod method = KeepMethod::LinkOrCopy);
    // A journal that kept nothing goes.
    ~ConvertJournal();
    ConvertJournal(const ConvertJournal&) = delete;
    ConvertJournal& operator=(const ConvertJournal&) = delete;

    // Whether there is a place for journals at all: with no state folder named (no HOME, no
    // XDG_STATE_HOME), originals are kept nowhere and the conversion cannot be undone.
    bool hasPlace() const { return !root_.empty(); }
    // releaseStaleLinks for this journal's root.
    void releaseStaleLinks() const;
    // Keeps many originals at once: their manifest entries reach the disk together, then each
    // original is kept, then the journal's folder reaches the disk. One answer per original,
    // None where it was kept (or where there is no place, and nothing is kept). entries, when
    // given, receives each original's entry for dropKept.
    std::vector<KeepFailure> keepAll(std::span<const OriginalToJournal> originals,
                                     std::vector<uint32_t>* entries = nullptr);
    // Lets go of originals kept for files that were not replaced after all (the run stopped
    // first, or the last check found the file changed): their links would keep other programs
    // from the files, and an undo has nothing to put back.
    void dropKept(std::span<const uint32_t> entries);
    // Originals kept so far.
    int32_t keptCount() const { return kept_; }
    // The disk space the journal holds, in bytes (JournalFolder::space).
    int64_t space(const std::function<void()>& meanwhile = {}) const;
    // The journal's folder under the root; empty until the first original is kept. For tests:
    // the run finds it again through the store.
    const std::string& folderName() const { return journal_.name(); }

private:
    bool open();
    void drop(std::span<const uint32_t> entries);

    std::string root_;
    std::string runFolder_;
    KeepMethod method_;
    JournalStore store_;
    JournalFolder journal_;
    bool opened_ = false; // tried already
    uint32_t nextIndex_ = 1;
    int32_t kept_ = 0;
};

// The moments of keeping and restoring an original, for tests that kill a run between any two
// of them or hold it at one.
enum class JournalStep {
    EntryRecorded,     // the manifest entry is on disk
    OriginalKept,      // the original is linked or copied, and its folder synced
    RestoredRecorded,  // an undo put a file back and recorded it
    JournalLookedOver, // one kept journal read, for its stale links or to undo (aside the window)
};

using JournalStepHook = void (*)(JournalStep);

// Installs a hook that the journal calls after each step (nullptr: none).
void setJournalStepHook(JournalStepHook hook);

// Tells the hook that step was reached.
void reachedStep(JournalStep step);

// A kept hard link whose original was never replaced (the run or the undo was killed in
// between) gives the file a second link, which makes the next conversion refuse it: such
// links are let go, for every journal under root that is not in use.
void releaseStaleLinks(const std::string& root);

// bytes for a person: "0 B", "512 B", "1.5 KB", "12.3 MB", "1.0 GB" (units of 1024).
std::string describeSize(int64_t bytes);

} // namespace quarnel
