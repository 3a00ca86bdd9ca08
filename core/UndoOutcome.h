#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// What became of one file when the last conversion was undone. The order is the summary's.
enum class UndoOutcome {
    Restored,
    AlreadyOriginal, // the file still holds what it held before the conversion
    ChangedSince,    // the file no longer holds what the conversion wrote: it is not touched
    Missing,         // the file is gone
    OriginalLost,    // the journal no longer holds the original, or holds it damaged
    CannotWrite,
};

inline constexpr size_t undoOutcomeCount = static_cast<size_t>(UndoOutcome::CannotWrite) + 1;

// How an outcome is named and told, all in one row.
struct UndoOutcomeInfo {
    std::string_view name;       // stable, for the harness and scripts
    std::string_view reason;     // shown with a file left as it is (UTF-8); empty otherwise
    std::string_view tallyLabel; // its words in the summary's list of reasons (UTF-8)
};

const UndoOutcomeInfo& undoOutcomeInfo(UndoOutcome outcome);

// Whether the file holds its original content after the undo.
inline bool isBackToOriginal(UndoOutcome outcome) {
    return outcome == UndoOutcome::Restored || outcome == UndoOutcome::AlreadyOriginal;
}

// Counts of one undo, one per outcome.
struct UndoTally {
    std::array<int32_t, undoOutcomeCount> counts{};
    int32_t& operator[](UndoOutcome outcome) { return counts[static_cast<size_t>(outcome)]; }
    int32_t operator[](UndoOutcome outcome) const { return counts[static_cast<size_t>(outcome)]; }
};

// Why the last conversion cannot be undone at all. Nothing is written then.
enum class JournalRefusal {
    NothingToUndo,
    AlreadyUndone,
    NoPlace,      // no HOME and no XDG_STATE_HOME: no journal was ever kept
    Damaged,      // the journal's manifest is damaged or torn
    NotOwned,     // the journal, or the folder of the journals, is another user's
    OpenToOthers, // others could have written it
    InUse,        // another conversion or undo holds it
    OutsideTree,  // it names a file outside the folder that was converted
    DoesNotMatch, // the files' owners or set-id bits, or its originals', are not what it recorded
    CannotRead,
};

// What statusEdit says instead of an undo's summary (UTF-8).
std::string_view refusalMessage(JournalRefusal refusal);

// The one-line summary of an undo, in the window's language (UTF-8); stopped when it ended
// before every file was seen to.
std::string undoSummary(const UndoTally& tally, bool stopped);

} // namespace quarnel
