// The walk under faults made for real: what it could not look at is said, never taken for
// "nothing found"; pseudo file systems stay closed; depth and path length cost nothing; our
// leftovers are cleared; a run that can start no thread still does all its work; and a writer
// appending during a conversion loses no line.
#include "AppState.h"
#include "FileChecks.h"
#include "FileServices.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "StateHome.h"
#include "TempTree.h"
#include "WalkPaths.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quarnel;

namespace {

using namespace std::literals;

// The two texts differ only in their first two characters and are both 11 bytes long, so a file's
// size cannot show whether it was converted; the tests compare the bytes. The " abc" is what
// viewOf searches for, so one and the same file is both a hit for a search and work for a
// conversion.
const std::string simplified = "\xE5\xB9\xB2\xE5\x90\x8E abc\n";  // 干后 abc
const std::string traditional = "\xE4\xB9\xBE\xE5\xBE\x8C abc\n"; // 乾後 abc
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Runs check in a child process that has become nobody: what it found wrong, or why it could not
// run.
std::string runAsNobody(const std::function<std::string()>& check) {
    // The user is changed in the child only, so the test process keeps its own rights for making
    // and removing trees. When becomeUser reports a problem, check is not run at all and that
    // problem becomes the result; an empty string means nothing was wrong.
    return runInChild([&]() -> std::string {
        std::string problem = becomeUser(nobody, nogroup);
        return problem.empty() ? check() : problem;
    });
}

// Lowers this process's limit on resource to value: why it could not, or nothing.
std::string limitTo(int resource, rlim_t value) {
    // The soft and the hard limit are set alike, so an unprivileged process cannot raise it again.
    // It stays for the rest of the process's life, which is why it is called only inside a child.
    const struct rlimit limit { value, value };
    return ::setrlimit(resource, &limit) == 0 ? "" : why("setrlimit");
}

// The same view serves a search, a conversion or an undo: folder, search text and the ticked
// ending are all set here, and a test changes only the field it is about.
RecordingView viewOf(const std::string& folder) {
    RecordingView view;
    view.path = folder;
    view.search = "abc";
    view.tick({".txt"});
    return view;
}

// Makes levels nested folders named name under root, relative to open folders so that no
// path limit applies, and a file f.txt with bytes at the bottom; gives the file's path.
std::string makeDeep(const std::string& root, int levels, const std::string& name,
                     const std::string& bytes) {
    // The kernel is handed one folder name at a time, relative to fd, and never sees the whole
    // path; path is only put together as text for the caller to compare with.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = root;
    // A level that cannot be opened leaves fd negative and ends the loop.
    for (int k = 0; k < levels && fd >= 0; ++k) {
        ::mkdirat(fd, name.c_str(), 0755);
        // The next level is opened before the one above is closed, so two descriptors are enough
        // for a chain of any depth, even 5,000 levels.
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    (void)!::write(file, bytes.data(), bytes.size());
    ::close(file);
    ::close(fd);
    return path + "/f.txt";
}

// The bytes of a file however long its path.
std::string contentOf(const std::string& path) {
    // Copies the bytes into a string of its own, because the view points into a temporary that is
    // gone at the end of this statement.
    return std::string(readFileBytes(Text(path)).view());
}

// Each case prepares a start folder in the test process, then a child runs a conversion and a
// search on it, and both status lines must give the reason and name the folder.
TEST(WalkFaults, AStartFolderThatCannotBeLookedAtIsSaidSoByEitherRun) {
    struct Case {
        const char* name;
        // True where the case depends on permission bits, which do not stop root; the check then
        // runs as nobody.
        bool asUser;
        std::function<std::string(TempTree&)> folder;
        // The part of the status line that tells this reason from the others.
        std::string words;
    } cases[] = {
        {"missing", false, [](TempTree& t) { return t.path("missing"); }, "文件夹不存在"},
        {"a file", false,
         [](TempTree& t) {
             t.file("page.txt", simplified);
             return t.path("page.txt");
         },
         "不是文件夹"},
        {"unreadable, as a user", true,
         [](TempTree& t) {
             t.file("locked/page.txt", simplified);
             ::chmod(t.path("locked").c_str(), 0700);
             // The folder belongs to the user running the test and has mode 0700, so nobody can
             // neither list nor enter it.
             return t.path("locked");
         },
         "没有权限"},
        {"a pseudo file system", false, [](TempTree&) { return "/proc"s; }, "伪文件系统"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case. Its root is opened to others on the next line, since
        // otherwise nobody would already be stopped there and not at the folder the case is about.
        TempTree t;
        ::chmod(t.root().c_str(), 0755);
        // Made here and not inside check, because check may run as nobody, who has no right to
        // create files in this tree.
        const std::string folder = c.folder(t);
        const auto check = [&]() -> std::string {
            std::string verdict;
            AppState state;
            RecordingView converting = viewOf(folder);
            runConvert(state, converting);
            RecordingView searching = viewOf(folder);
            runSearch(state, searching);
            for (const RecordingView* view : {&converting, &searching}) {
                expect(verdict, view->status.find(c.words) != std::string::npos,
                       "status says: " + view->status);
                expect(verdict, view->status.find(folder) != std::string::npos,
                       "the folder is not named: " + view->status);
                // 改写 belongs to the summary of a finished conversion, such as 转换完成：改写 1 个文件;
                // finding it here would mean the run passed off an unusable folder as one with
                // nothing to do.
                expect(verdict, view->status.find("改写") == std::string::npos,
                       "a summary of nothing: " + view->status);
            }
            return verdict;
        };
        report(c.asUser ? runAsNobody(check) : runInChild(check));
        // A skip marked by report does not leave this function, so the remaining cases have to be
        // given up here.
        if (IsSkipped()) {
            return;
        }
    }
}

// Two folders are closed at different depths, and both runs must count 2 and name both, while the
// one file within reach is still converted.
TEST(WalkFaults, FoldersThatCannotBeReadAreCountedAndNamed) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755);
    t.file("site/a.txt", simplified);
    t.file("site/locked-one/b.txt", simplified);
    t.file("site/sub/locked-two/c.txt", simplified);
    ::chown(t.path("site").c_str(), nobody, nogroup);
    ::chown(t.path("site/a.txt").c_str(), nobody, nogroup);
    ::chmod(t.path("site/locked-one").c_str(), 0700);
    ::chmod(t.path("site/sub/locked-two").c_str(), 0700);
    // By now site and a.txt belong to nobody, so the conversion can write there, while the two
    // locked folders keep their owner and mode 0700. That leaves a.txt as the only file to
    // rewrite, hence the 1 expected below.
    report(runAsNobody([&]() -> std::string {
        std::string verdict;
        AppState state;
        RecordingView converting = viewOf(t.path("site"));
        runConvert(state, converting);
        RecordingView searching = viewOf(t.path("site"));
        runSearch(state, searching);
        for (const RecordingView* view : {&converting, &searching}) {
            expect(verdict, view->status.find("2 个文件夹无法读取") != std::string::npos,
                   "status says: " + view->status);
            expect(verdict, view->status.find(t.path("site/locked-one")) != std::string::npos,
                   "the first is not named");
            expect(verdict, view->status.find(t.path("site/sub/locked-two")) != std::string::npos,
                   "the second is not named");
        }
        expect(verdict, converting.status.starts_with("转换完成：改写 1 个文件"),
               "the readable file: " + converting.status);
        return verdict;
    }));
}

// Mounts several pseudo file systems and one ordinary tmpfs below site; only the files of site
// itself and of the tmpfs may be listed.
TEST(WalkFaults, PseudoFileSystemsAreNotEntered) {
    TempTree t;
    t.file("site/a.txt", "a");
    for (const char* mountPoint : {"proc", "sys", "dev", "cgroup", "debug", "plain"}) {
        t.folder("site/"s + mountPoint);
    }
    report(runInChild([&]() -> std::string {
        // The counterexample: a mount point too, but an ordinary file system. A walk that simply
        // stopped at every mount would miss b.txt and fail.
        std::string problem = mountPrivateTmpfs(t.path("site/plain"), 64);
        if (!problem.empty()) {
            return problem;
        }
        // Written after the mount, because a file put into the folder earlier would be hidden
        // beneath the tmpfs.
        t.file("site/plain/b.txt", "b");
        struct Mount {
            const char* source;
            const char* at;
            // Null for the bind mount of /proc, where the kernel ignores the type and shows the
            // file system already mounted at source.
            const char* type;
            unsigned long flags;
        } mounts[] = {
            {"/proc", "proc", nullptr, MS_BIND | MS_REC}, {"sysfs", "sys", "sysfs", 0},
            {"devtmpfs", "dev", "devtmpfs", 0},           {"cgroup2", "cgroup", "cgroup2", 0},
            {"debugfs", "debug", "debugfs", 0},
        };
        std::string verdict;
        int mounted = 0;
        for (const Mount& m : mounts) {
            // A mount that is refused is no failure: its folder stays an empty, ordinary one and
            // adds nothing to the expected list.
            if (::mount(m.source, t.path("site/"s + m.at).c_str(), m.type, m.flags, nullptr) == 0) {
                ++mounted;
            }
        }
        // Without a single pseudo file system the comparison below would pass without proving
        // anything, so the test is skipped instead.
        if (mounted == 0) {
            return "skip: no pseudo file system could be mounted here";
        }
        std::vector<std::string> found = walkPaths(t.path("site"));
        // Compared as sets, since the order of the two files is not the point here.
        expect(verdict,
               std::set<std::string>(found.begin(), found.end()) ==
                   std::set<std::string>{t.path("site/a.txt"), t.path("site/plain/b.txt")},
               "walked " + std::to_string(found.size()) + " files");
        return verdict;
    }));
}

TEST(WalkFaults, PathsLongerThanPathMaxAreWalkedSearchedAndConverted) {
    TempTree t;
    t.folder("site");
    // Each level adds a slash and 200 letters, so 40 levels make 8,040 bytes below site, nearly
    // twice the 4,096 of PATH_MAX, while each single name stays within the usual limit of 255.
    const std::string deep = makeDeep(t.path("site"), 40, std::string(200, 'd'), simplified);
    // Holds the precondition: with a shorter path everything below could pass without touching the
    // case it is meant for.
    ASSERT_GT(deep.size(), size_t{PATH_MAX});
    for (ReadAhead readAhead : {ReadAhead::WhenCold, ReadAhead::Always}) {
        EXPECT_EQ(walkPaths(t.path("site"), readAhead), std::vector<std::string>{deep});
    }

    AppState state;
    RecordingView searching = viewOf(t.path("site"));
    runSearch(state, searching);
    EXPECT_EQ(searching.found, std::vector<std::string>{deep});

    RecordingView converting = viewOf(t.path("site"));
    runConvert(state, converting);
    ASSERT_EQ(converting.converted.size(), 1u);
    EXPECT_EQ(converting.converted[0].second, ConvertOutcome::Rewritten);
    EXPECT_EQ(contentOf(deep), traditional);
}

// A batch that held a path of 4,096 bytes or more and another file after it waited for ever for
// the kernel to open the second: the search never ended and 停止 did nothing. Every hit is
// listed, a stop from a pump ends the search, and an undo puts such files back.
TEST(WalkFaults, FilesAfterAPathTooLongForOneCallAreSearchedStoppedAndUndone) {
    // Locals are destroyed in reverse order, so being declared first it lasts until the tree, the
    // state and the views are gone.
    const Watchdog watchdog(90);
    TempTree t;
    t.file("site/a.txt", simplified);
    std::string deepFolder = "site/";
    // Each level is 199 equal letters and a slash, a to u, so 21 × 200 = 4,200 bytes, past 4,096
    // even before the tree's own path is added.
    for (int k = 0; k < 21; ++k) {
        deepFolder += std::string(199, char('a' + k)) + "/"; // 4,200 bytes below site
    }
    // f, g and h share the overlong folder, while a.txt, z.txt and after.txt have short paths, so
    // the runs meet both kinds together.
    t.longFile(deepFolder + "f.txt", simplified);
    t.longFile(deepFolder + "g.txt", "nothing to find\n");
    t.longFile(deepFolder + "h.txt", simplified);
    t.file("site/z.txt", simplified);
    t.file("site/zz/after.txt", simplified);
    // The walk without reading ahead gives the reference order. The hits are picked from it in
    // that order, because the search result is compared as a whole list below.
    const std::vector<std::string> listed = walkPaths(t.path("site"), ReadAhead::Never);
    std::vector<std::string> hits;
    for (const std::string& path : listed) {
        // A file that read as empty would silently drop out of the expected hits, so the test
        // stops here instead.
        ASSERT_GT(contentOf(path).size(), 0u) << path.substr(0, 80);
        if (contentOf(path) == simplified) {
            hits.push_back(path);
        }
    }
    ASSERT_EQ(listed.size(), 6u);
    // Of the six files only g.txt lacks the text: a, f, h, z and after remain.
    ASSERT_EQ(hits.size(), 5u);
    StateHome home;
    AppState state;

    RecordingView searching = viewOf(t.path("site"));
    runSearch(state, searching);
    EXPECT_EQ(searching.found, hits) << searching.status;

    RecordingView stopping = viewOf(t.path("site"));
    {
        PumpHook hook([&] {
            // The same function starts and stops a search, so it may be called only while one is
            // running; after the end it would start another. Waiting for the first hit makes sure
            // the search was truly under way.
            if (stopping.found.size() == 1 && state.runInProgress) {
                runOrStopSearch(state, stopping); // 停止
            }
        });
        runOrStopSearch(state, stopping);
    }
    EXPECT_FALSE(state.runInProgress);
    // The stop came from a pump that saw one hit, and no second may be listed after it.
    EXPECT_EQ(stopping.found.size(), 1u);
    EXPECT_TRUE(stopping.status.starts_with("查找已停止")) << stopping.status;

    RecordingView converting = viewOf(t.path("site"));
    runConvert(state, converting);
    int32_t rewritten = 0;
    for (const auto& [path, outcome] : converting.converted) {
        // The list can hold files with other outcomes, so only the rewritten ones are counted.
        rewritten += outcome == ConvertOutcome::Rewritten ? 1 : 0;
    }
    EXPECT_EQ(rewritten, 5) << converting.status;
    for (const std::string& path : hits) {
        EXPECT_EQ(contentOf(path), traditional) << path.substr(0, 80);
    }
    RecordingView undoing = viewOf(t.path("site"));
    // Takes the same state the conversion ran with, and must run after it: the undo brings back
    // what that conversion changed.
    undoLastConversion(state, undoing);
    EXPECT_EQ(undoing.undone.size(), 5u) << undoing.status;
    for (const auto& [path, outcome] : undoing.undone) {
        EXPECT_EQ(outcome, UndoOutcome::Restored) << path.substr(0, 80) << ": " << undoing.status;
    }
    for (const std::string& path : hits) {
        EXPECT_EQ(contentOf(path), simplified) << path.substr(0, 80);
    }
}

// A file the search picked and could not read is counted apart from those it checked, with why,
// and named, never taken for one that does not hold the text; with every file read, the status
// line says what it always said.
TEST(WalkFaults, TheSearchCountsTheFilesItCouldNotReadApartFromThoseItChecked) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755);
    t.file("site/a.txt", "abc\n");
    t.file("site/b.txt", "nothing\n");
    // 2 GiB, in no room at all: a sparse file.
    const auto sparse = [&](const std::string& relative) {
        t.file(relative);
        // The shift is done in off_t because 2 << 30 is 2,147,483,648, one more than a 32-bit int
        // holds. truncate lengthens the file without writing data; the result is false where the
        // file system refuses such a size.
        return ::truncate(t.path(relative).c_str(), off_t{2} << 30) == 0;
    };
    const auto locked = [&](const std::string& relative) {
        // Mode 0 shuts out nobody but would not stop root, so the cases that use this set asUser.
        t.file(relative, "abc\n");
        ::chmod(t.path(relative).c_str(), 0);
        // Returned only so that calls can be chained with && in the last case.
        return true;
    };
    struct Case {
        const char* why;
        bool asUser;
        std::function<bool()> make;
        std::string words; // what follows 找到 1 个文件（共检查 2 个，
        // Files the status line must name at its very end; empty where there are none, and in the
        // last case, where only the closing 等 is checked.
        std::vector<std::string> named;
    } cases[] = {
        {"every file read", false, [] { return true; }, "用时 ", {}},
        {"one of 2 GiB",
         false,
         [&] { return sparse("site/big.txt"); },
         "另有 1 个无法读取：文件太大 1 个；用时 ",
         {"site/big.txt"}},
        {"one it may not read, as a user",
         true,
         [&] { return locked("site/locked.txt"); },
         "另有 1 个无法读取：没有读取权限 1 个；用时 ",
         {"site/locked.txt"}},
        {"four of both, the first three named",
         true,
         [&] {
             return sparse("site/d/big.txt") && locked("site/d/l1.txt") &&
                    locked("site/d/l2.txt") && locked("site/d/l3.txt");
         },
         "另有 4 个无法读取：文件太大 1 个，没有读取权限 3 个；用时 ",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Clears what earlier cases left. With big.txt still there, the third case would have 2
        // unreadable files and two reasons in place of the 1 it expects.
        std::filesystem::remove_all(t.path("site/d"));
        for (const char* name : {"site/big.txt", "site/locked.txt"}) {
            std::filesystem::remove(t.path(name));
        }
        // Made by the test process before any child changes user, so the files belong to the
        // tester and not to nobody.
        ASSERT_TRUE(c.make());
        ::chown(t.path("site").c_str(), nobody, nogroup);
        const auto check = [&]() -> std::string {
            AppState state;
            RecordingView searching = viewOf(t.path("site"));
            runSearch(state, searching);
            std::string verdict;
            const std::string start = "找到 1 个文件（共检查 2 个，";
            expect(verdict, searching.status.starts_with(start + c.words), searching.status);
            expect(verdict, searching.found == std::vector<std::string>{t.path("site/a.txt")},
                   std::to_string(searching.found.size()) + " found");
            for (const std::string& name : c.named) {
                expect(verdict, searching.status.ends_with("）；无法读取的文件：" + t.path(name)),
                       "not named: " + name);
            }
            // True for the last case alone: four files could not be read, more than the line
            // names, so it must end in 等. The first case has no names either but is told apart by
            // its words.
            if (c.named.empty() && c.words != "用时 ") {
                expect(verdict, searching.status.ends_with(" 等"), "more than were named");
            }
            return verdict;
        };
        report(c.asUser ? runAsNobody(check) : check());
    }
}

