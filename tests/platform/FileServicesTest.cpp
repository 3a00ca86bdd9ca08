/*
 * Tests whole-file reading and writing, and the lookup of the executable's folder, against the
 * real file system. The read and write tests run tables of cases: each case prepares files in a
 * TempTree, makes one call, and compares the result with the expected bytes. The write tests also
 * look past the return value, at a snapshot of the tree, leftover temporary files, mode, owner and
 * link count. The umask and the current folder belong to the whole process, so the tests that
 * change them save the old value first and put it back before checking results.
 */
#include "FileServices.h"
#include "FileChecks.h"
#include "TempTree.h"

#include <climits>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnel;

namespace {

using namespace std::literals;

// A file of the given size that holds no data blocks, to test the size limit without 2 GiB.
void sparseFile(const std::string& path, off_t size) {
    // The function returns void because ASSERT_GE leaves it with a plain return.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// A missing file gives 0, which none of the expected modes equals, so a file that was not created
// fails the comparison.
mode_t permissionBits(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The absent Bytes and the empty Bytes are one value, so "" stands for absent.
TEST(ReadFileBytes, GivesWholeRegularFilesAndAbsentForEverythingElse) {
    TempTree t;
    struct Case {
        const char* name;
        std::function<std::string(TempTree&)> make; // gives the path to read
        std::string expected;
    } cases[] = {
        {"empty path", [](TempTree&) { return ""s; }, ""},
        {"folder",
         [](TempTree& t) {
             t.folder("d");
             return t.path("d");
         },
         ""},
        {"missing file", [](TempTree& t) { return t.path("missing.txt"); }, ""},
        {"file in a missing folder", [](TempTree& t) { return t.path("nowhere/a.txt"); }, ""},
        {"empty file",
         [](TempTree& t) {
             t.file("empty.txt");
             return t.path("empty.txt");
         },
         ""},
        {"FIFO without a writer",
         [](TempTree& t) {
             // A plain blocking open for reading would wait here until some process opened the
             // FIFO for writing.
             t.fifo("pipe");
             return t.path("pipe");
         },
         ""},
        {"endless device", [](TempTree&) { return "/dev/zero"s; }, ""},
        {"empty device", [](TempTree&) { return "/dev/null"s; }, ""},
        {"2 GiB exactly",
         [](TempTree& t) {
             // 2,147,483,648 bytes, one more than the largest int32_t, the type in which the count
             // is compared below.
             sparseFile(t.path("huge"), off_t{1} << 31);
             return t.path("huge");
         },
         ""},
        {"4 GiB and 5 bytes, 5 in its low 32 bits",
         [](TempTree& t) {
             // Cut to 32 bits, this size would be 5 and look like a tiny file, so the limit has to
             // be checked on the full 64-bit size.
             sparseFile(t.path("huger"), (off_t{1} << 32) + 5);
             return t.path("huger");
         },
         ""},
        {"one byte",
         [](TempTree& t) {
             t.file("one", "x");
             return t.path("one");
         },
         "x"},
        {"zero bytes inside",
         [](TempTree& t) {
             // The s suffix keeps all six bytes; as a plain C string the literal would end at its
             // first zero and be empty.
             t.file("zeros.bin", "\0a\0\0b\0"s);
             return t.path("zeros.bin");
         },
         "\0a\0\0b\0"s},
        {"GBK, a byte-order mark and CRLF kept as they lie",
         [](TempTree& t) {
             t.file("gbk.txt", "\xEF\xBB\xBF\xD6\xD0\xCE\xC4\r\n\xFF");
             return t.path("gbk.txt");
         },
         "\xEF\xBB\xBF\xD6\xD0\xCE\xC4\r\n\xFF"},
        {"name in GBK with a newline",
         [](TempTree& t) {
             t.file("\xD6\xD0\nname", "abc");
             return t.path("\xD6\xD0\nname");
         },
         "abc"},
        {"name that is not UTF-8",
         [](TempTree& t) {
             t.file("\xFF\xFE.txt", "def");
             return t.path("\xFF\xFE.txt");
         },
         "def"},
        {"larger than one read chunk",
         [](TempTree& t) {
             t.file("big", std::string(3 << 20, 'q'));
             return t.path("big");
         },
         std::string(3 << 20, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one tree, so each uses a file name of its own.
        std::string path = c.make(t);
        // Started after the file is made, so the ten seconds cover the read alone. A read that
        // hangs on the FIFO or never finishes /dev/zero ends the test process instead of stalling
        // it.
        Watchdog watchdog(10);
        Bytes got = readFileBytes(Text(path));
        EXPECT_EQ(got.view(), c.expected);
        EXPECT_EQ(got.count(), static_cast<int32_t>(c.expected.size()));
    }
}

TEST(WriteFileBytes, CreatesAndReplacesWholeFiles) {
    struct Case {
        const char* name;
        std::function<void(TempTree&)> before;
        std::string target; // relative to the tree; "" is the empty path itself
        std::string data;
        bool expected;
        std::optional<std::string> after; // the target's bytes; nullopt: it must not exist
    } cases[] = {
        {"new file", [](TempTree&) {}, "new.txt", "hello", true, "hello"},
        {"new file, empty data", [](TempTree&) {}, "new.txt", "", true, ""},
        {"existing file, empty data", [](TempTree& t) { t.file("old.txt", "old bytes"); },
         "old.txt", "", true, ""},
        {"shorter content over a longer file",
         [](TempTree& t) { t.file("old.txt", std::string(10000, 'o')); }, "old.txt", "short", true,
         "short"},
        {"longer content over a shorter file", [](TempTree& t) { t.file("old.txt", "o"); },
         "old.txt", std::string(100000, 'n'), true, std::string(100000, 'n')},
        {"zero bytes, GBK and CRLF kept", [](TempTree& t) { t.file("b.bin", "old"); }, "b.bin",
         "\0\xD6\xD0\r\n\0\xFF"s, true, "\0\xD6\xD0\r\n\0\xFF"s},
        {"name that is not UTF-8", [](TempTree&) {}, "\xFF\xD6\xD0\n.txt", "x", true, "x"},
        {"in a subfolder", [](TempTree& t) { t.folder("sub"); }, "sub/a.txt", "a", true, "a"},
        {"empty path", [](TempTree&) {}, "", "data", false, std::nullopt},
        {"folder that does not exist", [](TempTree&) {}, "missing/a.txt", "data", false,
         std::nullopt},
        {"read-only file",
         [](TempTree& t) {
             // Expected to fail for root as well, although mode bits alone do not keep root from
             // writing.
             t.file("ro.txt", "keep me");
             ::chmod(t.path("ro.txt").c_str(), 0444);
         },
         "ro.txt", "new", false, "keep me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, because the cases reuse names such as new.txt and old.txt,
        // and the checks below look at the whole tree.
        TempTree t;
        c.before(t);
        const auto snapshot = snapshotTree(t.root());
        // The empty target must stay an empty path and not turn into the tree's root.
        std::string path = c.target.empty() ? "" : t.path(c.target);

        EXPECT_EQ(writeFileBytes(Text(path), Bytes(c.data)), c.expected);

        if (!c.expected) {
            // Equal snapshots mean that the old bytes, mode, owner and link count are intact and
            // that no entry was added.
            EXPECT_EQ(snapshotTree(t.root()), snapshot) << "a failed write changed the tree";
        }
        if (c.after) {
            EXPECT_EQ(fileContent(path), *c.after);
            // Empty data is left out, since reading it back could not be told from a failed read.
            if (c.expected && !c.data.empty()) {
                EXPECT_EQ(readFileBytes(Text(path)).view(), c.data) << "round trip";
            }
        } else if (!path.empty()) {
            EXPECT_FALSE(t.exists(c.target));
        }
        EXPECT_FALSE(t.exists("missing")) << "a missing folder was created";
        // Holds after successes and failures alike. Where the case made no sub folder, the second
        // list is simply empty.
        EXPECT_TRUE(temporaryFilesIn(t.root()).empty());
        EXPECT_TRUE(temporaryFilesIn(t.path("sub")).empty());
    }
}

TEST(WriteFileBytes, KeepsPermissionBitsAndOwnerOfReplacedFile) {
    const bool root = ::geteuid() == 0;
    // Root can give the file to anyone; others can keep only their own ids.
    const uid_t owner = root ? 4321 : ::geteuid();
    const gid_t group = root ? 8765 : ::getegid();
    // 0200 is a file its owner may write but not read; 04755, 02750 and 01644 add the set-user-id,
    // set-group-id and sticky bits, which a mask of 0777 would lose.
    for (mode_t mode : {0600, 0640, 0604, 0755, 0200, 04755, 02750, 01644}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        TempTree t;
        t.file("site.php", "old");
        std::string path = t.path("site.php");
        // Owner first: handing a file over clears its set-id bits.
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);

        EXPECT_TRUE(writeFileBytes(Text(path), Bytes("new content"sv)));

        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        // A count of 2 would mean that the new file still had a second name, such as a leftover
        // hard link.
        EXPECT_EQ(st.st_nlink, 1u);
        // Without root, the file of mode 0200 cannot be opened for reading, and fileContent would
        // give "<missing>" after a correct write.
        if (root || (mode & 0400) != 0) {
            EXPECT_EQ(fileContent(path), "new content");
        }
    }
}

TEST(WriteFileBytes, NewFileTakesModeFromUmask) {
    struct Case {
        mode_t umask;
        // What is left of 0666 once the umask bits are taken away: 0666 with 022 gives 0644, and
        // with 077 gives 0600. No execute bit appears, even with umask 0.
        mode_t expected;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
    // umask can only be read by setting it, so this call passes a value just to learn the old one.
    const mode_t saved = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        TempTree t;
        ::umask(c.umask);
        // The case's umask is in force for this write alone; it is put back before the mode is
        // checked.
        EXPECT_TRUE(writeFileBytes(Text(t.path("n.txt")), Bytes("n"sv)));
        ::umask(saved);
        EXPECT_EQ(permissionBits(t.path("n.txt")), c.expected);
    }
    ::umask(saved);
}

TEST(RunDirectory, IsTheExecutablesFolderAndBecomesCurrent) {
    std::string exe(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    ASSERT_GT(n, 0);
    // readlink returns the length and adds no terminating zero, so the rest of the buffer has to
    // be cut off.
    exe.resize(static_cast<size_t>(n));
    const std::string folder = exe.substr(0, exe.find_last_of('/'));
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    TempTree elsewhere;
    // Starts from an unrelated folder, so that the check on the current folder cannot pass merely
    // because the test was launched from the executable's own.
    ASSERT_EQ(::chdir(elsewhere.root().c_str()), 0);

    recordRunDirectory();
    Text first = runDirectory();
    Text second = runDirectory();
    char current[PATH_MAX];
    // Taken before the old folder is restored, as it is the effect under test. The restore then
    // comes before the checks and before elsewhere is destroyed, so later tests start where they
    // expect.
    ASSERT_NE(::getcwd(current, sizeof current), nullptr);
    ASSERT_EQ(::chdir(saved), 0);

    EXPECT_EQ(first.str(), folder);
    EXPECT_FALSE(first.str().ends_with('/'));
    EXPECT_EQ(current, folder);
    // Asking twice must give one answer, even though the current folder has changed since the test
    // began.
    EXPECT_EQ(second, first);
}

} // namespace
