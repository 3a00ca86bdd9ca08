// The walk with readers ahead of it lists what the walk alone lists, in the same order, with the
// same pumps and the same report, whatever the tree's shape; and a tree rearranged while it is
// walked gives no file twice and nothing from outside it.
#include "AppState.h"
#include "FileChecks.h"
#include "FolderWalk.h"
#include "PumpHook.h"
#include "TempTree.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quarnel;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// All that two walks are compared by: the paths with their order, how often the walk pumped, and
// the folders it reported.
struct Walked {
    std::vector<std::string> paths;
    int pumps = 0;
    int32_t unreadable = 0;
    int32_t excluded = 0;

    // Compares field by field, so a field added later joins every comparison without further work.
    friend bool operator==(const Walked&, const Walked&) = default;
};

// Runs one walk on a state of its own, so nothing is carried over from an earlier one, and copies
// the results out before that state is gone.
Walked walk(const std::string& folder, ReadAhead readAhead, const WalkOptions& options = {}) {
    Walked walked;
    // Writes into walked through a reference; declared after it, the hook is destroyed first.
    PumpHook counting([&] { ++walked.pumps; });
    AppState state;
    collectTree(state, Text(folder), {}, true, readAhead, std::nullopt, options);
    // The list is numbered from 1, so the last valid index is the size itself.
    for (int32_t i = 1; i <= fileListSize(state.fileList); ++i) {
        walked.paths.push_back(fileListPath(state.fileList, i).str());
    }
    walked.unreadable = walkReport(state.fileList).unreadableFolders;
    walked.excluded = walkReport(state.fileList).excludedFolders;
    return walked;
}

// Nested folders made relative to the one above, so that depth past PATH_MAX works; a file
// every `every` levels.
void makeChain(TempTree& tree, const std::string& under, int levels, int every) {
    tree.folder(under);
    int fd = ::open(tree.path(under).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int k = 1; k <= levels && fd >= 0; ++k) {
        ::mkdirat(fd, "d", 0755);
        // The folder above is closed as soon as this one is open, so the depth of the chain costs
        // no descriptors.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        // Counting starts at 1, so with 5,000 levels and every = 250 the files lie at levels 250,
        // 500 and so on to 5,000, the last at the very bottom: 20 in all.
        if (k % every == 0) {
            ::close(::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
    }
    ::close(fd);
}

// For 3,000 folders this gives 2,000 a.js, one in each folder whose number 3 does not divide, and
// 600 b.css. Folder 3 stays empty; folder 15 has no file of its own but holds sub.
void makeWide(TempTree& tree, int folders) {
    for (int k = 0; k < folders; ++k) {
        const std::string name = "w/" + std::to_string(k);
        // Every third folder is empty, every fifth holds a folder of its own.
        if (k % 3 != 0) {
            tree.file(name + "/a.js");
        } else {
            tree.folder(name);
        }
        if (k % 5 == 0) {
            tree.file(name + "/sub/b.css");
        }
    }
}

// Folders of every size at several depths, with files beside folders, empty folders, links
// and a FIFO among them.
void makeMixed(TempTree& tree) {
    for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < a; ++b) {
            // Between none and three files, depending on both numbers. For a = 3, folder 0 gets
            // three files and folder 2 gets one, while folder 1 gets none and, being odd, is not
            // made at all.
            for (int c = 0; c < (a + b) % 4; ++c) {
                tree.file("m/" + std::to_string(a) + "/" + std::to_string(b) + "/" +
                          std::to_string(c) + ".txt");
            }
            if (b % 2 == 0) {
                tree.folder("m/" + std::to_string(a) + "/" + std::to_string(b) + "/empty");
            }
        }
        tree.file("m/" + std::to_string(a) + "/top.htm");
    }
    // Followed, this link would lead from m/3 back to m and round again, and the next one out of
    // the tree altogether. The FIFO is there because opening one for reading can wait for a writer
    // without end.
    tree.symlink("..", "m/3/up");
    tree.symlink("/", "m/5/root");
    tree.fifo("m/7/fifo");
}

