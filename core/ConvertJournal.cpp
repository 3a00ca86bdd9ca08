#include "ConvertJournal.h"

#include "FileReplace.h"
#include "FileServices.h"
#include "Folder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <unistd.h>

namespace quarnel {

namespace {

constexpr std::string_view journalPrefix = "conversion-";
constexpr const char* manifestName = "manifest";
constexpr std::string_view recordMagic = "QJR1";
constexpr size_t recordCheckSize = 8;
constexpr uint32_t manifestVersion = 1;
// The writer's own prefix, so that whatever tidies its leftovers tidies the undo's too.
constexpr std::string_view temporaryPrefix = ".quarnel-tmp-";

JournalStepHook stepHook = nullptr;

void reachedStep(JournalStep step) {
    if (stepHook != nullptr) {
        stepHook(step);
    }
}

enum class RecordType : uint8_t {
    Header = 'H',
    Kept = 'K',
    Dropped = 'D', // kept in the manifest, but the file was not replaced after all
    Restored = 'R',
    Undone = 'U',
};

// Closes a descriptor on every path out of a scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// A directory stream on every path out of a scope.
class Dir {
public:
    explicit Dir(DIR* dir) : dir_(dir) {}
    ~Dir() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The whole content of an open file; none on a read error.
std::optional<std::string> readAll(int fd) {
    std::string content;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return content;
        }
        content.append(chunk, static_cast<size_t>(n));
    }
}

// The whole content of a regular file, not following a final link; none when it is missing
// or anything else.
std::optional<std::string> readRegularFile(int dirFd, const char* name, struct stat* status) {
    Fd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (status != nullptr) {
        *status = st;
    }
    return readAll(fd.get());
}

// Little-endian fields and counted byte strings.
class RecordWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            u8(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            u8(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void bytes(std::string_view s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes_.append(s);
    }
    void digest(const Digest& d) {
        bytes_.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    void time(const struct timespec& t) {
        u64(static_cast<uint64_t>(t.tv_sec));
        u32(static_cast<uint32_t>(t.tv_nsec));
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

class RecordReader {
public:
    explicit RecordReader(std::string_view bytes) : rest_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return rest_.empty(); }
    uint8_t u8() {
        if (rest_.empty()) {
            ok_ = false;
            return 0;
        }
        const auto v = static_cast<uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return v;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= uint32_t(u8()) << (8 * i);
        }
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            v |= uint64_t(u8()) << (8 * i);
        }
        return v;
    }
    std::string_view bytes() { return take(u32()); }
    Digest digest() {
        Digest d{};
        const std::string_view s = take(d.size());
        if (ok_) {
            std::memcpy(d.data(), s.data(), d.size());
        }
        return d;
    }
    struct timespec time() {
        struct timespec t {};
        t.tv_sec = static_cast<time_t>(u64());
        t.tv_nsec = static_cast<long>(u32());
        return t;
    }
    std::string_view take(size_t n) {
        if (!ok_ || n > rest_.size()) {
            ok_ = false;
            return {};
        }
        const std::string_view s = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return s;
    }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// A whole record: magic, type, payload length, payload, and the first bytes of the SHA-256
// of type, length and payload, by which a record cut short by a crash is known.
std::string frameRecord(RecordType type, const std::string& payload) {
    RecordWriter head;
    head.u8(static_cast<uint8_t>(type));
    head.u32(static_cast<uint32_t>(payload.size()));
    const std::string checked = head.str() + payload;
    const Digest check = sha256(checked);
    return std::string(recordMagic) + checked +
           std::string(reinterpret_cast<const char*>(check.data()), recordCheckSize);
}

std::string entryName(uint32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "original-%06" PRIu32, index);
    return name;
}

int64_t nowNanoseconds() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool syncFolder(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates folder and any missing folder above it private to the user, as the base directory
// rules ask of the state home. The journal root itself must be the user's own and is made
// private if it was not; false when it is someone else's or cannot be made.
bool makePrivateFolder(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        const std::string parent = parentOf(folder);
        if (parent != folder && !makePrivateFolder(parent)) {
            return false;
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        syncFolder(parent);
        return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return S_ISDIR(st.st_mode);
}

bool makePrivateRoot(const std::string& root) {
    if (!makePrivateFolder(root)) {
        return false;
    }
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    return (st.st_mode & 077) == 0 || ::chmod(root.c_str(), 0700) == 0;
}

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

std::string randomSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 12; ++i) {
        suffix.push_back(letters[generator() % (sizeof letters - 1)]);
    }
    return suffix;
}

bool sameFile(const struct stat& st, uint64_t device, uint64_t inode) {
    return static_cast<uint64_t>(st.st_dev) == device && static_cast<uint64_t>(st.st_ino) == inode;
}

// A run killed after swapping a file into place, and before it removed the original from under
// the temporary name, left it there. With the original back in place that name is only a second
// link to it.
void removeTemporaryLinksTo(int folderFd, uint64_t device, uint64_t inode) {
    // An opening of its own, so that the reading starts at the first entry.
    const Folder folder(Descriptor(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), {});
    if (!folder.isOpen()) {
        return;
    }
    std::vector<std::string> names;
    FolderReader reader;
    reader.start(folder);
    FolderEntry entry;
    while (reader.next(entry)) {
        std::string name(entry.name);
        struct stat st {};
        if (isTemporaryFileName(name) &&
            ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && sameFile(st, device, inode)) {
            names.push_back(std::move(name));
        }
    }
    for (const std::string& name : names) {
        removeLeftoverAt(folder, name);
    }
}

// Whether the file at path is still the one seen as seen, by identity and stamps.
bool unchangedSince(const std::string& path, const struct stat& seen) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == seen.st_dev &&
           now.st_ino == seen.st_ino && now.st_size == seen.st_size &&
           now.st_mtim.tv_sec == seen.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

bool appendToManifest(const std::string& folder, const std::string& record) {
    const std::string manifest = folder + "/" + manifestName;
    Fd fd(::open(manifest.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        return false;
    }
    if (writeAll(fd.get(), record) && ::fdatasync(fd.get()) == 0) {
        return true;
    }
    // A record cut short would hide every later one: take it back.
    (void)::ftruncate(fd.get(), st.st_size);
    return false;
}

void removeJournal(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        return;
    }
    // A conversion still writing it (another window, another process) holds its lock.
    Fd manifest(::openat(fd.get(), manifestName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (manifest.valid() && ::flock(manifest.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    const int listFd = ::dup(fd.get());
    Dir dir(listFd >= 0 ? ::fdopendir(listFd) : nullptr);
    if (dir.get() == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            ::unlinkat(fd.get(), entry->d_name, 0);
        }
    }
    ::rmdir(folder.c_str());
}

} // namespace

void setJournalStepHook(JournalStepHook hook) {
    stepHook = hook;
}

std::string journalRoot() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/quarnel";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/quarnel";
}

ConvertJournal::ConvertJournal(std::string root, const Text& runFolder, KeepMethod method)
    : root_(std::move(root)), runFolder_(absolutePath(runFolder.view())), method_(method) {}

ConvertJournal::~ConvertJournal() {
    if (manifestFd_ >= 0) {
        ::close(manifestFd_);
    }
    if (dirFd_ >= 0) {
        ::close(dirFd_);
    }
}

bool ConvertJournal::open() {
    if (dirFd_ >= 0) {
        return !broken_;
    }
    if (!makePrivateRoot(root_)) {
        return false;
    }
    // Named by the time it began, so that names sort oldest first.
    char name[64];
    std::snprintf(name, sizeof name, "%.*s%020" PRId64 "-%d", int(journalPrefix.size()),
                  journalPrefix.data(), nowNanoseconds(), int(::getpid()));
    std::string folder = root_ + "/" + name;
    if (::mkdir(folder.c_str(), 0700) != 0) {
        folder += "-" + randomSuffix();
        if (::mkdir(folder.c_str(), 0700) != 0) {
            return false;
        }
    }
    Fd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd manifestFd(dirFd.valid() ? ::openat(dirFd.get(), manifestName,
                                           O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600)
                                : -1);
    // Held while the journal is written, so that no other conversion prunes it meanwhile.
    if (manifestFd.valid()) {
        ::flock(manifestFd.get(), LOCK_EX | LOCK_NB);
    }
    RecordWriter header;
    header.u32(manifestVersion);
    header.u64(static_cast<uint64_t>(nowNanoseconds()));
    header.bytes(runFolder_);
    const std::string record = frameRecord(RecordType::Header, header.str());
    if (!manifestFd.valid() || !writeAll(manifestFd.get(), record) ||
        ::fsync(manifestFd.get()) != 0 || ::fsync(dirFd.get()) != 0 || !syncFolder(root_)) {
        removeJournal(folder);
        return false;
    }
    folder_ = folder;
    dirFd_ = ::dup(dirFd.get());
    manifestFd_ = ::dup(manifestFd.get());
    if (dirFd_ < 0 || manifestFd_ < 0) {
        broken_ = true;
        return false;
    }
    manifestSize_ = static_cast<int64_t>(record.size());
    pruneJournals(root_, keptJournals);
    return true;
}

int64_t ConvertJournal::space(const std::function<void()>& meanwhile) const {
    return folder_.empty() ? 0 : journalSpace(folder_, meanwhile);
}

bool ConvertJournal::append(const std::string& record) {
    if (writeAll(manifestFd_, record) && ::fdatasync(manifestFd_) == 0) {
        manifestSize_ += static_cast<int64_t>(record.size());
        return true;
    }
    // A record cut short would hide every later one: take it back, or write no more.
    if (::ftruncate(manifestFd_, manifestSize_) != 0) {
        broken_ = true;
    }
    return false;
}

KeepOriginal ConvertJournal::keeperFor(const Text& path, const Bytes& original,
                                       const Bytes& written) {
    return keeperFor(path, sha256(original.view()), written);
}

KeepOriginal ConvertJournal::keeperFor(const Text& path, const Digest& original,
                                       const Bytes& written) {
    lastFailure_ = KeepFailure::None;
    return [this, record = journalRecordFor(path, original, written.view())](
               int dirFd, std::string_view name, const struct stat& old) {
        const OriginalToJournal original{dirFd, name, &old, &record};
        lastFailure_ = keepAll(std::span(&original, 1)).front();
        return lastFailure_ == KeepFailure::None;
    };
}

JournalRecord journalRecordFor(const Text& path, const Digest& original, std::string_view written) {
    return {absolutePath(path.view()), original, static_cast<uint64_t>(written.size()),
            sha256(written)};
}

std::vector<KeepFailure> ConvertJournal::keepAll(std::span<const OriginalToJournal> originals,
                                                 std::vector<uint32_t>* entries) {
    std::vector<KeepFailure> failures(originals.size(), KeepFailure::CannotKeep);
    if (entries != nullptr) {
        entries->clear();
        for (size_t k = 0; k < originals.size(); ++k) {
            entries->push_back(nextIndex_ + static_cast<uint32_t>(k));
        }
    }
    if (originals.empty() || !open()) {
        return failures;
    }
    // The manifest entries go first: a run killed after them finds each file either not
    // replaced yet, or replaced with its original here.
    const uint32_t firstIndex = nextIndex_;
    std::string records;
    for (const OriginalToJournal& original : originals) {
        const struct stat& old = *original.old;
        const JournalRecord& record = *original.record;
        RecordWriter kept;
        kept.u32(nextIndex_++);
        kept.bytes(record.path);
        kept.u64(static_cast<uint64_t>(old.st_dev));
        kept.u64(static_cast<uint64_t>(old.st_ino));
        kept.u32(static_cast<uint32_t>(old.st_mode));
        kept.u32(static_cast<uint32_t>(old.st_uid));
        kept.u32(static_cast<uint32_t>(old.st_gid));
        kept.u64(static_cast<uint64_t>(old.st_size));
        kept.time(old.st_atim);
        kept.time(old.st_mtim);
        kept.digest(record.originalDigest);
        kept.u64(record.writtenSize);
        kept.digest(record.writtenDigest);
        records += frameRecord(RecordType::Kept, kept.str());
    }
    if (!append(records)) {
        nextIndex_ = firstIndex;
        return failures;
    }
    for (size_t k = 0; k < originals.size(); ++k) {
        reachedStep(JournalStep::EntryRecorded);
    }

    for (size_t k = 0; k < originals.size(); ++k) {
        const OriginalToJournal& original = originals[k];
        const struct stat& old = *original.old;
        const std::string name(original.name);
        const std::string entry = entryName(firstIndex + static_cast<uint32_t>(k));
        KeepFailure& failure = failures[k];
        failure = KeepFailure::None;
        struct stat st {};
        if (method_ == KeepMethod::LinkOrCopy &&
            ::linkat(original.folderFd, name.c_str(), dirFd_, entry.c_str(), 0) == 0) {
            // The link names whatever the name held a moment ago: it must be the file checked.
            if (::fstatat(dirFd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                st.st_dev != old.st_dev || st.st_ino != old.st_ino) {
                failure = KeepFailure::ChangedMeanwhile;
            }
            continue;
        }
        struct stat read {};
        const std::optional<std::string> content =
            readRegularFile(original.folderFd, name.c_str(), &read);
        if (!content || read.st_dev != old.st_dev || read.st_ino != old.st_ino ||
            sha256(*content) != original.record->originalDigest) {
            failure = content ? KeepFailure::ChangedMeanwhile : KeepFailure::CannotKeep;
            continue;
        }
        // Private until it is whole; then the original's permission bits, never its set-id
        // bits, which a copy owned by someone else must not carry.
        Fd copy(::openat(dirFd_, entry.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.valid() || !writeAll(copy.get(), *content) ||
            ::fchmod(copy.get(), old.st_mode & 0777) != 0 || ::fsync(copy.get()) != 0 ||
            ::fstat(copy.get(), &st) != 0 || !copy.close()) {
            failure = KeepFailure::CannotKeep;
        }
    }
    if (::fsync(dirFd_) != 0) {
        for (KeepFailure& failure : failures) {
            if (failure == KeepFailure::None) {
                failure = KeepFailure::CannotKeep;
            }
        }
    }
    std::vector<uint32_t> dropped;
    for (size_t k = 0; k < originals.size(); ++k) {
        if (failures[k] != KeepFailure::None) {
            dropped.push_back(firstIndex + static_cast<uint32_t>(k));
        } else {
            ++kept_;
            reachedStep(JournalStep::OriginalKept);
        }
    }
    drop(dropped);
    return failures;
}

void ConvertJournal::dropKept(std::span<const uint32_t> entries) {
    kept_ -= static_cast<int32_t>(entries.size());
    drop(entries);
}

void ConvertJournal::drop(std::span<const uint32_t> entries) {
    if (entries.empty() || dirFd_ < 0) {
        return;
    }
    std::string records;
    for (const uint32_t index : entries) {
        ::unlinkat(dirFd_, entryName(index).c_str(), 0);
        RecordWriter record;
        record.u32(index);
        records += frameRecord(RecordType::Dropped, record.str());
    }
    append(records);
}

std::vector<std::string> listJournals(const std::string& root) {
    std::vector<std::string> journals;
    Dir dir(::opendir(root.c_str()));
    if (dir.get() == nullptr) {
        return journals;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(journalPrefix)) {
            journals.push_back(root + "/" + std::string(name));
        }
    }
    std::sort(journals.begin(), journals.end());
    return journals;
}

std::string latestJournal(const std::string& root) {
    const std::vector<std::string> journals = listJournals(root);
    for (auto it = journals.rbegin(); it != journals.rend(); ++it) {
        const std::optional<JournalContents> contents = readJournal(*it);
        if (contents && !contents->entries.empty()) {
            return *it;
        }
    }
    return {};
}

std::optional<JournalContents> readJournal(const std::string& folder) {
    const std::string manifest = folder + "/" + manifestName;
    Fd fd(::open(manifest.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<std::string> bytes = fd.valid() ? readAll(fd.get()) : std::nullopt;
    if (!bytes) {
        return std::nullopt;
    }
    JournalContents contents;
    std::vector<uint32_t> dropped;
    RecordReader records(*bytes);
    bool first = true;
    while (!records.atEnd()) {
        if (records.take(recordMagic.size()) != recordMagic) {
            break;
        }
        const std::string_view head = records.take(5);
        RecordReader headReader(head);
        const auto type = static_cast<RecordType>(headReader.u8());
        const std::string_view payload = records.take(headReader.u32());
        const std::string_view check = records.take(recordCheckSize);
        if (!records.ok()) {
            break;
        }
        const Digest expected = sha256(std::string(head) + std::string(payload));
        if (check !=
            std::string_view(reinterpret_cast<const char*>(expected.data()), recordCheckSize)) {
            break;
        }
        RecordReader fields(payload);
        if (first) {
            if (type != RecordType::Header || fields.u32() != manifestVersion) {
                return std::nullopt;
            }
            contents.createdNanoseconds = static_cast<int64_t>(fields.u64());
            contents.runFolder = Text(fields.bytes());
            first = false;
            continue;
        }
        switch (type) {
        case RecordType::Kept: {
            JournalEntry e;
            e.index = fields.u32();
            e.path = Text(fields.bytes());
            e.device = fields.u64();
            e.inode = fields.u64();
            e.mode = fields.u32();
            e.owner = fields.u32();
            e.group = fields.u32();
            e.size = fields.u64();
            e.accessed = fields.time();
            e.modified = fields.time();
            e.originalDigest = fields.digest();
            e.writtenSize = fields.u64();
            e.writtenDigest = fields.digest();
            if (fields.ok()) {
                contents.entries.push_back(std::move(e));
            }
            break;
        }
        case RecordType::Dropped:
            dropped.push_back(fields.u32());
            break;
        case RecordType::Restored:
            contents.restored.push_back(fields.u32());
            break;
        case RecordType::Undone:
            contents.undone = true;
            break;
        case RecordType::Header:
            break;
        }
    }
    if (first) {
        return std::nullopt;
    }
    std::erase_if(contents.entries, [&](const JournalEntry& e) {
        return std::find(dropped.begin(), dropped.end(), e.index) != dropped.end();
    });
    return contents;
}

UndoOutcome undoEntry(const std::string& folder, const JournalEntry& entry) {
    const std::string target = entry.path.str();
    const std::string original = folder + "/" + entryName(entry.index);
    struct stat seen {};
    if (::lstat(target.c_str(), &seen) != 0) {
        return errno == ENOENT ? UndoOutcome::Missing : UndoOutcome::CannotWrite;
    }
    if (!S_ISREG(seen.st_mode)) {
        return UndoOutcome::ChangedSince;
    }
    const std::string targetFolder = parentOf(target);
    const std::string targetName = nameOf(target);
    Fd targetDir(::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!targetDir.valid()) {
        return UndoOutcome::CannotWrite;
    }
    struct stat kept {};
    const bool haveKept = ::lstat(original.c_str(), &kept) == 0 && S_ISREG(kept.st_mode);
    if (haveKept && sameFile(seen, entry.device, entry.inode) &&
        sameFile(kept, entry.device, entry.inode)) {
        // Never replaced: the run ended between keeping the original and the rename.
        ::unlink(original.c_str());
        return UndoOutcome::AlreadyOriginal;
    }
    const std::optional<std::string> current =
        readRegularFile(targetDir.get(), targetName.c_str(), nullptr);
    if (!current) {
        return UndoOutcome::CannotWrite;
    }
    const Digest currentDigest = sha256(*current);
    if (current->size() != entry.writtenSize || currentDigest != entry.writtenDigest) {
        return currentDigest == entry.originalDigest ? UndoOutcome::AlreadyOriginal
                                                     : UndoOutcome::ChangedSince;
    }
    if (!haveKept) {
        return UndoOutcome::OriginalLost;
    }

    const std::string temporaryName = std::string(temporaryPrefix) + "undo-" + randomSuffix();
    bool placed = false;
    if (sameFile(kept, entry.device, entry.inode)) {
        // The original file itself, with its stamps, owner, mode and attributes.
        placed =
            ::linkat(AT_FDCWD, original.c_str(), targetDir.get(), temporaryName.c_str(), 0) == 0;
    }
    if (!placed) {
        Fd keptFd(::open(original.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const std::optional<std::string> bytes =
            keptFd.valid() ? readAll(keptFd.get()) : std::nullopt;
        if (!bytes || sha256(*bytes) != entry.originalDigest) {
            return UndoOutcome::OriginalLost;
        }
        Fd out(::openat(targetDir.get(), temporaryName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const struct timespec stamps[2] = {entry.accessed, entry.modified};
        // Owner before mode: a change of owner clears the set-id bits.
        placed = out.valid() && writeAll(out.get(), *bytes) && ::fsync(out.get()) == 0 &&
                 ::fchown(out.get(), entry.owner, entry.group) == 0 &&
                 ::fchmod(out.get(), entry.mode & 07777) == 0 &&
                 ::futimens(out.get(), stamps) == 0 && out.close();
        if (!placed) {
            ::unlinkat(targetDir.get(), temporaryName.c_str(), 0);
            return UndoOutcome::CannotWrite;
        }
    }
    // The last look before the rename: whatever saved the file meanwhile wins.
    if (!unchangedSince(target, seen)) {
        ::unlinkat(targetDir.get(), temporaryName.c_str(), 0);
        return UndoOutcome::ChangedSince;
    }
    if (::renameat(targetDir.get(), temporaryName.c_str(), targetDir.get(), targetName.c_str()) !=
        0) {
        ::unlinkat(targetDir.get(), temporaryName.c_str(), 0);
        return UndoOutcome::CannotWrite;
    }
    ::fsync(targetDir.get());
    // The file has its original back; a second link to it would make the next conversion
    // refuse it.
    if (sameFile(kept, entry.device, entry.inode)) {
        if (kept.st_nlink > 1) {
            removeTemporaryLinksTo(targetDir.get(), entry.device, entry.inode);
        }
        ::unlink(original.c_str());
    }
    return UndoOutcome::Restored;
}

bool recordRestored(const std::string& folder, uint32_t index) {
    RecordWriter restored;
    restored.u32(index);
    return appendToManifest(folder, frameRecord(RecordType::Restored, restored.str()));
}

bool recordUndone(const std::string& folder) {
    return appendToManifest(folder, frameRecord(RecordType::Undone, std::string()));
}

void releaseStaleLinks(const std::string& root) {
    for (const std::string& folder : listJournals(root)) {
        // A conversion still writing it (another window, another process) is between a link
        // and its rename: that link is not stale, and taking it would undo the keeping.
        Fd manifest(::open((folder + "/" + std::string(manifestName)).c_str(),
                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (manifest.valid() && ::flock(manifest.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        const std::optional<JournalContents> contents = readJournal(folder);
        if (!contents) {
            continue;
        }
        for (const JournalEntry& e : contents->entries) {
            const std::string original = folder + "/" + entryName(e.index);
            struct stat kept {};
            struct stat target {};
            if (::lstat(original.c_str(), &kept) == 0 && kept.st_nlink > 1 &&
                ::lstat(e.path.c_str(), &target) == 0 && target.st_dev == kept.st_dev &&
                target.st_ino == kept.st_ino) {
                ::unlink(original.c_str());
            }
        }
    }
}

void pruneJournals(const std::string& root, int keep) {
    std::vector<std::string> journals = listJournals(root);
    const auto excess = static_cast<ptrdiff_t>(journals.size()) - std::max(keep, 0);
    for (ptrdiff_t k = 0; k < excess; ++k) {
        removeJournal(journals[static_cast<size_t>(k)]);
    }
}

int64_t journalSpace(const std::string& folder, const std::function<void()>& meanwhile) {
    int64_t space = 0;
    Dir dir(::opendir(folder.c_str()));
    if (dir.get() == nullptr) {
        return 0;
    }
    int seen = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (meanwhile && ++seen % 256 == 0) {
            meanwhile();
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            // A link the file still shares holds no space of its own.
            const bool shared = std::string_view(entry->d_name) != manifestName && st.st_nlink > 1;
            space += shared ? 0 : static_cast<int64_t>(st.st_blocks) * 512;
        }
    }
    return space;
}

std::string describeSize(int64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(std::max<int64_t>(bytes, 0)) + " B";
    }
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

} // namespace quarnel
