#pragma once

#include "DescriptorTable.h"
#include "RunBudget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace quarnel {

// The number of worker threads a scan uses: one per core this process may run on.
int scanWorkerCount();

// Whether a scan's workers share the process's descriptor table or each takes one of its own
// (see takeOwnDescriptorTable). With their own, work may use no descriptor opened elsewhere,
// and what a worker opens must be closed on it, by the last chunk or by workerDone.
enum class WorkerDescriptors { Shared, Own };

// Runs work over the positions 1..n on worker threads and hands every result to the calling
// thread in position order. Workers claim chunks of consecutive positions in order from a
// shared cursor. With chunksAhead above 0, at most that many chunks may be done ahead of the
// consumer, so memory stays bounded however long the list; with 0 the workers may run as far
// ahead as positions are offered, which suits small results. While the caller waits for the
// next chunk it calls idle (to let window events through) at least every few milliseconds.
// It runs on as many workers as threads can be had (none when workers is 0); with none, the
// calling thread does each chunk itself as it comes to it. A chunk whose work threw, or gave
// fewer results than positions, is done again on the calling thread; limitWorkers lets the
// workers past a number stop after their current chunk, when the system runs short.
//
// Positions can be offered while the list that numbers them still grows: start, then offer
// each new count of known positions (from one thread), then finish with the final count, or
// stop. run does all of it for a list known in full.
//
// work(worker, first, count, out) fills out with count results for positions first..; it runs
// on worker `worker` (0-based), never on two threads at once for the same worker, and should
// not throw. On the calling thread it runs as worker `workers` (one past the last). workerDone
// (worker), when given, runs on each worker thread once it has done its last chunk, before the
// thread ends; it is not called for chunks done on the calling thread.
// consume(position, result) runs on the calling thread; it, and idle, return false
// to end the scan early: no further result is consumed and the workers stop after their
// current chunk.
template <typename Result> class OrderedScan {
public:
    using Work =
        std::function<void(int worker, int32_t first, int32_t count, std::vector<Result>&)>;
    using Consume = std::function<bool(int32_t, Result&)>;
    using WorkerDone = std::function<void(int worker)>;

    OrderedScan(int workers, int32_t chunkSize, int chunksAhead,
                WorkerDescriptors descriptors = WorkerDescriptors::Shared)
        : workers_(std::max(workers, 1)), threadsWanted_(std::max(workers, 0)),
          chunkSize_(std::max(chunkSize, 1)),
          ahead_(chunksAhead <= 0 ? 0 : std::max(chunksAhead, workers_)),
          ownDescriptors_(descriptors == WorkerDescriptors::Own) {}

    ~OrderedScan() { stop(); }

    OrderedScan(const OrderedScan&) = delete;
    OrderedScan& operator=(const OrderedScan&) = delete;

    // False when ended early by consume or idle.
    bool run(int32_t n, const Work& work, const Consume& consume,
             const std::function<bool()>& idle) {
        start(work);
        return finish(n, consume, idle);
    }

    // Starts the workers; they wait for positions to be offered.
    void start(const Work& work, const WorkerDone& workerDone = {}) {
        stop();
        work_ = work;
        workerDone_ = workerDone;
        available_ = 0;
        offeredChunks_ = 0;
        closed_ = false;
        chunks_ = 0;
        nextChunk_ = 0;
        consumedChunks_ = 0;
        stopping_ = false;
        active_ = workers_;
        failed_ = false;
        slots_.assign(static_cast<size_t>(ahead_), Slot{});
        threads_.reserve(static_cast<size_t>(threadsWanted_));
        for (int w = 0; w < threadsWanted_; ++w) {
            try {
                {
                    std::lock_guard lock(mutex_);
                    ++workersRunning_;
                }
                threads_.emplace_back([this, w] { workLoop(w); });
            } catch (const std::exception&) {
                runBudget().refused(Shortage::Threads);
                std::lock_guard lock(mutex_);
                --workersRunning_;
                // As many as can be had; with none, finish does the work itself.
                break;
            }
        }
    }

    // Positions 1..available are known; never fewer than offered before. Cheap between chunks.
    void offer(int32_t available) {
        if (available / chunkSize_ <= offeredChunks_) {
            return;
        }
        const int32_t newChunks = available / chunkSize_ - offeredChunks_;
        offeredChunks_ = available / chunkSize_;
        {
            std::lock_guard lock(mutex_);
            available_ = available;
        }
        // One worker for each new chunk: waking them all for every chunk offered kept the
        // offering thread (the walk) in the kernel, and all but one went back to sleep.
        wakeWorkers(newChunks);
    }

    // n is the final count: consumes every result in order, then joins the workers.
    bool finish(int32_t n, const Consume& consume, const std::function<bool()>& idle) {
        const int32_t chunks = n <= 0 ? 0 : (n - 1) / chunkSize_ + 1;
        {
            std::lock_guard lock(mutex_);
            available_ = std::max(n, 0);
            chunks_ = chunks;
            closed_ = true;
        }
        workerWake_.notify_all();
        bool finished = true;
        for (int32_t c = 0; c < chunks && finished; ++c) {
            std::vector<Result> results;
            const int32_t count = std::min(chunkSize_, n - c * chunkSize_);
            // With no thread, the chunk is done here: slower, and the window waits for each
            // chunk, but every result is still there, in the same order.
            bool redo = threads_.empty();
            if (!threads_.empty()) {
                std::unique_lock lock(mutex_);
                // Idle by the clock, not by timeouts: wake-ups for later chunks must not keep
                // the window waiting.
                auto idleDue = std::chrono::steady_clock::now() + idleInterval;
                while (!slotFor(c).ready && workersRunning_ > 0) {
                    consumerWake_.wait_until(lock, idleDue);
                    if (!slotFor(c).ready && std::chrono::steady_clock::now() >= idleDue) {
                        lock.unlock();
                        const bool goOn = idle();
                        lock.lock();
                        idleDue = std::chrono::steady_clock::now() + idleInterval;
                        if (!goOn) {
                            finished = false;
                            break;
                        }
                    }
                }
                if (!finished) {
                    break;
                }
                Slot& slot = slotFor(c);
                results.swap(slot.results);
                redo = slot.failed || !slot.ready;
                slot.ready = false;
                slot.failed = false;
                ++consumedChunks_;
            }
            if (redo && !workHere(c * chunkSize_ + 1, count, results)) {
                failed_ = true;
                finished = false;
                break;
            }
            if (ahead_ > 0) {
                wakeWorkers(1); // one more chunk may now be done ahead
            }
            const int32_t first = c * chunkSize_ + 1;
            for (size_t k = 0; k < results.size() && finished; ++k) {
                finished = consume(first + static_cast<int32_t>(k), results[k]);
            }
            if (ahead_ > 0 && !threads_.empty()) {
                // Let go on a worker (see spent_), not here; here after all if no room is left.
                std::lock_guard lock(mutex_);
                try {
                    spent_.push_back(std::move(results));
                } catch (const std::bad_alloc&) {
                }
            }
        }
        stop();
        return finished;
    }

    // From now on only the first n workers (at least one) take further chunks; the others stop
    // after their current one.
    void limitWorkers(int n) {
        {
            std::lock_guard lock(mutex_);
            active_ = std::max(1, n);
        }
        workerWake_.notify_all();
    }

    // Whether the scan ended because a chunk could be done nowhere, not even on the calling
    // thread (no memory for its results).
    bool failed() const { return failed_; }

    // Ends the scan without consuming any further result; the workers stop after their
    // current chunk and are joined.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workerWake_.notify_all();
        threads_.clear(); // joins
        slots_.clear();
        spent_.clear();
    }

