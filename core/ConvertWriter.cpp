// The writer's two threads and what passes between them:
//
//   add() --> queue_ --> writing thread --> handedOver_ --> completing thread --> done_ --> take()
//             (jobs)     opens each file's    (one batch)     flushes the batch,    (outcomes,
//                        folder, writes its                   keeps the originals,  in order)
//                        temporary                            renames each file
//
// stage_ says where the one batch between the two threads stands:
//
//   Waiting --(a batch taken off the queue)--> Writing --(its temporaries written)--> Written
//      ^                                                                                 |
//      +-------------------------(the completing thread takes it)-----------------------+
//
//   Waiting --(the queue is closed and empty)--> WritingEnded --(the last batch told)--> Finished
//
// So at most two batches' temporaries exist at a time: the one being written, and the one being
// completed. A completed batch is told only once its folders have reached the disk. The
// completing thread holds it until the next batch comes, whose flush carries the held batch's
// folders along; when none is coming (Waiting), it flushes them alone and tells the batch.
#include "ConvertWriter.h"

#include "ByteBuffer.h"
#include "RunBudget.h"
#include "RunSupport.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <new>
#include <span>
#include <thread>
#include <utility>

namespace quarnel {

namespace {

constexpr std::chrono::milliseconds waitInterval{5};
constexpr size_t maxQueued = 512;
constexpr size_t maxQueuedBytes = size_t{64} << 20;
constexpr size_t maxBatch = 256;

// Descriptors a batch takes for each file at most: the old file, its temporary, its folder's
// (the first two while the batch is written and completed, the last until its folders reach
// the disk); two batches are under way at once, and a third waits for its folders. Beside
// them the writer's folders, the journal's and the window's side take a few.
constexpr int descriptorsPerFile = 7;
constexpr int descriptorsBeside = 10;

// The largest batch the run's descriptors allow, and whether they allow two threads' batches.
size_t largestBatchAllowed() {
    return static_cast<size_t>(
        std::clamp((runBudget().descriptors() - descriptorsBeside) / descriptorsPerFile, 1,
                   static_cast<int>(maxBatch)));
}

bool roomForTwoThreads() {
    return runBudget().descriptors() >= descriptorsBeside + 2 * descriptorsPerFile &&
           runBudget().threads(2, 0) >= 2;
}

} // namespace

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

ConvertWriter::ConvertWriter(const AppState& state, const WalkReport& report,
                             ConvertJournal& journal)
    : state_(state), journal_(journal), largestBatch_(largestBatchAllowed()),
      mostQueuedBytes_(std::clamp(runBudget().memory() / 4, size_t{1} << 20, maxQueuedBytes)),
      folders_(report.root, report.rootIdentity) {
    // Room to tell every job that can be under way at once, so that telling takes no memory.
    done_.reserve(maxQueued + 3 * largestBatch_);
    // With too few descriptors or threads for batches on two threads, one file at a time.
    bool started = false;
    try {
        if (roomForTwoThreads()) {
            writing_ = std::thread([this] { writeLoop(); });
            completing_ = std::thread([this] { completeLoop(); });
            started = true;
        }
    } catch (const std::exception&) {
        runBudget().refused(Shortage::Threads);
    }
    if (!started) {
        // Without both threads (none to be had, or no memory for one) each file is written and
        // flushed alone, as it is added.
        close();
        if (writing_.joinable()) {
            writing_.join();
        }
        std::lock_guard lock(mutex_);
        stage_ = Stage::Finished;
    }
}

ConvertWriter::~ConvertWriter() {
    close();
    for (std::thread* t : {&writing_, &completing_}) {
        if (t->joinable()) {
            t->join();
        }
    }
}

bool ConvertWriter::hasRoom() {
    std::lock_guard lock(mutex_);
    return queue_.empty() || (queuedBytes_ < mostQueuedBytes_ && queue_.size() < maxQueued);
}

void ConvertWriter::add(WriteJob job) {
    // Only this thread starts and joins the threads, so it may ask whether they run.
    if (!completing_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            ++untold_;
        }
        writeHere(std::move(job));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queuedBytes_ += job.prepared.converted.size();
        ++untold_;
        queue_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void ConvertWriter::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

void ConvertWriter::take(std::vector<Written>& out) {
    std::lock_guard lock(mutex_);
    // Moved, not swapped: the writer's threads keep the room they made, and telling a batch
    // takes them no memory after the first.
    out.insert(out.end(), std::make_move_iterator(done_.begin()),
               std::make_move_iterator(done_.end()));
    done_.clear();
}

void ConvertWriter::waitAWhile() {
    std::unique_lock lock(mutex_);
    if (done_.empty() && stage_ != Stage::Finished) {
        wake_.wait_for(lock, waitInterval);
    }
}

bool ConvertWriter::finished() {
    std::lock_guard lock(mutex_);
    return stage_ == Stage::Finished && done_.empty();
}

bool ConvertWriter::isIdle() {
    std::lock_guard lock(mutex_);
    return untold_ == 0;
}

void ConvertWriter::tell(std::vector<Written>& written) {
    std::lock_guard lock(mutex_);
    untold_ -= static_cast<int64_t>(written.size());
    for (Written& w : written) {
        done_.push_back(std::move(w));
    }
    written.clear();
}

void ConvertWriter::writeHere(WriteJob job) {
    std::vector<WriteJob> batch;
    batch.push_back(std::move(job));
    std::unique_ptr<BatchInFlight> flight = beginBatch(batch);
    std::vector<Written> written = completeBatch(*flight, nullptr);
    flushFolders(flight->temporaries);
    tell(written);
}

void ConvertWriter::writeLoop() {
    std::vector<WriteJob> batch;
    while (true) {
        // Room for the batch before any job leaves the queue, so that none is lost when memory
        // is short: it waits a moment and tries again instead, as the window frees what it holds.
        try {
            batch.reserve(largestBatch_);
        } catch (const std::bad_alloc&) {
            std::this_thread::sleep_for(waitInterval);
            continue;
        }
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock,
                       [&] { return stage_ == Stage::Waiting && (!queue_.empty() || closed_); });
            if (queue_.empty()) {
                stage_ = Stage::WritingEnded;
                wake_.notify_all();
                return;
            }
            size_t bytes = 0;
            while (!queue_.empty() && batch.size() < largestBatch_ &&
                   (batch.empty() || bytes < mostQueuedBytes_)) {
                bytes += queue_.front().prepared.converted.size();
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            queuedBytes_ -= bytes;
            stage_ = Stage::Writing;
        }
        wake_.notify_all();
        std::unique_ptr<BatchInFlight> flight;
        while (flight == nullptr) {
            try {
                flight = beginBatch(batch);
            } catch (const std::bad_alloc&) {
                std::this_thread::sleep_for(waitInterval); // the jobs are still in batch
            }
        }
        batch = std::vector<WriteJob>();
        {
            std::lock_guard lock(mutex_);
            handedOver_ = std::move(flight);
            stage_ = Stage::Written;
        }
        wake_.notify_all();
    }
}

void ConvertWriter::completeLoop() {
    std::unique_ptr<BatchInFlight> held;
    std::vector<Written> heldWritten;
    auto letGo = [&] {
        held.reset();
        tell(heldWritten);
    };
    while (true) {
        std::unique_ptr<BatchInFlight> flight;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] {
                return stage_ == Stage::Written || stage_ == Stage::WritingEnded ||
                       (held && stage_ == Stage::Waiting);
            });
            if (stage_ == Stage::Written) {
                flight = std::move(handedOver_);
                stage_ = Stage::Waiting;
            } else if (!held) {
                stage_ = Stage::Finished;
                wake_.notify_all();
                return;
            }
        }
        wake_.notify_all();
        if (!flight) {
            flushFolders(held->temporaries);
            letGo();
            continue;
        }
        std::vector<Written> written = completeBatch(*flight, held ? &held->temporaries : nullptr);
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

