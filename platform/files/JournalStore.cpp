/*
 * Keeps the journals of conversions on disk as numbered folders under one private root, and works
 * on them through open descriptors rather than paths. openJournalStore() checks the root's owner
 * and mode and yields a JournalStore; its create() and open() hand out a JournalFolder, which
 * appends records and keeps originals. The exclusive flock on a journal's manifest is what
 * processes share: it is taken without waiting, held while the JournalFolder lives, and tested by
 * open() and remove(), and so by prune(). Data is synced before success is reported, but names
 * added by keep() need a later sync().
 */
#include "JournalStore.h"

#include "FileServices.h"

#include <acl/libacl.h>
#include <algorithm>
#include <attr/libattr.h>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnel {

namespace {

constexpr std::string_view journalPrefix = "conversion-";
constexpr const char* manifestName = "manifest";
// The write bits of group and others; read bits do not make a folder or manifest refused.
constexpr mode_t othersMayWrite = S_IWGRP | S_IWOTH;

// Turns the errno of a failed open into a problem. ELOOP is what O_NOFOLLOW gives for a symbolic
// link, so a link in the manifest's place counts as the wrong kind of thing, not as a failure.
StoreProblem problemOf(int error) {
    switch (error) {
    case ENOENT:
        return StoreProblem::Missing;
    case ENOTDIR:
    case ELOOP:
        return StoreProblem::NotAFolder;
    default:
        return StoreProblem::Failed;
    }
}

// Whether st may stand for something of ours that nobody else could have written.
StoreProblem trustOf(const struct stat& st) {
    // Compared with the effective user, the one that files made here belong to. Ownership comes
    // first, so another user's folder is NotOwned whatever its mode.
    if (st.st_uid != ::geteuid()) {
        return StoreProblem::NotOwned;
    }
    // Mode 0755 passes, while 0775 or 0757 gives OpenToOthers.
    return (st.st_mode & othersMayWrite) != 0 ? StoreProblem::OpenToOthers : StoreProblem::None;
}

// The sequence a journal's name gives, or none for a name that is no journal's. Older journals
// were named by the time they began, and a process id after it: the number still orders them.
std::optional<uint64_t> sequenceOf(std::string_view name) {
    if (!name.starts_with(journalPrefix)) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(journalPrefix.size());
    uint64_t sequence = 0;
    // Parsing stops at the first character that is no digit: "conversion-1700000000-4321" gives
    // 1700000000 and leaves end at the second dash.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), sequence);
    // Refuses a number too large for 64 bits, a prefix with no digits after it, and anything but a
    // dash after the digits, so "conversion-12x" is no journal.
    if (error != std::errc() || end == rest.data() ||
        (end != rest.data() + rest.size() && *end != '-')) {
        return std::nullopt;
    }
    return sequence;
}

// Pads to 20 digits, the most a uint64_t needs, so that names sort as their numbers do. Prefix,
// digits and terminator take 11 + 20 + 1 = 32 of the 48 bytes. Sequence 7 gives
// "conversion-00000000000000000007".
std::string nameFor(uint64_t sequence) {
    char name[48];
    std::snprintf(name, sizeof name, "%.*s%020" PRIu64, static_cast<int>(journalPrefix.size()),
                  journalPrefix.data(), sequence);
    return name;
}

// Creates every missing folder of path private to the user, as the base directory rules ask of
// the state home; the folders that are there already are taken as they are.
void makeFoldersAbove(const std::string& path) {
    // Starting at 1 skips the root's own slash. What follows the last slash is not made, so a
    // caller wanting the whole path made ends it with one: "/home/u/.local/" makes /home, /home/u
    // and /home/u/.local where missing.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // A failure is not reported here, be it a folder that exists or one that cannot be made:
        // the caller's opening of the parent tells which.
        if (::mkdir(folder.c_str(), 0700) == 0) {
            // A new folder's name lives in its parent, so the parent is what must be synced for it
            // to last; for "/home/u" that is "/home/".
            Descriptor parent(::open(folder.substr(0, folder.find_last_of('/') + 1).c_str(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (parent.valid()) {
                ::fsync(parent.get());
            }
        }
    }
}

// A second opening of folder, whose reading starts at its first entry (a duplicated
// descriptor would share the first one's place).
Folder ownOpening(const Folder& folder) {
    return Folder(Descriptor(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                  folder.identity());
}

// Makes to's ACLs and extended attributes from's where the journal's file system holds them:
// the undo never takes them from a copy, so a copy without them is kept all the same.
void copyAttributesIfItCan(int from, int to) {
    (void)perm_copy_fd("", from, "", to, nullptr);
    (void)attr_copy_fd("", from, "", to, nullptr, nullptr);
}

} // namespace

std::string journalRootPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty value is passed over in favour of HOME.
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/quarnel";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/quarnel";
    }
    return {};
}

StoreOpening openJournalStore(const std::string& path, bool make) {
    StoreOpening opening;
    if (path.empty()) {
        opening.problem = StoreProblem::NoPlace;
        return opening;
    }
    const size_t slash = path.find_last_of('/');
    // For "/quarnel" the slash is at 0 and the parent is the root folder itself. With no slash at
    // all, both substr() calls yield the whole path, which the check below then refuses.
    const std::string parentPath = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (slash == std::string::npos || name.empty()) {
        opening.problem = StoreProblem::Failed;
        return opening;
    }
    if (make) {
        makeFoldersAbove(parentPath + "/");
    }
    const FolderOpening parent = openFolder(Text(parentPath));
    if (!parent.folder.isOpen()) {
        opening.problem =
            parent.problem == FolderProblem::Missing ? StoreProblem::Missing : StoreProblem::Failed;
        return opening;
    }
    // A failure here is not final: the folder may be there already, and opening it decides.
    const bool made = make && ::mkdirat(parent.folder.fd(), name.c_str(), 0700) == 0;
    if (made) {
        ::fsync(parent.folder.fd());
    }
    FolderOpening root = openSubfolder(parent.folder, name);
    if (!root.folder.isOpen()) {
        opening.problem = root.problem == FolderProblem::Missing      ? StoreProblem::Missing
                          : root.problem == FolderProblem::NotAFolder ? StoreProblem::NotAFolder
                                                                      : StoreProblem::Failed;
        return opening;
    }
    // Asked of the open descriptor, so the checks below are about the very folder the store will
    // use, even if its name is moved meanwhile.
    struct stat st {};
    if (::fstat(root.folder.fd(), &st) != 0) {
        opening.problem = StoreProblem::Failed;
        return opening;
    }
    opening.problem = trustOf(st);
    if (opening.problem != StoreProblem::None) {
        return opening;
    }
    // A root others may read (a state folder made by someone careless) is made private.
    if (make && (st.st_mode & 077) != 0 && ::fchmod(root.folder.fd(), 0700) != 0) {
        opening.problem = StoreProblem::Failed;
        return opening;
    }
    // The store gets its root last, so after a refusal it stays closed and isOpen() tells so.
    opening.store.root_ = std::move(root.folder);
    return opening;
}

std::vector<JournalListing> JournalStore::list() const {
    std::vector<JournalListing> journals;
    if (!isOpen()) {
        return journals;
    }
    // Reading through root_ itself would move a place that later listings share.
    const Folder own = ownOpening(root_);
    FolderReader reader;
    reader.start(own);
    FolderEntry entry;
    while (reader.next(entry)) {
        if (const std::optional<uint64_t> sequence = sequenceOf(entry.name)) {
            journals.push_back({*sequence, std::string(entry.name)});
        }
    }
    // Two old names may hold the same number with different process ids; the name then settles the
    // order, so it does not depend on how the folder is read.
    std::sort(journals.begin(), journals.end(), [](const auto& a, const auto& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.name < b.name;
    });
    return journals;
}

JournalOpening JournalStore::create(std::string_view firstRecord) {
    JournalOpening opening;
    opening.problem = StoreProblem::Failed;
    if (!isOpen()) {
        return opening;
    }
    const std::vector<JournalListing> journals = list();
    // After the largest number this wraps to 0, which the loop takes as having no number left, and
    // create() fails.
    uint64_t sequence = journals.empty() ? 1 : journals.back().sequence + 1;
    // Another process making its journal at the same moment takes the number first: the next
    // one is this one's.
    std::string name;
    bool made = false;
    for (int attempt = 0; attempt < 64 && !made && sequence != 0; ++attempt, ++sequence) {
        name = nameFor(sequence);
        // mkdirat either makes the folder or fails, so two processes cannot both get a number. If
        // 8 is taken in the meantime, EEXIST moves this one on to 9; other errors would not go
        // away with another number.
        made = ::mkdirat(root_.fd(), name.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) {
            return opening;
        }
    }
    if (!made) {
        return opening;
    }
    JournalFolder& journal = opening.journal;
    journal.name_ = name;
    journal.folder_ = openSubfolder(root_, name).folder;
    if (journal.folder_.isOpen()) {
        // O_APPEND puts each write at the file's end, which append() counts on after it has cut
        // the manifest back.
        journal.manifest_.reset(
            ::openat(journal.folder_.fd(), manifestName,
                     O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    // The order matters: the lock comes before the first byte, then the manifest is synced, then
    // the folder that names it, then the root that names the folder. A folder that did not open
    // leaves the manifest invalid, and the chain stops there.
    if (!journal.manifest_.valid() || ::flock(journal.manifest_.get(), LOCK_EX | LOCK_NB) != 0 ||
        !writeAll(journal.manifest_, firstRecord) || ::fsync(journal.manifest_.get()) != 0 ||
        ::fsync(journal.folder_.fd()) != 0 || ::fsync(root_.fd()) != 0) {
        // The journal is let go first, since remove() takes the lock through an opening of its own
        // and would find this one in its way. The local name outlives the reset.
        opening.journal = JournalFolder();
        remove(name);
        return opening;
    }
    // The length append() cuts back to when a record fails.
    journal.manifestSize_ = static_cast<int64_t>(firstRecord.size());
    opening.problem = StoreProblem::None;
    return opening;
}

JournalOpening JournalStore::open(std::string_view name) const {
    JournalOpening opening;
    FolderOpening folder = openSubfolder(root_, name);
    struct stat st {};
    if (!folder.folder.isOpen()) {
        opening.problem = folder.problem == FolderProblem::Missing      ? StoreProblem::Missing
                          : folder.problem == FolderProblem::NotAFolder ? StoreProblem::NotAFolder
                                                                        : StoreProblem::Failed;
        return opening;
    }
    if (::fstat(folder.folder.fd(), &st) != 0) {
        opening.problem = StoreProblem::Failed;
        return opening;
    }
    opening.problem = trustOf(st);
    if (opening.problem != StoreProblem::None) {
        return opening;
    }
    // Never blocks: a pipe in the manifest's place is refused, not waited on.
    Descriptor manifest(
        ::openat(folder.folder.fd(), manifestName,
                 O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!manifest.valid()) {
        opening.problem = problemOf(errno);
        return opening;
    }
    if (::fstat(manifest.get(), &st) != 0) {
        opening.problem = StoreProblem::Failed;
        return opening;
    }
    // st now describes the manifest, which must pass the same check of owner and mode as its
    // folder did.
    opening.problem = !S_ISREG(st.st_mode) ? StoreProblem::NotAFolder : trustOf(st);
    if (opening.problem != StoreProblem::None) {
        return opening;
    }
    // EWOULDBLOCK means another opening holds the lock, which a caller can tell from a real
    // failure.
    if (::flock(manifest.get(), LOCK_EX | LOCK_NB) != 0) {
        opening.problem = errno == EWOULDBLOCK ? StoreProblem::InUse : StoreProblem::Failed;
        return opening;
    }
    opening.journal.name_ = std::string(name);
    opening.journal.folder_ = std::move(folder.folder);
    opening.journal.manifest_ = std::move(manifest);
    opening.journal.manifestSize_ = static_cast<int64_t>(st.st_size);
    return opening;
}

void JournalStore::prune(int keep) {
    const std::vector<JournalListing> journals = list();
    // Signed, so that fewer journals than keep gives a negative excess and no removal; a negative
    // keep counts as 0. With 5 journals and keep 3, entries 0 and 1, the oldest, go. One in use
    // still counts, and no newer one is removed in its stead.
    const auto excess = static_cast<ptrdiff_t>(journals.size()) - std::max(keep, 0);
    for (ptrdiff_t k = 0; k < excess; ++k) {
        remove(journals[static_cast<size_t>(k)].name);
    }
}

void JournalStore::remove(std::string_view name) {
    const std::string zeroTerminated(name);
    const Folder folder = openSubfolder(root_, name).folder;
    if (!folder.isOpen()) {
        return;
    }
    // A conversion still writing it (another window, another process) holds its lock.
    const Descriptor manifest(
        ::openat(folder.fd(), manifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The lock is held until this returns, so nobody can open the journal while it is emptied. A
    // journal without a manifest, as a create() cut short may leave, has nothing to lock and is
    // removed too.
    if (manifest.valid() && ::flock(manifest.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    // Names are gathered before any is removed, because removing entries during a reading may make
    // it miss some.
    std::vector<std::string> names;
    FolderReader reader;
    reader.start(folder);
    FolderEntry entry;
    while (reader.next(entry)) {
        names.emplace_back(entry.name);
    }
    // Subfolders are not removed by this call; one inside would make the final removal of the
    // journal's folder fail.
    for (const std::string& n : names) {
        ::unlinkat(folder.fd(), n.c_str(), 0);
    }
    ::unlinkat(root_.fd(), zeroTerminated.c_str(), AT_REMOVEDIR);
}

bool JournalFolder::append(std::string_view record) {
    if (broken_ || !manifest_.valid()) {
        return false;
    }
    // fdatasync is enough: it also writes the new file size, without which the record could not be
    // read back, and leaves out the mere timestamps.
    if (writeAll(manifest_, record) && ::fdatasync(manifest_.get()) == 0) {
        manifestSize_ += static_cast<int64_t>(record.size());
        return true;
    }
    // A record cut short would be taken for damage: take it back, or write no more.
    if (::ftruncate(manifest_.get(), manifestSize_) != 0) {
        broken_ = true;
    }
    return false;
}

std::optional<std::string> JournalFolder::readManifest() const {
    if (!manifest_.valid()) {
        return std::nullopt;
    }
    const FileRead read = readOpenFile(manifest_);
    if (read.problem != ReadProblem::None) {
        return std::nullopt;
    }
    return std::string(read.bytes.view());
}

KeepResult JournalFolder::keep(const Folder& from, std::string_view name, const FileStatus& status,
                               std::string_view entry, KeepMethod method,
                               const std::function<bool(std::string_view bytes)>& isOriginal) {
    const std::string fromName(name);
    const std::string entryName(entry);
    if (!isOpen() || !from.isOpen()) {
        return KeepResult::CannotKeep;
    }
    // Any failure to link, such as a folder on another file system, falls through to the copy. An
    // entry that exists already is not replaced: the link fails on it, and so does the copy's
    // O_EXCL.
    if (method == KeepMethod::LinkOrCopy &&
        ::linkat(from.fd(), fromName.c_str(), folder_.fd(), entryName.c_str(), 0) == 0) {
        // The link names whatever the name held a moment ago: it must be the file checked.
        const std::optional<FileStatus> linked = statusOf(entry);
        return linked && linked->identity == status.identity ? KeepResult::Kept
                                                             : KeepResult::ChangedMeanwhile;
    }
    Descriptor original;
    const FileRead read = readFileAt(from, name, &original);
    if (read.problem != ReadProblem::None) {
        return read.problem == ReadProblem::ChangedMeanwhile ? KeepResult::ChangedMeanwhile
                                                             : KeepResult::CannotKeep;
    }
    // The same identity is not enough for a copy, since a file can be rewritten in place; the
    // caller judges the bytes.
    if (!(read.stamp.identity == status.identity) || !isOriginal(read.bytes.view())) {
        return KeepResult::ChangedMeanwhile;
    }
    // Private until it is whole. Then the original's owner and mode, where this file system
    // keeps them; a copy left with another owner than the original's carries no set-id bit.
    Descriptor copy(::openat(folder_.fd(), entryName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.valid() || !writeAll(copy, read.bytes.view())) {
        return KeepResult::CannotKeep;
    }
    // The owner is set before the mode because changing it can clear the set-id bits, and because
    // its outcome picks the mask: 04755 stays 04755 when owned, and becomes 0755 otherwise.
    const bool owned = ::fchown(copy.get(), status.owner, status.group) == 0;
    (void)::fchmod(copy.get(), status.permissions() & (owned ? 07777 : 0777));
    copyAttributesIfItCan(original.get(), copy.get());
    // Set after the bytes are written, as writing would move the modification time. futimens takes
    // the access time first.
    const struct timespec times[2] = {status.accessed, status.modified};
    (void)::futimens(copy.get(), times);
    // Closing is checked too, as some file systems report a failed write only then.
    return ::fsync(copy.get()) == 0 && copy.close() ? KeepResult::Kept : KeepResult::CannotKeep;
}

bool JournalFolder::sync() const {
    return isOpen() && ::fsync(folder_.fd()) == 0;
}

std::optional<FileStatus> JournalFolder::statusOf(std::string_view entry) const {
    return statusAt(folder_, entry);
}

FileRead JournalFolder::read(std::string_view entry) const {
    return readFileAt(folder_, entry);
}

void JournalFolder::remove(std::string_view entry) {
    const std::string zeroTerminated(entry);
    if (isOpen()) {
        ::unlinkat(folder_.fd(), zeroTerminated.c_str(), 0);
    }
}

void JournalFolder::releaseIfLinkOf(std::string_view entry, const Text& target) {
    const std::optional<FileStatus> kept = statusOf(entry);
    // With a single link, the entry is the last name of the original, and removing it would lose
    // the file.
    if (!kept || kept->links < 2) {
        return;
    }
    // Other links may be anywhere, so a count of 2 proves nothing by itself: the target must be
    // that same file now. If a rename has put a new file there, the identities differ and the
    // entry stays.
    const std::optional<FileStatus> now = statusOfPath(target);
    if (now && now->identity == kept->identity) {
        remove(entry);
    }
}

int64_t JournalFolder::space(const std::function<void()>& meanwhile) const {
    if (!isOpen()) {
        return 0;
    }
    const Folder own = ownOpening(folder_);
    FolderReader reader;
    reader.start(own);
    FolderEntry entry;
    int64_t space = 0;
    int seen = 0;
    while (reader.next(entry)) {
        // Called at the 256th entry, the 512th and so on; seen does not advance when no callback
        // is given.
        if (meanwhile && ++seen % 256 == 0) {
            meanwhile();
        }
        struct stat st {};
        const std::string name(entry.name);
        if (::fstatat(own.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            // A link the file still shares holds no space of its own.
            const bool shared = name != manifestName && st.st_nlink > 1;
            // st_blocks counts units of 512 bytes whatever the file system's block size, so 8
            // blocks are 4096 bytes. This is space allocated, not length: a sparse file counts for
            // less than its size.
            space += shared ? 0 : static_cast<int64_t>(st.st_blocks) * 512;
        }
    }
    return space;
}

} // namespace quarnel
