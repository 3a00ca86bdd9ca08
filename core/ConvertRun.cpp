#include "ByteBuffer.h"
#include "ConvertJournal.h"
#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileReplace.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "OrderedScan.h"
#include "RunFeedback.h"
#include "RunSupport.h"
#include "TraditionalConversion.h"
#include "Utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>

namespace quarnel {

namespace {

// Files a worker converts in one go, and how many such chunks may be done ahead of the window.
constexpr int32_t filesPerChunk = 8;
constexpr int chunksAheadPerWorker = 2;

// The middle of a conversion: content in, the bytes to write out, or why there are none. It
// stays UTF-8, so that no character is lost on the way, and converts by the chosen variant; a
// byte-order mark stays where it is. A failure of the phrase library writes nothing. Takes the
// content by value so that it can be let go as soon as it is no longer needed: a large file is
// then held at most twice or so at any moment.
std::variant<ConvertOutcome, std::string> convertContent(Bytes content, ConversionVariant variant) {
    const std::string_view bytes = content.view();
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
        return ConvertOutcome::HoldsZeroByte;
    }
    const std::string_view body = withoutByteOrderMark(bytes);
    if (!isUtf8(body)) {
        return ConvertOutcome::NotUtf8;
    }
    std::optional<std::string> made = convertTraditional(body, variant);
    if (!made) {
        return ConvertOutcome::ConversionFailed;
    }
    std::string converted = std::move(*made);
    if (converted == body) {
        return ConvertOutcome::NothingToConvert;
    }
    const std::string mark(bytes.substr(0, bytes.size() - body.size()));
    content = Bytes();
    converted.insert(0, mark);
    return converted;
}

ConvertOutcome outcomeOf(ReadProblem problem) {
    switch (problem) {
    case ReadProblem::TooLarge:
        return ConvertOutcome::TooLarge;
    case ReadProblem::NoMemory:
        return ConvertOutcome::NotEnoughMemory;
    case ReadProblem::ChangedMeanwhile:
        return ConvertOutcome::ChangedMeanwhile;
    default:
        return ConvertOutcome::CannotRead;
    }
}

ConvertOutcome outcomeOf(ReplaceResult result) {
    switch (result) {
    case ReplaceResult::Replaced:
        return ConvertOutcome::Rewritten;
    case ReplaceResult::ChangedMeanwhile:
        return ConvertOutcome::ChangedMeanwhile;
    case ReplaceResult::InUse:
        return ConvertOutcome::CannotWriteInUse;
    case ReplaceResult::OtherHardLinks:
        return ConvertOutcome::CannotWriteHardLinks;
    case ReplaceResult::NoSpace:
        return ConvertOutcome::CannotWriteNoSpace;
    case ReplaceResult::NoPermission:
        return ConvertOutcome::CannotWriteNoPermission;
    case ReplaceResult::ReadOnlyFileSystem:
        return ConvertOutcome::CannotWriteReadOnly;
    case ReplaceResult::NameTooLong:
        return ConvertOutcome::CannotWriteNameTooLong;
    case ReplaceResult::FileFlags:
        return ConvertOutcome::CannotWriteFileFlags;
    case ReplaceResult::AccessNotKept:
        return ConvertOutcome::CannotWriteAccessNotKept;
    default:
        return ConvertOutcome::CannotWrite;
    }
}

// What was made of one file before anything is written: the outcome when nothing is to be
// written, else the bytes to write, the stamp the file had when it was read, and what the
// journal records of it.
struct Prepared {
    bool picked = false; // by the boxes as they stood when the run began
    std::optional<ConvertOutcome> outcome;
    FileStamp stamp;
    std::string converted;
    JournalRecord record;
};

// Reads and converts one file, relative to the folder the walk found it in, so a folder swapped
// for a link since leads nowhere. Writes nothing and lets no events through: it runs on the
// workers.
Prepared prepareFile(const Text& path, TreeFolders& folders, ConversionVariant variant) {
    Prepared prepared;
    prepared.picked = true;
    try {
        std::string_view name;
        FolderProblem problem = FolderProblem::None;
        const Folder& folder = folders.folderOf(path, name, problem);
        if (!folder.isOpen()) {
            prepared.outcome = problem == FolderProblem::Changed ? ConvertOutcome::ChangedMeanwhile
                                                                 : ConvertOutcome::CannotRead;
            return prepared;
        }
        FileRead read = readFileAt(folder, name);
        if (read.problem != ReadProblem::None) {
            prepared.outcome = outcomeOf(read.problem);
            return prepared;
        }
        if (read.bytes.empty()) {
            // An empty file is already what the conversion would make of it.
            prepared.outcome = ConvertOutcome::NothingToConvert;
            return prepared;
        }
        prepared.stamp = read.stamp;
        const Digest original = sha256(read.bytes.view());
        std::variant<ConvertOutcome, std::string> converted =
            convertContent(std::move(read.bytes), variant);
        if (const ConvertOutcome* outcome = std::get_if<ConvertOutcome>(&converted)) {
            prepared.outcome = *outcome;
            return prepared;
        }
        prepared.converted = std::move(std::get<std::string>(converted));
        prepared.record = journalRecordFor(path, original, prepared.converted);
    } catch (const std::bad_alloc&) {
        // Whatever part of the file's handling ran short, the file is left as it was.
        prepared.converted = std::string();
        prepared.outcome = ConvertOutcome::NotEnoughMemory;
    }
    return prepared;
}

// One file's turn at the writer, in list order.
struct WriteJob {
    Text path;
    Prepared prepared;
};

struct Written {
    Text path;
    std::optional<ConvertOutcome> outcome; // none: not written, for the run was stopped
};

// One batch on its way through the writer: the jobs, what became of each, and, once its
// temporaries are written, each file's folder (opened again and held for the batch) and its
// request.
struct BatchInFlight {
    std::vector<WriteJob> jobs;
    std::vector<Written> written;
    std::deque<Folder> opened;
    std::vector<ReplaceRequest> requests;
    std::vector<size_t> jobOf;
    TemporariesWritten temporaries;
    bool ranShort = false; // out of memory while its temporaries were written
};

// Writes the prepared files in list order, a batch at a time, so that the disk is waited for
// once per batch and never by the window. Two threads of its own: one writes a batch's
// temporaries while the other brings the batch before it to the disk and renames it into
// place, so the writing and the waiting overlap. Each file is checked just before its rename,
// as when written alone. Takes whatever has queued up as its next batch: the slower the disk,
// the larger the batches.
class ConvertWriter {
public:
    ConvertWriter(const AppState& state, const WalkReport& report, ConvertJournal& journal)
        : state_(state), folders_(report.root, report.rootIdentity), journal_(journal) {
        try {
            writing_ = std::thread([this] { writeLoop(); });
            completing_ = std::thread([this] { completeLoop(); });
        } catch (const std::exception&) {
            // Without both threads (none to be had, or no memory for one) each file is written and
            // flushed alone, as it is added.
            close();
            joinThreads();
            here_ = true;
            finished_ = true;
        }
    }
    ~ConvertWriter() {
        close();
        joinThreads();
    }
    ConvertWriter(const ConvertWriter&) = delete;
    ConvertWriter& operator=(const ConvertWriter&) = delete;

