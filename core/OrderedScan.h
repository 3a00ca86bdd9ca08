#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quarnel {

// The number of worker threads a scan uses: one per core.
int scanWorkerCount();

// Runs work over the positions 1..n on worker threads and hands every result to the calling
// thread in position order. Workers claim chunks of consecutive positions in order from a
// shared cursor; a bounded number of chunks may be done ahead of the consumer, so memory
// stays bounded however long the list. While the caller waits for the next chunk it calls
// idle (to let window events through) at least every few milliseconds.
//
// work(worker, first, count, out) fills out with count results for positions first..; it runs
// on worker `worker` (0-based), never on two threads at once for the same worker, and must
// not throw. consume(position, result) runs on the calling thread; it, and idle, return false
// to end the scan early: no further result is consumed and the workers stop after their
// current chunk.
template <typename Result> class OrderedScan {
public:
    using Work =
        std::function<void(int worker, int32_t first, int32_t count, std::vector<Result>&)>;

    OrderedScan(int workers, int32_t chunkSize, int chunksAhead)
        : workers_(std::max(workers, 1)), chunkSize_(std::max(chunkSize, 1)),
          ahead_(std::max(chunksAhead, workers_)) {}

    // False when ended early by consume or idle.
    bool run(int32_t n, const Work& work, const std::function<bool(int32_t, Result&)>& consume,
             const std::function<bool()>& idle) {
        chunks_ = n <= 0 ? 0 : (n - 1) / chunkSize_ + 1;
        n_ = n;
        nextChunk_ = 0;
        consumedChunks_ = 0;
        stopping_ = false;
        slots_.assign(static_cast<size_t>(ahead_), Slot{});
        std::vector<std::jthread> threads;
        threads.reserve(static_cast<size_t>(workers_));
        for (int w = 0; w < workers_ && w < chunks_; ++w) {
            threads.emplace_back([this, w, &work] { workLoop(w, work); });
        }
        bool finished = true;
        for (int32_t c = 0; c < chunks_ && finished; ++c) {
            std::vector<Result> results;
            {
                std::unique_lock lock(mutex_);
                Slot& slot = slots_[static_cast<size_t>(c % ahead_)];
                // Idle by the clock, not by timeouts: wake-ups for later chunks must not keep
                // the window waiting.
                auto idleDue = std::chrono::steady_clock::now() + idleInterval;
                while (!slot.ready) {
                    consumerWake_.wait_until(lock, idleDue);
                    if (!slot.ready && std::chrono::steady_clock::now() >= idleDue) {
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
                results.swap(slot.results);
                slot.ready = false;
                ++consumedChunks_;
            }
            workerWake_.notify_all();
            const int32_t first = c * chunkSize_ + 1;
            for (size_t k = 0; k < results.size() && finished; ++k) {
                finished = consume(first + static_cast<int32_t>(k), results[k]);
            }
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workerWake_.notify_all();
        threads.clear(); // joins
        slots_.clear();
        return finished;
    }

private:
    static constexpr std::chrono::milliseconds idleInterval{5};

    struct Slot {
        bool ready = false;
        std::vector<Result> results;
    };

    void workLoop(int worker, const Work& work) {
        std::vector<Result> out;
        while (true) {
            int32_t c = 0;
            {
                std::unique_lock lock(mutex_);
                workerWake_.wait(lock, [&] {
                    return stopping_ || nextChunk_ >= chunks_ ||
                           nextChunk_ < consumedChunks_ + ahead_;
                });
                if (stopping_ || nextChunk_ >= chunks_) {
                    return;
                }
                c = nextChunk_++;
            }
            const int32_t first = c * chunkSize_ + 1;
            const int32_t count = std::min(chunkSize_, n_ - first + 1);
            out.clear();
            work(worker, first, count, out);
            {
                std::lock_guard lock(mutex_);
                Slot& slot = slots_[static_cast<size_t>(c % ahead_)];
                slot.results.swap(out);
                slot.ready = true;
            }
            consumerWake_.notify_one();
        }
    }

    const int workers_;
    const int32_t chunkSize_;
    const int ahead_;
    int32_t n_ = 0;
    int32_t chunks_ = 0;
    int32_t nextChunk_ = 0;
    int32_t consumedChunks_ = 0;
    bool stopping_ = false;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable workerWake_;
    std::condition_variable consumerWake_;
};

} // namespace quarnel
