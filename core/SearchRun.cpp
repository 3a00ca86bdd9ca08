#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "Recoding.h"
#include "RunFeedback.h"
#include "RunSupport.h"

#include <chrono>
#include <new>
#include <string>

namespace quarnel {

void runSearch(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty() || view.searchText().empty()) {
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    int32_t found = 0;
    int32_t checked = 0;
    {
        RunGuard guard(state, view, RunKind::Search);
        std::array<bool, extensionCount> ticked{};
        bool anyChecked = false;
        for (int row = 0; row < extensionCount; ++row) {
            ticked[row] = view.extensionChecked(row);
            anyChecked = anyChecked || ticked[row];
        }
        const FileList& list = state.fileList;
        const int32_t n = clearAndWalk(state, view);
        for (int32_t i = 1; i <= n && keepGoing(state) && i <= fileListSize(list); ++i) {
            const Text path = fileListPath(list, i);
            bool picked = false;
            for (int row = 0; row < extensionCount; ++row) {
                if (ticked[row] && suffixMatches(extensionTable()[row], path)) {
                    picked = true;
                }
            }
            view.setProgress(progressPosition(i, fileListSize(list)));
            pumpEvents();
            if (!keepGoing(state) || (anyChecked && !picked)) {
                continue;
            }
            Text content;
            try {
                content = view.utf8Checked() ? decodeUtf8(readFileBytes(path))
                                             : bytesToText(readFileBytes(path));
            } catch (const std::bad_alloc&) {
                // Told at the end; the run goes on.
                ++walkReport(state.fileList).filesWithoutMemory;
                continue;
            }
            ++checked;
            if (keepGoing(state) && findText(content, view.searchText()) > 0) {
                pumpEvents();
                if (keepGoing(state)) {
                    view.listFound(path);
                    ++found;
                    pumpEvents();
                }
            }
        }
    }
    // What could not be looked at is said, so that it is not taken for "not found".
    const WalkReport& report = walkReport(state.fileList);
    std::string message = startProblemMessage(report);
    if (message.empty()) {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        message = searchSummary(found, checked, seconds.count(), !keepGoing(state));
        const std::string note = walkNote(report);
        message += note.empty() ? "" : "；" + note;
    }
    view.setStatusMessage(message);
}

} // namespace quarnel
