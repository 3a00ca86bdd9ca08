#include "ConvertJournal.h"
#include "EventPump.h"
#include "Handlers.h"
#include "JournalStore.h"
#include "RunSupport.h"

#include <algorithm>
#include <string>

namespace quarnel {

namespace {

// Files put back in one go at most: the disk is waited for once for each such batch.
constexpr size_t largestBatch = 256;

// Puts back every entry of the last journal, in its order, until a stop; gives the summary to
// show. The files go back a batch at a time, beside the window, which lists each as it comes.
// The first batch holds one file, and each is twice the last: a stop soon after the start
// comes before much is done.
std::string undoAll(AppState& state, FormView& view, LastJournal& last) {
    const JournalContents& journal = last.contents;
    UndoTally tally;
    view.clearResults();
    view.setProgress(0);
    const auto n = static_cast<int32_t>(journal.entries.size());
    int32_t i = 0;
    size_t batch = 1;
    bool stoppedShort = false;
    while (i < n && keepGoing(state) && !stoppedShort) {
        std::vector<const JournalEntry*> entries;
        std::vector<bool> done;
        for (int32_t k = i; k < n && entries.size() < batch; ++k) {
            const JournalEntry& entry = journal.entries[static_cast<size_t>(k)];
            entries.push_back(&entry);
            // An undo cut short before has seen to some files already.
            done.push_back(std::find(journal.restored.begin(), journal.restored.end(),
                                     entry.index) != journal.restored.end());
        }
        std::vector<const JournalEntry*> toDo;
        for (size_t k = 0; k < entries.size(); ++k) {
            if (!done[k]) {
                toDo.push_back(entries[k]);
            }
        }
        std::vector<std::optional<UndoOutcome>> outcomes;
        AsideWork([&] {
            outcomes = undoEntries(last, toDo, [&] { return keepGoing(state); });
        }).finish();
        std::vector<uint32_t> restored;
        for (size_t k = 0; k < toDo.size(); ++k) {
            if (outcomes[k] == UndoOutcome::Restored) {
                restored.push_back(toDo[k]->index);
            }
        }
        recordRestored(last.journal, restored);
        for (size_t k = 0, next = 0; k < entries.size(); ++k) {
            const std::optional<UndoOutcome> outcome =
                done[k] ? std::optional(UndoOutcome::Restored) : outcomes[next++];
            if (!outcome) {
                stoppedShort = true;
                break;
            }
            ++tally[*outcome];
            ++i;
            view.listUndone(entries[k]->path, *outcome);
            view.setProgress(progressPosition(i, n));
            pumpEvents();
        }
        batch = std::min(batch * 2, largestBatch);
    }
    const bool stopped = i < n || !keepGoing(state);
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
        status =
            last.refusal ? std::string(refusalMessage(*last.refusal)) : undoAll(state, view, last);
    }
    view.setStatusMessage(status);
}

} // namespace quarnel
