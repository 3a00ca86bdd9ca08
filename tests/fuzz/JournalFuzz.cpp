// The undo journal's reader, over any manifest: it never reads what was not written. Raw bytes
// are read as they come; then the input is taken for a run's records, written as the journal
// writes them, and read back whole, cut short inside the last record, and with one byte changed.
// Input: a control byte (bits 0-3: how many records; the rest: where to cut or change), the run
// folder's length and bytes, then each record's bytes.
#include "ConvertJournal.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

bool sameEntry(const JournalEntry& a, const JournalEntry& b) {
    return a.index == b.index && a.path == b.path && a.device == b.device && a.inode == b.inode &&
           a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.size == b.size &&
           a.accessed.tv_sec == b.accessed.tv_sec && a.accessed.tv_nsec == b.accessed.tv_nsec &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.originalDigest == b.originalDigest && a.writtenSize == b.writtenSize &&
           a.writtenDigest == b.writtenDigest;
}

bool sameContents(const JournalContents& a, const JournalContents& b) {
    return a.runFolder == b.runFolder && a.createdNanoseconds == b.createdNanoseconds &&
           std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(),
                      sameEntry) &&
           a.restored == b.restored && a.undone == b.undone;
}

// What the records say, read as a person would: every kept entry that no dropped record lets go,
// in order, and the restored and undone marks.
struct Written {
    std::vector<std::string> records; // header first
    std::vector<JournalEntry> kept;
    std::vector<uint32_t> dropped;
    std::vector<uint32_t> restored;
    bool undone = false;
    Text runFolder;
    int64_t created = 0;
};

JournalContents contentsOf(const Written& w) {
    JournalContents c;
    c.runFolder = w.runFolder;
    c.createdNanoseconds = w.created;
    for (const JournalEntry& e : w.kept) {
        if (std::find(w.dropped.begin(), w.dropped.end(), e.index) == w.dropped.end()) {
            c.entries.push_back(e);
        }
    }
    c.restored = w.restored;
    std::sort(c.restored.begin(), c.restored.end());
    c.undone = w.undone;
    return c;
}

template <typename T> T valueOf(FuzzInput& input) {
    T value{};
    const std::string_view bytes = input.take(sizeof value);
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
}

// A path as the file system gives it: no zero byte. (So no path can hold a whole record, whose
// length field has zero bytes for any length a manifest holds.)
Text pathFrom(std::string_view bytes) {
    std::string path(bytes);
    std::erase(path, '\0');
    return Text(path);
}

// The records of a run; records[k] alone with the ones before it make the journal after k.
std::vector<Written> writtenFrom(FuzzInput& input, int count) {
    Written w;
    w.runFolder = pathFrom(input.part());
    w.created = valueOf<int64_t>(input);
    w.records.push_back(headerRecord(w.runFolder, w.created));
    std::vector<Written> after{w};
    for (int k = 0; k < count; ++k) {
        const uint8_t kind = input.byte() % 4;
        const uint32_t index = input.byte() % 8; // few, so that drops and restores meet entries
        if (kind == 0) {
            JournalEntry e;
            e.index = index;
            e.path = pathFrom(input.part());
            e.device = valueOf<uint64_t>(input);
            e.inode = valueOf<uint64_t>(input);
            e.mode = valueOf<uint32_t>(input);
            e.owner = valueOf<uint32_t>(input);
            e.group = valueOf<uint32_t>(input);
            e.size = valueOf<uint64_t>(input);
            e.accessed.tv_sec = valueOf<int32_t>(input);
            e.accessed.tv_nsec = valueOf<uint16_t>(input);
            e.modified.tv_sec = valueOf<int32_t>(input);
            e.modified.tv_nsec = valueOf<uint16_t>(input);
            const std::string_view digests = input.take(64);
            std::memcpy(e.originalDigest.data(), digests.data(),
                        std::min<size_t>(digests.size(), 32));
            if (digests.size() > 32) {
                std::memcpy(e.writtenDigest.data(), digests.data() + 32, digests.size() - 32);
            }
            e.writtenSize = valueOf<uint64_t>(input);
            w.records.push_back(keptRecord(e));
            w.kept.push_back(std::move(e));
        } else if (kind == 1) {
            w.records.push_back(droppedRecord(index));
            w.dropped.push_back(index);
        } else if (kind == 2) {
            w.records.push_back(restoredRecord(index));
            w.restored.push_back(index);
        } else {
            w.records.push_back(undoneRecord());
            w.undone = true;
        }
        after.push_back(w);
    }
    return after;
}

std::string joined(const std::vector<std::string>& records, size_t count) {
    std::string bytes;
    for (size_t k = 0; k < count; ++k) {
        bytes += records[k];
    }
    return bytes;
}