// The same tree is walked first with the usual descriptors and then in a child with 64, and
// converted there as well.
TEST(WalkFaults, FiveThousandLevelsDeepAreWalkedWholeWithFewDescriptors) {
    TempTree t;
    t.folder("site");
    // 5,000 levels of "/d" make 10,000 bytes of path below site.
    const std::string deep = makeDeep(t.path("site"), 5000, "d", simplified);
    // With descriptors to spare, folders are read ahead as deep as a path can name them.
    EXPECT_EQ(walkPaths(t.path("site"), ReadAhead::Always), std::vector<std::string>{deep});
    report(runInChild([&]() -> std::string {
        // Far fewer descriptors than levels: one per level would run out at once.
        if (std::string problem = limitTo(RLIMIT_NOFILE, 64); !problem.empty()) {
            return problem;
        }
        std::string verdict;
        for (ReadAhead readAhead : {ReadAhead::WhenCold, ReadAhead::Always}) {
            std::vector<std::string> found = walkPaths(t.path("site"), readAhead);
            expect(verdict, found == std::vector<std::string>{deep},
                   "found " + std::to_string(found.size()) + " files");
        }
        // The limit of 64 still holds here, so the conversion too must reach the file without
        // keeping the folders above it open.
        AppState state;
        RecordingView converting = viewOf(t.path("site"));
        runConvert(state, converting);
        expect(verdict,
               converting.converted.size() == 1 &&
                   converting.converted[0].second == ConvertOutcome::Rewritten,
               "not rewritten: " + converting.status);
        return verdict;
    }));
}

