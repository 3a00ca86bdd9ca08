// Faults under writeFileBytes: the old bytes must survive every one of them, and nothing of ours
// may be left behind except after a kill. Several need root, as CI runs.
#include "FileChecks.h"
#include "FileReplace.h"
#include "FileServices.h"
#include "FileWriteSteps.h"
#include "TempTree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <span>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quarnel;

namespace {

using namespace std::literals;

// Bytes that are not valid UTF-8, a zero byte and a CR LF, so a writer or reader that treats
// content as text would change them. The s suffix keeps what follows the zero byte, where a plain
// literal would end the string.
const std::string oldBytes = "old \xD6\xD0\xCE\xC4 content\0with a zero byte\r\n"s;

TEST(WriteFaults, DiskFull) {
    struct Case {
        const char* name;
        bool targetExists;
        off_t roomKiB; // left free after filling: 0, or room for part of the data
    } cases[] = {
        {"existing target, no room at all", true, 0},
        {"existing target, room for part of the data", true, 16},
        {"new target, no room at all", false, 0},
        {"new target, room for part of the data", false, 16},
    };
    // 128 KiB, far more than the 16 KiB some rows leave free. There the write begins well and
    // fails partway, with a temporary already holding data.
    const std::string newBytes(128 << 10, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.folder("fs");
        // The mount is made in a child and the outcome comes back as text, which report turns into
        // a result in this process.
        std::string verdict = runInChild([&]() -> std::string {
            std::string problem = mountPrivateTmpfs(t.path("fs"), 256);
            if (!problem.empty()) {
                return problem;
            }
            // Has to come before the filler, which leaves no room or only a little for further
            // files.
            if (c.targetExists) {
                t.file("fs/page.htm", oldBytes);
            }
            problem = fillUp(t.path("fs/filler"), c.roomKiB);
            if (!problem.empty()) {
                return problem;
            }
            // Taken with the filler in place, so the filler belongs to both snapshots and only the
            // write can make them differ.
            const auto before = snapshotTree(t.path("fs"));
            std::string verdict;
            expect(verdict, !writeFileBytes(Text(t.path("fs/page.htm")), Bytes(newBytes)),
                   "writeFileBytes said true on a full disk");
            // One comparison covers both promises: the old target unchanged, or still absent, and
            // no temporary left beside it. The message then tells which of them was broken.
            expect(verdict, snapshotTree(t.path("fs")) == before,
                   "the folder changed: target \"" + fileContent(t.path("fs/page.htm")) +
                       "\", temporaries " + std::to_string(temporaryFilesIn(t.path("fs")).size()));
            // The same write with room to spare succeeds, so it was the space that failed it.
            ::unlink(t.path("fs/filler").c_str());
            expect(verdict, writeFileBytes(Text(t.path("fs/page.htm")), Bytes(newBytes)),
                   "writeFileBytes failed with room to spare");
            expect(verdict, fileContent(t.path("fs/page.htm")) == newBytes,
                   "the new bytes did not arrive");
            return verdict;
        });
        report(verdict);
        if (IsSkipped()) {
            return; // the other rows cannot make the fault either
        }
    }
}

TEST(WriteFaults, ReadOnlyMount) {
    TempTree t;
    t.folder("fs");
    report(runInChild([&]() -> std::string {
        std::string problem = mountPrivateTmpfs(t.path("fs"), 256);
        if (!problem.empty()) {
            return problem;
        }
        // Written before the remount, after which nothing could be put there.
        t.file("fs/page.htm", oldBytes);
        // A remount changes the flags of the mount that is there and keeps its content, so the
        // page stays in place.
        if (::mount("quarnel-test", t.path("fs").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0) {
            return "skip: " + why("remounting the tmpfs read-only refused");
        }
        const auto before = snapshotTree(t.path("fs"));
        std::string verdict;
        expect(verdict, !writeFileBytes(Text(t.path("fs/page.htm")), Bytes("new"sv)),
               "replacing a file on a read-only mount said true");
        // Replacing and creating are tried separately, since a new file has no old one whose state
        // could give the refusal.
        expect(verdict, !writeFileBytes(Text(t.path("fs/new.htm")), Bytes("new"sv)),
               "creating a file on a read-only mount said true");
        expect(verdict, snapshotTree(t.path("fs")) == before, "the read-only mount changed");
        return verdict;
    }));
}

TEST(WriteFaults, ImmutableAndAppendOnly) {
    // flagged is what gets the inode flag and target is what is written. An immutable or
    // append-only file cannot be renamed over, although its folder takes new names; an immutable
    // folder refuses new names, so not even a temporary can be made in it.
    struct Case {
        const char* name;
        const char* flagged;
        int flags;
        const char* target;
    } cases[] = {
        {"immutable file", "page.htm", FS_IMMUTABLE_FL, "page.htm"},
        {"append-only file", "page.htm", FS_APPEND_FL, "page.htm"},
        {"file in an immutable folder", "site", FS_IMMUTABLE_FL, "site/page.htm"},
        {"new file in an immutable folder", "site", FS_IMMUTABLE_FL, "site/new.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.file("page.htm", oldBytes);
        t.file("site/page.htm", oldBytes);
        const auto before = snapshotTree(t.root());
        // Declared after the tree, so the flags are cleared before the tree is removed.
        InodeFlags flags(t.path(c.flagged), c.flags);
        // Skipping leaves the whole test, not only this row, as the other rows need the same right
        // to set flags.
        if (!flags.error().empty()) {
            GTEST_SKIP() << "cannot set inode flags here (needs root and a file system with "
                            "chattr flags): "
                         << flags.error();
        }

        EXPECT_FALSE(writeFileBytes(Text(t.path(c.target)), Bytes("new"sv)));
        // In the rows where the folder itself is writable, a temporary may have been made before
        // the refusal, and it has to be gone again.
        EXPECT_EQ(snapshotTree(t.root()), before);
    }
}

// Binding a Unix socket to a path creates a file of that type there, and closing the descriptor
// does not remove it.
void makeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes the ending zero byte along. On Linux the field
    // has 108 bytes, so 107 characters is the longest path that fits.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd); // the socket file stays
}

TEST(WriteFaults, TargetsThatAreNotPlainFilesOrCannotBeReplaced) {
    struct Case {
        const char* name;
        std::function<void(TempTree&)> make;
        const char* target;
    } cases[] = {
        {"FIFO", [](TempTree& t) { t.fifo("target"); }, "target"},
        {"socket", [](TempTree& t) { makeSocket(t.path("target")); }, "target"},
        {"symlink to a file",
         [](TempTree& t) {
             // The link leads to a good, writable file, so the refusal is about the link. Renaming
             // over it would put a plain file in its place and leave real.txt with the old bytes.
             t.file("real.txt", oldBytes);
             t.symlink("real.txt", "target");
         },
         "target"},
        {"dangling symlink", [](TempTree& t) { t.symlink("nowhere.txt", "target"); }, "target"},
        {"symlink to a folder",
         [](TempTree& t) {
             t.file("d/inside.txt", oldBytes);
             t.symlink("d", "target");
         },
         "target"},
        {"folder", [](TempTree& t) { t.file("target/inside.txt", oldBytes); }, "target"},
        {"hard-linked file",
         [](TempTree& t) {
             t.file("target", oldBytes);
             // Renaming a new file over one of the two names would part them: the other name would
             // go on showing the old content.
             ASSERT_EQ(::link(t.path("target").c_str(), t.path("other name").c_str()), 0);
         },
         "target"},
        {"file in a folder whose bits deny writing",
         [](TempTree& t) {
             // Root may write here in spite of the bits, and the refusal is expected all the same,
             // so it cannot be left to the kernel alone.
             t.file("locked/target", oldBytes);
             ::chmod(t.path("locked").c_str(), 0555);
         },
         "locked/target"},
        {"new file in a folder whose bits deny writing",
         [](TempTree& t) {
             t.folder("locked");
             ::chmod(t.path("locked").c_str(), 0555);
         },
         "locked/target"},
        {"file named with a trailing separator", [](TempTree& t) { t.file("target", oldBytes); },
         "target/"},
        {"path below a file", [](TempTree& t) { t.file("target", oldBytes); }, "target/new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        c.make(t);
        // Taken after the row has set up its target, so links, special files and folders must all
        // be found as they were made.
        const auto before = snapshotTree(t.root());
        Watchdog watchdog(10); // a FIFO opened for writing would block

        EXPECT_FALSE(writeFileBytes(Text(t.path(c.target)), Bytes("new"sv)));
        EXPECT_EQ(snapshotTree(t.root()), before);
    }
}

// The hook receives nothing but the step reached, so the step to die at is passed in this
// variable. It is set in the forked child, which leaves the parent's value alone.
FileWriteStep killStep;

// SIGKILL cannot be caught, so no destructor or cleanup of the writer runs and the folder stays
// exactly as that step left it.
void killAtStep(FileWriteStep step) {
    if (step == killStep) {
        ::raise(SIGKILL);
    }
}

TEST(WriteFaults, KilledAfterEachStep) {
    struct Step {
        FileWriteStep step;
        const char* name;
        // Whether the target's name shows the new bytes by this step. That is so after the swap
        // too, though the step called Renamed is still to come.
        bool renamed;
        // Whether a temporary remains. Up to DataSynced it is the unfinished new file, after the
        // swap it holds the old content, and from Renamed on it is gone.
        bool temporaryLeft;
        bool overAFileOnly; // a new file is renamed in, never swapped
    } steps[] = {
        {FileWriteStep::TemporaryCreated, "temporary created", false, true, false},
        {FileWriteStep::DataWritten, "data written", false, true, false},
        {FileWriteStep::OwnerAndModeCopied, "owner, mode and attributes copied", false, true,
         false},
        {FileWriteStep::DataSynced, "data synced", false, true, false},
        {FileWriteStep::Exchanged, "swapped in, the old content under the temporary name", true,
         true, true},
        {FileWriteStep::Renamed, "renamed", true, false, false},
        {FileWriteStep::FolderSynced, "folder synced", true, false, false},
    };
    // 200,012 bytes: eleven characters, a zero byte and the filling. A target cut short or mixed
    // with old content cannot compare equal to it.
    const std::string newBytes = "new content\0"s + std::string(200000, 'n');
    for (bool targetExists : {true, false}) {
        for (const Step& s : steps) {
            if (s.overAFileOnly && !targetExists) {
                continue;
            }
            SCOPED_TRACE(testing::Message()
                         << s.name << (targetExists ? ", old" : ", new") << " target");
            TempTree t;
            const std::string path = t.path("page.htm");
            if (targetExists) {
                // The mode is set to 0640 so that the check after the kill can tell a copied mode
                // from a default one.
                t.file("page.htm", oldBytes);
                ::chmod(path.c_str(), 0640);
            }
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Set after the fork, so the hook works in the child only and the parent's later
                // write runs through undisturbed.
                killStep = s.step;
                setFileWriteStepHook(killAtStep);
                writeFileBytes(Text(path), Bytes(newBytes));
                ::_exit(3); // never reached when the step was taken
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // An ordinary exit, with status 3, would mean that the write ended without reaching
            // the step, and the checks below would then prove nothing.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the writer was not killed at its step, status " << status;

            // The name shows either all of the new bytes or what was there before, in no case a
            // mixture. "<missing>" is what fileContent gives for a file that does not exist.
            std::string expected = s.renamed ? newBytes : targetExists ? oldBytes : "<missing>";
            EXPECT_EQ(fileContent(path), expected);
            if (s.renamed && targetExists) {
                // An entry starts with its type and mode, and "file 0640" is nine characters long.
                // Once the new file has the name, it must have the old one's mode as well.
                EXPECT_EQ(snapshotTree(t.root())["/page.htm"].substr(0, 9), "file 0640");
            }
            // Besides the target, only the temporary of an unfinished write may remain, under
            // a name that the walk and the user can tell for ours.
            const auto entries = snapshotTree(t.root());
            const auto temporaries = temporaryFilesIn(t.root());
            EXPECT_EQ(temporaries.size(), s.temporaryLeft ? 1u : 0u);
            for (const std::string& name : temporaries) {
                // The number in the name is the killed child's process id, so a leftover can be
                // traced to the writer that made it.
                EXPECT_TRUE(name.starts_with(".quarnel-tmp-" + std::to_string(pid) + "-"))
                    << name << " does not say whose it is";
            }
            // An existing target killed at DataWritten leaves two entries, the target and one
            // temporary; a new target at the same step leaves the temporary alone.
            EXPECT_EQ(entries.size(), temporaries.size() + (expected == "<missing>" ? 0 : 1));

            // A later write is not hindered by what the killed one left.
            EXPECT_TRUE(writeFileBytes(Text(path), Bytes("third"sv)));
            EXPECT_EQ(fileContent(path), "third");
        }
    }
}

} // namespace

namespace {

// These two variables tell changeAtStep when to act and on which file. A test sets both before it
// installs the hook.
FileWriteStep changeStep;
// Also serves as the switch: while it is empty the hook does nothing.
std::string changedPath;
void changeAtStep(FileWriteStep step) {
    // Once: in a batch the step comes for every file.
    if (step == changeStep && !changedPath.empty()) {
        // Appending writes into the same inode, as another program saving in place might. The file
        // keeps its identity, so the writer has to notice the change from the rest of the stamp.
        int fd = ::open(changedPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        (void)!::write(fd, "+", 1);
        ::close(fd);
        // Ends the hook's work after one change, so a test that needs another must set the path
        // again.
        changedPath.clear();
    }
}

TEST(ReplaceFileAt, TheLastCheckCatchesAWriteAtEveryStepBeforeTheRename) {
    // These are the steps up to the last check. A write that comes at any of them must still be
    // noticed, even when the temporary is complete and on disk.
    for (FileWriteStep step : {FileWriteStep::TemporaryCreated, FileWriteStep::DataWritten,
                               FileWriteStep::OwnerAndModeCopied, FileWriteStep::DataSynced}) {
        // Shown as a number, as the step has no printable form here.
        SCOPED_TRACE(static_cast<int>(step));
        TempTree t;
        t.file("page.htm", oldBytes);
        const FolderOpening folder = openFolder(Text(t.root()));
        const FileRead read = readFileAt(folder.folder, "page.htm");
        ASSERT_EQ(read.problem, ReadProblem::None);
        changeStep = step;
        // Set anew in each round, because the hook empties it once it has acted.
        changedPath = t.path("page.htm");
        setFileWriteStepHook(changeAtStep);
        // read.stamp describes the file as it was before the hook's write, and the last check
        // compares the file with it.
        const Replacement r = replaceFileAt(folder.folder, "page.htm", "new"sv, read.stamp);
        // The hook is shared by the whole process and would otherwise go on acting in the tests
        // that follow.
        setFileWriteStepHook(nullptr);
        EXPECT_EQ(r.result, ReplaceResult::ChangedMeanwhile);
        // The other writer's "+" survives and our "new" is dropped: on a conflict the file is left
        // as the other side made it.
        EXPECT_EQ(fileContent(t.path("page.htm")), oldBytes + "+");
        EXPECT_TRUE(temporaryFilesIn(t.root()).empty());
    }
}

TEST(ReplaceFileAt, KeepOriginalSeesTheOldFileJustBeforeTheRenameAndCanRefuseIt) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        TempTree t;
        t.file("page.htm", oldBytes);
        const FolderOpening folder = openFolder(Text(t.root()));
        const FileRead read = readFileAt(folder.folder, "page.htm");
        std::string kept;
        ino_t seen = 0;
        // Holds a pointer to the folder, so the folder has to stay open until the replacement is
        // done.
        const ReplaceRequest request{&folder.folder, "page.htm", "new"sv, read.stamp};
        const Replacement r =
            replaceFilesAt(std::span(&request, 1), [&](std::span<const OriginalToKeep> originals,
                                                       std::span<bool> keptOnes) {
                // A journal would copy or link the original here; this one reads it back.
                const OriginalToKeep& old = originals[0];
                // openat needs a zero-terminated name, hence the string. Going through the
                // folder's descriptor reads the same folder the replacement works in.
                int fd =
                    ::openat(old.folder->fd(), std::string(old.name).c_str(), O_RDONLY | O_CLOEXEC);
                char bytes[256];
                ssize_t n = ::read(fd, bytes, sizeof bytes);
                ::close(fd);
                // A failed read gives -1 and leaves kept empty, which the comparison with the old
                // bytes below then reports.
                kept.assign(bytes, n > 0 ? static_cast<size_t>(n) : 0);
                // The status handed over describes the file about to be replaced; its inode is
                // compared below with that of the file first read.
                seen = old.status->identity.inode;
                // The keeper's answer for this original. With false the replacement is given up,
                // the old file stays and the result is KeptByCaller.
                keptOnes[0] = keep;
            }).front();
        EXPECT_EQ(r.result, keep ? ReplaceResult::Replaced : ReplaceResult::KeptByCaller);
        EXPECT_EQ(kept, oldBytes);
        EXPECT_EQ(seen, read.stamp.identity.inode);
        EXPECT_EQ(fileContent(t.path("page.htm")), keep ? "new" : oldBytes);
        EXPECT_TRUE(temporaryFilesIn(t.root()).empty());
    }
}

TEST(ReplaceFileAt, ANameTheFileSystemRefusesIsNamedSo) {
    TempTree t;
    const FolderOpening folder = openFolder(Text(t.root()));
    // One character above the longest name allowed: NAME_MAX is 255 on Linux, so this one has 256.
    const std::string name(NAME_MAX + 1, 'n');
    EXPECT_EQ(createFileAt(folder.folder, name, "new"sv).result, ReplaceResult::NameTooLong);
    // The refusal must not leave a temporary behind, whose own shorter name the folder would have
    // accepted.
    EXPECT_TRUE(snapshotTree(t.root()).empty());
}

// A batch of many files across two folders (enough for the whole file system to be flushed at
// once) where one file is written to after the flush, one original is refused by its keeper
// and the caller stops before the last: each file ends as if it had been replaced alone.
TEST(ReplaceFilesAt, EachFileEndsAsIfReplacedAlone) {
    TempTree t;
    // Twelve names in each of two folders make 24 requests.
    constexpr int files = 12;
    auto name = [](int k) { return "f" + std::to_string(k) + ".htm"; };
    for (int k = 0; k < files; ++k) {
        t.file(name(k), oldBytes);
        t.file("sub/" + name(k), oldBytes);
    }
    const FolderOpening top = openFolder(Text(t.root()));
    const FolderOpening sub = openFolder(Text(t.path("sub")));
    std::vector<ReplaceRequest> requests;
    std::vector<std::string> paths;
    for (int k = 0; k < files; ++k) {
        // The requests alternate between the folders: request r is file r / 2, in the top folder
        // when r is even and in sub when it is odd.
        for (const auto* folder : {&top, &sub}) {
            const std::string n = name(k);
            // The name stays empty for now; it is filled in below, once the strings it refers to
            // are in place.
            requests.push_back({&folder->folder, "", "new"sv, readFileAt(folder->folder, n).stamp});
            paths.push_back(folder == &top ? t.path(n) : t.path("sub/" + n));
        }
    }
    // The names live as long as the requests.
    std::vector<std::string> names;
    for (int k = 0; k < files; ++k) {
        // Each name goes in twice, once for either folder, so that names[r] belongs to
        // requests[r].
        names.push_back(name(k));
        names.push_back(name(k));
    }
    // Only done when names has stopped growing. Another push_back could move the strings and leave
    // the requests pointing at characters that are gone.
    for (size_t r = 0; r < requests.size(); ++r) {
        requests[r].name = names[r];
    }
    // Request 3 is f1.htm in sub, request 8 is f4.htm in the top folder, and the stop comes at
    // request 20, f10.htm in the top folder, which leaves 20 to 23 undone.
    constexpr size_t changed = 3;
    constexpr size_t refused = 8;
    constexpr size_t stopAt = 20;
    // The hook acts at the first DataSynced of the batch and changes request 3 there, after its
    // new content is written but before its last check.
    changeStep = FileWriteStep::DataSynced;
    changedPath = paths[changed];
    setFileWriteStepHook(changeAtStep);
    // Counts how often the batch asks whether to go on. The changed and the refused file drop out
    // before that question, so requests 0 to 19 ask 18 times and get a yes; the next to ask is
    // request 20, and it is told to stop.
    size_t renamesAsked = 0;
    // Collects the request numbers the keeper was shown: 23 in all, each once and without the
    // changed one. The four stopped files are among them, as originals are offered before the
    // caller is asked to go on.
    std::vector<size_t> offered;
    const std::vector<Replacement> results = replaceFilesAt(
        requests,
        [&](std::span<const OriginalToKeep> originals, std::span<bool> kept) {
            for (size_t j = 0; j < originals.size(); ++j) {
                // request is the place in the batch, while j only counts within this call. They
                // may differ, since the changed file is left out.
                offered.push_back(originals[j].request);
                kept[j] = originals[j].request != refused;
            }
        },
        [&] { return renamesAsked++ < stopAt - 2; });
    setFileWriteStepHook(nullptr);
    ASSERT_EQ(results.size(), requests.size());
    for (size_t r = 0; r < requests.size(); ++r) {
        SCOPED_TRACE(paths[r]);
        const ReplaceResult expected = r == changed   ? ReplaceResult::ChangedMeanwhile
                                       : r == refused ? ReplaceResult::KeptByCaller
                                       : r >= stopAt  ? ReplaceResult::Stopped
                                                      : ReplaceResult::Replaced;
        EXPECT_EQ(results[r].result, expected);
        const std::string content = fileContent(paths[r]);
        EXPECT_EQ(content, r == changed                          ? oldBytes + "+"
                           : expected == ReplaceResult::Replaced ? "new"
                                                                 : oldBytes);
        // Only files still as read are offered to the keeper.
        EXPECT_EQ(std::count(offered.begin(), offered.end(), r), r == changed ? 0 : 1);
    }
    EXPECT_TRUE(temporaryFilesIn(t.root()).empty());
    EXPECT_TRUE(temporaryFilesIn(t.path("sub")).empty());
}

// Filled by recordStep in the order the steps are taken. It is shared by the process, so it is
// emptied before each stretch that is to be compared.
std::vector<FileWriteStep> stepsSeen;
void recordStep(FileWriteStep step) {
    stepsSeen.push_back(step);
}

// Two batches in the halves a pipelined writer uses: both batches' temporaries written first,
// the folders of the first left for later. They reach the disk with the second batch's
// temporaries, before any of its renames, and each batch's folders are flushed once.
TEST(ReplaceFilesAt, AnEarlierBatchsFoldersGoWithTheNextBatchsFlush) {
    TempTree t;
    for (const char* n : {"a.htm", "b.htm", "sub/a.htm", "sub/b.htm"}) {
        t.file(n, oldBytes);
    }
    const FolderOpening top = openFolder(Text(t.root()));
    const FolderOpening sub = openFolder(Text(t.path("sub")));
    // The requests point to the two folders opened above and to a string literal, all of which
    // outlive them. The stamps are read here, before any file is replaced.
    auto requestsFor = [&](const char* name) {
        return std::vector<ReplaceRequest>{
            {&top.folder, name, "new"sv, readFileAt(top.folder, name).stamp},
            {&sub.folder, name, "new"sv, readFileAt(sub.folder, name).stamp}};
    };
    const std::vector<ReplaceRequest> first = requestsFor("a.htm");
    const std::vector<ReplaceRequest> second = requestsFor("b.htm");
    using S = FileWriteStep;
    // Compares the steps since the last check and then forgets them, so each call covers only what
    // happened in between. An empty list asks that nothing happened at all.
    auto seen = [](std::initializer_list<FileWriteStep> steps) {
        const std::vector<FileWriteStep> expected(steps);
        const bool same = stepsSeen == expected;
        stepsSeen.clear();
        return same;
    };
    TemporariesWritten one = writeTemporaries(first);
    TemporariesWritten two = writeTemporaries(second);
    stepsSeen.clear();
    // Installed after both batches have written their temporaries, so the list begins with the
    // syncing of the first batch.
    setFileWriteStepHook(recordStep);
    // Runs without a keeper and without a question whether to go on. Both files are synced before
    // the first swap, and no FolderSynced may appear, because the flush is put off.
    for (const Replacement& r : completeReplacements(one, {}, {}, FolderFlush::Later)) {
        EXPECT_EQ(r.result, ReplaceResult::Replaced);
    }
    EXPECT_TRUE(
        seen({S::DataSynced, S::DataSynced, S::Exchanged, S::Renamed, S::Exchanged, S::Renamed}))
        << "the first batch's folders wait";
    // Passing the first batch along has its folders flushed in this call. The two FolderSynced
    // come after this batch's data and before its first swap; the folders then wait again for this
    // batch's own changes.
    for (const Replacement& r : completeReplacements(two, {}, {}, FolderFlush::Later, &one)) {
        EXPECT_EQ(r.result, ReplaceResult::Replaced);
    }
    EXPECT_TRUE(seen({S::DataSynced, S::DataSynced, S::FolderSynced, S::FolderSynced, S::Exchanged,
                      S::Renamed, S::Exchanged, S::Renamed}))
        << "the first batch's folders go with the second's temporaries";
    // The batch remembers that its folders were flushed with the second one, so this does nothing.
    flushFolders(one);
    EXPECT_TRUE(seen({})) << "flushed already";
    // No later batch takes these folders along, so the last one has to be flushed by hand: one
    // step for the top folder and one for sub.
    flushFolders(two);
    EXPECT_TRUE(seen({S::FolderSynced, S::FolderSynced}));
    // Asking a second time is harmless and takes no further step.
    flushFolders(two);
    EXPECT_TRUE(seen({}));
    setFileWriteStepHook(nullptr);
    for (const char* n : {"a.htm", "b.htm", "sub/a.htm", "sub/b.htm"}) {
        EXPECT_EQ(fileContent(t.path(n)), "new") << n;
    }
    EXPECT_TRUE(temporaryFilesIn(t.root()).empty());
    EXPECT_TRUE(temporaryFilesIn(t.path("sub")).empty());
}

} // namespace
