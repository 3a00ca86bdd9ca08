#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileList.h"
#include "FileServices.h"
#include "Recoding.h"
#include "RunSupport.h"
#include "Runs.h"

void runSearch(RunView& view) {
    if (isRunInProgress() || view.pathText().empty() || view.searchText().empty()) {
        return;
    }
    RunGuard guard;
    std::array<bool, extensionCount> ticked{};
    bool anyChecked = false;
    for (int row = 0; row < extensionCount; ++row) {
        ticked[row] = view.extensionChecked(row);
        anyChecked = anyChecked || ticked[row];
    }
    const int32_t n = clearAndWalk(view);
    for (int32_t i = 1; i <= n && view.keepGoing() && i <= fileListSize(); ++i) {
        const Text path = fileListPath(i);
        bool picked = false;
        for (int row = 0; row < extensionCount; ++row) {
            if (ticked[row] && suffixMatches(extensionTable()[row], path)) {
                picked = true;
            }
        }
        view.setProgress(progressPosition(i, fileListSize()));
        pumpEvents();
        if (!view.keepGoing() || (anyChecked && !picked)) {
            continue;
        }
        const Text content =
            view.utf8Checked() ? decodeUtf8(readFileBytes(path)) : bytesToText(readFileBytes(path));
        if (view.keepGoing() && findText(content, view.searchText()) > 0) {
            pumpEvents();
            if (view.keepGoing()) {
                view.listFound(path);
                pumpEvents();
            }
        }
    }
}
