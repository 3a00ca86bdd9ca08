#include "BatchReader.h"
#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "OrderedScan.h"
#include "Recoding.h"
#include "RunSupport.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace quarnel {

namespace {

// Files a worker reads in one batch, and how many batches may be done ahead of the window.
constexpr int32_t filesPerChunk = 32;
constexpr int chunksAheadPerWorker = 4;

struct FileMatch {
    bool picked = false;
    bool hit = false;
    bool outOfMemory = false;
};

// What the workers search with: the boxes as they were when the run began.
struct SearchKey {
    bool utf8 = false;
    Text needle;
};

// Whether content, as a search in the given mode takes it, holds needle. A GBK search ends at
// the first zero byte; a zero byte is looked for only in front of a hit, which gives the same
// answer as cutting the content there first.
bool holds(std::string_view content, const SearchKey& key) {
    if (key.utf8) {
        // Not decodeUtf8: it lets window events through, which only the window thread may.
        const IconvConverter converter("GB2312", "UTF-8");
        const Bytes decoded = convertBytes(converter, content).bytes;
        return findText(bytesToText(decoded), key.needle) > 0;
    }
    const int64_t at = findTextIn(content, key.needle.view());
    return at >= 0 &&
           (at == 0 || std::memchr(content.data(), 0, static_cast<size_t>(at)) == nullptr);
}

bool isPicked(const std::array<bool, extensionCount>& ticked, bool anyChecked, const Text& path) {
    if (!anyChecked) {
        return true;
    }
    bool picked = false;
    for (int row = 0; row < extensionCount; ++row) {
        if (ticked[row] && suffixMatches(extensionTable()[row], path)) {
            picked = true;
        }
    }
    return picked;
}

} // namespace

void runSearch(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty() || view.searchText().empty()) {
        return;
    }
    RunGuard guard(state, view);
    std::array<bool, extensionCount> ticked{};
    bool anyChecked = false;
    for (int row = 0; row < extensionCount; ++row) {
        ticked[row] = view.extensionChecked(row);
        anyChecked = anyChecked || ticked[row];
    }
    const FileList& list = state.fileList;
    const int32_t n = clearAndWalk(state, view);
    if (!keepGoing(state)) {
        return;
    }
    const SearchKey key{view.utf8Checked(), view.searchText()};

    // Workers read and match; this thread lists in file-list order, exactly as one thread
    // would, and matches a file itself when the boxes changed since the run began.
    const int workers = scanWorkerCount();
    std::vector<std::unique_ptr<BatchReader>> readers;
    for (int w = 0; w < workers; ++w) {
        readers.push_back(std::make_unique<BatchReader>());
    }
    auto work = [&](int worker, int32_t first, int32_t count, std::vector<FileMatch>& out) {
        std::vector<const char*> paths(static_cast<size_t>(count), nullptr);
        out.resize(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            const std::string_view path = fileListView(list, first + k);
            if (isPicked(ticked, anyChecked, Text(path))) {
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
            match.outOfMemory = match.outOfMemory || file.status == BatchReadStatus::OutOfMemory;
        }
    };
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
        // The boxes are read again for every file.
        SearchKey now{view.utf8Checked(), view.searchText()};
        bool hit = match.hit;
        bool outOfMemory = match.outOfMemory;
        if (now.utf8 != key.utf8 || now.needle != key.needle) {
            try {
                const Bytes content = readFileBytes(path);
                hit = now.utf8 ? findText(decodeUtf8(content), now.needle) > 0
                               : findText(bytesToText(content), now.needle) > 0;
                outOfMemory = false;
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }
        if (outOfMemory) {
            ++walkReport(state.fileList).filesWithoutMemory; // told at the end; the run goes on
            return keepGoing(state);
        }
        if (keepGoing(state) && hit) {
            pumpEvents();
            if (keepGoing(state)) {
                view.listFound(path);
                pumpEvents();
            }
        }
        return keepGoing(state);
    };
    OrderedScan<FileMatch> scan(workers, filesPerChunk, chunksAheadPerWorker * workers);
    scan.run(n, work, consume, [&] {
        pumpEvents();
        return keepGoing(state);
    });
    // What could not be looked at is said, so that it is not taken for "not found".
    if (keepGoing(state)) {
        const WalkReport& report = walkReport(list);
        std::string message = startProblemMessage(report);
        if (message.empty()) {
            message = walkNote(report);
        }
        if (!message.empty()) {
            view.setStatusMessage(message);
        }
    }
}

} // namespace quarnel
