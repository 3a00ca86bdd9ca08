#pragma once

#include "AppState.h"
#include "ConvertJournal.h"
#include "ConvertOutcome.h"
#include "FileList.h"
#include "FileReplace.h"
#include "Folder.h"
#include "Text.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarnel {

// What was made of one file before anything is written: the outcome when nothing is to be
// written, else the bytes to write, the stamp and the digest the file had when it was read, how
// many characters the conversion changes, and what the journal records of it. A dry run's
// leaves the bytes and the record out.
struct PreparedFile {
    bool picked = false; // by the boxes as they stood when the run began
    // The worker ran short of memory or descriptors for it: made again alone, at the smallest
    // budget, before anything is said of it.
    bool again = false;
    std::optional<ConvertOutcome> outcome;
    bool inGbk = false; // a GBK file, written back in GBK
    int32_t kept = 0;   // its Traditional characters without a GBK code, kept Simplified
    FileStamp stamp;
    Digest original{}; // once the file was read whole
    int32_t changedCharacters = 0;
    std::string converted;
    JournalRecord record;
};

// One file's turn at the writer, in list order; position is its place in the file list.
struct WriteJob {
    int32_t position = 0;
    Text path;
    PreparedFile prepared;
};

// What became of a job; none: not written, for the run was stopped first.
struct Written {
    int32_t position = 0;
    Text path;
    std::optional<ConvertOutcome> outcome;
    int32_t changedCharacters = 0; // of a file rewritten
    bool inGbk = false;            // as the job's PreparedFile said
    int32_t kept = 0;
};

struct BatchInFlight;

// What a file that a replacement left, or would leave, with result became.
ConvertOutcome outcomeOf(ReplaceResult result);

// Writes the prepared files in list order, a batch at a time, so that the disk is waited for
// once per batch and never by the window. Each file is checked just before its rename, as when
// written alone. Takes whatever has queued up as its next batch: the slower the disk, the larger
// the batches. Without threads to be had, each file is written and flushed alone, as it is
// added, on the caller's thread; so too where the run's descriptors leave no room for batches.
class ConvertWriter {
public:
    ConvertWriter(const AppState& state, const WalkReport& report, ConvertJournal& journal);
    ~ConvertWriter();
    ConvertWriter(const ConvertWriter&) = delete;
    ConvertWriter& operator=(const ConvertWriter&) = delete;

    // Whether another job may be queued now; a job is always taken when nothing waits.
    bool hasRoom();
    void add(WriteJob job);
    // No more jobs come.
    void close();
    // Hands over every outcome there is so far, in order.
    void take(std::vector<Written>& out);
    // Waits a few milliseconds at most for the writer to move on.
    void waitAWhile();
    // Whether every job has been written or dropped and every outcome taken.
    bool finished();
    // Whether every job added so far has been told.
    bool isIdle();
    // Temporary files of ours left behind; read once finished.
    int32_t leftoversKept() const { return leftoversKept_; }
    const std::vector<Text>& firstLeftoversKept() const { return firstLeftoversKept_; }

private:
    // Where the one batch between the two threads stands; see ConvertWriter.cpp.
    enum class Stage {
        Waiting,      // the writing thread waits for jobs; nothing is handed over
        Writing,      // it writes a batch's temporaries
        Written,      // that batch waits in handedOver_ for the completing thread
        WritingEnded, // the queue was closed and is empty: the writing thread has ended
        Finished,     // every batch is told: the completing thread has ended too
    };

    void writeLoop();
    void completeLoop();
    void writeHere(WriteJob job);
    void tell(std::vector<Written>& written);
    std::unique_ptr<BatchInFlight> beginBatch(std::vector<WriteJob>& jobs);
    std::vector<Written> completeBatch(BatchInFlight& flight, TemporariesWritten* earlier);
    std::vector<Written> unwritten(const std::vector<WriteJob>& batch, std::vector<Written> written,
                                   ConvertOutcome outcome);
    std::vector<Written> afterStop(std::vector<Written> written);
    std::optional<ConvertOutcome> outcomeOfWrite(const Replacement& replacement,
                                                 KeepFailure kept) const;
    Replacement replaceAlone(const ReplaceRequest& request, size_t r, const KeepOriginals& keep);
    void noteLeftover(const WriteJob& job, std::string_view name, const std::string& left);

    const AppState& state_;
    ConvertJournal& journal_;
    // As large as the run's descriptors and memory allow.
    const size_t largestBatch_;
    const size_t mostQueuedBytes_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WriteJob> queue_;                // guarded by mutex_
    size_t queuedBytes_ = 0;                    // guarded by mutex_
    bool closed_ = false;                       // guarded by mutex_; no more jobs come
    Stage stage_ = Stage::Waiting;              // guarded by mutex_
    std::unique_ptr<BatchInFlight> handedOver_; // guarded by mutex_; set while Written
    int64_t untold_ = 0;                        // guarded by mutex_; jobs added, not yet told
    std::vector<Written> done_;                 // guarded by mutex_

    // The writing thread's own (the caller's, with no threads): the folders it writes into.
    TreeFolders folders_;
    // The completing thread's own (the caller's, with no threads): whether a stop left a file
    // unwritten already, after which nothing more is told, and the temporaries it left. Read by
    // others only once finished() said so.
    bool stoppedBefore_ = false;
    int32_t leftoversKept_ = 0;
    std::vector<Text> firstLeftoversKept_;

    std::thread writing_;
    std::thread completing_;
};

} // namespace quarnel
