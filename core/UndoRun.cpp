#include "ConvertJournal.h"
#include "EventPump.h"
#include "Handlers.h"
#include "RunSupport.h"

#include <algorithm>

namespace quarnel {

void undoLastConversion(AppState& state, FormView& view) {
    if (state.runInProgress) {
        return;
    }
    const std::string root = journalRoot();
    // A run killed between keeping originals and replacing them left them a second link; their
    // files are as they were, and the link would keep other programs from them.
    releaseStaleLinks(root);
    const std::string folder = latestJournal(root);
    const std::optional<JournalContents> journal =
        folder.empty() ? std::nullopt : readJournal(folder);
    if (!journal) {
        view.setStatusMessage("没有可以撤销的转换");
        return;
    }
    if (journal->undone) {
        view.setStatusMessage("上次转换已经撤销");
        return;
    }
    UndoTally tally;
    {
        RunGuard guard(state, view, RunKind::Undo);
        view.clearResults();
        view.setProgress(0);
        const auto n = static_cast<int32_t>(journal->entries.size());
        for (int32_t i = 1; i <= n && keepGoing(state); ++i) {
            const JournalEntry& entry = journal->entries[static_cast<size_t>(i - 1)];
            // An undo cut short before has seen to some files already.
            const bool done = std::find(journal->restored.begin(), journal->restored.end(),
                                        entry.index) != journal->restored.end();
            const UndoOutcome outcome = done ? UndoOutcome::Restored : undoEntry(folder, entry);
            if (!done && outcome == UndoOutcome::Restored) {
                recordRestored(folder, entry.index);
            }
            ++tally[outcome];
            view.listUndone(entry.path, outcome);
            view.setProgress(progressPosition(i, n));
            pumpEvents();
        }
    }
    const bool stopped = !keepGoing(state);
    if (!stopped) {
        recordUndone(folder);
    }
    view.setStatusMessage(undoSummary(tally, stopped));
}

} // namespace quarnel
