#include "BatchReader.h"
#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "OrderedScan.h"
#include "RunBudget.h"
#include "RunFeedback.h"
#include "RunSupport.h"
#include "SearchMatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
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
//
// One worker a core, the walk's and the window's threads not kept a core of their own: they
// wait most of the search (the walk lists 100,000 files in about 30 ms while the readers ahead
// of it do the folders' reading, and the window only paints). Clicks measured on a machine of
// 15 cores under a load of 12, the cores taken with taskset, 7 clicks, median:
//   cores  workers: click at 20,000 files / 100,000 files
//   2      1: 112 / 513 ms     2: 75 / 316 ms
//   4      2: 61 / 273 ms      3: 46 / 203 ms      4: 40 / 184 ms
//   8      5: 37 / 125 ms      6: 33 / 114 ms      7: 30 / 113 ms    8: 29 / 113 ms
//   15     8: 30 / 94 ms       10: 28 / 96 ms      13: 29 / 99 ms    15: 35 / 103 ms
constexpr int mostSearchWorkers = 8;

// The least a worker's buffers shrink to when memory runs short, and what a file tried again
// alone, at the smallest budget, is read with.
constexpr size_t smallestPieceBytes = size_t{64} << 10;

struct FileMatch {
    bool picked = false;
    FileHits hits;
    // Why the file's content could not be searched; None when it was.
    SearchUnread::Reason unread = SearchUnread::Reason::None;
    // The worker ran short of memory or descriptors for it: tried again alone, at the smallest
    // budget, before anything is said of it.
    bool again = false;
};

// What a read that did not give the content says of the file.
void judgeUnread(const BatchedFile& file, FileMatch& match) {
    using Reason = SearchUnread::Reason;
    switch (file.status) {
    case BatchReadStatus::TooLarge:
        match.unread = Reason::TooLarge;
        return;
    case BatchReadStatus::OutOfMemory:
        match.again = true;
        return;
    case BatchReadStatus::NotRegular:
    case BatchReadStatus::Failed:
        if (isShortage(file.error)) {
            match.again = true;
        } else if (file.error == EACCES || file.error == EPERM) {
            match.unread = Reason::NoPermission;
        } else if (file.status == BatchReadStatus::NotRegular &&
                   (file.error == 0 || file.error == ENOENT || file.error == ENOTDIR ||
                    file.error == ELOOP)) {
            // The walk listed a regular file there: it went, or became something else, since.
            match.unread = Reason::ChangedMeanwhile;
        } else {
            match.unread = Reason::CannotRead;
        }
        return;
    default:
        return;
    }
}

// Matches file k of reader's last batch against key into match; askOther works out whether a
// file without the text holds it read as what it is.
void matchRead(BatchReader& reader, size_t k, const BatchedFile& file, const SearchKey& key,
               size_t pieceBytes, bool askOther, FileMatch& match) {
    try {
        if (file.status == BatchReadStatus::Read) {
            match.hits = hitsIn(file.bytes, key, askOther);
        } else if (file.status == BatchReadStatus::InPieces) {
            bool failed = false;
            const FileHits hits = hitsInPieces(
                key, static_cast<uint64_t>(file.stat.st_size),
                [&](uint64_t offset, size_t length) {
                    std::optional<std::string_view> piece = reader.readPiece(k, offset, length);
                    failed = failed || !piece;
                    return piece;
                },
                askOther, pieceBytes);
            if (failed) {
                match.unread = SearchUnread::Reason::CannotRead;
            } else {
                match.hits = hits;
            }
        } else {
            judgeUnread(file, match);
        }
    } catch (const std::bad_alloc&) {
        runBudget().refused(Shortage::Memory);
        match.hits = FileHits{};
        match.again = true;
    }
}

// The workers' side: reads the files that the boxes picked as the search began, in batches, and
// matches them on several cores, starting on the files the walk has listed while it goes on.
// Each worker's reader is made on the thread that reads with it and let go there (workerDone):
// its ring and the files it holds open belong to that thread's own descriptor table. A chunk
// done on the window's thread has a reader of its own too, made and let go there.
class SearchWorkers {
public:
    SearchWorkers(const FileList& list, const SuffixPick& pick, const SearchKey& key, int workers,
                  size_t pieceBytes, size_t batchBytes)
        : list_(list), pick_(pick), key_(key), pieceBytes_(pieceBytes), batchBytes_(batchBytes),
          readers_(static_cast<size_t>(workers) + 1) {}

    void operator()(int worker, int32_t first, int32_t count, std::vector<FileMatch>& out) {
        out.assign(static_cast<size_t>(count), FileMatch{});
        try {
            std::vector<const char*> paths(static_cast<size_t>(count), nullptr);
            for (int32_t k = 0; k < count; ++k) {
                const std::string_view path = fileListView(list_, first + k);
                if (!pick_.any() || pickedBySuffix(pick_, path)) {
                    out[static_cast<size_t>(k)].picked = true;
                    paths[static_cast<size_t>(k)] = path.data();
                }
            }
            BatchReader& reader = readerOf(worker);
            const auto files = reader.read(paths);
            for (int32_t k = 0; k < count; ++k) {
                // Files in the other encoding matter only to a search that finds nothing.
                const bool askOther =
                    !key_.autoEncoding && !foundAny_.load(std::memory_order_relaxed);
                FileMatch& match = out[static_cast<size_t>(k)];
                matchRead(reader, static_cast<size_t>(k), files[static_cast<size_t>(k)], key_,
                          pieceBytes_, askOther, match);
                if (match.hits.count > 0) {
                    foundAny_.store(true, std::memory_order_relaxed);
                }
            }
            reader.shrink();
        } catch (const std::bad_alloc&) {
            // Whatever ran short, each file is tried again alone.
            runBudget().refused(Shortage::Memory);
            for (FileMatch& match : out) {
                match.hits = FileHits{};
                match.again = match.picked;
            }
        }
    }

