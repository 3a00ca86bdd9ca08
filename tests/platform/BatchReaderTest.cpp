#include "BatchReader.h"
#include "FileChecks.h"
#include "TempTree.h"

#include <climits>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace quarnel;

namespace {

// Both ways of reading give the same answers: the batch handed to the kernel at once, and
// the plain reads that serve where it is refused.
class BatchReaderTest : public testing::TestWithParam<bool> {};

TEST_P(BatchReaderTest, ReadsEachPathAsAWholeFileReadWould) {
    TempTree tree;
    tree.file("a.txt", "alpha");
    tree.file("zero.bin", std::string("a\0b", 3));
    tree.file("empty.txt", "");
    tree.folder("folder");
    tree.fifo("fifo");
    tree.symlink("a.txt", "link.txt");
    tree.file("sub/b.txt", "beta");
    tree.symlink("sub", "subLink");
    struct Case {
        const char* path;
        BatchReadStatus status;
        std::string bytes;
    } cases[] = {
        {"a.txt", BatchReadStatus::Read, "alpha"},
        {"zero.bin", BatchReadStatus::Read, std::string("a\0b", 3)},
        {"empty.txt", BatchReadStatus::Empty, ""},
        {"folder", BatchReadStatus::NotRegular, ""},
        {"fifo", BatchReadStatus::NotRegular, ""}, // never blocks
        {"missing", BatchReadStatus::NotRegular, ""},
        {"link.txt", BatchReadStatus::Read, "alpha"}, // as readFileBytes: the named file
        // From folder to folder and back, as a batch's files come.
        {"sub/b.txt", BatchReadStatus::Read, "beta"},
        {"a.txt", BatchReadStatus::Read, "alpha"},
        {"subLink/b.txt", BatchReadStatus::Read, "beta"},
        {"missing/b.txt", BatchReadStatus::NotRegular, ""},
        {"a.txt/b.txt", BatchReadStatus::NotRegular, ""},
        {"sub/b.txt", BatchReadStatus::Read, "beta"},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        names.push_back(tree.path(c.path));
    }
    names.emplace_back(); // the empty path
    std::vector<const char*> paths;
    for (const std::string& name : names) {
        paths.push_back(name.c_str());
    }
    BatchReader reader(GetParam());
    const auto results = reader.read(paths);
    ASSERT_EQ(results.size(), paths.size());
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].path);
        EXPECT_EQ(results[k].status, cases[k].status);
        EXPECT_EQ(results[k].bytes, cases[k].bytes);
    }
    EXPECT_EQ(results.back().status, BatchReadStatus::NotRegular);
}

TEST_P(BatchReaderTest, BatchesLargerThanTheRingAndBuffersReused) {
    TempTree tree;
    std::vector<std::string> names;
    std::vector<const char*> paths;
    for (int k = 0; k < 150; ++k) {
        const std::string name = "f" + std::to_string(k);
        tree.file(name, std::string(static_cast<size_t>(k * 997 + 1), char('a' + k % 26)));
        names.push_back(tree.path(name));
    }
    for (const std::string& name : names) {
        paths.push_back(name.c_str());
    }
    BatchReader reader(GetParam());
    for (int round = 0; round < 2; ++round) {
        const auto results = reader.read(paths);
        for (int k = 0; k < 150; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(results[k].status, BatchReadStatus::Read);
            EXPECT_EQ(results[k].bytes.size(), static_cast<size_t>(k * 997 + 1));
            EXPECT_EQ(results[k].bytes.find_first_not_of(char('a' + k % 26)),
                      std::string_view::npos);
        }
    }
    // A later, smaller batch still reads right after the buffer grew.
    const auto one = reader.read(std::span(paths).first(1));
    EXPECT_EQ(one[0].bytes, "a");
}

