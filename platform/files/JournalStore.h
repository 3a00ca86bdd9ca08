#pragma once

#include "Descriptor.h"
#include "FileReplace.h"
#include "Folder.h"
#include "Text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The journals of the conversions on disk: a private folder of the user's, holding one folder
// per conversion with its manifest (the records the journal's owner writes) and the originals
// it kept. What the records say is not this layer's business: it stores, lists, keeps, measures
// and removes.

// Where the journals live: $XDG_STATE_HOME/quarnel, or $HOME/.local/state/quarnel when
// XDG_STATE_HOME is unset or not an absolute path; empty when HOME is not one either, and no
// journal can be kept.
std::string journalRootPath();

// Why the journals, or one of them, cannot be used.
enum class StoreProblem {
    None,
    NoPlace,      // no state folder is named: journalRootPath() is empty
    Missing,      // there is none (yet)
    NotAFolder,   // a file, a link, or anything but a folder (or a regular file, for a manifest)
    NotOwned,     // another user's
    OpenToOthers, // others may write to it
    InUse,        // another conversion or undo holds it
    Failed,       // it cannot be made, opened or read
};

// How an original is kept: a hard link to the very file where the file systems allow (no copy
// is made, and the file keeps everything it had), a copy otherwise. CopyOnly is for tests of
// the copy.
enum class KeepMethod { LinkOrCopy, CopyOnly };

enum class KeepResult {
    Kept,
    CannotKeep,       // the journal could not be written
    ChangedMeanwhile, // the file is no longer the one expected
};

// One conversion's journal: its folder and its manifest, open. The manifest is locked for as
// long as this lives, so that no other conversion prunes the journal or lets go of its links,
// and no undo reads it half written.
class JournalFolder {
public:
    JournalFolder() = default;

    bool isOpen() const { return folder_.isOpen(); }
    // The folder's name under the root.
    const std::string& name() const { return name_; }
    const Folder& folder() const { return folder_; }

    // Appends record to the manifest and waits until it is on the disk. On failure the manifest
    // is cut back to what it held, so no record is ever half there, and false; when even that
    // fails nothing more is appended.
    bool append(std::string_view record);
    // The manifest's whole content; none when it cannot be read.
    std::optional<std::string> readManifest() const;

    // Keeps from's file name, which must still be the file status describes, as entry: a hard
    // link (KeepMethod::LinkOrCopy, where the file systems allow), else a copy with its bytes,
    // mode and owner, and its ACLs, extended attributes and stamps where this file system holds
    // them. isOriginal is asked whether the bytes a copy read are the ones expected. The entry's
    // new name reaches the disk with sync().
    KeepResult keep(const Folder& from, std::string_view name, const FileStatus& status,
                    std::string_view entry, KeepMethod method,
                    const std::function<bool(std::string_view bytes)>& isOriginal);
    // Brings the names made and removed in the folder to the disk.
    bool sync() const;

    // What entry is, not following a link; none when it is missing.
    std::optional<FileStatus> statusOf(std::string_view entry) const;
    // entry's whole content.
    FileRead read(std::string_view entry) const;
    // Removes entry (an original let go).
    void remove(std::string_view entry);
    // Removes entry where it is only a second name of the file at target: a run or an undo was
    // killed between keeping it and its rename, so the file is as it was, and the second link
    // would keep the next conversion from it.
    void releaseIfLinkOf(std::string_view entry, const Text& target);

    // The disk space the journal holds, in bytes: the originals it alone keeps alive and the
    // manifest. meanwhile, if given, is called every few hundred entries looked at.
    int64_t space(const std::function<void()>& meanwhile = {}) const;

private:
    friend class JournalStore;
    std::string name_;
    Folder folder_;
    Descriptor manifest_;
    int64_t manifestSize_ = 0;
    bool broken_ = false;
};

struct JournalOpening {
    JournalFolder journal;
    StoreProblem problem = StoreProblem::None;
};

// One journal as the store lists it: its name and its place in the order the conversions
// began, which a clock set wrong cannot change.
struct JournalListing {
    uint64_t sequence = 0;
    std::string name;
};

// The root folder of the journals, open.
class JournalStore {
public:
    JournalStore() = default;

    bool isOpen() const { return root_.isOpen(); }

    // The journals, oldest first.
    std::vector<JournalListing> list() const;
    // A new journal after every one there is, whatever another process makes at the same time,
    // its manifest made, locked, and holding firstRecord on the disk.
    JournalOpening create(std::string_view firstRecord);
    // Opens journal name to read it, let go of its links or undo it: refuses a folder or a
    // manifest that is not this user's or that others may write, and one another conversion or
    // undo holds.
    JournalOpening open(std::string_view name) const;
    // Removes every journal but the newest keep; one in use stays.
    void prune(int keep);
    // Removes journal name whole, unless it is in use.
    void remove(std::string_view name);

private:
    friend struct StoreOpening openJournalStore(const std::string& path, bool make);
    Folder root_;
};

struct StoreOpening {
    JournalStore store;
    StoreProblem problem = StoreProblem::None;
};

// Opens the journals' root at path. make creates it, and any missing folder above it, private to
// the user, and takes away what others may read of it. A root that is another user's, or that
// others may write, is refused, as is a link.
StoreOpening openJournalStore(const std::string& path, bool make);

} // namespace quarnel
