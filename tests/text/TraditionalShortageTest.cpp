// The Unicode conversion's table is built at its first use, from the system's converters. A
// build that runs short of memory must fail as such and be tried again at the next use, never
// be kept as a table that leaves every character as it is: the conversion would then call
// every file in the tree already converted.
//
// A test of its own: the table must not have been built in this process before.
#include "TraditionalUtf8.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quarnel;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif

constexpr std::string_view simplified = "\xE5\x9B\xBD\xE9\x97\xA8";  // 国门
constexpr std::string_view traditional = "\xE5\x9C\x8B\xE9\x96\x80"; // 國門

// In a child: 0 when right, else what went wrong, as bits.
int convertShortThenWithRoom() {
    // Every block comes from heap already mapped, so only the converters' modules, which are
    // mapped as they load, find no address space.
    if (::mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || ::mallopt(M_TRIM_THRESHOLD, 512 << 20) != 1) {
        return 8;
    }
    // Through a volatile pointer, so that the pair is not optimised away.
    void* volatile heap = std::malloc(16 << 20);
    std::free(heap);
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) {
        return 8;
    }
    std::fclose(statm);
    struct rlimit room {};
    ::getrlimit(RLIMIT_AS, &room);
    struct rlimit tight = room;
    tight.rlim_cur = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE));
    if (::setrlimit(RLIMIT_AS, &tight) != 0) {
        return 8;
    }
    int wrong = 0;
    try {
        if (toTraditionalUtf8(simplified) != traditional) {
            wrong |= 1; // short of memory, and said nothing
        }
    } catch (const std::bad_alloc&) {
    }
    ::setrlimit(RLIMIT_AS, &room);
    try {
        if (toTraditionalUtf8(simplified) != traditional) {
            wrong |= 2; // the failed build was kept
        }
    } catch (const std::bad_alloc&) {
        wrong |= 4;
    }
    return wrong;
}

TEST(TraditionalUtf8Shortage, ABuildThatRanShortIsTriedAgain) {
    if (addressSanitizer) {
        GTEST_SKIP() << "a limit on the address space does not go with AddressSanitizer";
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(convertShortThenWithRoom());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: converted nothing under the limit without saying so; 2: the empty table was "
           "kept; 4: still short with room; 8: the test could not set up";
}

} // namespace
