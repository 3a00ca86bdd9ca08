#include "ConvertJournal.h"
#include "EventPump.h"
#include "Handlers.h"
#include "RunSupport.h"

#include <algorithm>
#include <optional>
#include <string>

namespace quarnel {

namespace {

// Puts back every entry of the journal in folder, in its order, until a stop; gives the
// summary to show.
std::string undoEntries(AppState& state, FormView& view, const std::string& folder,
                        const JournalContents& journal) {
    UndoTally tally;
    view.clearResults();
    view.setProgress(0);
    const auto n = static_cast<int32_t>(journal.entries.size());
    for (int32_t i = 1; i <= n && keepGoing(state); ++i) {
        const JournalEntry& entry = journal.entries[static_cast<size_t>(i - 1)];
        // An undo cut short before has seen to some files already.
        const bool done = std::find(journal.restored.begin(), journal.restored.end(),
                                    entry.index) != journal.restored.end();
        const UndoOutcome outcome = done ? UndoOutcome::Restored : undoEntry(folder, entry);
        if (!done && outcome == UndoOutcome::Restored) {
            recordRestored(folder, entry.index);
        }
        ++tally[outcome];
        view.listUndone(entry.path, outcome);
        view.setProgress(progressPosition(i, n));
        pumpEvents();
    }
    const bool stopped = !keepGoing(state);
    if (!stopped) {
        recordUndone(folder);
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
        const std::string root = journalRoot();
        std::string folder;
        std::optional<JournalContents> journal;
        // The kept journals can hold many files each, and looking them over takes a while: the
        // window goes on meanwhile.
        AsideWork([&] {
            // A run killed between keeping originals and replacing them left them a second
            // link; their files are as they were, and the link would keep other programs from
            // them.
            releaseStaleLinks(root);
            folder = latestJournal(root);
            if (!folder.empty()) {
                journal = readJournal(folder);
            }
        }).finish();
        if (!journal) {
            status = "没有可以撤销的转换";
        } else if (journal->undone) {
            status = "上次转换已经撤销";
        } else {
            status = undoEntries(state, view, folder, *journal);
        }
    }
    view.setStatusMessage(status);
}

} // namespace quarnel