TEST(WalkFaults, AWalkThatCanStartNoThreadToReadAheadListsEverything) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755);
    t.file("site/a.txt", simplified);
    t.file("site/sub/b.txt", simplified);
    t.file("site/sub/deeper/c.txt", simplified);
    report(runAsNobody([&]() -> std::string {
        // No further thread for this user: the reading ahead cannot start one.
        if (std::string problem = limitTo(RLIMIT_NPROC, 1); !problem.empty()) {
            return problem;
        }
        std::string verdict;
        const std::vector<std::string> found = walkPaths(t.path("site"), ReadAhead::Always);
        // Compared as a list, so the order must hold as well when the reading ahead could not
        // start.
        expect(verdict,
               found == std::vector<std::string>{t.path("site/a.txt"), t.path("site/sub/b.txt"),
                                                 t.path("site/sub/deeper/c.txt")},
               "found " + std::to_string(found.size()) + " files");
        return verdict;
    }));
}

TEST(WalkFaults, RunsThatCanStartNoThreadDoAllTheirWorkAllTheSame) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755);
    // More files than a chunk of either run, in several folders, every other one a hit.
    std::vector<std::string> hits;
    for (int k = 0; k < 300; ++k) {
        // Spreads the files over seven folders: f8 goes to d1 and, 8 being even, is a hit. Half of
        // 300 gives the 150 asserted below.
        const std::string name =
            "site/d" + std::to_string(k % 7) + "/f" + std::to_string(k) + ".txt";
        t.file(name, k % 2 == 0 ? simplified : "nothing to find\n");
    }
    // The hits are collected in the walk's order and not in the order of creation, because the
    // results of the runs are compared with them as whole lists.
    const std::vector<std::string> listed = walkPaths(t.path("site"), ReadAhead::Never);
    for (const std::string& path : listed) {
        if (contentOf(path) == simplified) {
            hits.push_back(path);
        }
    }
    ASSERT_EQ(hits.size(), 150u);
    StateHome home;
    ::chmod(home.folder.root().c_str(), 0777);
    ::chown(t.path("site").c_str(), nobody, nogroup);
    // The runs happen as nobody, who must own the files and their folders to replace them. A
    // folder's owner is set once for each file in it, which does no harm.
    for (const std::string& path : listed) {
        ::chown(path.c_str(), nobody, nogroup);
        ::chown(path.substr(0, path.rfind('/')).c_str(), nobody, nogroup);
    }
    report(runAsNobody([&]() -> std::string {
        // No further thread for this user: every run must do its work on the window's thread.
        if (std::string problem = limitTo(RLIMIT_NPROC, 1); !problem.empty()) {
            return problem;
        }
        std::string verdict;
        AppState state;
        RecordingView searching = viewOf(t.path("site"));
        runSearch(state, searching);
        expect(verdict, searching.found == hits,
               "found " + std::to_string(searching.found.size()) + ": " + searching.status);

        RecordingView converting = viewOf(t.path("site"));
        runConvert(state, converting);
        std::vector<std::string> rewritten;
        for (const auto& [path, outcome] : converting.converted) {
            if (outcome == ConvertOutcome::Rewritten) {
                rewritten.push_back(path);
            }
        }
        expect(verdict, rewritten == hits,
               "rewritten " + std::to_string(rewritten.size()) + ": " + converting.status);
        expect(verdict, contentOf(hits.back()) == traditional, "not converted");

        RecordingView undoing = viewOf(t.path("site"));
        // Runs in the same child and on the same state as the conversion, so the undo too has to
        // manage without a further thread.
        undoLastConversion(state, undoing);
        expect(verdict, undoing.undone.size() == hits.size(),
               "undone " + std::to_string(undoing.undone.size()) + ": " + undoing.status);
        expect(verdict, contentOf(hits.back()) == simplified, "not undone");
        return verdict;
    }));
}