// Whether parsed is a refusal, or what the journal said after one of its records.
bool refusedOrSaidByAPrefix(const std::variant<JournalContents, JournalRefusal>& parsed,
                            const std::vector<Written>& after) {
    if (std::holds_alternative<JournalRefusal>(parsed)) {
        return std::get<JournalRefusal>(parsed) == JournalRefusal::Damaged;
    }
    const JournalContents& c = std::get<JournalContents>(parsed);
    return std::any_of(after.begin(), after.end(),
                       [&](const Written& w) { return sameContents(c, contentsOf(w)); });
}

void checkRaw(std::string_view bytes) {
    const std::variant<JournalContents, JournalRefusal> parsed = parseJournal(bytes);
    if (const JournalContents* c = std::get_if<JournalContents>(&parsed)) {
        // What was read, written again, reads the same.
        std::string again = headerRecord(c->runFolder, c->createdNanoseconds);
        for (const JournalEntry& e : c->entries) {
            again += keptRecord(e);
        }
        for (uint32_t index : c->restored) {
            again += restoredRecord(index);
        }
        if (c->undone) {
            again += undoneRecord();
        }
        const std::variant<JournalContents, JournalRefusal> reread = parseJournal(again);
        FUZZ_CHECK(std::holds_alternative<JournalContents>(reread));
        FUZZ_CHECK(sameContents(std::get<JournalContents>(reread), *c));
    }
}

// Whether what is left of a record cut short would be a whole record of a shorter length: its
// check right before the magic of another record, or at its end. No crash makes one, but the
// fuzzer can plant the check, having seen it compared; the reader then takes the length for
// damaged and refuses the journal.
bool forgesAShorterRecord(std::string_view cutRecord) {
    constexpr size_t frame = 4 + 5; // the magic, the type and the length
    constexpr size_t check = 8;
    if (cutRecord.size() < frame) {
        return false;
    }
    const char type = cutRecord[4];
    const std::string_view rest = cutRecord.substr(frame);
    auto wholeUpTo = [&](size_t end) {
        if (end < check) {
            return false;
        }
        const auto length = static_cast<uint32_t>(end - check);
        std::string checked(1, type);
        for (int k = 0; k < 4; ++k) {
            checked.push_back(static_cast<char>(length >> (8 * k)));
        }
        checked.append(rest.substr(0, length));
        const Digest digest = sha256(checked);
        return rest.substr(length, check) ==
               std::string_view(reinterpret_cast<const char*>(digest.data()), check);
    };
    for (size_t at = rest.find("QJR1"); at != std::string_view::npos;
         at = rest.find("QJR1", at + 1)) {
        if (wholeUpTo(at)) {
            return true;
        }
    }
    return wholeUpTo(rest.size());
}

void checkWritten(FuzzInput& input) {
    const uint8_t control = input.byte();
    const std::vector<Written> after = writtenFrom(input, control & 0x0F);
    const Written& all = after.back();
    const std::string manifest = joined(all.records, all.records.size());

    const std::variant<JournalContents, JournalRefusal> whole = parseJournal(manifest);
    FUZZ_CHECK(std::holds_alternative<JournalContents>(whole));
    FUZZ_CHECK(sameContents(std::get<JournalContents>(whole), contentsOf(all)));

    // Cut short inside the last record, as a run that died while appending it leaves it; the
    // header alone cut short is no journal at all.
    const size_t before = manifest.size() - all.records.back().size();
    const size_t cut = before + all.records.back().size() * (control >> 4) / 16;
    const std::variant<JournalContents, JournalRefusal> torn =
        parseJournal(std::string_view(manifest).substr(0, cut));
    if (after.size() > 1 &&
        !forgesAShorterRecord(std::string_view(manifest).substr(before, cut - before))) {
        FUZZ_CHECK(std::holds_alternative<JournalContents>(torn));
        FUZZ_CHECK(
            sameContents(std::get<JournalContents>(torn), contentsOf(after[after.size() - 2])));
    } else if (after.size() > 1) {
        FUZZ_CHECK(std::holds_alternative<JournalRefusal>(torn));
    } else {
        FUZZ_CHECK(std::holds_alternative<JournalRefusal>(torn));
    }

    // One byte changed anywhere: refused, or read as the journal was after some record, never
    // as something that was not written.
    if (!manifest.empty()) {
        std::string changed = manifest;
        const size_t at = valueOf<uint16_t>(input) % changed.size();
        changed[at] = static_cast<char>(changed[at] ^ (input.byte() | 1));
        FUZZ_CHECK(refusedOrSaidByAPrefix(parseJournal(changed), after));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkRaw(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzInput input(data, size);
    checkWritten(input);
    return 0;
}
