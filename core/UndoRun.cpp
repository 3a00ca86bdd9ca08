#include "ConvertJournal.h"
#include "EventPump.h"
#include "FileReplace.h"
#include "Folder.h"
#include "Handlers.h"
#include "JournalStore.h"
#include "RunBudget.h"
#include "RunSupport.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quarnel {

namespace {

constexpr uint32_t setIdBits = 06000;

// The last conversion's journal, open (and held, so no other run touches it) and checked, or
// why it cannot be undone; nothing has been written either way.
struct LastJournal {
    std::optional<JournalRefusal> refusal;
    JournalFolder journal;
    JournalContents contents;
    std::optional<TreeFolders> folders; // the tree its files lie in, from its root down
};

// runFolder as the prefix of every path under it, ending in the separator.
std::string treePrefix(const Text& runFolder) {
    std::string prefix = runFolder.str();
    if (!prefix.ends_with('/')) {
        prefix += '/';
    }
    return prefix;
}

// Whether path names a file below prefix by a plain path: no empty name, no "." and no "..",
// which would lead elsewhere.
bool liesBelow(std::string_view path, std::string_view prefix) {
    if (!prefix.starts_with('/') || !path.starts_with(prefix) || path.size() == prefix.size()) {
        return false;
    }
    std::string_view rest = path.substr(prefix.size());
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(slash + 1);
    }
}

FileIdentity identityOf(const JournalEntry& entry) {
    return {static_cast<dev_t>(entry.device), static_cast<ino_t>(entry.inode)};
}

std::optional<JournalRefusal> refusalOf(StoreProblem problem) {
    switch (problem) {
    case StoreProblem::None:
        return std::nullopt;
    case StoreProblem::NoPlace:
        return JournalRefusal::NoPlace;
    case StoreProblem::Missing:
        return JournalRefusal::NothingToUndo;
    case StoreProblem::NotOwned:
        return JournalRefusal::NotOwned;
    case StoreProblem::OpenToOthers:
        return JournalRefusal::OpenToOthers;
    case StoreProblem::InUse:
        return JournalRefusal::InUse;
    case StoreProblem::NotAFolder:
    case StoreProblem::Failed:
        break;
    }
    return JournalRefusal::CannotRead;
}

// Whether every file the journal would touch, and every original it kept as a link, still has
// the owner and set-id bits it recorded: a journal that says otherwise describes other files,
// or was written by someone else.
bool matchesItsFiles(LastJournal& last) {
    for (const JournalEntry& e : last.contents.entries) {
        if (last.contents.isRestored(e.index)) {
            continue;
        }
        auto differs = [&](const FileStatus& s) {
            return s.owner != e.owner || s.group != e.group ||
                   (s.permissions() & setIdBits) != (e.mode & setIdBits);
        };
        std::string_view name;
        FolderProblem problem = FolderProblem::None;
        const Folder& folder = last.folders->folderOf(e.path, name, problem);
        const std::optional<FileStatus> now =
            folder.isOpen() ? statusAt(folder, name) : std::nullopt;
        if (now && now->isRegularFile() && differs(*now)) {
            return false;
        }
        const std::optional<FileStatus> kept = last.journal.statusOf(keptOriginalName(e.index));
        if (kept &&
            (!kept->isRegularFile() || (kept->identity == identityOf(e) && differs(*kept)))) {
            return false;
        }
    }
    return true;
}