// Only a conversion clears temporary files (a dry run does not), and only those a killed writer
// of ours surely left:
// their exact shape, a regular file of the user's, older than the run and held by no writer.
// Each one removed is named in the list; a user's own files whose names merely start the same
// way survive a search and a conversion alike.
TEST(WalkFaults, OnlyLeftoversOfOursAreRemovedAndOnlyByAConversion) {
    TempTree t;
    t.file("site/a.txt", simplified);
    // In the names meant to count as ours, the prefix is followed by a number, a hyphen and eight
    // letters or digits. 12-old has only three after the number, notes.txt and draft.js have no
    // number at all, so these stay.
    t.file("site/.quarnel-tmp-99999999-AbCdEfGh", "left by a killed writer");
    t.file("site/sub/.quarnel-tmp-12-XyZ09876", "left by another killed writer");
    t.file("site/.quarnel-tmp-notes.txt", "the user's own");
    t.file("site/.quarnel-tmp-draft.js", "the user's own");
    t.file("site/.quarnel-tmp-12-old", "not the writer's shape");
    t.file("site/held/.quarnel-tmp-1-InUse123", "a writer at work");
    t.file("site/stuck/.quarnel-tmp-2-Stuck123", "in an append-only folder");
    // A writer at work holds its lock.
    int held = ::open(t.path("site/held/.quarnel-tmp-1-InUse123").c_str(), O_RDONLY | O_CLOEXEC);
    // The lock belongs to this open file description, so the conversion meets it when opening the
    // file anew, although it runs in the same process. The descriptor must stay open until the
    // conversion is over, because closing it gives up the lock.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // In an append-only folder entries can be added but not removed, not even by root, so the
    // leftover there is one the conversion tries and fails to delete.
    InodeFlags appendOnly(t.path("site/stuck"), FS_APPEND_FL);
    if (!appendOnly.error().empty()) {
        GTEST_SKIP() << appendOnly.error();
    }
    const std::vector<std::string> usersOwn = {
        "site/.quarnel-tmp-notes.txt", "site/.quarnel-tmp-draft.js", "site/.quarnel-tmp-12-old"};
    // In the order the conversion is expected to list them, since the lists are compared entry by
    // entry.
    const std::vector<std::string> leftovers = {"site/.quarnel-tmp-99999999-AbCdEfGh",
                                                "site/sub/.quarnel-tmp-12-XyZ09876"};

    AppState state;
    RecordingView searching = viewOf(t.path("site"));
    searching.search = "x";
    runSearch(state, searching);
    for (const std::string& name : usersOwn) {
        EXPECT_TRUE(t.exists(name)) << name << " after a search";
    }
    for (const std::string& name : leftovers) {
        EXPECT_TRUE(t.exists(name)) << name << ": a search removes nothing";
    }
    RecordingView looking = viewOf(t.path("site"));
    // Turns the conversion into a dry run, which must leave the leftovers alone.
    looking.previewFirst = true;
    runConvert(state, looking);
    for (const std::string& name : leftovers) {
        EXPECT_TRUE(t.exists(name)) << name << ": a dry run removes nothing";
    }

    RecordingView converting = viewOf(t.path("site"));
    runConvert(state, converting);
    ::close(held);
    for (const std::string& name : usersOwn) {
        EXPECT_TRUE(t.exists(name)) << name << " after a conversion";
    }
    std::vector<std::pair<std::string, ConvertOutcome>> removed;
    for (const std::string& name : leftovers) {
        EXPECT_FALSE(t.exists(name)) << name;
        removed.emplace_back(t.path(name), ConvertOutcome::LeftoverRemoved);
    }
    EXPECT_TRUE(t.exists("site/held/.quarnel-tmp-1-InUse123"));
    EXPECT_TRUE(t.exists("site/stuck/.quarnel-tmp-2-Stuck123"));
    // Takes as many entries from the front as are expected, but no more than there are: with one
    // listed and two expected it takes one, and the comparison fails plainly instead of reading
    // past the end.
    const std::vector<std::pair<std::string, ConvertOutcome>> listedFirst(
        converting.converted.begin(),
        converting.converted.begin() +
            static_cast<ptrdiff_t>(std::min(removed.size(), converting.converted.size())));
    EXPECT_EQ(listedFirst, removed) << "each leftover removed is listed, before the files";
    EXPECT_NE(converting.status.find("清除了 2 个遗留的临时文件"), std::string::npos)
        << converting.status;
    // The file in use is counted neither here nor among the 2 removed; only the one whose deletion
    // failed is reported.
    EXPECT_NE(converting.status.find("1 个遗留的临时文件无法删除：" +
                                     t.path("site/stuck/.quarnel-tmp-2-Stuck123")),
              std::string::npos)
        << converting.status;
    EXPECT_EQ(t.read("site/a.txt"), traditional);
}