    // Whether another job may be queued now; a job is always taken when nothing waits.
    bool hasRoom() {
        std::lock_guard lock(mutex_);
        return queue_.empty() || (queuedBytes_ < maxQueuedBytes && queue_.size() < maxQueued);
    }
    void add(WriteJob job) {
        if (here_) {
            writeHere(std::move(job));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            queuedBytes_ += job.prepared.converted.size();
            queue_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    // No more jobs come.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
    }
    // Hands over every outcome there is so far, in order.
    void take(std::vector<Written>& out) {
        std::lock_guard lock(mutex_);
        out.swap(done_);
        done_.clear();
    }
    // Waits a few milliseconds at most for the writer to move on.
    void waitAWhile() {
        std::unique_lock lock(mutex_);
        if (done_.empty() && !finished_) {
            wake_.wait_for(lock, waitInterval);
        }
    }
    // Whether every job has been written or dropped and every outcome taken.
    bool finished() {
        std::lock_guard lock(mutex_);
        return finished_ && done_.empty();
    }
    // Whether nothing is queued or being written.
    bool isIdle() {
        std::lock_guard lock(mutex_);
        return queue_.empty() && !writingBusy_ && !handedOver_ && !completingBusy_;
    }
    // Temporary files of ours left behind; read once finished.
    int32_t leftoversKept = 0;
    std::vector<Text> firstLeftoversKept;

private:
    static constexpr std::chrono::milliseconds waitInterval{5};
    static constexpr size_t maxQueued = 512;
    static constexpr size_t maxQueuedBytes = size_t{64} << 20;
    static constexpr size_t maxBatch = 256;

    void joinThreads() {
        for (std::thread* t : {&writing_, &completing_}) {
            if (t->joinable()) {
                t->join();
            }
        }
    }

    void writeHere(WriteJob job) {
        std::vector<WriteJob> batch;
        batch.push_back(std::move(job));
        std::unique_ptr<BatchInFlight> flight = beginBatch(std::move(batch));
        std::vector<Written> written = completeBatch(*flight, nullptr);
        flushFolders(flight->temporaries);
        std::lock_guard lock(mutex_);
        for (Written& w : written) {
            done_.push_back(std::move(w));
        }
    }

    // Takes the next batch once the one before has been handed on, so that at most two
    // batches' temporaries exist at a time.
    void writeLoop() {
        while (true) {
            std::vector<WriteJob> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !handedOver_ && (!queue_.empty() || closed_); });
                if (queue_.empty()) {
                    writingDone_ = true;
                    wake_.notify_all();
                    return;
                }
                size_t bytes = 0;
                while (!queue_.empty() && batch.size() < maxBatch &&
                       (batch.empty() || bytes < maxQueuedBytes)) {
                    bytes += queue_.front().prepared.converted.size();
                    batch.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
                queuedBytes_ -= bytes;
                writingBusy_ = true;
            }
            wake_.notify_all();
            std::unique_ptr<BatchInFlight> flight = beginBatch(std::move(batch));
            {
                std::lock_guard lock(mutex_);
                handedOver_ = std::move(flight);
                writingBusy_ = false;
            }
            wake_.notify_all();
        }
    }