// The newest journal under root (the last conversion that replaced any file) in the store's
// order. A journal that is damaged, that another user owns or could have written, that names a
// file outside its tree, or whose files' owners or set-id bits are not what it recorded, is
// refused, never passed over for an older one.
LastJournal openLastJournal(const std::string& root) {
    LastJournal last;
    StoreOpening store = openJournalStore(root, false);
    last.refusal = refusalOf(store.problem);
    if (last.refusal) {
        return last;
    }
    last.refusal = JournalRefusal::NothingToUndo;
    const std::vector<JournalListing> journals = store.store.list();
    for (auto it = journals.rbegin(); it != journals.rend(); ++it) {
        reachedStep(JournalStep::JournalLookedOver);
        JournalOpening opening = store.store.open(it->name);
        if (opening.problem == StoreProblem::Missing) {
            continue; // a run killed before its first record: it replaced nothing
        }
        last.refusal = refusalOf(opening.problem);
        if (last.refusal) {
            return last;
        }
        const std::optional<std::string> manifest = opening.journal.readManifest();
        if (!manifest) {
            last.refusal = JournalRefusal::CannotRead;
            return last;
        }
        std::variant<JournalContents, JournalRefusal> parsed = parseJournal(*manifest);
        if (const JournalRefusal* refusal = std::get_if<JournalRefusal>(&parsed)) {
            last.refusal = *refusal;
            return last;
        }
        JournalContents& contents = std::get<JournalContents>(parsed);
        if (contents.undone) {
            last.refusal = JournalRefusal::AlreadyUndone;
            return last;
        }
        if (contents.entries.empty()) {
            continue; // every original was let go: that run replaced nothing
        }
        const std::string prefix = treePrefix(contents.runFolder);
        for (const JournalEntry& e : contents.entries) {
            if (!liesBelow(e.path.view(), prefix)) {
                last.refusal = JournalRefusal::OutsideTree;
                return last;
            }
        }
        const FolderOpening top = openFolder(Text(prefix));
        last.folders.emplace(Text(prefix), top.folder.identity());
        last.journal = std::move(opening.journal);
        last.contents = std::move(contents);
        last.refusal =
            matchesItsFiles(last) ? std::nullopt : std::optional(JournalRefusal::DoesNotMatch);
        if (last.refusal) {
            last.journal = JournalFolder();
        }
        return last;
    }
    return last;
}

// The most bytes of copied originals an undo holds at once.
constexpr size_t heldCopyBytes = size_t{64} << 20;

// One entry on its way back: what it is decided to be, or what is to be put in place.
struct Restore {
    std::optional<UndoOutcome> outcome;
    Folder folder; // the file's folder, held for the batch
    std::string name;
    std::string keptName;
    FileStamp current;
    bool linked = false; // the original itself is in the journal
    uint64_t keptLinks = 0;
    FileRead copy; // the original's bytes, from a copy
    Restoring from;
};

// Everything short of writing: whether the file is to be restored, and with what.
void decide(LastJournal& last, const JournalEntry& entry, Restore& r) {
    std::string_view name;
    FolderProblem problem = FolderProblem::None;
    const Folder& folder = last.folders->folderOf(entry.path, name, problem);
    if (!folder.isOpen()) {
        r.outcome = problem == FolderProblem::Missing   ? UndoOutcome::Missing
                    : problem == FolderProblem::Changed ? UndoOutcome::ChangedSince
                                                        : UndoOutcome::CannotWrite;
        return;
    }
    const std::optional<FileStatus> seen = statusAt(folder, name);
    if (!seen) {
        r.outcome = errno == ENOENT ? UndoOutcome::Missing : UndoOutcome::CannotWrite;
        return;
    }
    if (!seen->isRegularFile()) {
        r.outcome = UndoOutcome::ChangedSince;
        return;
    }
    JournalFolder& journal = last.journal;
    r.keptName = keptOriginalName(entry.index);
    const std::optional<FileStatus> kept = journal.statusOf(r.keptName);
    const FileIdentity original = identityOf(entry);
    if (kept && seen->identity == original && kept->identity == original) {
        // Never replaced: the run ended between keeping the original and the rename.
        journal.remove(r.keptName);
        r.outcome = UndoOutcome::AlreadyOriginal;
        return;
    }
    const FileRead current = readFileAt(folder, name);
    if (current.problem != ReadProblem::None) {
        r.outcome = current.problem == ReadProblem::ChangedMeanwhile ? UndoOutcome::ChangedSince
                                                                     : UndoOutcome::CannotWrite;
        return;
    }
    const Digest currentDigest = sha256(current.bytes.view());
    if (current.bytes.view().size() != entry.writtenSize || currentDigest != entry.writtenDigest) {
        r.outcome = currentDigest == entry.originalDigest ? UndoOutcome::AlreadyOriginal
                                                          : UndoOutcome::ChangedSince;
        return;
    }
    if (!kept) {
        r.outcome = UndoOutcome::OriginalLost;
        return;
    }
    r.folder = folder.duplicate();
    if (!r.folder.isOpen()) {
        r.outcome = UndoOutcome::CannotWrite;
        return;
    }
    r.name.assign(name);
    r.current = current.stamp;
    r.keptLinks = kept->links;
    // The original file itself where the journal holds it, with its stamps; its bytes
    // otherwise, from a copy that must still be whole.
    r.linked = kept->identity == original;
    if (r.linked) {
        r.from.keptIn = &journal.folder();
        r.from.keptName = r.keptName;
        r.from.kept = original;
        return;
    }
    r.copy = journal.read(r.keptName);
    if (r.copy.problem == ReadProblem::Shortage || r.copy.problem == ReadProblem::NoMemory) {
        // Refused room to read it, not lost: the file is left as the conversion wrote it, and
        // said to be so, never its original said to be gone.
        r.outcome = UndoOutcome::CannotWrite;
        return;
    }
    if (r.copy.problem != ReadProblem::None ||
        sha256(r.copy.bytes.view()) != entry.originalDigest) {
        r.outcome = UndoOutcome::OriginalLost;
        return;
    }
    r.from.accessed = entry.accessed;
    r.from.modified = entry.modified;
}

