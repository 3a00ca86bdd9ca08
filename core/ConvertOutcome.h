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
    AlreadyTraditional, // the mapping gave the same bytes: the file is not touched
    OutsideGb2312After, // a Traditional form without a GB 2312 form after the mapping
    NotUtf8,            // not UTF-8, or starts with a byte-order mark
    OutsideGb2312,      // a character without a GB 2312 form before the mapping
    NotText,            // holds zero bytes, which a text ends at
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
};

inline constexpr size_t convertOutcomeCount =
    static_cast<size_t>(ConvertOutcome::CannotWriteInUse) + 1;

// How an outcome is named and told, all in one row.
struct ConvertOutcomeInfo {
    std::string_view name;       // stable, for the harness and scripts
    std::string_view reason;     // shown with a file left unchanged (UTF-8); empty otherwise
    std::string_view tallyLabel; // its words in the summary's list of reasons (UTF-8)
};

const ConvertOutcomeInfo& outcomeInfo(ConvertOutcome outcome);

// Whether the outcome leaves the file's content as the conversion wanted it.
inline bool isConverted(ConvertOutcome outcome) {
    return outcome == ConvertOutcome::Rewritten || outcome == ConvertOutcome::AlreadyTraditional;
}

// Counts of one conversion, one per outcome.
struct ConvertTally {
    std::array<int32_t, convertOutcomeCount> counts{};
    int32_t& operator[](ConvertOutcome outcome) { return counts[static_cast<size_t>(outcome)]; }
    int32_t operator[](ConvertOutcome outcome) const {
        return counts[static_cast<size_t>(outcome)];
    }
};

// The one-line summary of a conversion, in the window's language (UTF-8).
std::string convertSummary(const ConvertTally& tally);

} // namespace quarnel
