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
#include <atomic>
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

struct FileMatch {
    bool picked = false;
    FileHits hits;
    bool outOfMemory = false;
};

// The workers' side: reads the files that the boxes picked as the search began, in batches, and
// matches them on several cores, starting on the files the walk has listed while it goes on.
// Each worker's reader is made on the thread that reads with it and let go there (workerDone):
// its ring and the files it holds open belong to that thread's own descriptor table.
class SearchWorkers {
public:
    SearchWorkers(const FileList& list, const SuffixPick& pick, const SearchKey& key, int workers)
        : list_(list), pick_(pick), key_(key), readers_(static_cast<size_t>(workers)) {}

    void operator()(int worker, int32_t first, int32_t count, std::vector<FileMatch>& out) {
        std::vector<const char*> paths(static_cast<size_t>(count), nullptr);
        out.assign(static_cast<size_t>(count), FileMatch{});
        for (int32_t k = 0; k < count; ++k) {
            const std::string_view path = fileListView(list_, first + k);
            if (!pick_.any() || pickedBySuffix(pick_, path)) {
                out[static_cast<size_t>(k)].picked = true;
                paths[static_cast<size_t>(k)] = path.data();
            }
        }
        BatchReader* reader = readerOf(worker);
        if (reader == nullptr) {
            for (FileMatch& match : out) {
                match.outOfMemory = true;
            }
            return;
        }
        const auto files = reader->read(paths);
        for (int32_t k = 0; k < count; ++k) {
            match(*reader, static_cast<size_t>(k), files[static_cast<size_t>(k)],
                  out[static_cast<size_t>(k)]);
        }
        reader->shrink();
    }

