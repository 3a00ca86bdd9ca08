#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "Handlers.h"
#include "Recoding.h"
#include "RunFeedback.h"
#include "RunSupport.h"

#include <chrono>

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
            const Text content = view.utf8Checked() ? decodeUtf8(readFileBytes(path))
                                                    : bytesToText(readFileBytes(path));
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
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    view.setStatusMessage(searchSummary(found, checked, seconds.count(), !keepGoing(state)));
}

} // namespace quarnel