    // A completed batch is told only once its folders have reached the disk. They go with the
    // next batch's temporaries in one flush where that batch is on its way, else at once.
    void completeLoop() {
        std::unique_ptr<BatchInFlight> held;
        std::vector<Written> heldWritten;
        auto letGo = [&] {
            held.reset();
            std::lock_guard lock(mutex_);
            for (Written& w : heldWritten) {
                done_.push_back(std::move(w));
            }
            heldWritten.clear();
        };
        while (true) {
            std::unique_ptr<BatchInFlight> flight;
            {
                std::unique_lock lock(mutex_);
                completingBusy_ = held != nullptr;
                wake_.notify_all();
                wake_.wait(lock, [&] {
                    return handedOver_ != nullptr || writingDone_ || (held && !writingBusy_);
                });
                if (!handedOver_ && !held) {
                    finished_ = true;
                    wake_.notify_all();
                    return;
                }
                flight = std::move(handedOver_);
                completingBusy_ = true;
            }
            wake_.notify_all();
            if (!flight) {
                flushFolders(held->temporaries);
                letGo();
                continue;
            }
            std::vector<Written> written =
                completeBatch(*flight, held ? &held->temporaries : nullptr);
            // The bytes are in place; only the folders wait.
            for (WriteJob& job : flight->jobs) {
                releasePages(job.prepared.converted.data(), job.prepared.converted.size());
                std::string().swap(job.prepared.converted);
            }
            if (held) {
                // Nothing left to do unless this batch never reached a flush of its own (it had
                // nothing to write, or ran out of memory first).
                flushFolders(held->temporaries);
                letGo();
            }
            held = std::move(flight);
            heldWritten = std::move(written);
        }
    }

