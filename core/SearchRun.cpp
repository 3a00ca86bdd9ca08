#include "BatchReader.h"
#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "OrderedScan.h"
#include "RunFeedback.h"
#include "RunSupport.h"
#include "SearchMatch.h"

#include <algorithm>
#include <chrono>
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

// A file from a piece's size up is searched a piece at a time rather than read whole, and so is
// one that would take its batch past batchBytes: a worker's buffers then never grow beyond
// these sizes. Fresh memory costs more than the copy into it, and it came at a different
// price from run to run (a read buffer grown to 10 to 14 MiB took from 1 to 32 ms to be given
// its pages).
constexpr size_t pieceBytes = size_t{1} << 20;
constexpr size_t batchBytes = size_t{4} << 20;

// Past this many, workers add nothing: the kernel's own work for each file opened and read is
// the limit. On 15 cores, with every file listed before they began, 15 workers read 20,000
// files no sooner than 8 (19 ms); a whole search of 100,000 took 145 ms on 8, 148 ms on 15 and
// 165 ms on 4.
constexpr int mostSearchWorkers = 8;

SearchKey keyOf(FormView& view) {
    return {view.utf8Checked(), view.searchText(), view.searchTextUtf8()};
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

        // Workers read in batches and match on several cores, starting on the files the walk has
        // listed while it goes on; the walk has a thread of its own. This thread then lists in
        // file-list order, exactly as one thread would, reads the boxes again for every file,
        // and matches a file itself when they changed since the run began. Nothing else touches the
        // file list while a run lasts: a second run is refused. A match costs a few bytes, so the
        // workers may run ahead of the window as far as the walk has gone.
        const int workers = std::min(scanWorkerCount(), mostSearchWorkers);
        // Each worker's reader is made on the thread that reads with it and let go there: its
        // ring and the files it holds open belong to that thread's own descriptor table.
        std::vector<std::unique_ptr<BatchReader>> readers(static_cast<size_t>(workers));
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
            std::unique_ptr<BatchReader>& own = readers[static_cast<size_t>(worker)];
            if (own == nullptr) {
                try {
                    own = std::make_unique<BatchReader>(true, pieceBytes, batchBytes);
                } catch (const std::bad_alloc&) {
                    for (FileMatch& match : out) {
                        match.outOfMemory = true;
                    }
                    return;
                }
            }
            BatchReader& reader = *own;
            const auto files = reader.read(paths);
            for (int32_t k = 0; k < count; ++k) {
                const BatchedFile& file = files[static_cast<size_t>(k)];
                FileMatch& match = out[static_cast<size_t>(k)];
                try {
                    if (file.status == BatchReadStatus::Read) {
                        match.hit = holds(file.bytes, key);
                    } else if (file.status == BatchReadStatus::InPieces) {
                        match.hit = holdsInPieces(
                            key, static_cast<uint64_t>(file.stat.st_size),
                            [&](uint64_t offset, size_t length) {
                                return reader.readPiece(static_cast<size_t>(k), offset, length);
                            },
                            pieceBytes);
                    }
                } catch (const std::bad_alloc&) {
                    match.outOfMemory = true;
                }
                match.outOfMemory =
                    match.outOfMemory || file.status == BatchReadStatus::OutOfMemory;
            }
            reader.shrink();
        };
        OrderedScan<FileMatch> scan(workers, filesPerChunk, 0, WorkerDescriptors::Own);
        scan.start(work, [&](int worker) { readers[static_cast<size_t>(worker)].reset(); });
        const int32_t n =
            clearAndWalkAside(state, view, [&](int32_t listed) { scan.offer(listed); });
        auto consume = [&](int32_t i, FileMatch& match) {
            if (i > fileListSize(list)) {
                return false;
            }
            showRunProgress(view, i, fileListSize(list));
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