// Puts every restore still to do in place at once.
void putBack(LastJournal& last, std::span<Restore> restores, const std::function<bool()>& goOn) {
    std::vector<ReplaceRequest> requests;
    std::vector<Restore*> of;
    for (Restore& r : restores) {
        if (!r.outcome && r.folder.isOpen()) {
            requests.push_back({&r.folder, r.name, r.copy.bytes.view(), r.current, &r.from});
            of.push_back(&r);
        }
    }
    const std::vector<Replacement> results = replaceFilesAt(requests, {}, goOn);
    for (size_t k = 0; k < results.size(); ++k) {
        Restore& r = *of[k];
        ReplaceResult result = results[k].result;
        if (result == ReplaceResult::Shortage && (!goOn || goOn())) {
            // The system refused it a descriptor or memory beside the rest of the batch: alone
            // now that they are done.
            runBudget().refused(Shortage::Descriptors);
            result =
                replaceFileAt(r.folder, r.name, r.copy.bytes.view(), r.current, &r.from).result;
        }
        if (result == ReplaceResult::Failed && r.linked) {
            // The original could not be linked into place (too many links, say): its bytes go
            // instead, with its stamps.
            const FileRead original = last.journal.read(r.keptName);
            const std::optional<FileStatus> kept = last.journal.statusOf(r.keptName);
            if (original.problem == ReadProblem::None && kept && kept->identity == r.from.kept) {
                Restoring bytes;
                bytes.accessed = kept->accessed;
                bytes.modified = kept->modified;
                result = replaceFileAt(r.folder, r.name, original.bytes.view(), r.current, &bytes)
                             .result;
            }
        }
        switch (result) {
        case ReplaceResult::Replaced:
            r.outcome = UndoOutcome::Restored;
            break;
        case ReplaceResult::Stopped:
            break;
        case ReplaceResult::ChangedMeanwhile:
            r.outcome = UndoOutcome::ChangedSince;
            break;
        default:
            r.outcome = UndoOutcome::CannotWrite;
            break;
        }
        if (r.outcome == UndoOutcome::Restored && r.linked) {
            // The file has its original back; a second link to it would make the next
            // conversion refuse it.
            if (r.keptLinks > 1) {
                removeTemporaryLinksTo(r.folder, r.from.kept);
            }
            last.journal.remove(r.keptName);
        }
        r.folder.close();
        r.copy = FileRead();
    }
}

// Puts back the original of each entry whose file still holds exactly what the conversion
// wrote, through the replacement (replaceFilesAt: its lease, last check, swap and attribute
// copy), reaching each file from the tree's root without following a link; never touches a
// file changed since. What is put back takes the file's own owner, mode and attributes, never
// the journal's. The disk is waited for once for all of them, as a conversion's batch is.
// goOn is asked before each rename; once it says no, the entries left get no outcome.
std::vector<std::optional<UndoOutcome>> undoEntries(LastJournal& last,
                                                    std::span<const JournalEntry* const> entries,
                                                    const std::function<bool()>& goOn) {
    std::vector<Restore> restores(entries.size());
    size_t from = 0;
    size_t held = 0;
    bool going = true;
    for (size_t k = 0; k < entries.size() && going; ++k) {
        decide(last, *entries[k], restores[k]);
        held += restores[k].copy.bytes.view().size();
        if (held >= std::min(heldCopyBytes, runBudget().memory() / 4) || k + 1 == entries.size()) {
            putBack(last, std::span(restores).subspan(from, k + 1 - from), [&] {
                going = going && (!goOn || goOn());
                return going;
            });
            from = k + 1;
            held = 0;
        }
    }
    std::vector<std::optional<UndoOutcome>> outcomes;
    for (Restore& r : restores) {
        outcomes.push_back(r.outcome);
    }
    // Nothing is told after the first entry left undone.
    for (size_t k = 0; k < outcomes.size(); ++k) {
        if (!outcomes[k]) {
            std::fill(outcomes.begin() + static_cast<ptrdiff_t>(k), outcomes.end(), std::nullopt);
            break;
        }
    }
    return outcomes;
}

