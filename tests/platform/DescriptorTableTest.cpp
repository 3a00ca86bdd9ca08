#include "DescriptorTable.h"
#include "OpenDescriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

using namespace quarnel;

namespace {

// A thread with a table of its own sees none of the others' descriptors, and what it opens and
// closes there leaves theirs as they were, even where the numbers are the same.
TEST(DescriptorTable, AThreadsOwnTableIsApartFromTheProcesss) {
    const int mine = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(mine, 3);
    const std::map<int, std::string> before = openDescriptors();

    std::map<int, std::string> seen;
    int opened = -1;
    bool closedAll = false;
    std::thread([&] {
        ASSERT_TRUE(takeOwnDescriptorTable());
        seen = openDescriptors();
        opened = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Closing the lowest numbers here must not close the process's files of those numbers.
        closedAll = ::close(opened) == 0 && ::close(mine) != 0;
        // Left open on purpose: it goes with the thread's table.
        ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }).join();

    for (const auto& [fd, target] : seen) {
        EXPECT_LT(fd, 3) << "held by the thread's table: " << target;
    }
    EXPECT_GE(opened, 0);
    EXPECT_TRUE(closedAll);
    EXPECT_EQ(openDescriptors(), before);
    ::close(mine);
}

} // namespace
