/*
 * Runs scans that hand chunks of the positions 1 to n to worker threads and give the results to
 * one consumer in position order. A scan goes either through run, which takes everything at once,
 * or through start, offers as positions become known, then finish with the final count, or stop.
 * The work must append one result for each position of its chunk; the consumer and the idle
 * callback end the scan by returning false. What several workers write is kept in atomics or under
 * a mutex.
 */
#include "OrderedScan.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quarnel;

namespace {

// Every position once, in order.
std::vector<int32_t> oneTo(int32_t n) {
    std::vector<int32_t> positions(static_cast<size_t>(n));
    std::iota(positions.begin(), positions.end(), 1);
    return positions;
}

TEST(OrderedScan, EveryPositionOnceAndInOrder) {
    // The counts sit around a chunk of 4: none, part of one, exactly one, and 5, which leaves a
    // second chunk of a single position. With 0 workers the calling thread has to do all the work.
    struct Case {
        int32_t n;
        int workers;
        int32_t chunk;
    } cases[] = {
        {0, 2, 4},    {1, 2, 4},    {3, 2, 4},     {4, 2, 4},    {5, 2, 4}, {1000, 1, 7},
        {1000, 2, 7}, {1000, 4, 1}, {1000, 3, 32}, {1000, 0, 7}, {5, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " positions, " << c.workers << " workers, "
                                        << c.chunk << " a chunk");
        OrderedScan<int32_t> scan(c.workers, c.chunk, 2 * c.workers);
        std::vector<int32_t> seen;
        const bool finished = scan.run(
            c.n,
            [](int, int32_t first, int32_t count, std::vector<int32_t>& out) {
                for (int32_t k = 0; k < count; ++k) {
                    out.push_back((first + k) * 10);
                }
            },
            [&](int32_t position, int32_t& result) {
                EXPECT_EQ(result, position * 10);
                seen.push_back(position);
                return true;
            },
            [] { return true; });
        EXPECT_TRUE(finished);
        EXPECT_EQ(seen, oneTo(c.n));
    }
}

// A chunk whose work threw (no memory for its results, say) or gave too few results is done
// again on the calling thread, as the worker one past the last: no position is passed over.
// One that cannot be done even there ends the scan, which says so.
TEST(OrderedScan, ChunksThatFailedOnAWorkerAreDoneAgainHere) {
    constexpr int workers = 3;
    const std::thread::id caller = std::this_thread::get_id();
    for (const bool failHereToo : {false, true}) {
        SCOPED_TRACE(failHereToo ? "failing here too" : "failing on the workers");
        OrderedScan<int32_t> scan(workers, 5, 2 * workers);
        std::vector<int32_t> seen;
        std::atomic<int> redone{0};
        const bool finished = scan.run(
            100,
            [&](int worker, int32_t first, int32_t count, std::vector<int32_t>& out) {
                const bool here = std::this_thread::get_id() == caller;
                // The workers are numbered 0 to 2 and the calling thread works as number 3, so
                // thread and number must agree on every call.
                EXPECT_EQ(here, worker == workers);
                redone += here ? 1 : 0;
                // Chunks start at 1, 6, 11 and so on to 96. On a worker those at 1, 16, 31, 46,
                // 61, 76 and 91 throw; here only the one at 46 does, and only in the second pass.
                if (here ? failHereToo && first == 46 : first % 15 == 1) {
                    throw std::bad_alloc();
                }
                // On a worker the chunks at 6, 21, 36, 51, 66, 81 and 96 give 4 results instead of
                // 5 without throwing, so the scan has to compare the size of out with count.
                for (int32_t k = 0; k < count - (!here && first % 15 == 6 ? 1 : 0); ++k) {
                    out.push_back(first + k);
                }
            },
            [&](int32_t position, int32_t& result) {
                EXPECT_EQ(result, position);
                seen.push_back(position);
                return true;
            },
            [] { return true; });
        EXPECT_EQ(finished, !failHereToo);
        EXPECT_EQ(scan.failed(), failHereToo);
        if (failHereToo) {
            // The chunk 46 to 50 fails on both threads, so consuming stops at 45 even if later
            // chunks are already done.
            EXPECT_EQ(seen, oneTo(45));
        } else {
            EXPECT_EQ(seen, oneTo(100));
            EXPECT_EQ(redone.load(), 14); // 7 chunks threw, 7 gave one result too few
        }
    }
}

// Once limited, the workers past the limit take no further chunk.
TEST(OrderedScan, LimitedWorkersLeaveTheRestToTheFirst) {
    OrderedScan<int32_t> scan(4, 3, 0);
    std::mutex mutex;
    std::vector<int> workerOf;
    scan.start([&](int worker, int32_t first, int32_t count, std::vector<int32_t>& out) {
        for (int32_t k = 0; k < count; ++k) {
            out.push_back(first + k);
        }
        std::lock_guard lock(mutex);
        workerOf.push_back(worker);
    });
    // The threads have run since start but find nothing to take until finish gives the count.
    // Limited any later, workers 1 to 3 could already have taken a chunk.
    scan.limitWorkers(1); // before any position is offered
    std::vector<int32_t> seen;
    EXPECT_TRUE(scan.finish(
        60,
        [&](int32_t position, int32_t&) {
            seen.push_back(position);
            return true;
        },
        [] { return true; }));
    EXPECT_EQ(seen, oneTo(60));
    // 60 positions in chunks of 3 are 20 chunks, each done once and by worker 0.
    EXPECT_EQ(workerOf, std::vector<int>(20, 0));
}

TEST(OrderedScan, ConsumerEndsItEarly) {
    // Without the bound of 4 chunks ahead, the workers could get through all 10,000 positions
    // before the consumer reaches its fifth.
    OrderedScan<int32_t> scan(2, 3, 4);
    std::atomic<int32_t> worked{0};
    int32_t consumed = 0;
    const bool finished = scan.run(
        10'000,
        [&](int, int32_t, int32_t count, std::vector<int32_t>& out) {
            worked += count;
            out.assign(static_cast<size_t>(count), 0);
        },
        [&](int32_t position, int32_t&) {
            ++consumed;
            return position < 5;
        },
        [] { return true; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(consumed, 5);
    EXPECT_LT(worked.load(), 10'000) << "workers stop within the chunks allowed ahead";
}

TEST(OrderedScan, IdleIsCalledWhileWaitingAndCanEndIt) {
    OrderedScan<int32_t> scan(1, 1, 1);
    std::atomic<bool> released{false};
    int idles = 0;
    const bool finished = scan.run(
        3,
        [&](int, int32_t, int32_t, std::vector<int32_t>& out) {
            // The first chunk is held back until the consumer has waited at least once.
            while (!released) {
                std::this_thread::yield();
            }
            out.push_back(0);
        },
        [](int32_t, int32_t&) { return true; },
        [&] {
            ++idles;
            // Set even though the scan is being ended: a worker still spinning in its loop could
            // not be joined.
            released = true;
            return false;
        });
    EXPECT_FALSE(finished);
    EXPECT_EQ(idles, 1);
}

} // namespace

namespace {

// Positions offered a few at a time, as a walk lists them: no worker looks past what was
// offered, and every position still comes out once and in order, whatever the last count.
TEST(OrderedScan, WorksOnlyOnOfferedPositions) {
    // Some lists end inside a chunk: 1000 leaves 6 positions after 142 chunks of 7, and 8 after 31
    // chunks of 32. That rest must still come out once finish gives the count.
    struct Case {
        int32_t n;
        int32_t chunk;
        int chunksAhead; // 0: no bound
    } cases[] = {{0, 4, 0}, {3, 4, 0}, {1000, 7, 0}, {1000, 32, 0}, {1000, 7, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " positions, " << c.chunk << " a chunk, "
                                        << c.chunksAhead << " ahead");
        OrderedScan<int32_t> scan(2, c.chunk, c.chunksAhead);
        std::atomic<int32_t> offered{0};
        std::atomic<bool> pastOffer{false};
        scan.start([&](int, int32_t first, int32_t count, std::vector<int32_t>& out) {
            if (first + count - 1 > offered.load()) {
                pastOffer = true;
            }
            for (int32_t k = 0; k < count; ++k) {
                out.push_back(first + k);
            }
        });
        for (int32_t i = 1; i <= c.n; ++i) {
            // Stored before the offer, because a worker may take the chunk at once; the other way
            // round it could read the old value and report a position past the offer that was
            // none.
            offered = i;
            // The consumer only comes with finish, so offer must not wait for room when 4 chunks
            // are allowed ahead: nothing would be consumed to make any.
            scan.offer(i);
        }
        std::vector<int32_t> seen;
        EXPECT_TRUE(scan.finish(
            c.n,
            [&](int32_t position, int32_t& result) {
                EXPECT_EQ(result, position);
                seen.push_back(position);
                return true;
            },
            [] { return true; }));
        EXPECT_FALSE(pastOffer);
        EXPECT_EQ(seen, oneTo(c.n));
    }
}

// Workers with tables of their own cannot reach the caller's descriptors, and each worker's
// workerDone runs on its own thread after its last chunk, where it can close what it opened.
TEST(OrderedScan, WorkersOwnTablesAndWorkerDone) {
    const int callers = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(callers, 0);
    struct Case {
        WorkerDescriptors descriptors;
        bool reachesCallers;
    } cases[] = {{WorkerDescriptors::Shared, true}, {WorkerDescriptors::Own, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reachesCallers ? "shared" : "own");
        constexpr int workers = 3;
        OrderedScan<int32_t> scan(workers, 2, 0, c.descriptors);
        std::mutex mutex;
        std::vector<std::thread::id> threadOf(workers);
        std::vector<int> chunksDone(workers, 0);
        // Starting at -1 tells a worker whose workerDone did not run from one that ran it after no
        // chunks.
        std::vector<int> chunksAtDone(workers, -1);
        std::vector<int> doneOnWorker(workers, 0);
        std::atomic<bool> reached{c.reachesCallers};
        scan.start(
            [&](int worker, int32_t first, int32_t count, std::vector<int32_t>& out) {
                std::lock_guard lock(mutex);
                threadOf[static_cast<size_t>(worker)] = std::this_thread::get_id();
                ++chunksDone[static_cast<size_t>(worker)];
                // F_GETFD only asks whether the number is open in the calling thread's table.
                // reached starts at the expected answer and is flipped by any chunk that sees the
                // other one, so a single mismatch is enough to fail.
                if ((::fcntl(callers, F_GETFD) != -1) != c.reachesCallers) {
                    reached = !c.reachesCallers;
                }
                for (int32_t k = 0; k < count; ++k) {
                    out.push_back(first + k);
                }
            },
            [&](int worker) {
                std::lock_guard lock(mutex);
                const auto w = static_cast<size_t>(worker);
                chunksAtDone[w] = chunksDone[w];
                // A worker that got no chunk has no thread recorded to compare with, so its call
                // counts as it is. A second call would make the sum 2, a call on another thread
                // would leave it at 0.
                doneOnWorker[w] += chunksDone[w] == 0 || threadOf[w] == std::this_thread::get_id();
            });
        int32_t consumed = 0;
        EXPECT_TRUE(scan.finish(
            500, [&](int32_t, int32_t&) { return ++consumed > 0; }, [] { return true; }));
        EXPECT_EQ(consumed, 500);
        EXPECT_EQ(reached.load(), c.reachesCallers);
        EXPECT_EQ(chunksAtDone, chunksDone) << "done after the last chunk";
        EXPECT_EQ(doneOnWorker, std::vector<int>(workers, 1)) << "once, on the worker's thread";
    }
    EXPECT_NE(::fcntl(callers, F_GETFD), -1) << "still open for the caller";
    ::close(callers);
}

TEST(OrderedScan, StoppedBeforeTheListIsComplete) {
    OrderedScan<int32_t> scan(2, 4, 0);
    std::atomic<int32_t> worked{0};
    scan.start([&](int, int32_t, int32_t count, std::vector<int32_t>& out) {
        worked += count;
        out.assign(static_cast<size_t>(count), 0);
    });
    scan.offer(10);
    scan.stop();
    // Of 10 positions, 1 to 4 and 5 to 8 are whole chunks, while 9 and 10 are too few for a third.
    // How many were taken before the stop depends on timing, hence an upper bound.
    EXPECT_LE(worked.load(), 8) << "only whole chunks of what was offered";
    // A scan stopped is ready to run again.
    int32_t consumed = 0;
    EXPECT_TRUE(scan.run(
        5,
        [](int, int32_t, int32_t count, std::vector<int32_t>& out) {
            out.assign(static_cast<size_t>(count), 0);
        },
        [&](int32_t, int32_t&) { return ++consumed > 0; }, [] { return true; }));
    EXPECT_EQ(consumed, 5);
}

} // namespace

TEST(OrderedScan, ConsumedResultsAreLetGoOnTheWorkers) {
    // A result whose memory dies on the consumer's thread counts against it.
    struct Traced {
        std::unique_ptr<int> memory;
        std::thread::id consumer;
        std::atomic<int>* diedOnConsumer = nullptr;
        Traced() = default;
        // Declaring the copy leaves the type without a move, so a vector that would move its
        // elements copies them, each copy with memory of its own. The members have their defaults
        // before the assignment runs, so its letGo finds nothing to release.
        Traced(const Traced& other) { *this = other; }
        Traced& operator=(const Traced& other) {
            letGo();
            memory = other.memory ? std::make_unique<int>(*other.memory) : nullptr;
            consumer = other.consumer;
            diedOnConsumer = other.diedOnConsumer;
            return *this;
        }
        ~Traced() { letGo(); }
        void letGo() {
            // The memory test comes first: a default-built value has none, and its diedOnConsumer
            // is still null.
            if (memory && std::this_thread::get_id() == consumer) {
                ++*diedOnConsumer;
            }
            memory.reset();
        }
    };
    const int workers = 2;
    const int32_t chunk = 4;
    const int ahead = 4;
    std::atomic<int> diedOnConsumer{0};
    const std::thread::id consumer = std::this_thread::get_id();
    {
        // The block destroys the scan before the count is checked, so results it still held are
        // counted too.
        OrderedScan<Traced> scan(workers, chunk, ahead);
        int32_t consumed = 0;
        scan.run(
            2000,
            [&](int, int32_t, int32_t count, std::vector<Traced>& out) {
                out.resize(static_cast<size_t>(count));
                for (Traced& t : out) {
                    t.memory = std::make_unique<int>(1);
                    t.consumer = consumer;
                    t.diedOnConsumer = &diedOnConsumer;
                }
            },
            [&](int32_t, Traced&) { return ++consumed > 0; }, [] { return true; });
        EXPECT_EQ(consumed, 2000);
    }
    // Only the last few chunks, done with after the workers claimed their last, are let go
    // here: at most the chunks allowed ahead and one more.
    EXPECT_LE(diedOnConsumer.load(), (ahead + 1) * chunk);
}

TEST(OrderedScan, OneWorkerForEachCoreThisProcessMayRunOn) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            cores.push_back(cpu);
        }
    }
    EXPECT_EQ(scanWorkerCount(), static_cast<int>(cores.size()));
    // On a thread of its own, so that narrowing its cores leaves the rest of the test alone.
    std::thread([&] {
        // The second pass widens the set from one core to two, so scanWorkerCount must look at the
        // calling thread's cores on each call and not keep its first answer. With a single core
        // there is no second pass.
        for (size_t allowed = 1; allowed <= std::min<size_t>(cores.size(), 2); ++allowed) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t k = 0; k < allowed; ++k) {
                CPU_SET(cores[k], &some);
            }
            ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
            EXPECT_EQ(scanWorkerCount(), static_cast<int>(allowed));
        }
    }).join();
}
