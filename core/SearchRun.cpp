#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "RunFeedback.h"
#include "RunSupport.h"
#include "Utf8.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

namespace quarnel {

namespace {

constexpr std::string_view noGbkForm =
    "查找的文字含有 GBK 编码中没有的字符，不会出现在 GBK 文件里；勾选 UFT-8 可在 UTF-8 文件中查找";

// Whether the file at path holds the search text, read as the current mode reads it.
bool holdsSearchText(FormView& view, const Text& path) {
    if (view.utf8Checked()) {
        // A file that is UTF-8 throughout is searched as it stands: the text's UTF-8 form in
        // the file's own bytes, which on UTF-8 can only match whole characters. Whether the
        // file is UTF-8 matters only where the text occurs, so the search comes first and the
        // check of the whole file after it, for the few files that hold the text.
        const Bytes content = readFileBytes(path);
        const std::string_view body = withoutByteOrderMark(content.view());
        const std::string_view text = body.substr(0, std::min(body.find('\0'), body.size()));
        const std::string needle = view.searchTextUtf8();
        // An empty needle is found in any text that holds something, as findText finds it.
        const bool holds = needle.empty() ? !text.empty()
                                          : memmem(text.data(), text.size(), needle.data(),
                                                   needle.size()) != nullptr;
        return holds && isUtf8(body);
    }
    const Text content = bytesToText(readFileBytes(path));
    const Text needle = view.searchText();
    // A text the box holds but GBK cannot: no GBK file holds it, rather than every file.
    if (needle.empty() && !view.searchTextUtf8().empty()) {
        return false;
    }
    return findText(content, needle) > 0;
}

} // namespace

void runSearch(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty() || view.searchTextUtf8().empty()) {
        return;
    }
    if (!view.utf8Checked() && view.searchText().empty()) {
        // An earlier list left on screen would read as this search's answer.
        view.clearResults();
        view.setProgress(0);
        view.setStatusMessage(noGbkForm);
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
            bool holds = false;
            try {
                holds = holdsSearchText(view, path);
            } catch (const std::bad_alloc&) {
                // Told at the end; the run goes on.
                ++walkReport(state.fileList).filesWithoutMemory;
                continue;
            }
            ++checked;
            if (holds) {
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