private:
    static constexpr std::chrono::milliseconds idleInterval{5};

    struct Slot {
        bool ready = false;
        bool failed = false; // its work threw, or gave too few results: done again
        std::vector<Result> results;
    };

    // Does a chunk on the calling thread; false when even that fails.
    bool workHere(int32_t first, int32_t count, std::vector<Result>& results) {
        try {
            results.clear();
            work_(threadsWanted_, first, count, results);
        } catch (...) {
            results.clear();
        }
        return results.size() == static_cast<size_t>(count);
    }

    void wakeWorkers(int32_t chunks) {
        if (chunks >= workers_) {
            workerWake_.notify_all();
            return;
        }
        for (int32_t k = 0; k < chunks; ++k) {
            workerWake_.notify_one();
        }
    }

    // The slot of chunk c; with no bound ahead, one per chunk, added as chunks are claimed.
    // Called with the lock held.
    Slot& slotFor(int32_t c) {
        if (ahead_ > 0) {
            return slots_[static_cast<size_t>(c % ahead_)];
        }
        if (static_cast<size_t>(c) >= slots_.size()) {
            slots_.resize(static_cast<size_t>(c) + 1);
        }
        return slots_[static_cast<size_t>(c)];
    }

    // Whether chunk c's positions are all known. Called with the lock held.
    bool chunkKnown(int32_t c) const {
        return closed_ ? c < chunks_ : (c + 1) * int64_t{chunkSize_} <= available_;
    }

    void workLoop(int worker) {
        if (ownDescriptors_) {
            // Every worker opens and closes a file for each one it reads; on one shared table
            // they queued for its lock, and a search on 4 workers took 1.4 times as long.
            takeOwnDescriptorTable();
        }
        chunksLoop(worker);
        if (workerDone_) {
            workerDone_(worker);
        }
        {
            std::lock_guard lock(mutex_);
            --workersRunning_;
        }
        consumerWake_.notify_one(); // with no worker left, the consumer does the rest itself
    }

    void chunksLoop(int worker) {
        std::vector<Result> out;
        while (true) {
            int32_t c = 0;
            int32_t count = 0;
            {
                std::unique_lock lock(mutex_);
                workerWake_.wait(lock, [&] {
                    return stopping_ || worker >= active_ || (closed_ && nextChunk_ >= chunks_) ||
                           (chunkKnown(nextChunk_) &&
                            (ahead_ == 0 || nextChunk_ < consumedChunks_ + ahead_));
                });
                if (stopping_ || worker >= active_ || (closed_ && nextChunk_ >= chunks_)) {
                    return;
                }
                try {
                    slotFor(nextChunk_); // made now, so that storing the results takes no memory
                } catch (const std::bad_alloc&) {
                    return; // the others, or the consumer, do the rest
                }
                c = nextChunk_++;
                count = std::min(chunkSize_, available_ - c * chunkSize_);
                if (!spent_.empty()) {
                    out.swap(spent_.back());
                    spent_.pop_back();
                }
            }
            bool failed = false;
            try {
                out.clear();
                work_(worker, c * chunkSize_ + 1, count, out);
                failed = out.size() != static_cast<size_t>(count);
            } catch (...) {
                // No memory for its results, say: the consumer does it again itself.
                failed = true;
            }
            {
                std::lock_guard lock(mutex_);
                Slot& slot = slotFor(c);
                slot.results.swap(out);
                slot.ready = true;
                slot.failed = failed;
            }
            consumerWake_.notify_one();
        }
    }

    const int workers_;
    const int threadsWanted_;
    const int32_t chunkSize_;
    const int ahead_;
    const bool ownDescriptors_;
    Work work_;                  // set by start() before any worker runs, then only read
    WorkerDone workerDone_;      // likewise
    int32_t offeredChunks_ = 0;  // the offering thread's own count
    int32_t available_ = 0;      // guarded by mutex_
    bool closed_ = false;        // guarded by mutex_; the final count is known
    int32_t chunks_ = 0;         // guarded by mutex_; set once closed_
    int32_t nextChunk_ = 0;      // guarded by mutex_; the next chunk a worker claims
    int32_t consumedChunks_ = 0; // guarded by mutex_
    bool stopping_ = false;      // guarded by mutex_
    int active_ = 0;             // guarded by mutex_; workers from this index on stop
    int workersRunning_ = 0;     // guarded by mutex_; worker threads not yet ended
    bool failed_ = false;        // the calling thread's own
    std::vector<Slot> slots_;    // guarded by mutex_
    // Chunks the consumer is done with, when chunks ahead are bounded (large results). A
    // result's memory mostly comes from the worker that made it, and freeing it on the
    // consumer's thread takes that worker's allocator lock, which the worker may hold while it
    // waits on the process's memory map: the window then waited for tens of milliseconds with
    // every core busy. Workers free them instead. Small results, unbounded, are freed by the
    // consumer, which has the time: the workers are a search's pace. Guarded by mutex_.
    std::vector<std::vector<Result>> spent_;
    std::vector<std::jthread> threads_; // the calling thread's own
    std::mutex mutex_;
    std::condition_variable workerWake_;
    std::condition_variable consumerWake_;
};

} // namespace quarnel