// A file from the size for pieces up is left open for its pieces while the rest of its batch is
// read whole, and is let go with the batch.
TEST_P(BatchReaderTest, LargeFilesAreReadInPieces) {
    TempTree tree;
    std::string large;
    for (int k = 0; k < 100; ++k) {
        large += char('0' + k % 10);
    }
    tree.file("small.txt", "small");
    tree.file("large.txt", large);
    tree.file("limit.txt", large.substr(0, 64));
    const std::vector<std::string> names = {tree.path("small.txt"), tree.path("large.txt"),
                                            tree.path("limit.txt")};
    const std::vector<const char*> paths = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    BatchReader reader(GetParam(), 64);
    const auto results = reader.read(paths);
    EXPECT_EQ(results[0].status, BatchReadStatus::Read);
    EXPECT_EQ(results[0].bytes, "small");
    EXPECT_EQ(results[1].status, BatchReadStatus::InPieces);
    EXPECT_EQ(results[2].status, BatchReadStatus::InPieces);
    struct Case {
        size_t file;
        uint64_t offset;
        size_t length;
        std::optional<std::string> bytes;
    } cases[] = {
        {1, 0, 10, large.substr(0, 10)},
        {1, 95, 10, large.substr(95)}, // fewer at the end
        {1, 100, 10, ""},
        {1, 500, 10, ""},
        {2, 60, 10, large.substr(60, 4)},
        {0, 0, 10, std::nullopt}, // read whole, not in pieces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file) + " at " + std::to_string(c.offset));
        const auto piece = reader.readPiece(c.file, c.offset, c.length);
        EXPECT_EQ(piece ? std::optional<std::string>(*piece) : std::nullopt, c.bytes);
    }
    // Where the file shrank after it was opened, it ends there.
    tree.file("large.txt", large.substr(0, 30));
    EXPECT_EQ(reader.readPiece(1, 20, 20), std::optional<std::string_view>(large.substr(20, 10)));
    // The next batch lets the last one's files go.
    reader.read(std::span(paths).first(1));
    EXPECT_EQ(reader.readPiece(1, 0, 10), std::nullopt);
}

// The batch's buffer holds no more than its size: a file that would go past it is left for its
// pieces, and a later file that still fits is read whole.
TEST_P(BatchReaderTest, FilesPastTheBatchsRoomAreReadInPieces) {
    TempTree tree;
    struct Case {
        const char* name;
        size_t size;
        BatchReadStatus status;
    } cases[] = {
        {"a", 40, BatchReadStatus::Read},     {"b", 40, BatchReadStatus::Read},
        {"c", 40, BatchReadStatus::InPieces}, // 120 bytes in all
        {"d", 20, BatchReadStatus::Read},     // exactly 100
        {"e", 1, BatchReadStatus::InPieces},
    };
    std::vector<std::string> names;
    std::vector<const char*> paths;
    for (const Case& c : cases) {
        tree.file(c.name, std::string(c.size, c.name[0]));
        names.push_back(tree.path(c.name));
    }
    for (const std::string& name : names) {
        paths.push_back(name.c_str());
    }
    BatchReader reader(GetParam(), SIZE_MAX, 100);
    for (int round = 0; round < 2; ++round) {
        const auto results = reader.read(paths);
        for (size_t k = 0; k < std::size(cases); ++k) {
            SCOPED_TRACE(cases[k].name);
            EXPECT_EQ(results[k].status, cases[k].status);
            const std::string whole(cases[k].size, cases[k].name[0]);
            if (cases[k].status == BatchReadStatus::Read) {
                EXPECT_EQ(results[k].bytes, whole);
            } else {
                EXPECT_EQ(reader.readPiece(k, 0, 100), std::optional<std::string_view>(whole));
            }
        }
    }
}

// Paths of 4,096 bytes or more: the kernel refuses them in one call, and a batch that handed
// one over waited for ever for the opens queued after it. They are opened folder by folder, and
// every file of the batch is read.
TEST_P(BatchReaderTest, PathsTooLongForOneCallAreOpenedFolderByFolder) {
    const Watchdog watchdog(60);
    TempTree tree;
    const std::string deep = [] {
        std::string folders;
        for (int k = 0; k < 21; ++k) {
            folders += std::string(199, char('a' + k)) + "/";
        }
        return folders; // 4,200 bytes
    }();
    tree.file("before.txt", "before");
    const std::string longOne = tree.longFile(deep + "long.txt", "long");
    const std::string longer = tree.longFile(deep + std::string(200, 'x') + "/x.txt", "x");
    tree.file("after.txt", "after");
    ASSERT_GE(longOne.size(), size_t{PATH_MAX});
    const std::vector<std::string> names = {
        tree.path("before.txt"), longOne, tree.path("after.txt"), longer, longOne,
        tree.path("before.txt")};
    const char* const expected[] = {"before", "long", "after", "x", "long", "before"};
    std::vector<const char*> paths;
    for (const std::string& name : names) {
        paths.push_back(name.c_str());
    }
    BatchReader reader(GetParam());
    for (int round = 0; round < 2; ++round) {
        const auto results = reader.read(paths);
        for (size_t k = 0; k < names.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(results[k].status, BatchReadStatus::Read);
            EXPECT_EQ(results[k].bytes, expected[k]);
        }
    }
}

