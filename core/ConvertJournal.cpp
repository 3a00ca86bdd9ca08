/*
 * Keeps the originals of the files a conversion replaces, beside a manifest of checksummed records
 * that says what each file was and what was written over it. keepAll opens the journal on first
 * need, appends the Kept records, keeps the originals, syncs, and then appends Dropped records for
 * those that failed. parseJournal reads a manifest back and joins its records by index, so an
 * index must stand for one original throughout a journal. The record builders and parseJournal
 * have to agree field for field. releaseStaleLinks goes through the journals of a store that can
 * be opened and are not undone, and offers their unrestored originals for release.
 */
#include "ConvertJournal.h"

#include "FileServices.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace quarnel {

namespace {

// A record is this magic, a type byte, a 32-bit payload length, the payload and a check: 17 bytes
// around the payload.
constexpr std::string_view recordMagic = "QJR1";
constexpr size_t recordHeadSize = 5; // type and payload length
// The check is the first 8 bytes of a SHA-256 over type, length and payload; the magic is not
// covered, since parseJournal compares it directly.
constexpr size_t recordCheckSize = 8;
constexpr uint32_t manifestVersion = 1;

// Null until setJournalStepHook sets it, and reachedStep then does nothing.
JournalStepHook stepHook = nullptr;

// These values are written into manifests, so changing one makes journals already on disk
// unreadable.
enum class RecordType : uint8_t {
    Header = 'H',
    Kept = 'K',
    Dropped = 'D',
    Restored = 'R',
    Undone = 'U',
};

// Little-endian fields and counted byte strings.
class RecordWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    // The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03
    // 02 01.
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
    // The count goes before the bytes, so a path may hold any byte, a NUL included.
    void bytes(std::string_view s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes_.append(s);
    }
    // No count is written, because a digest has a fixed size that the reader knows too.
    void digest(const Digest& d) {
        bytes_.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    void time(const struct timespec& t) {
        // A time before 1970 is negative; the cast wraps it, and the cast back in
        // RecordReader::time restores it.
        u64(static_cast<uint64_t>(t.tv_sec));
        u32(static_cast<uint32_t>(t.tv_nsec));
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

// Reads what RecordWriter wrote, in the same order. A read past the end clears ok_, which stays
// cleared, so a caller can read all the fields of a record and check ok() once afterwards. The
// views it gives point into the bytes it was built on, which must outlive them.
class RecordReader {
public:
    explicit RecordReader(std::string_view bytes) : rest_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return rest_.empty(); }
    size_t left() const { return rest_.size(); }
    std::string_view rest() const { return rest_; }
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
    // A damaged count larger than what is left makes take refuse and gives an empty view.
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
    // Takes all n bytes or none: a failed take leaves rest_ as it was. The size is compared first
    // because substr would quietly give a shorter view.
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

// Type and length are under the check along with the payload, so a damaged length cannot pass as a
// shorter or longer record.
std::string frameRecord(RecordType type, const std::string& payload) {
    RecordWriter head;
    head.u8(static_cast<uint8_t>(type));
    head.u32(static_cast<uint32_t>(payload.size()));
    const std::string checked = head.str() + payload;
    const Digest check = sha256(checked);
    return std::string(recordMagic) + checked +
           std::string(reinterpret_cast<const char*>(check.data()), recordCheckSize);
}

// Dropped and Restored records carry nothing but the index of a Kept record, which makes 21 bytes
// framed.
std::string indexRecord(RecordType type, uint32_t index) {
    RecordWriter record;
    record.u32(index);
    return frameRecord(type, record.str());
}

// The wall clock, because the value is stored and read by other processes later; a steady clock's
// count would mean nothing to them.
int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

void setJournalStepHook(JournalStepHook hook) {
    stepHook = hook;
}

void reachedStep(JournalStep step) {
    if (stepHook != nullptr) {
        stepHook(step);
    }
}

// This has to be the first record of a manifest and appear once; parseJournal refuses any other
// arrangement.
std::string headerRecord(const Text& runFolder, int64_t createdNanoseconds) {
    RecordWriter header;
    header.u32(manifestVersion);
    header.u64(static_cast<uint64_t>(createdNanoseconds));
    header.bytes(runFolder.view());
    return frameRecord(RecordType::Header, header.str());
}

// The order and widths here are those parseJournal reads in its Kept case. It also refuses
// leftover bytes, so a field added on one side alone makes each such record count as damage.
std::string keptRecord(const JournalEntry& e) {
    RecordWriter kept;
    kept.u32(e.index);
    kept.bytes(e.path.view());
    kept.u64(e.device);
    kept.u64(e.inode);
    kept.u32(e.mode);
    kept.u32(e.owner);
    kept.u32(e.group);
    kept.u64(e.size);
    kept.time(e.accessed);
    kept.time(e.modified);
    kept.digest(e.originalDigest);
    kept.u64(e.writtenSize);
    kept.digest(e.writtenDigest);
    return frameRecord(RecordType::Kept, kept.str());
}

std::string droppedRecord(uint32_t index) {
    return indexRecord(RecordType::Dropped, index);
}

std::string restoredRecord(uint32_t index) {
    return indexRecord(RecordType::Restored, index);
}

// Has no payload: it speaks for the whole journal, not for one entry.
std::string undoneRecord() {
    return frameRecord(RecordType::Undone, std::string());
}

// The name follows from the index alone, so the manifest need not store it: index 7 gives
// original-000007. An index above 999999 just gets a longer name, and even the largest fits the
// buffer.
std::string keptOriginalName(uint32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "original-%06" PRIu32, index);
    return name;
}

namespace {

// Whether the record of type whose payload begins bytes would be whole with a shorter length
// than it claims: its check right before another record's magic, or before the end. A record cut
// short by a crash ends inside its payload, where no check can be right but by chance.
bool wholeWithAnotherLength(uint8_t type, std::string_view bytes) {
    // Tries one possible end: takes the 8 bytes before it as the check, builds the head anew with
    // the length that this end implies, and compares. With 12 bytes before the next magic, it
    // tests a payload of 4.
    auto checkedAt = [&](size_t end) {
        // Without this, the subtraction below would wrap round for an end too close to the start.
        if (end < recordCheckSize) {
            return false;
        }
        const std::string_view payload = bytes.substr(0, end - recordCheckSize);
        RecordWriter head;
        head.u8(type);
        head.u32(static_cast<uint32_t>(payload.size()));
        const Digest expected = sha256(head.str() + std::string(payload));
        return bytes.substr(end - recordCheckSize, recordCheckSize) ==
               std::string_view(reinterpret_cast<const char*>(expected.data()), recordCheckSize);
    };
    // A payload may contain the magic's bytes by chance, so a mismatch at one place is no answer
    // and the search goes on one byte further.
    for (size_t at = bytes.find(recordMagic); at != std::string_view::npos;
         at = bytes.find(recordMagic, at + 1)) {
        if (checkedAt(at)) {
            return true;
        }
    }
    // The damaged record may be the last one, with no magic after it.
    return checkedAt(bytes.size());
}

} // namespace

// Refuses a manifest with damage inside it, but accepts one whose last record was cut short,
// leaving that record out. The entries returned are those without a Dropped record.
std::variant<JournalContents, JournalRefusal> parseJournal(std::string_view manifest) {
    JournalContents contents;
    std::vector<uint32_t> dropped;
    RecordReader records(manifest);
    bool first = true;
    while (!records.atEnd()) {
        // Cut short: the bytes end inside the record's frame, so nothing can follow it.
        const std::string_view rest = records.rest();
        // Fewer than 9 bytes are left, too few for magic and head. A tail such as "QJ" is the
        // start of a record and ends the reading; "QX" cannot be one and is damage.
        if (rest.size() < recordMagic.size() + recordHeadSize) {
            if (!recordMagic.starts_with(rest.substr(0, recordMagic.size()))) {
                return JournalRefusal::Damaged;
            }
            break;
        }
        if (records.take(recordMagic.size()) != recordMagic) {
            return JournalRefusal::Damaged;
        }
        const std::string_view head = records.take(recordHeadSize);
        RecordReader headReader(head);
        const auto type = static_cast<RecordType>(headReader.u8());
        const uint32_t length = headReader.u32();
        // The sum is made in size_t, since a damaged length near the 32-bit maximum would wrap in
        // 32 bits and pass the test.
        if (records.left() < size_t{length} + recordCheckSize) {
            // Cut short by a crash while it was appended: the journal as it was before it. But a
            // record whole with another length says this length was damaged, which would hide
            // every record after it.
            if (wholeWithAnotherLength(static_cast<uint8_t>(type), records.rest())) {
                return JournalRefusal::Damaged;
            }
            break;
        }
        const std::string_view payload = records.take(length);
        const std::string_view check = records.take(recordCheckSize);
        const Digest expected = sha256(std::string(head) + std::string(payload));
        if (check !=
            std::string_view(reinterpret_cast<const char*>(expected.data()), recordCheckSize)) {
            return JournalRefusal::Damaged;
        }
        RecordReader fields(payload);
        // Refuses both a manifest that starts with something else and a second header later on, as
        // first is cleared only by the header.
        if (first != (type == RecordType::Header)) {
            return JournalRefusal::Damaged;
        }
        switch (type) {
        case RecordType::Header:
            if (fields.u32() != manifestVersion) {
                return JournalRefusal::Damaged;
            }
            contents.createdNanoseconds = static_cast<int64_t>(fields.u64());
            contents.runFolder = Text(fields.bytes());
            first = false;
            break;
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
            contents.entries.push_back(std::move(e));
            break;
        }
        case RecordType::Dropped:
            // Only collected here and applied after the loop, when every Kept record has been
            // read.
            dropped.push_back(fields.u32());
            break;
        case RecordType::Restored:
            contents.restored.push_back(fields.u32());
            break;
        case RecordType::Undone:
            contents.undone = true;
            break;
        default:
            return JournalRefusal::Damaged;
        }
        // The payload must be used up exactly. Missing fields clear ok(), and extra bytes leave
        // the reader short of its end; either way the fields do not mean what they were read as.
        if (!fields.ok() || !fields.atEnd()) {
            return JournalRefusal::Damaged;
        }
    }
    // No header was read: the manifest is empty, or was cut short within its first record.
    if (first) {
        return JournalRefusal::Damaged;
    }
    // Sorted for the binary search below. An index listed twice does no harm.
    std::sort(dropped.begin(), dropped.end());
    std::erase_if(contents.entries, [&](const JournalEntry& e) {
        return std::binary_search(dropped.begin(), dropped.end(), e.index);
    });
    // isRestored searches this list by halves and relies on this order.
    std::sort(contents.restored.begin(), contents.restored.end());
    return contents;
}

bool JournalContents::isRestored(uint32_t index) const {
    return std::binary_search(restored.begin(), restored.end(), index);
}

// Takes the size and digest of the written bytes now, so the record does not refer to written
// afterwards.
JournalRecord journalRecordFor(const Text& path, const Digest& original, std::string_view written) {
    return {absolutePath(path.view()), original, static_cast<uint64_t>(written.size()),
            sha256(written)};
}

ConvertJournal::ConvertJournal(const Text& runFolder, KeepMethod method)
    : ConvertJournal(journalRootPath(), runFolder, method) {}

// Creates no journal yet; open() does that on first need, so a run that replaces nothing leaves
// none behind.
ConvertJournal::ConvertJournal(std::string root, const Text& runFolder, KeepMethod method)
    : root_(std::move(root)), runFolder_(absolutePath(runFolder.view())), method_(method) {}

// A journal that holds no original has nothing to undo, so it goes. The name is copied first,
// because resetting journal_ loses it.
ConvertJournal::~ConvertJournal() {
    if (journal_.isOpen() && kept_ == 0) {
        const std::string name = journal_.name();
        journal_ = JournalFolder(); // lets go of its lock
        store_.remove(name);
    }
}

void ConvertJournal::releaseStaleLinks() const {
    if (hasPlace()) {
        quarnel::releaseStaleLinks(root_);
    }
}

// Tries once per run. opened_ is set before the attempt, so after a failure later calls give false
// at once instead of trying again for each batch.
bool ConvertJournal::open() {
    if (opened_) {
        return journal_.isOpen();
    }
    opened_ = true;
    StoreOpening store = openJournalStore(root_, true);
    if (store.problem != StoreProblem::None) {
        return false;
    }
    JournalOpening journal = store.store.create(headerRecord(Text(runFolder_), nowNanoseconds()));
    if (journal.problem != StoreProblem::None) {
        return false;
    }
    // Store and journal are taken over only when both succeeded, so a failure leaves journal_
    // closed, which the destructor and drop() check for.
    store_ = std::move(store.store);
    journal_ = std::move(journal.journal);
    store_.prune(keptJournals);
    return true;
}

int64_t ConvertJournal::space(const std::function<void()>& meanwhile) const {
    return journal_.space(meanwhile);
}

// Gives one result per original, in the same order. With nextIndex_ at 5 and three originals, the
// indices are 5, 6 and 7; if the second changed meanwhile, the results are None, ChangedMeanwhile,
// None, a Dropped record is added for 6, and kept_ grows by 2.
std::vector<KeepFailure> ConvertJournal::keepAll(std::span<const OriginalToJournal> originals,
                                                 std::vector<uint32_t>* entries) {
    if (entries != nullptr) {
        // Filled before any early return, so the list matches originals by position whatever
        // happens. An index in it stands for a kept original only if its result is None and a
        // journal is open.
        entries->clear();
        for (size_t k = 0; k < originals.size(); ++k) {
            entries->push_back(nextIndex_ + static_cast<uint32_t>(k));
        }
    }
    if (!hasPlace()) {
        // Nowhere to keep them: the files are converted all the same, and the summary says that
        // the conversion cannot be undone.
        return std::vector<KeepFailure>(originals.size(), KeepFailure::None);
    }
    // The early returns below report this value for the whole batch; past them, each result is set
    // on its own.
    std::vector<KeepFailure> failures(originals.size(), KeepFailure::CannotKeep);
    if (originals.empty() || !open()) {
        return failures;
    }
    // The manifest entries go first: a run killed after them finds each file either not
    // replaced yet, or replaced with its original here.
    const uint32_t firstIndex = nextIndex_;
    // The records of a batch are gathered so that they go to the journal in one append.
    std::string records;
    for (const OriginalToJournal& original : originals) {
        const FileStatus& old = *original.old;
        const JournalRecord& record = *original.record;
        JournalEntry e;
        e.index = nextIndex_++;
        e.path = Text(record.path);
        e.device = static_cast<uint64_t>(old.identity.device);
        e.inode = static_cast<uint64_t>(old.identity.inode);
        e.mode = old.mode;
        e.owner = old.owner;
        e.group = old.group;
        e.size = static_cast<uint64_t>(old.size);
        e.accessed = old.accessed;
        e.modified = old.modified;
        e.originalDigest = record.originalDigest;
        e.writtenSize = record.writtenSize;
        e.writtenDigest = record.writtenDigest;
        records += keptRecord(e);
    }
    // No original has been kept under these indices yet, so the counter goes back and the next
    // batch uses them.
    if (!journal_.append(records)) {
        nextIndex_ = firstIndex;
        return failures;
    }
    for (size_t k = 0; k < originals.size(); ++k) {
        reachedStep(JournalStep::EntryRecorded);
    }

    for (size_t k = 0; k < originals.size(); ++k) {
        const OriginalToJournal& original = originals[k];
        const Digest& digest = original.record->originalDigest;
        // The function passed along compares the bytes it is given with the digest from when the
        // file was read for conversion, so a file edited since is told apart from one that could
        // not be kept.
        const KeepResult kept =
            journal_.keep(*original.folder, original.name, *original.old,
                          keptOriginalName(firstIndex + static_cast<uint32_t>(k)), method_,
                          [&](std::string_view bytes) { return sha256(bytes) == digest; });
        failures[k] = kept == KeepResult::Kept               ? KeepFailure::None
                      : kept == KeepResult::ChangedMeanwhile ? KeepFailure::ChangedMeanwhile
                                                             : KeepFailure::CannotKeep;
    }
    // One sync covers the batch. If it fails, no original of the batch may count as kept, while
    // results that already name a failure keep their own reason.
    if (!journal_.sync()) {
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
            // Counted only after the sync, as kept_ decides in the destructor whether the journal
            // stays.
            ++kept_;
            reachedStep(JournalStep::OriginalKept);
        }
    }
    drop(dropped);
    return failures;
}