// Appends numbered lines to path until told to stop, each with its own open, write and close,
// as a shell's >> does; on SIGTERM writes how many lines it appended into countFile.
pid_t startAppender(const std::string& path, const std::string& countFile) {
    pid_t pid = ::fork();
    // The child stays in this branch and leaves by _exit, so it never returns into the test and
    // does not run the destructors of its copies of the test's objects.
    if (pid == 0) {
        int written = 0;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        // Blocked, SIGTERM stays pending instead of killing the child in the middle of an append;
        // the loop asks for it between two lines, and the count can still be written.
        sigprocmask(SIG_BLOCK, &set, nullptr);
        timespec pause{0, 500000}; // 0.5 ms between lines
        while (true) {
            siginfo_t info;
            timespec none{0, 0};
            // With a timeout of zero this only asks: it returns at once with -1 when no signal is
            // pending.
            if (sigtimedwait(&set, &info, &none) == SIGTERM) {
                break;
            }
            std::string line = "appended " + std::to_string(++written) + "\n";
            // Opened by name for each line, so it reaches whichever file bears the name at that
            // moment. Without O_CREAT a missing file is not created anew.
            int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, line.data(), line.size());
                ::close(fd);
            } else {
                --written;
            }
            nanosleep(&pause, nullptr);
        }
        int fd = ::open(countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::string count = std::to_string(written);
        (void)!::write(fd, count.data(), count.size());
        ::close(fd);
        ::_exit(0);
    }
    return pid;
}