    // The first half of a batch: each file's folder opened again and its temporary written.
    std::unique_ptr<BatchInFlight> beginBatch(std::vector<WriteJob> jobs) {
        auto flight = std::make_unique<BatchInFlight>();
        flight->jobs = std::move(jobs);
        std::vector<WriteJob>& batch = flight->jobs;
        std::vector<Written>& written = flight->written;
        written.resize(batch.size());
        for (size_t k = 0; k < batch.size(); ++k) {
            written[k].path = batch[k].path;
            written[k].outcome = batch[k].prepared.outcome;
        }
        if (!keepGoing(state_)) {
            for (Written& w : written) {
                w.outcome.reset();
            }
            return flight;
        }
        try {
            // Files of one folder come together.
            std::string lastParent;
            const Folder* last = nullptr;
            for (size_t k = 0; k < batch.size(); ++k) {
                if (batch[k].prepared.outcome) {
                    continue;
                }
                const std::string_view path = batch[k].path.view();
                std::string_view name;
                FolderProblem problem = FolderProblem::None;
                const Folder& folder = folders_.folderOf(batch[k].path, name, problem);
                if (!folder.isOpen()) {
                    written[k].outcome = problem == FolderProblem::Changed
                                             ? ConvertOutcome::ChangedMeanwhile
                                             : ConvertOutcome::CannotRead;
                    continue;
                }
                const std::string_view parent = path.substr(0, path.size() - name.size());
                if (last == nullptr || parent != lastParent) {
                    flight->opened.emplace_back(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0),
                                                folder.identity());
                    last = &flight->opened.back();
                    lastParent.assign(parent);
                }
                if (!last->isOpen()) {
                    written[k].outcome = ConvertOutcome::CannotWrite;
                    continue;
                }
                flight->requests.push_back(
                    {last, name, batch[k].prepared.converted, batch[k].prepared.stamp});
                flight->jobOf.push_back(k);
            }
            flight->temporaries = writeTemporaries(flight->requests);
        } catch (const std::bad_alloc&) {
            flight->temporaries = TemporariesWritten();
            flight->ranShort = true;
        }
        return flight;
    }

    // The second half: the batch flushed, its originals kept, each file renamed into place.
    // The folders of earlier, a batch completed before, are flushed along with its temporaries.
    std::vector<Written> completeBatch(BatchInFlight& flight, TemporariesWritten* earlier) {
        std::vector<WriteJob>& batch = flight.jobs;
        std::vector<Written> written = std::move(flight.written);
        const std::vector<ReplaceRequest>& requests = flight.requests;
        const std::vector<size_t>& jobOf = flight.jobOf;
        try {
            if (flight.ranShort) {
                throw std::bad_alloc();
            }
            std::vector<KeepFailure> keepFailures(requests.size(), KeepFailure::None);
            std::vector<std::optional<uint32_t>> keptEntry(requests.size());
            auto keep = [&](std::span<const OriginalToKeep> originals, std::span<bool> kept) {
                std::vector<OriginalToJournal> toJournal;
                for (const OriginalToKeep& o : originals) {
                    toJournal.push_back(
                        {o.folderFd, o.name, o.stat, &batch[jobOf[o.request]].prepared.record});
                }
                std::vector<uint32_t> entries;
                const std::vector<KeepFailure> failures = journal_.keepAll(toJournal, &entries);
                for (size_t j = 0; j < originals.size(); ++j) {
                    kept[j] = failures[j] == KeepFailure::None;
                    keepFailures[originals[j].request] = failures[j];
                    if (kept[j]) {
                        keptEntry[originals[j].request] = entries[j];
                    }
                }
            };
            const std::vector<Replacement> replacements =
                requests.empty() ? std::vector<Replacement>()
                                 : completeReplacements(
                                       flight.temporaries, keep, [&] { return keepGoing(state_); },
                                       FolderFlush::Later, earlier);
            std::vector<uint32_t> notReplaced;
            for (size_t r = 0; r < replacements.size(); ++r) {
                if (keptEntry[r] && replacements[r].result != ReplaceResult::Replaced) {
                    notReplaced.push_back(*keptEntry[r]);
                }
            }
            journal_.dropKept(notReplaced);
            for (size_t r = 0; r < replacements.size(); ++r) {
                const size_t k = jobOf[r];
                const Replacement& replacement = replacements[r];
                if (!replacement.temporaryLeft.empty()) {
                    ++leftoversKept;
                    if (firstLeftoversKept.size() < namedInReport) {
                        const std::string_view path = batch[k].path.view();
                        const std::string_view name = requests[r].name;
                        firstLeftoversKept.push_back(
                            Text(std::string(path.substr(0, path.size() - name.size())) +
                                 replacement.temporaryLeft));
                    }
                }
                written[k].outcome = outcomeOfWrite(replacement, keepFailures[r]);
            }
        } catch (const std::bad_alloc&) {
            for (size_t k = 0; k < batch.size(); ++k) {
                if (!batch[k].prepared.outcome) {
                    written[k].outcome = ConvertOutcome::NotEnoughMemory;
                }
            }
        }
        // A stopped run tells nothing after the first file it left unwritten, in this batch or
        // an earlier one (the next batch may be under way before the stop).
        for (Written& w : written) {
            stoppedBefore_ = stoppedBefore_ || !w.outcome;
            if (stoppedBefore_) {
                w.outcome.reset();
            }
        }
        return written;
    }

    std::optional<ConvertOutcome> outcomeOfWrite(const Replacement& replacement, KeepFailure kept) {
        if (replacement.result == ReplaceResult::Stopped) {
            return std::nullopt;
        }
        if (replacement.result == ReplaceResult::KeptByCaller) {
            switch (kept) {
            case KeepFailure::CannotKeep:
                return ConvertOutcome::OriginalNotKept;
            case KeepFailure::ChangedMeanwhile:
                return ConvertOutcome::ChangedMeanwhile;
            case KeepFailure::None:
                break;
            }
        }
        return outcomeOf(replacement.result);
    }

    const AppState& state_;
    TreeFolders folders_;
    ConvertJournal& journal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WriteJob> queue_;
    size_t queuedBytes_ = 0;
    std::vector<Written> done_;
    std::unique_ptr<BatchInFlight> handedOver_; // written, waiting to be completed
    bool closed_ = false;
    bool writingBusy_ = false;
    bool writingDone_ = false;
    bool completingBusy_ = false;
    bool finished_ = false;
    bool stoppedBefore_ = false; // the completing thread's own
    bool here_ = false;          // no threads: written by the caller, in add
    std::thread writing_;
    std::thread completing_;
};

} // namespace