    // On each worker's own thread, after its last chunk.
    void workerDone(int worker) { readers_[static_cast<size_t>(worker)].reset(); }

private:
    BatchReader* readerOf(int worker) {
        std::unique_ptr<BatchReader>& own = readers_[static_cast<size_t>(worker)];
        if (own == nullptr) {
            try {
                own = std::make_unique<BatchReader>(true, pieceBytes, batchBytes);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return own.get();
    }

    void match(BatchReader& reader, size_t k, const BatchedFile& file, FileMatch& match) {
        // Files in the other encoding matter only to a search that finds nothing.
        const bool askOther = !key_.autoEncoding && !foundAny_.load(std::memory_order_relaxed);
        try {
            if (file.status == BatchReadStatus::Read) {
                match.hits = hitsIn(file.bytes, key_, askOther);
            } else if (file.status == BatchReadStatus::InPieces) {
                match.hits = hitsInPieces(
                    key_, static_cast<uint64_t>(file.stat.st_size),
                    [&](uint64_t offset, size_t length) {
                        return reader.readPiece(k, offset, length);
                    },
                    askOther, pieceBytes);
            }
        } catch (const std::bad_alloc&) {
            match.outOfMemory = true;
        }
        if (match.hits.count > 0) {
            foundAny_.store(true, std::memory_order_relaxed);
        }
        match.outOfMemory = match.outOfMemory || file.status == BatchReadStatus::OutOfMemory;
    }

    const FileList& list_;
    const SuffixPick pick_;
    const SearchKey key_;
    // Whether any worker found the text yet: a hint, so relaxed.
    std::atomic<bool> foundAny_ = false;
    // One per worker, each touched only on its worker's thread.
    std::vector<std::unique_ptr<BatchReader>> readers_;
};

// The window's side: lists the matches in file-list order, exactly as one thread would,
// reading the search's boxes again for every file and matching a file itself when they
// changed since the search began. A match costs a few bytes, so the workers may run ahead of
// the window as far as the walk has gone.
class SearchListing {
public:
    SearchListing(AppState& state, FormView& view, const SearchKey& key)
        : state_(state), view_(view), list_(state.fileList), key_(key) {}

    bool consume(int32_t i, FileMatch& match) {
        if (i > fileListSize(list_)) {
            return false;
        }
        showRunProgress(view_, i, fileListSize(list_));
        pumpEvents();
        if (!keepGoing(state_) || !match.picked) {
            return keepGoing(state_);
        }
        const Text path = fileListPath(list_, i);
        FileHits hits = match.hits;
        bool outOfMemory = match.outOfMemory;
        if (const SearchKey now = searchKeyOf(view_); now != key_) {
            try {
                hits = hitsIn(readFileBytes(path).view(), now, !now.autoEncoding && found_ == 0);
                outOfMemory = false;
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }
        if (outOfMemory) {
            // Told at the end; the run goes on.
            ++walkReport(state_.fileList).filesWithoutMemory;
            return keepGoing(state_);
        }
        ++checked_;
        if (hits.count > 0) {
            pumpEvents();
            if (keepGoing(state_)) {
                view_.listFoundWithHits(path, hits.count, hits.firstLine);
                ++found_;
                pumpEvents();
            }
        } else if (hits.inOtherEncoding) {
            ++inOtherEncoding_;
        }
        return keepGoing(state_);
    }

    // While the scan waits for the workers.
    bool idle() {
        pumpEvents();
        return keepGoing(state_);
    }

    int32_t found() const { return found_; }
    int32_t checked() const { return checked_; }
    int32_t inOtherEncoding() const { return inOtherEncoding_; }

private:
    AppState& state_;
    FormView& view_;
    const FileList& list_;
    const SearchKey key_;
    int32_t found_ = 0;
    int32_t checked_ = 0;
    int32_t inOtherEncoding_ = 0; // files not found that the other encoding's reading finds
};

// What a search that found nothing says of the files that hold the text read as what they are.
std::string otherEncodingNote(const SearchKey& key, int32_t files) {
    return "但有 " + std::to_string(files) + (key.utf8 ? " 个 GBK 文件" : " 个 UTF-8 文件") +
           "含有这段文字，勾选“自动识别编码”即可找到";
}

// The search's options that differ from the form's, so that a short list is not taken for all.
std::string optionsNote(const SearchKey& key) {
    std::string note = key.ignoreCase ? "不区分大小写" : "";
    if (key.wholeWord) {
        note += note.empty() ? "全字匹配" : "，全字匹配";
    }
    return note;
}

// What statusEdit says at the end: what could not be looked at is said, so that it is not taken
// for "not found".
std::string searchMessage(const WalkReport& report, const SearchListing& listing,
                          const SearchKey& key, double seconds, bool stopped) {
    std::string message = startProblemMessage(report);
    if (message.empty()) {
        message = searchSummary(listing.found(), listing.checked(), seconds, stopped);
        for (const std::string& note : {optionsNote(key),
                                        listing.found() == 0 && listing.inOtherEncoding() > 0
                                            ? otherEncodingNote(key, listing.inOtherEncoding())
                                            : std::string(),
                                        walkNote(report)}) {
            message += note.empty() ? "" : "；" + note;
        }
    }
    return message;
}

} // namespace

void runSearch(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty() || view.searchTextUtf8().empty()) {
        return;
    }
    if (!view.utf8Checked() && !view.autoEncodingChecked() && view.searchText().empty()) {
        // An earlier list left on screen would read as this search's answer.
        clearResultList(state, view);
        view.setProgress(0);
        view.setStatusMessage(noGbkForm);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const SearchKey key = searchKeyOf(view);
    SearchListing listing(state, view, key);
    {
        RunGuard guard(state, view, RunKind::Search);
        // The walk has a thread of its own, and the workers start on what it has listed while it
        // goes on. Nothing else touches the file list while a run lasts: a second run is refused.
        const int workers = std::min(scanWorkerCount(), mostSearchWorkers);
        SearchWorkers work(state.fileList, suffixPickOf(view), key, workers);
        OrderedScan<FileMatch> scan(workers, filesPerChunk, 0, WorkerDescriptors::Own);
        scan.start(std::ref(work), [&](int worker) { work.workerDone(worker); });
        const int32_t n =
            clearAndWalkAside(state, view, [&](int32_t listed) { scan.offer(listed); });
        if (keepGoing(state)) {
            scan.finish(
                n, [&](int32_t i, FileMatch& match) { return listing.consume(i, match); },
                [&] { return listing.idle(); });
        }
        scan.stop();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    view.setStatusMessage(searchMessage(walkReport(state.fileList), listing, key, seconds.count(),
                                        !keepGoing(state)));
}

} // namespace quarnel