TEST(WalkFaults, AWriterAppendingDuringTheConversionLosesNoLine) {
    // A few runs here; bench/append-race.sh makes the hundred the closing note reports.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        TempTree t;
        for (int k = 0; k < 300; ++k) {
            // Ten files in each of 30 folders give the conversion other work while the log is
            // being appended to.
            t.file("site/d" + std::to_string(k % 30) + "/f" + std::to_string(k) + ".txt",
                   simplified);
        }
        t.file("site/d15/log.txt", simplified);
        pid_t appender = startAppender(t.path("site/d15/log.txt"), t.path("count"));
        AppState state;
        RecordingView converting = viewOf(t.path("site"));
        runConvert(state, converting);
        ::kill(appender, SIGTERM);
        int status = 0;
        ::waitpid(appender, &status, 0);
        // The child writes the count as it ends, so it may be read only after waitpid; by then the
        // log has stopped growing too.
        const int written = std::stoi(t.read("count"));
        const std::string log = t.read("site/d15/log.txt");
        int lost = 0;
        for (int line = 1; line <= written; ++line) {
            // The newline belongs to the text looked for: without it "appended 1" would also be
            // found in "appended 10" and hide a lost line.
            if (log.find("appended " + std::to_string(line) + "\n") == std::string::npos) {
                ++lost;
            }
        }
        EXPECT_EQ(lost, 0) << "of " << written << " lines";
        // Both results are allowed, converted or left as it was, but the beginning must be wholly
        // one or the other.
        EXPECT_TRUE(log.starts_with(simplified) || log.starts_with(traditional));
    }
}

} // namespace