std::optional<ConvertTally> runConvert(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty()) {
        return std::nullopt;
    }
    ConvertTally tally;
    const ConversionVariant variant = view.conversionVariant();
    const std::string root = journalRoot();
    ConvertJournal journal(root, view.pathText());
    bool stopped = false;
    int64_t space = 0;
    {
        RunGuard guard(state, view, RunKind::Convert);
        // Links left by a run killed just before a rename would make this run refuse those
        // files. Looking over the kept journals takes a while: it goes on beside the walk, and
        // the window goes on meanwhile. The walk heeds no link count.
        AsideWork releasing([&] { releaseStaleLinks(root); });
        const FileList& list = state.fileList;
        const int32_t n = clearAndWalk(state, view);
        releasing.finish();
        WalkReport& report = walkReport(state.fileList);

        // Workers read and convert the files the boxes pick as the run begins, on every core;
        // this thread reads the boxes again for every file in list order, as one thread would,
        // converts a file itself where they changed, and queues each file's turn at the writer,
        // which checks and writes in the same order. Nothing else touches the file list while
        // a run lasts: a second run is refused.
        std::array<bool, extensionCount> ticked{};
        for (int row = 0; row < extensionCount; ++row) {
            ticked[row] = view.extensionChecked(row);
        }
        // Read once, as the boxes are: the whole run converts one way. The library's data is
        // loaded here, once, before the workers need it.
        prepareConversion(variant);
        const int workers = scanWorkerCount();
        std::vector<std::unique_ptr<TreeFolders>> workerFolders;
        for (int w = 0; w < workers; ++w) {
            workerFolders.push_back(
                std::make_unique<TreeFolders>(report.root, report.rootIdentity));
        }
        auto work = [&](int worker, int32_t first, int32_t count, std::vector<Prepared>& out) {
            out.resize(static_cast<size_t>(count));
            for (int32_t k = 0; k < count; ++k) {
                const Text path = fileListPath(list, first + k);
                bool picked = false;
                for (int row = 0; row < extensionCount; ++row) {
                    picked = picked || (ticked[row] && suffixMatches(extensionTable()[row], path));
                }
                out[static_cast<size_t>(k)] =
                    picked ? prepareFile(path, *workerFolders[static_cast<size_t>(worker)], variant)
                           : Prepared{};
            }
        };

        TreeFolders ownFolders(report.root, report.rootIdentity);
        ConvertWriter writer(state, report, journal);
        std::vector<Written> written;
        auto listWritten = [&] {
            writer.take(written);
            for (Written& w : written) {
                // Listed even when a stop came meanwhile: the list keeps what was done.
                if (w.outcome) {
                    ++tally[*w.outcome];
                    view.listConverted(w.path, *w.outcome);
                }
                // A batch comes in whole, up to a few hundred files: the window is not held
                // while it is listed.
                pumpEvents();
            }
            written.clear();
        };
        auto consume = [&](int32_t i, Prepared& prepared) {
            if (i > fileListSize(list)) {
                return false;
            }
            pumpEvents();
            const Text path = fileListPath(list, i);
            bool taken = false;
            // The boxes are read again for every file, so unticking one takes effect at once.
            for (int row = 0; row < extensionCount && keepGoing(state); ++row) {
                if (!view.extensionChecked(row) || !suffixMatches(extensionTable()[row], path)) {
                    continue;
                }
                if (taken) {
                    // A second turn for the same file sees what the first one wrote.
                    while (!writer.isIdle() && keepGoing(state)) {
                        writer.waitAWhile();
                        listWritten();
                        pumpEvents();
                    }
                }
                Prepared made = !taken && prepared.picked ? std::move(prepared)
                                                          : prepareFile(path, ownFolders, variant);
                taken = true;
                while (!writer.hasRoom() && keepGoing(state)) {
                    writer.waitAWhile();
                    listWritten();
                    pumpEvents();
                }
                if (keepGoing(state)) {
                    writer.add({path, std::move(made)});
                }
            }
            listWritten();
            if (keepGoing(state)) {
                view.setProgress(progressPosition(i, fileListSize(list)));
                pumpEvents();
            }
            return keepGoing(state);
        };
        if (keepGoing(state)) {
            OrderedScan<Prepared> scan(workers, filesPerChunk, chunksAheadPerWorker * workers);
            scan.run(n, work, consume, [&] {
                pumpEvents();
                listWritten();
                return keepGoing(state);
            });
        }
        writer.close();
        while (!writer.finished()) {
            writer.waitAWhile();
            listWritten();
            pumpEvents();
        }
        report.leftoversKept += writer.leftoversKept;
        for (Text& name : writer.firstLeftoversKept) {
            if (report.firstLeftoversKept.size() < namedInReport) {
                report.firstLeftoversKept.push_back(std::move(name));
            }
        }
        // Looked over while the run still holds the buttons: a journal of many files takes a
        // while, and the window goes on meanwhile. A stop that comes now stops nothing.
        stopped = !keepGoing(state);
        space = journal.space(pumpEvents);
    }
    // A folder that could not be looked at is said to be so, never "0 rewritten".
    const WalkReport& report = walkReport(state.fileList);
    std::string message = startProblemMessage(report);
    if (message.empty()) {
        message = conversionFeedback(tally, stopped, journal.keptCount(), space, variant);
        const std::string note = walkNote(report);
        message += note.empty() ? "" : "；" + note;
    }
    view.setStatusMessage(message);
    return tally;
}

} // namespace quarnel