// The entries must be ones keepAll reported as kept, each given once: kept_ falls by their number
// unchecked. At zero, the destructor removes the journal.
void ConvertJournal::dropKept(std::span<const uint32_t> entries) {
    if (journal_.isOpen()) {
        kept_ -= static_cast<int32_t>(entries.size());
        drop(entries);
    }
}

// Takes back entries whose Kept records are already in the manifest. Records are only appended, so
// an entry is cancelled by a later Dropped one. Its index must not be used again, since
// parseJournal would then drop the new entry as well.
void ConvertJournal::drop(std::span<const uint32_t> entries) {
    if (entries.empty() || !journal_.isOpen()) {
        return;
    }
    std::string records;
    for (const uint32_t index : entries) {
        journal_.remove(keptOriginalName(index));
        records += droppedRecord(index);
    }
    journal_.append(records);
}

void releaseStaleLinks(const std::string& root) {
    StoreOpening store = openJournalStore(root, false);
    for (const JournalListing& listed : store.store.list()) {
        reachedStep(JournalStep::JournalLookedOver);
        // A conversion still writing it (another window, another process) is between a link
        // and its rename: that link is not stale, and taking it would undo the keeping.
        JournalOpening opening = store.store.open(listed.name);
        // One journal that cannot be opened, such as one in use, does not keep the others from
        // being looked over.
        if (opening.problem != StoreProblem::None) {
            continue;
        }
        const std::optional<std::string> manifest = opening.journal.readManifest();
        const auto parsed =
            manifest ? parseJournal(*manifest)
                     : std::variant<JournalContents, JournalRefusal>(JournalRefusal::CannotRead);
        // An undo has let go of the originals it put back, and of those it found never
        // replaced.
        const JournalContents* contents = std::get_if<JournalContents>(&parsed);
        if (contents == nullptr || contents->undone) {
            continue;
        }
        // Dropped entries are already gone from this list; restored ones are passed over because
        // an undo has dealt with them.
        for (const JournalEntry& e : contents->entries) {
            if (!contents->isRestored(e.index)) {
                opening.journal.releaseIfLinkOf(keptOriginalName(e.index), e.path);
            }
        }
    }
}

// Counts in steps of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB", and a negative size gives "0
// B".
std::string describeSize(int64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(std::max<int64_t>(bytes, 0)) + " B";
    }
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // Stops at the last unit, so larger sizes stay in TB. The test sees the value before rounding:
    // 1048575 bytes is just under 1024 KB and prints as "1024.0 KB".
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

} // namespace quarnel