    // On each worker's own thread, after its last chunk.
    void workerDone(int worker) { readers_[static_cast<size_t>(worker)].reset(); }

private:
    BatchReader& readerOf(int worker) {
        std::unique_ptr<BatchReader>& own = readers_[static_cast<size_t>(worker)];
        if (own == nullptr) {
            own = std::make_unique<BatchReader>(true, pieceBytes_, batchBytes_);
        }
        return *own;
    }

    const FileList& list_;
    const SuffixPick pick_;
    const SearchKey key_;
    const size_t pieceBytes_;
    const size_t batchBytes_;
    // Whether any worker found the text yet: a hint, so relaxed.
    std::atomic<bool> foundAny_ = false;
    // One per worker, each touched only on its worker's thread, and the window's thread's last.
    std::vector<std::unique_ptr<BatchReader>> readers_;
};

// The window's side: lists the matches in file-list order, exactly as one thread would,
// reading the search's boxes again for every file and matching a file itself when they
// changed since the search began, or when a worker ran short for it. A match costs a few bytes,
// so the workers may run ahead of the window as far as the walk has gone.
class SearchListing {
public:
    SearchListing(AppState& state, FormView& view, const SearchKey& key,
                  std::function<void()> shortage)
        : state_(state), view_(view), list_(state.fileList), key_(key),
          shortage_(std::move(shortage)) {}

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
        if (match.again && shortage_) {
            shortage_(); // fewer workers from here on
        }
        if (const SearchKey now = searchKeyOf(view_); now != key_ || match.again) {
            match = matchAlone(path, now, !now.autoEncoding && found_ == 0);
        }
        if (match.unread != SearchUnread::Reason::None) {
            // Told at the end, and never taken for "not found"; the run goes on.
            unread_.add(match.unread, path);
            return keepGoing(state_);
        }
        ++checked_;
        if (match.hits.count > 0) {
            pumpEvents();
            if (keepGoing(state_)) {
                view_.listFoundWithHits(path, match.hits.count, match.hits.firstLine);
                ++found_;
                pumpEvents();
            }
        } else if (match.hits.inOtherEncoding) {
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
    const SearchUnread& unread() const { return unread_; }
    int32_t inOtherEncoding() const { return inOtherEncoding_; }

private:
    // One file read and matched here, alone, with the smallest buffers: what a worker could not
    // do for want of room, and what the boxes now ask for.
    FileMatch matchAlone(const Text& path, const SearchKey& key, bool askOther) {
        FileMatch match;
        match.picked = true;
        try {
            if (reader_ == nullptr) {
                reader_ =
                    std::make_unique<BatchReader>(false, smallestPieceBytes, smallestPieceBytes);
            }
            const char* const paths[] = {path.c_str()};
            const auto files = reader_->read(paths);
            matchRead(*reader_, 0, files[0], key, smallestPieceBytes, askOther, match);
        } catch (const std::bad_alloc&) {
            match.again = true;
        }
        if (match.again) {
            // Even alone, with nothing else held: it truly cannot be had.
            match.again = false;
            match.unread = SearchUnread::Reason::NoMemory;
        }
        return match;
    }

    AppState& state_;
    FormView& view_;
    const FileList& list_;
    const SearchKey key_;
    std::function<void()> shortage_;
    std::unique_ptr<BatchReader> reader_; // the window's thread's own
    int32_t found_ = 0;
    int32_t checked_ = 0;
    SearchUnread unread_;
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
        message =
            searchSummary(listing.found(), listing.checked(), listing.unread(), seconds, stopped);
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
    OrderedScan<FileMatch>* running = nullptr;
    int workers = 0;
    size_t workerBytes = 0;
    SearchListing listing(state, view, key, [&] {
        if (running != nullptr) {
            running->limitWorkers(runBudget().threads(workers, workerBytes));
        }
    });
    {
        RunGuard guard(state, view, RunKind::Search);
        // Each worker's buffers as large as they help, or as the run's memory allows.
        const RunBudget& budget = runBudget();
        workers = std::min(scanWorkerCount(), mostSearchWorkers);
        const size_t batch = std::clamp(budget.memory() / static_cast<size_t>(workers + 1) / 2,
                                        smallestPieceBytes, batchBytes);
        const size_t piece = std::clamp(batch / 4, smallestPieceBytes, pieceBytes);
        workerBytes = batch + piece;
        workers = budget.threads(workers, workerBytes);
        // The walk has a thread of its own, and the workers start on what it has listed while it
        // goes on. Nothing else touches the file list while a run lasts: a second run is refused.
        SearchWorkers work(state.fileList, suffixPickOf(view), key, workers, piece, batch);
        OrderedScan<FileMatch> scan(workers, filesPerChunk, 0, WorkerDescriptors::Own);
        running = &scan;
        scan.start(std::ref(work), [&](int worker) { work.workerDone(worker); });
        const int32_t n =
            clearAndWalkAside(state, view, [&](int32_t listed) { scan.offer(listed); });
        if (keepGoing(state)) {
            scan.finish(
                n, [&](int32_t i, FileMatch& match) { return listing.consume(i, match); },
                [&] { return listing.idle(); });
        }
        scan.stop();
        running = nullptr;
        walkReport(state.fileList).filesUnread = listing.unread().total();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    view.setStatusMessage(searchMessage(walkReport(state.fileList), listing, key, seconds.count(),
                                        !keepGoing(state)));
}

} // namespace quarnel
