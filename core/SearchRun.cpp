#include "BatchReader.h"
#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "FindBytes.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "OrderedScan.h"
#include "RunFeedback.h"
#include "RunSupport.h"
#include "Utf8.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace quarnel {

namespace {

constexpr std::string_view noGbkForm =
    "查找的文字含有 GBK 编码中没有的字符，不会出现在 GBK 文件里；勾选 UFT-8 可在 UTF-8 文件中查找";

// Files a worker reads in one batch. With a cold cache the disk is the limit, and it is kept
// busier by more reads at once: 128 rather than 32 took a tenth off a cold search of 20,000
// files, and changed nothing warm.
constexpr int32_t filesPerChunk = 128;

// What a search looks for: the boxes as they stood when it was read.
struct SearchKey {
    bool utf8 = false;
    Text needle;            // the search text's GBK form; absent when it has none
    std::string needleUtf8; // its UTF-8 form
    friend bool operator==(const SearchKey&, const SearchKey&) = default;
};

SearchKey keyOf(FormView& view) {
    return {view.utf8Checked(), view.searchText(), view.searchTextUtf8()};
}

// Whether content, as the key's mode reads it, holds the key's text. A file that is UTF-8
// throughout is searched as it stands in UTF-8 mode: the text's UTF-8 form in the file's own
// bytes, which on UTF-8 can only match whole characters; whether the file is UTF-8 matters only
// where the text occurs, so the search comes first. In both modes the content ends at its first
// zero byte; a zero byte is looked for only in front of a hit, which gives the same answer as
// cutting the content there first. Lets no events through: it runs on the workers too.
bool holds(std::string_view content, const SearchKey& key) {
    if (key.utf8) {
        const std::string_view body = withoutByteOrderMark(content);
        const std::string& needle = key.needleUtf8;
        bool found = false;
        if (needle.empty()) {
            // Found in any text that holds something, as findText finds it.
            found = !body.empty() && body.front() != '\0';
        } else if (needle.find('\0') == std::string::npos) {
            // The text ends at its first zero byte, which a needle without one cannot span.
            const char* hit = findBytes(body.data(), body.size(), needle.data(), needle.size());
            found = hit != nullptr &&
                    std::memchr(body.data(), 0, static_cast<size_t>(hit - body.data())) == nullptr;
        }
        return found && isUtf8(body);
    }
    // A text the box holds but GBK cannot: no GBK file holds it, rather than every file.
    if (key.needle.empty() && !key.needleUtf8.empty()) {
        return false;
    }
    if (key.needle.empty()) {
        return !content.empty() && content.front() != '\0';
    }
    const int64_t at = findTextIn(content, key.needle.view());
    return at >= 0 &&
           (at == 0 || std::memchr(content.data(), 0, static_cast<size_t>(at)) == nullptr);
}

struct FileMatch {
    bool picked = false;
    bool hit = false;
    bool outOfMemory = false;
};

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
        auto isPicked = [&](std::string_view listed) {
            if (!anyChecked) {
                return true;
            }
            const Text path(listed);
            for (int row = 0; row < extensionCount; ++row) {
                if (ticked[row] && suffixMatches(extensionTable()[row], path)) {
                    return true;
                }
            }
            return false;
        };
        const FileList& list = state.fileList;
        const SearchKey key = keyOf(view);

        // Workers read in batches and match on every core, starting on the files the walk has
        // listed while it goes on; the walk has a thread of its own. This thread then lists in
        // file-list order, exactly as one thread would, reads the boxes again for every file,
        // and matches a file itself when they changed since the run began. Nothing else touches the
        // file list while a run lasts: a second run is refused. A match costs a few bytes, so the
        // workers may run ahead of the window as far as the walk has gone.
        const int workers = scanWorkerCount();
        std::vector<std::unique_ptr<BatchReader>> readers;
        for (int w = 0; w < workers; ++w) {
            readers.push_back(std::make_unique<BatchReader>());
        }
        auto work = [&](int worker, int32_t first, int32_t count, std::vector<FileMatch>& out) {
            std::vector<const char*> paths(static_cast<size_t>(count), nullptr);
            out.assign(static_cast<size_t>(count), FileMatch{});
            for (int32_t k = 0; k < count; ++k) {
                const std::string_view path = fileListView(list, first + k);
                if (isPicked(path)) {
                    out[static_cast<size_t>(k)].picked = true;
                    paths[static_cast<size_t>(k)] = path.data();
                }
            }
            const auto files = readers[static_cast<size_t>(worker)]->read(paths);
            for (int32_t k = 0; k < count; ++k) {
                const BatchedFile& file = files[static_cast<size_t>(k)];
                FileMatch& match = out[static_cast<size_t>(k)];
                try {
                    match.hit = file.status == BatchReadStatus::Read && holds(file.bytes, key);
                } catch (const std::bad_alloc&) {
                    match.outOfMemory = true;
                }
                match.outOfMemory =
                    match.outOfMemory || file.status == BatchReadStatus::OutOfMemory;
            }
            readers[static_cast<size_t>(worker)]->shrink();
        };
        OrderedScan<FileMatch> scan(workers, filesPerChunk, 0);
        scan.start(work);
        const int32_t n =
            clearAndWalkAside(state, view, [&](int32_t listed) { scan.offer(listed); });
        auto consume = [&](int32_t i, FileMatch& match) {
            if (i > fileListSize(list)) {
                return false;
            }
            view.setProgress(progressPosition(i, fileListSize(list)));
            pumpEvents();
            if (!keepGoing(state) || !match.picked) {
                return keepGoing(state);
            }
            const Text path = fileListPath(list, i);
            bool hit = match.hit;
            bool outOfMemory = match.outOfMemory;
            if (const SearchKey now = keyOf(view); now != key) {
                try {
                    hit = holds(readFileBytes(path).view(), now);
                    outOfMemory = false;
                } catch (const std::bad_alloc&) {
                    outOfMemory = true;
                }
            }
            if (outOfMemory) {
                // Told at the end; the run goes on.
                ++walkReport(state.fileList).filesWithoutMemory;
                return keepGoing(state);
            }
            ++checked;
            if (hit) {
                pumpEvents();
                if (keepGoing(state)) {
                    view.listFound(path);
                    ++found;
                    pumpEvents();
                }
            }
            return keepGoing(state);
        };
        if (keepGoing(state)) {
            scan.finish(n, consume, [&] {
                pumpEvents();
                return keepGoing(state);
            });
        }
        scan.stop();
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