// A reader with room for few descriptors reads a batch a part at a time, and a file left for
// its pieces that it had no room to hold open is opened again for them: the same answers as
// with room for all.
TEST_P(BatchReaderTest, FewDescriptorsGiveTheSameAnswers) {
    TempTree tree;
    std::vector<std::string> names;
    std::vector<std::string> contents;
    for (int k = 0; k < 60; ++k) {
        const std::string name = "d" + std::to_string(k % 12) + "/f" + std::to_string(k);
        contents.push_back(
            std::string(static_cast<size_t>(k % 7 == 3 ? 200 + k : 1 + k), char('a' + k % 26)));
        tree.file(name, contents.back());
        names.push_back(tree.path(name));
    }
    names.push_back(tree.path("missing"));
    contents.emplace_back();
    std::vector<const char*> paths;
    for (const std::string& name : names) {
        paths.push_back(name.c_str());
    }
    for (const int descriptors : {3, 6, 40, 0}) {
        SCOPED_TRACE(descriptors);
        BatchReader reader(GetParam(), 128, SIZE_MAX, descriptors);
        const auto results = reader.read(paths);
        ASSERT_EQ(results.size(), names.size());
        for (size_t k = 0; k < names.size(); ++k) {
            SCOPED_TRACE(k);
            if (contents[k].empty()) {
                EXPECT_EQ(results[k].status, BatchReadStatus::NotRegular);
                EXPECT_EQ(results[k].error, ENOENT);
            } else if (contents[k].size() >= 128) {
                ASSERT_EQ(results[k].status, BatchReadStatus::InPieces);
                EXPECT_EQ(reader.readPiece(k, 0, 1000),
                          std::optional<std::string_view>(contents[k]));
            } else {
                EXPECT_EQ(results[k].status, BatchReadStatus::Read);
                EXPECT_EQ(results[k].bytes, contents[k]);
            }
        }
    }
}

// Opens the system refuses for want of descriptors are made again once the rest of their part
// is closed: under a limit lower than the reader was told, every file is still read.
TEST_P(BatchReaderTest, OpensRefusedForWantOfDescriptorsAreMadeAgain) {
    TempTree tree;
    std::vector<std::string> names;
    for (int k = 0; k < 100; ++k) {
        const std::string name = "d" + std::to_string(k % 9) + "/f" + std::to_string(k);
        tree.file(name, std::to_string(k));
        names.push_back(tree.path(name));
    }
    const bool ring = GetParam();
    report(runInChild([&]() -> std::string {
        std::vector<const char*> paths;
        for (const std::string& name : names) {
            paths.push_back(name.c_str());
        }
        BatchReader reader(ring, SIZE_MAX, SIZE_MAX, 1000);
        // Room for the reader's ring and a few files, far below the 1,000 it was told.
        const rlimit few{12, 12};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) {
            return why("setrlimit");
        }
        std::string verdict;
        for (int round = 0; round < 2; ++round) {
            const auto results = reader.read(paths);
            for (size_t k = 0; k < names.size(); ++k) {
                expect(verdict,
                       results[k].status == BatchReadStatus::Read &&
                           results[k].bytes == std::to_string(k),
                       "file " + std::to_string(k) + " of round " + std::to_string(round));
            }
        }
        return verdict;
    }));
}

INSTANTIATE_TEST_SUITE_P(Reads, BatchReaderTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "IoUring" : "Plain"; });

} // namespace