std::unique_ptr<BatchInFlight> ConvertWriter::beginBatch(std::vector<WriteJob>& jobs) {
    // Everything a batch needs is had before the jobs move in: where memory runs short, they
    // are still the caller's.
    auto flight = std::make_unique<BatchInFlight>();
    std::vector<Written>& written = flight->written;
    written.resize(jobs.size());
    for (size_t k = 0; k < jobs.size(); ++k) {
        written[k].position = jobs[k].position;
        written[k].path = jobs[k].path;
        written[k].outcome = jobs[k].prepared.outcome;
        written[k].changedCharacters = jobs[k].prepared.changedCharacters;
        written[k].inGbk = jobs[k].prepared.inGbk;
        written[k].kept = jobs[k].prepared.kept;
    }
    flight->jobs = std::move(jobs);
    std::vector<WriteJob>& batch = flight->jobs;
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
                flight->opened.push_back(folder.duplicate());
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

// The second half of a batch: flushed, its originals kept, each file renamed into place. The
// folders of earlier, a batch completed before, are flushed along with its temporaries.
std::vector<Written> ConvertWriter::completeBatch(BatchInFlight& flight,
                                                  TemporariesWritten* earlier) {
    std::vector<WriteJob>& batch = flight.jobs;
    std::vector<Written> written = std::move(flight.written);
    const std::vector<ReplaceRequest>& requests = flight.requests;
    const std::vector<size_t>& jobOf = flight.jobOf;
    std::vector<KeepFailure> keepFailures;
    std::vector<std::optional<uint32_t>> keptEntry;
    std::vector<Replacement> replacements;
    KeepOriginals keep;
    try {
        if (flight.ranShort) {
            throw std::bad_alloc();
        }
        keepFailures.assign(requests.size(), KeepFailure::None);
        keptEntry.assign(requests.size(), std::nullopt);
        keep = [&](std::span<const OriginalToKeep> originals, std::span<bool> kept) {
            std::vector<OriginalToJournal> toJournal;
            for (const OriginalToKeep& o : originals) {
                toJournal.push_back(
                    {o.folder, o.name, o.status, &batch[jobOf[o.request]].prepared.record});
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
        if (!requests.empty()) {
            replacements = completeReplacements(
                flight.temporaries, keep, [&] { return keepGoing(state_); }, FolderFlush::Later,
                earlier);
        }
    } catch (const std::bad_alloc&) {
        return unwritten(batch, std::move(written), ConvertOutcome::NotEnoughMemory);
    }
    // From here on each file is in place or not, as its replacement says: running short now
    // costs at most the file it happens to, never the word of those already written.
    for (size_t r = 0; r < replacements.size(); ++r) {
        if (replacements[r].result == ReplaceResult::Shortage) {
            try {
                replacements[r] = replaceAlone(requests[r], r, keep);
            } catch (const std::bad_alloc&) {
                // Left as it was, and said to be not written.
            }
        }
    }
    try {
        std::vector<uint32_t> notReplaced;
        for (size_t r = 0; r < replacements.size(); ++r) {
            if (keptEntry[r] && replacements[r].result != ReplaceResult::Replaced) {
                notReplaced.push_back(*keptEntry[r]);
            }
        }
        journal_.dropKept(notReplaced);
    } catch (const std::bad_alloc&) {
        // The originals stay kept: an undo finds those files as they were and leaves them.
    }
    for (size_t r = 0; r < replacements.size(); ++r) {
        const size_t k = jobOf[r];
        if (!replacements[r].temporaryLeft.empty()) {
            try {
                noteLeftover(batch[k], requests[r].name, replacements[r].temporaryLeft);
            } catch (const std::bad_alloc&) {
                // The next conversion's walk removes it all the same.
            }
        }
        written[k].outcome = outcomeOfWrite(replacements[r], keepFailures[r]);
    }
    return afterStop(std::move(written));
}

// Every file of the batch not decided before it reached the writer takes outcome.
std::vector<Written> ConvertWriter::unwritten(const std::vector<WriteJob>& batch,
                                              std::vector<Written> written,
                                              ConvertOutcome outcome) {
    for (size_t k = 0; k < batch.size(); ++k) {
        if (!batch[k].prepared.outcome) {
            written[k].outcome = outcome;
        }
    }
    return afterStop(std::move(written));
}

std::vector<Written> ConvertWriter::afterStop(std::vector<Written> written) {
    // A stopped run tells nothing after the first file it left unwritten, in this batch or an
    // earlier one (the next batch may be under way before the stop).
    for (Written& w : written) {
        stoppedBefore_ = stoppedBefore_ || !w.outcome;
        if (stoppedBefore_) {
            w.outcome.reset();
        }
    }
    return written;
}

// A file of a batch that the system refused a descriptor or memory for, replaced again alone,
// once the rest of its batch has let go of theirs; keep is the batch's keeper, and r the file's
// place in the batch.
Replacement ConvertWriter::replaceAlone(const ReplaceRequest& request, size_t r,
                                        const KeepOriginals& keep) {
    runBudget().refused(Shortage::Descriptors);
    const KeepOriginals keepThisOne = [&](std::span<const OriginalToKeep> originals,
                                          std::span<bool> kept) {
        std::vector<OriginalToKeep> inBatch(originals.begin(), originals.end());
        for (OriginalToKeep& o : inBatch) {
            o.request = r;
        }
        keep(inBatch, kept);
    };
    std::vector<Replacement> again =
        replaceFilesAt(std::span(&request, 1), keepThisOne, [&] { return keepGoing(state_); });
    return again.empty() ? Replacement{} : std::move(again.front());
}

void ConvertWriter::noteLeftover(const WriteJob& job, std::string_view name,
                                 const std::string& left) {
    ++leftoversKept_;
    if (firstLeftoversKept_.size() < namedInReport) {
        const std::string_view path = job.path.view();
        firstLeftoversKept_.push_back(
            Text(std::string(path.substr(0, path.size() - name.size())) + left));
    }
}

std::optional<ConvertOutcome> ConvertWriter::outcomeOfWrite(const Replacement& replacement,
                                                            KeepFailure kept) const {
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

} // namespace quarnel