// Appends to the manifest that entries indices were restored (their files' folders are on the
// disk by then), or that an undo went through every entry; false when the manifest could not
// be written.
bool recordRestored(JournalFolder& journal, std::span<const uint32_t> indices) {
    if (indices.empty()) {
        return true;
    }
    std::string records;
    for (const uint32_t index : indices) {
        records += restoredRecord(index);
    }
    if (!journal.append(records)) {
        return false;
    }
    for (size_t k = 0; k < indices.size(); ++k) {
        reachedStep(JournalStep::RestoredRecorded);
    }
    return true;
}

bool recordUndone(JournalFolder& journal) {
    return journal.append(undoneRecord());
}

// Files put back in one go at most: the disk is waited for once for each such batch. Fewer
// where the run's descriptors are few: each file of a batch holds its folder, and the old file
// and its temporary while it is replaced.
constexpr size_t largestBatch = 256;
constexpr int descriptorsPerFile = 3;
constexpr int descriptorsBeside = 10; // the tree's folders, the journal's, the window's side

size_t largestBatchAllowed() {
    return static_cast<size_t>(
        std::clamp((runBudget().descriptors() - descriptorsBeside) / descriptorsPerFile, 1,
                   static_cast<int>(largestBatch)));
}

// Puts back every entry of the last journal, in its order, until a stop; gives the summary to
// show. The files go back a batch at a time, beside the window, which lists each as it comes.
// The first batch holds one file, and each is twice the last: a stop soon after the start
// comes before much is done.
std::string undoAll(AppState& state, FormView& view, LastJournal& last) {
    const JournalContents& journal = last.contents;
    UndoTally tally;
    clearResultList(state, view);
    view.setProgress(0);
    const auto n = static_cast<int32_t>(journal.entries.size());
    int32_t i = 0;
    size_t batch = 1;
    bool stoppedShort = false;
    while (i < n && keepGoing(state) && !stoppedShort) {
        std::vector<const JournalEntry*> entries;
        std::vector<bool> done;
        for (int32_t k = i; k < n && entries.size() < batch; ++k) {
            const JournalEntry& entry = journal.entries[static_cast<size_t>(k)];
            entries.push_back(&entry);
            // An undo cut short before has seen to some files already.
            done.push_back(journal.isRestored(entry.index));
        }
        std::vector<const JournalEntry*> toDo;
        for (size_t k = 0; k < entries.size(); ++k) {
            if (!done[k]) {
                toDo.push_back(entries[k]);
            }
        }
        std::vector<std::optional<UndoOutcome>> outcomes;
        AsideWork([&] {
            outcomes = undoEntries(last, toDo, [&] { return keepGoing(state); });
        }).finish();
        std::vector<uint32_t> restored;
        for (size_t k = 0; k < toDo.size(); ++k) {
            if (outcomes[k] == UndoOutcome::Restored) {
                restored.push_back(toDo[k]->index);
            }
        }
        recordRestored(last.journal, restored);
        for (size_t k = 0, next = 0; k < entries.size(); ++k) {
            const std::optional<UndoOutcome> outcome =
                done[k] ? std::optional(UndoOutcome::Restored) : outcomes[next++];
            if (!outcome) {
                stoppedShort = true;
                break;
            }
            ++tally[*outcome];
            ++i;
            view.listUndone(entries[k]->path, *outcome);
            view.setProgress(progressPosition(i, n));
            pumpEvents();
        }
        batch = std::min(batch * 2, largestBatchAllowed());
    }
    const bool stopped = i < n || !keepGoing(state);
    if (!stopped) {
        recordUndone(last.journal);
    }
    return undoSummary(tally, stopped);
}

} // namespace

void undoLastConversion(AppState& state, FormView& view) {
    if (state.runInProgress) {
        return;
    }
    std::string status;
    {
        RunGuard guard(state, view, RunKind::Undo);
        const std::string root = journalRootPath();
        LastJournal last;
        // The kept journals can hold many files each, and looking them over takes a while: the
        // window goes on meanwhile.
        AsideWork([&] {
            // A run killed between keeping originals and replacing them left them a second
            // link; their files are as they were, and the link would keep other programs from
            // them.
            releaseStaleLinks(root);
            last = openLastJournal(root);
        }).finish();
        status =
            last.refusal ? std::string(refusalMessage(*last.refusal)) : undoAll(state, view, last);
    }
    view.setStatusMessage(status);
}

} // namespace quarnel
