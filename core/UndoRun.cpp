#include "ConvertJournal.h"
#include "EventPump.h"
#include "Handlers.h"
#include "JournalStore.h"
#include "RunSupport.h"

#include <algorithm>
#include <string>

namespace quarnel {

namespace {

// Puts back every entry of the last journal, in its order, until a stop; gives the summary to
// show.
std::string undoEntries(AppState& state, FormView& view, LastJournal& last) {
    const JournalContents& journal = last.contents;
    UndoTally tally;
    view.clearResults();
    view.setProgress(0);
    const auto n = static_cast<int32_t>(journal.entries.size());
    for (int32_t i = 1; i <= n && keepGoing(state); ++i) {
        const JournalEntry& entry = journal.entries[static_cast<size_t>(i - 1)];
        // An undo cut short before has seen to some files already.
        const bool done = std::find(journal.restored.begin(), journal.restored.end(),
                                    entry.index) != journal.restored.end();
        const UndoOutcome outcome = done ? UndoOutcome::Restored : undoEntry(last, entry);
        if (!done && outcome == UndoOutcome::Restored) {
            recordRestored(last.journal, entry.index);
        }
        ++tally[outcome];
        view.listUndone(entry.path, outcome);
        view.setProgress(progressPosition(i, n));
        pumpEvents();
    }
    const bool stopped = !keepGoing(state);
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
        status = last.refusal ? std::string(refusalMessage(*last.refusal))
                              : undoEntries(state, view, last);
    }
    view.setStatusMessage(status);
}

} // namespace quarnel
