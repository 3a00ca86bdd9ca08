// What a run may take, from the room the system leaves: the window keeps its reserve, threads
// take at most half the memory, and each refusal halves a share down to its least.
#include "RunBudget.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace quarnel;

namespace {

constexpr int64_t MiB = int64_t{1} << 20;

TEST(RunBudget, SharesFromTheRoomLeft) {
    struct Case {
        const char* why;
        ProcessRoom room;
        int descriptors; // what a run may hold in the window's table
        int workers;     // threads(8, 4 MiB): a search's
        size_t memoryAtMost;
    } cases[] = {
        {"no limit", {-1, 12, -1, -1, 20000 * MiB, -1, 8 * MiB}, 1 << 20, 8, 20000 * MiB},
        {"a desktop's 1,024 descriptors",
         {1024, 40, -1, -1, -1, -1, 8 * MiB},
         1024 - 40 - 32,
         8,
         SIZE_MAX},
        {"ulimit -n 64", {64, 10, -1, -1, -1, -1, 8 * MiB}, 64 - 10 - 4, 8, SIZE_MAX},
        {"ulimit -n 20", {20, 12, -1, -1, -1, -1, 8 * MiB}, 20 - 12 - 2, 8, SIZE_MAX},
        {"fewer free than the reserve", {20, 19, -1, -1, -1, -1, 8 * MiB}, 1, 8, SIZE_MAX},
        // 600 MiB of address space left: two arenas and the window's reserve off, half of the
        // rest, 8 + 4 MiB a thread.
        {"ulimit -v", {-1, 12, 600 * MiB, -1, -1, -1, 8 * MiB}, 1 << 20, 8, 408 * MiB},
        {"little address space", {-1, 12, 300 * MiB, -1, -1, -1, 8 * MiB}, 1 << 20, 4, 108 * MiB},
        {"none left", {-1, 12, 100 * MiB, -1, -1, -1, 8 * MiB}, 1 << 20, 0, 1 * MiB},
        {"ulimit -d", {-1, 12, -1, 160 * MiB, -1, -1, 8 * MiB}, 1 << 20, 4, 96 * MiB},
        {"three threads left for the user", {-1, 12, -1, -1, -1, 3, 8 * MiB}, 1 << 20, 1, SIZE_MAX},
        {"memory taken by others", {-1, 12, -1, -1, 74 * MiB, -1, 8 * MiB}, 1 << 20, 1, 10 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RunBudget budget(c.room);
        EXPECT_EQ(budget.descriptors(), c.descriptors);
        EXPECT_EQ(budget.threads(8, 4 << 20), c.workers);
        EXPECT_LE(budget.memory(), c.memoryAtMost);
        EXPECT_GE(budget.memory(), RunBudget::smallestMemory);
        EXPECT_EQ(budget.threads(0, 4 << 20), 0);
    }
}

TEST(RunBudget, EachRefusalHalvesItsShareDownToTheLeast) {
    RunBudget budget(ProcessRoom{64, 10, 600 * MiB, -1, -1, 40, 8 * MiB});
    EXPECT_EQ(budget.descriptors(), 50);
    budget.refused(Shortage::Descriptors);
    EXPECT_EQ(budget.descriptors(), 25);
    EXPECT_EQ(budget.threads(8, 4 << 20), 8);
    budget.refused(Shortage::Memory);
    EXPECT_EQ(budget.threads(8, 4 << 20), 8); // 204 MiB left for threads of 12
    budget.refused(Shortage::Memory);
    EXPECT_EQ(budget.threads(8, 4 << 20), 4);
    RunBudget threads(ProcessRoom{-1, 10, -1, -1, -1, 40, 8 * MiB});
    EXPECT_EQ(threads.threads(100, 0), 38);
    threads.refused(Shortage::Threads);
    EXPECT_EQ(threads.threads(100, 0), 19);
    // Where no limit on threads was told, a refusal says there is one.
    RunBudget unlimited(ProcessRoom{-1, 10, -1, -1, -1, -1, 8 * MiB});
    unlimited.refused(Shortage::Threads);
    EXPECT_EQ(unlimited.threads(100, 0), 4);
    for (int k = 0; k < 40; ++k) {
        budget.refused(Shortage::Descriptors);
        budget.refused(Shortage::Memory);
        budget.refused(Shortage::Threads);
    }
    EXPECT_EQ(budget.descriptors(), 1);
    EXPECT_EQ(budget.memory(), RunBudget::smallestMemory);
    EXPECT_EQ(budget.threads(8, 0), 0);
}

// What the system says: the limits set on the process and what it holds now.
TEST(RunBudget, TheRoomIsWhatTheLimitsLeave) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlimit few{100, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const ProcessRoom room = measureProcessRoom();
    const int free = freeDescriptorsHere();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(room.descriptorLimit, 100);
    EXPECT_GE(room.descriptorsOpen, 3);
    EXPECT_EQ(free, 100 - room.descriptorsOpen);
    EXPECT_GT(room.memoryAvailable, 0);
    EXPECT_TRUE(isShortage(EMFILE) && isShortage(ENFILE) && isShortage(ENOMEM));
    EXPECT_FALSE(isShortage(EACCES) || isShortage(ENOENT) || isShortage(0));
}

} // namespace
