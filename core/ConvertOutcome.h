#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// What became of a file the conversion picked. The order is the order of the summary.
enum class ConvertOutcome {
    Rewritten,
    RewrittenInGbk,   // a GBK file, converted and written back in GBK
    NothingToConvert, // no character that the table changes: the file is not touched
    NotUtf8,          // not UTF-8 throughout (a leading byte-order mark is fine)
    NotUtf8NorGbk,    // with GBK files converted too: neither UTF-8 nor GBK (Big5, Latin...)
    HoldsZeroByte,    // zero bytes, which no text file holds
    CannotRead,
    CannotWrite,
    ChangedMeanwhile, // the file's bytes changed between the read and the write
    TooLarge,         // 2 GiB or more
    NotEnoughMemory,  // an allocation failed while the file was handled
    // Cannot be written, by cause.
    CannotWriteHardLinks,     // the file has other hard links, which a new file would part
    CannotWriteNoSpace,       // the disk or the quota is full
    CannotWriteNoPermission,  // the file or its folder may not be written
    CannotWriteReadOnly,      // a read-only file system
    CannotWriteNameTooLong,   // the file system refuses the temporary file's name
    CannotWriteFileFlags,     // immutable or append-only (chattr), the file or its folder
    CannotWriteAccessNotKept, // owner, mode, ACLs, extended attributes or flags cannot be kept
    CannotWriteInUse,         // another program holds the file open
    OriginalNotKept,  // the journal could not keep the original, so no undo could restore it
    ConversionFailed, // the phrase library failed (its data missing or unsound, or it threw)
    // Not a picked file: a temporary file that a killed run of ours left, removed by the walk.
    LeftoverRemoved,
};

inline constexpr size_t convertOutcomeCount =
    static_cast<size_t>(ConvertOutcome::LeftoverRemoved) + 1;

// How an outcome is named and told, all in one row.
struct ConvertOutcomeInfo {
    std::string_view name;       // stable, for the harness and scripts
    std::string_view reason;     // shown with a file left unchanged (UTF-8); empty otherwise
    std::string_view tallyLabel; // its words in the summary's list of reasons (UTF-8)
};

const ConvertOutcomeInfo& outcomeInfo(ConvertOutcome outcome);

// Whether the outcome leaves the file's content as the conversion wanted it.
inline bool isConverted(ConvertOutcome outcome) {
    return outcome == ConvertOutcome::Rewritten || outcome == ConvertOutcome::RewrittenInGbk ||
           outcome == ConvertOutcome::NothingToConvert;
}

// Counts of one conversion, one per outcome.
struct ConvertTally {
    std::array<int32_t, convertOutcomeCount> counts{};
    // Traditional characters GBK has no code for, which kept their Simplified source.
    int64_t keptSimplified = 0;
    int32_t& operator[](ConvertOutcome outcome) { return counts[static_cast<size_t>(outcome)]; }
    int32_t operator[](ConvertOutcome outcome) const {
        return counts[static_cast<size_t>(outcome)];
    }
};

// The one-line summary of a conversion, in the window's language (UTF-8).
std::string convertSummary(const ConvertTally& tally);

} // namespace quarnel
