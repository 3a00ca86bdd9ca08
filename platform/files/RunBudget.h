#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarnel {

// What the system refused: a descriptor (EMFILE, ENFILE), memory (ENOMEM, an allocation that
// failed) or a thread (EAGAIN from its creation).
enum class Shortage { Descriptors, Memory, Threads };

// The errno of a refusal that a smaller budget may avoid: too many open files, in the process
// or in the system, or no memory for the kernel's own part.
bool isShortage(int error);

// What the process may still take, as the system tells it; -1 where it sets no limit.
struct ProcessRoom {
    int64_t descriptorLimit = -1; // RLIMIT_NOFILE, per descriptor table
    int64_t descriptorsOpen = 0;  // in the calling thread's table
    int64_t addressSpace = -1;    // RLIMIT_AS less what is mapped now
    int64_t data = -1;            // RLIMIT_DATA less the data mapped now
    int64_t memoryAvailable = -1; // MemAvailable
    int64_t threads = -1;         // RLIMIT_NPROC less the threads of this process, when enforced
    int64_t stackBytes = 8 << 20; // the address space a new thread's stack takes
};

// Asks the system now: its limits (getrlimit), what the process holds (/proc/self/status, the
// calling thread's descriptor table) and the memory actually available (/proc/meminfo).
ProcessRoom measureProcessRoom();

// The descriptors that the calling thread may still open in its own descriptor table, measured
// now: for a thread that took a table of its own (takeOwnDescriptorTable), all it may use. At
// least 1.
int freeDescriptorsHere();

// The share of the process's descriptors, memory and threads that a run may take at once,
// sized from the process's room as the run begins, with a reserve kept for the window (its
// paints, fonts, images and dialogs), and halved whenever the system refuses more. Never below
// what one worker handling one file at a time needs: a run goes on at that pace if it must.
// Every part of a run asks it how much to take; none keeps more than it was given.
class RunBudget {
public:
    RunBudget() = default;
    explicit RunBudget(const ProcessRoom& room) { size(room); }
    RunBudget(const RunBudget&) = delete;
    RunBudget& operator=(const RunBudget&) = delete;

    // Sizes the budget afresh; at the start of a run, when none of the last one's threads runs.
    void size(const ProcessRoom& room);

    // Descriptors the run may hold at once in the table the window shares (the process's own),
    // beyond those held as the run began. At least 1.
    int descriptors() const { return descriptors_.load(std::memory_order_relaxed); }
    // Bytes the run may hold at once: its buffers, and the files it holds whole. At least
    // smallestMemory.
    size_t memory() const { return memory_.load(std::memory_order_relaxed); }
    // How many threads, besides the one asking, a run may start for work that holds bytesEach
    // while it goes on (each thread's stack comes on top, and threads take at most half the
    // room); at most wanted, 0 when the run should do the work on the asking thread alone.
    int threads(int wanted, size_t bytesEach) const;

    // The system refused: that share halves, down to its smallest.
    void refused(Shortage shortage);

    static constexpr size_t smallestMemory = size_t{1} << 20;

private:
    std::atomic<int> descriptors_{1 << 20};
    std::atomic<size_t> memory_{SIZE_MAX / 4};
    // Room in each of the three ways memory is limited, which a thread takes differently from:
    // address space (its stack and its allocator's reserve), data (its stack), memory in use
    // (next to nothing until it works). -1: no limit.
    std::atomic<int64_t> addressSpace_{-1};
    std::atomic<int64_t> data_{-1};
    std::atomic<int64_t> available_{-1};
    std::atomic<int64_t> threads_{-1};
    std::atomic<int64_t> stackBytes_{8 << 20};
};

// The process's budget, which every run draws on.
RunBudget& runBudget();

// Sizes the process's budget from what the system says now: where each run begins. Under a
// limit on the address space, it also keeps the allocator to a few arenas from then on.
void startRunBudget();

} // namespace quarnel