// The walk without readers sets the standard for each shape, and the walks with readers must equal
// it in all that Walked holds.
TEST(WalkReaders, ListWhatTheWalkAloneListsInItsOrder) {
    TempTree tree;
    makeChain(tree, "deep", 5000, 250); // far past what one path can name
    makeWide(tree, 3000);
    makeMixed(tree);
    tree.folder("none/empty/emptier");
    tree.file("skip/node_modules/x.js");
    tree.file("skip/kept/y.js");
    tree.file("skip/kept/node_modules/z.js");
    tree.file("skip/other/w.js");
    // One folder is excluded by its bare name, at two depths, and one by its full path. x.js, z.js
    // and w.js drop out, and y.js is the 1 file expected.
    const WalkOptions skipping =
        walkOptionsOf(std::vector<Text>{Text("node_modules"), Text(tree.path("skip/other"))});
    struct Case {
        const char* shape;
        std::string folder;
        WalkOptions options;
        // The known number of files, or 0 where none is checked. It catches what the comparison
        // cannot: both walks missing the same files.
        size_t files;
    } cases[] = {
        {"5,000 levels deep", tree.path("deep"), {}, 20},
        {"3,000 folders in one", tree.path("w"), {}, 2000 + 600},
        {"mixed sizes, empty folders, links", tree.path("m"), {}, 0},
        {"nothing but empty folders", tree.path("none"), {}, 0},
        {"folders excluded by name and by path", tree.path("skip"), skipping, 1},
        {"the whole tree", tree.root(), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const Walked alone = walk(c.folder, ReadAhead::Never, c.options);
        if (c.files > 0) {
            EXPECT_EQ(alone.paths.size(), c.files);
        }
        for (ReadAhead readAhead : {ReadAhead::Always, ReadAhead::WhenCold}) {
            EXPECT_TRUE(walk(c.folder, readAhead, c.options) == alone);
        }
    }
}

TEST(WalkReaders, FoldersThatCannotBeReadAreToldAlike) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755);
    for (int k = 0; k < 40; ++k) {
        t.file("site/" + std::to_string(k) + "/a.txt");
        t.file("site/" + std::to_string(k) + "/inner/b.txt");
    }
    ::chown(t.path("site").c_str(), nobody, nogroup);
    // These keep the tester as owner and get mode 0700, so they are closed to nobody, the user the
    // child becomes.
    for (const char* locked : {"site/3", "site/17/inner", "site/39"}) {
        ::chmod(t.path(locked).c_str(), 0700);
    }
    report(runInChild([&]() -> std::string {
        if (std::string problem = becomeUser(nobody, nogroup); !problem.empty()) {
            return problem;
        }
        const Walked alone = walk(t.path("site"), ReadAhead::Never);
        const Walked ahead = walk(t.path("site"), ReadAhead::Always);
        std::string verdict;
        // Of 80 files, site/3 hides two, the inner folder of 17 one and site/39 two, which leaves
        // 75. The folders inside 3 and 39 are never seen, so the count of unreadable ones is 3 and
        // not 5.
        if (alone.unreadable != 3 || alone.paths.size() != 80 - 2 - 1 - 2) {
            verdict += "the walk alone: " + std::to_string(alone.unreadable) + " unreadable, " +
                       std::to_string(alone.paths.size()) + " files; ";
        }
        if (!(ahead == alone)) {
            verdict += "with readers ahead: " + std::to_string(ahead.unreadable) + " unreadable, " +
                       std::to_string(ahead.paths.size()) + " files";
        }
        return verdict;
    }));
}

// Two folders swap places, and a third moves deeper, while the walk is halfway: no path is
// listed twice, each names a file before or after, and none is reached through a link.
TEST(WalkReaders, ATreeRearrangedDuringTheWalkGivesEachFileOnceAndNothingFromOutside) {
    for (ReadAhead readAhead : {ReadAhead::Never, ReadAhead::Always}) {
        SCOPED_TRACE(readAhead == ReadAhead::Never ? "alone" : "with readers ahead");
        TempTree tree;
        for (int k = 0; k < 30; ++k) {
            for (const char* top : {"a", "b", "c", "d"}) {
                tree.file("site/" + std::string(top) + "/" + std::to_string(k) + "/f.txt");
            }
        }
        tree.file("outside/secret.txt");
        // Leads out of the tree being walked; a file reached through it would show up as a path
        // missing from possible.
        tree.symlink(tree.path("outside"), "site/a/link");
        std::set<std::string> possible;
        for (int k = 0; k < 30; ++k) {
            // d/c is where c ends up after the move. The exchange of a and b brings no new names,
            // so it needs no entry of its own.
            for (const char* top : {"a", "b", "c", "d", "d/c"}) {
                possible.insert(
                    tree.path("site/" + std::string(top) + "/" + std::to_string(k) + "/f.txt"));
            }
        }
        int pumps = 0;
        std::vector<std::string> listed;
        {
            PumpHook rearranging([&] {
                // Equality and not "at least", so it happens once: a second exchange would put a
                // and b back. The exchange is a single step, so neither name is missing at any
                // moment.
                if (++pumps == 45) {
                    ::renameat2(AT_FDCWD, tree.path("site/a").c_str(), AT_FDCWD,
                                tree.path("site/b").c_str(), RENAME_EXCHANGE);
                    ::rename(tree.path("site/c").c_str(), tree.path("site/d/c").c_str());
                }
            });
            AppState state;
            collectTree(state, Text(tree.path("site")), {}, true, readAhead);
            for (int32_t i = 1; i <= fileListSize(state.fileList); ++i) {
                listed.push_back(fileListPath(state.fileList, i).str());
            }
        }
        // Shows that the walk went on after the change; had it ended earlier, the checks below
        // would say nothing about a rearranged tree.
        ASSERT_GT(pumps, 45);
        const std::set<std::string> once(listed.begin(), listed.end());
        EXPECT_EQ(once.size(), listed.size()) << "a path listed twice";
        for (const std::string& path : listed) {
            EXPECT_TRUE(possible.contains(path)) << path;
        }
        // Files in folders that moved may be missed, so no exact number is asked; 60 is half of
        // the 120 made.
        EXPECT_GE(listed.size(), size_t{60}) << "the folders left alone are listed whole";
    }
}

} // namespace
