// The journal of a conversion and the undo of the last one, without a window: every file the
// conversion replaced comes back byte for byte, a file changed since is never touched, the
// journal stays private and survives a run killed at any moment.
#include "ConvertJournal.h"
#include "FileServices.h"
#include "FileWriteSteps.h"
#include "Handlers.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "StateHome.h"
#include "TempTree.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace quarnel;

namespace {

// UTF-8: 干后 changes into 乾後, which GB 2312 still holds.
const std::string simplified = "\xE5\xB9\xB2\xE5\x90\x8E abc";
const std::string traditional = "\xE4\xB9\xBE\xE5\xBE\x8C abc";

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// A conversion and its undo with the journals in a state folder of the test's own.
class Journal : public testing::Test {
protected:
    std::string root() const { return stateHome.root() + "/quarnel"; }

    RecordingView viewOf(std::initializer_list<std::string> ticked) {
        RecordingView view;
        view.path = tree.root();
        view.tick(ticked);
        return view;
    }

    std::map<std::string, ConvertOutcome> convert() {
        RecordingView view = viewOf({".txt"});
        runConvert(state, view);
        lastStatus = view.status;
        std::map<std::string, ConvertOutcome> outcomes;
        for (const auto& [path, outcome] : view.converted) {
            outcomes[path.substr(tree.root().size() + 1)] = outcome;
        }
        return outcomes;
    }

    std::map<std::string, UndoOutcome> undo() {
        RecordingView view = viewOf({});
        undoLastConversion(state, view);
        lastStatus = view.status;
        std::map<std::string, UndoOutcome> outcomes;
        for (const auto& [path, outcome] : view.undone) {
            outcomes[path.substr(tree.root().size() + 1)] = outcome;
        }
        return outcomes;
    }

    TempTree tree;
    StateHome ownStateHome;
    TempTree& stateHome = ownStateHome.folder;
    AppState state;
    std::string lastStatus;
};

TEST_F(Journal, UndoBringsBackEveryReplacedFileByteForByte) {
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        bool replaced;
    } cases[] = {
        {"a.txt", simplified, 0644, true},
        {"sub/private.txt", simplified + "\n\xE5\x9B\xBD\xE9\x99\x85\n", 0600, true},
        {"sub/script.txt", "#!/bin/sh\n# " + simplified + "\n", 0755, true},
        {"deeper/x/ascii.txt", "plain\r\n", 0644, false},
        {"crlf.txt", simplified + "\r\n" + simplified + "\r\n", 0640, true},
    };
    std::map<std::string, struct stat> before;
    for (const Case& c : cases) {
        tree.file(c.name, c.content);
        ::chmod(tree.path(c.name).c_str(), c.mode);
        struct timespec old[2] = {{1'500'000'000, 123}, {1'500'000'000, 456}};
        ::utimensat(AT_FDCWD, tree.path(c.name).c_str(), old, 0);
        before[c.name] = statOf(tree.path(c.name));
    }
    std::map<std::string, ConvertOutcome> converted = convert();
    EXPECT_NE(lastStatus.find("Ctrl+Z"), std::string::npos) << lastStatus;
    EXPECT_NE(lastStatus.find("撤销记录占用"), std::string::npos) << lastStatus;

    std::map<std::string, UndoOutcome> undone = undo();
    EXPECT_EQ(lastStatus.rfind("撤销完成：还原 4 个文件", 0), 0u) << lastStatus;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(converted[c.name] == ConvertOutcome::Rewritten, c.replaced);
        EXPECT_EQ(undone.count(c.name), c.replaced ? 1u : 0u) << "only replaced files are listed";
        if (c.replaced) {
            EXPECT_EQ(undone[c.name], UndoOutcome::Restored);
        }
        EXPECT_EQ(tree.read(c.name), c.content);
        const struct stat after = statOf(tree.path(c.name));
        // The original file itself: the same inode, mode and stamps, and no second link.
        EXPECT_EQ(after.st_ino, before[c.name].st_ino);
        EXPECT_EQ(after.st_mode, before[c.name].st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before[c.name].st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before[c.name].st_mtim.tv_nsec);
        EXPECT_EQ(after.st_nlink, 1u);
    }
    // Nothing is left holding the files: the next conversion replaces them again.
    converted = convert();
    EXPECT_EQ(converted["a.txt"], ConvertOutcome::Rewritten);
    EXPECT_EQ(tree.read("a.txt"), traditional);
}

TEST_F(Journal, AFileChangedSinceIsNeverTouched) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        UndoOutcome outcome;
        std::string after; // "" : the file is gone
    } cases[] = {
        {"same-size.txt",
         [&](const std::string& p) { tree.file(p, "\xE4\xB9\xBE\xE5\xBE\x8C xyz"); },
         UndoOutcome::ChangedSince, "\xE4\xB9\xBE\xE5\xBE\x8C xyz"},
        {"appended.txt", [&](const std::string& p) { tree.file(p, traditional + "\nmore"); },
         UndoOutcome::ChangedSince, traditional + "\nmore"},
        {"deleted.txt", [&](const std::string& p) { ::unlink(tree.path(p).c_str()); },
         UndoOutcome::Missing, ""},
        {"put-back.txt", [&](const std::string& p) { tree.file(p, simplified); },
         UndoOutcome::AlreadyOriginal, simplified},
        {"untouched.txt", [](const std::string&) {}, UndoOutcome::Restored, simplified},
    };
    for (const Case& c : cases) {
        tree.file(c.name, simplified);
    }
    convert();
    for (const Case& c : cases) {
        c.change(c.name);
    }
    std::map<std::string, UndoOutcome> undone = undo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(undone[c.name], c.outcome);
        EXPECT_EQ(tree.exists(c.name), !c.after.empty());
        if (!c.after.empty()) {
            EXPECT_EQ(tree.read(c.name), c.after);
        }
    }
    EXPECT_NE(lastStatus.find("转换后又被修改 2 个"), std::string::npos) << lastStatus;
    EXPECT_NE(lastStatus.find("文件已不存在 1 个"), std::string::npos) << lastStatus;

    // The undo is done: a second one touches nothing, even a file put back as converted.
    tree.file("same-size.txt", traditional);
    undone = undo();
    EXPECT_TRUE(undone.empty());
    EXPECT_EQ(lastStatus, "上次转换已经撤销");
    EXPECT_EQ(tree.read("same-size.txt"), traditional);
}

TEST_F(Journal, NothingToUndo) {
    tree.file("a.txt", traditional);
    convert(); // nothing replaced, so no journal
    EXPECT_TRUE(undo().empty());
    EXPECT_EQ(lastStatus, "没有可以撤销的转换");
    EXPECT_EQ(lastStatus.find("Ctrl+Z"), std::string::npos);
}

// Looking over the kept journals before a conversion or an undo can take long (five journals
// of many files, a cold disk): the window goes on meanwhile. Here a journal whose manifest is a
// pipe holds that look until something opens the pipe's other end, which only the events let
// through do.
TEST_F(Journal, TheWindowGoesOnWhileTheKeptJournalsAreLookedOver) {
    tree.file("a.txt", simplified);
    ASSERT_EQ(::mkdir(root().c_str(), 0700), 0);
    const std::string held = root() + "/conversion-00000000000000000001-1";
    ASSERT_EQ(::mkdir(held.c_str(), 0700), 0);
    const std::string pipe = held + "/manifest";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto letThrough = [&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    };
    const std::vector<std::pair<std::string, std::function<void()>>> runs = {
        {"conversion",
         [&] {
             EXPECT_EQ(convert(), (std::map<std::string, ConvertOutcome>{
                                      {"a.txt", ConvertOutcome::Rewritten}}));
         }},
        {"undo",
         [&] {
             EXPECT_EQ(undo(),
                       (std::map<std::string, UndoOutcome>{{"a.txt", UndoOutcome::Restored}}));
         }},
    };
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        std::atomic<bool> letThroughByEvents = false;
        PumpHook hook([&] {
            if (letThrough()) {
                letThroughByEvents = true;
            }
        });
        std::atomic<bool> heldTheWindow = false;
        {
            // Were the look to hold the window, nothing would open the pipe: this does, much
            // later, so that the test fails rather than hangs.
            std::jthread watchdog([&](std::stop_token stop) {
                std::mutex mutex;
                std::condition_variable_any never;
                std::unique_lock lock(mutex);
                never.wait_for(lock, stop, std::chrono::seconds(60), [] { return false; });
                while (!stop.stop_requested()) {
                    if (letThrough()) {
                        heldTheWindow = true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
            run();
        }
        EXPECT_TRUE(letThroughByEvents);
        EXPECT_FALSE(heldTheWindow);
    }
    EXPECT_EQ(tree.read("a.txt"), simplified);
}

TEST_F(Journal, KeepsOriginalsPrivatelyWithTheirModes) {
    // A state folder made by someone careless: the journal's own folder is made private.
    ::mkdir(root().c_str(), 0755);
    struct Case {
        KeepMethod method;
        mode_t mode;
        mode_t kept; // the kept original's mode
    } cases[] = {
        {KeepMethod::LinkOrCopy, 0640, 0640},
        {KeepMethod::CopyOnly, 0640, 0640},
        {KeepMethod::CopyOnly, 0604, 0604},
        // A copy owned by whoever converts must not carry the set-id bits.
        {KeepMethod::CopyOnly, 04755, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.method)) + " " + std::to_string(c.mode));
        tree.file("f.txt", simplified);
        ::chmod(tree.path("f.txt").c_str(), c.mode);
        const Bytes original(simplified);
        const Bytes written(traditional);
        std::string folder;
        {
            ConvertJournal journal(root(), Text(tree.root()), c.method);
            ASSERT_TRUE(
                replaceFileBytes(Text(tree.path("f.txt")), written,
                                 journal.keeperFor(Text(tree.path("f.txt")), original, written)));
            folder = journal.folder();
            EXPECT_EQ(journal.keptCount(), 1);
            EXPECT_GT(journal.space(), 0);
        }
        EXPECT_EQ(modeOf(root()), 0700u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(folder + "/manifest"), 0600u);
        EXPECT_EQ(modeOf(folder + "/original-000001"), c.kept);
        EXPECT_EQ(tree.read("f.txt"), traditional);
        EXPECT_EQ(modeOf(tree.path("f.txt")), c.mode) << "the writer keeps the mode";

        const std::optional<JournalContents> contents = readJournal(folder);
        ASSERT_TRUE(contents.has_value());
        ASSERT_EQ(contents->entries.size(), 1u);
        EXPECT_EQ(contents->runFolder.str(), tree.root());
        EXPECT_EQ(undoEntry(folder, contents->entries[0]), UndoOutcome::Restored);
        EXPECT_EQ(tree.read("f.txt"), simplified);
        EXPECT_EQ(modeOf(tree.path("f.txt")), c.mode) << "set-id bits come back with the file";
    }
}

TEST_F(Journal, AFileWhoseOriginalCannotBeKeptIsNotRewritten) {
    tree.file("a.txt", simplified);
    tree.file("b.txt", simplified);
    struct Case {
        const char* why;
        std::function<void()> spoil;
    } cases[] = {
        {"the state folder is a file", [&] { stateHome.file("quarnel", "not a folder"); }},
        {"the state folder is someone else's",
         [&] {
             ::mkdir(root().c_str(), 0700);
             ASSERT_EQ(::chown(root().c_str(), 65534, 65534), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (std::string_view(c.why).ends_with("else's") && ::geteuid() != 0) {
            continue; // only root can give a folder away
        }
        ::remove(root().c_str());
        c.spoil();
        std::map<std::string, ConvertOutcome> converted = convert();
        EXPECT_EQ(converted["a.txt"], ConvertOutcome::OriginalNotKept);
        EXPECT_EQ(converted["b.txt"], ConvertOutcome::OriginalNotKept);
        EXPECT_EQ(tree.read("a.txt"), simplified);
        EXPECT_EQ(tree.read("b.txt"), simplified);
        EXPECT_NE(lastStatus.find("无法保存原文件以备撤销 2 个"), std::string::npos) << lastStatus;
        EXPECT_EQ(lastStatus.find("Ctrl+Z"), std::string::npos) << "nothing to undo";
    }
}

TEST_F(Journal, AManifestCutShortKeepsEveryWholeEntry) {
    const Bytes original(simplified);
    const Bytes written(traditional);
    std::string folder;
    {
        ConvertJournal journal(root(), Text(tree.root()));
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            tree.file(name, simplified);
            const Text path(tree.path(name));
            ASSERT_TRUE(
                replaceFileBytes(path, written, journal.keeperFor(path, original, written)));
        }
        folder = journal.folder();
    }
    const std::string manifest = folder + "/manifest";
    const std::string whole = readWhole(manifest);
    const size_t lastStart = whole.rfind("QJR1");
    ASSERT_NE(lastStart, std::string::npos);
    // Every cut inside the last record, and junk after the whole manifest.
    for (size_t cut = lastStart; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeWhole(manifest, whole.substr(0, cut));
        const std::optional<JournalContents> contents = readJournal(folder);
        ASSERT_TRUE(contents.has_value());
        EXPECT_EQ(contents->entries.size(), cut == whole.size() ? 3u : 2u);
    }
    writeWhole(manifest, whole + "QJR1\x4b\xff\xff");
    EXPECT_EQ(readJournal(folder)->entries.size(), 3u);
    std::string flipped = whole;
    flipped[lastStart + 20] ^= 1;
    writeWhole(manifest, flipped);
    EXPECT_EQ(readJournal(folder)->entries.size(), 2u) << "a damaged record is not trusted";
}

TEST_F(Journal, PrunesAllButTheLastFewAndSaysHowMuchRoomOneTakes) {
    std::vector<std::string> made;
    for (int run = 0; run < keptJournals + 3; ++run) {
        tree.file("a.txt", simplified + std::string(static_cast<size_t>(run) * 5000, 'x'));
        convert();
        made.push_back(latestJournal(root()));
    }
    const std::vector<std::string> left = listJournals(root());
    ASSERT_EQ(left.size(), static_cast<size_t>(keptJournals));
    EXPECT_EQ(left, std::vector<std::string>(made.end() - keptJournals, made.end()));
    const int64_t space = journalSpace(made.back());
    EXPECT_GE(space, 35000) << "the last original is 35 KB long";
    EXPECT_NE(lastStatus.find("撤销记录占用 " + describeSize(space)), std::string::npos)
        << lastStatus;

    struct Case {
        int64_t bytes;
        const char* shown;
    } sizes[] = {{0, "0 B"},
                 {1023, "1023 B"},
                 {1024, "1.0 KB"},
                 {1536, "1.5 KB"},
                 {5 * 1024 * 1024, "5.0 MB"},
                 {int64_t(3) << 30, "3.0 GB"}};
    for (const Case& c : sizes) {
        EXPECT_EQ(describeSize(c.bytes), c.shown);
    }
}

TEST_F(Journal, AnUndoCutShortIsFinishedByTheNext) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        tree.file(name, simplified);
    }
    convert();
    RecordingView view = viewOf({});
    {
        // A stop that comes once the first file is back.
        PumpHook hook([&] {
            if (!view.undone.empty()) {
                requestStop(state);
            }
        });
        undoLastConversion(state, view);
    }
    EXPECT_EQ(view.undone.size(), 1u);
    EXPECT_EQ(view.status.rfind("撤销已停止：还原 1 个文件", 0), 0u) << view.status;
    EXPECT_EQ(view.runKinds, (std::vector<RunKind>{RunKind::Undo, RunKind::Undo}));
    std::map<std::string, UndoOutcome> undone = undo();
    EXPECT_EQ(undone.size(), 3u);
    for (const auto& [name, outcome] : undone) {
        EXPECT_EQ(outcome, UndoOutcome::Restored) << name;
        EXPECT_EQ(tree.read(name), simplified) << name;
    }
    EXPECT_EQ(lastStatus, "撤销完成：还原 3 个文件，0 个未还原");
}

// A run killed at each moment of its writes, one after another: whatever it had replaced
// comes back, nothing stays half-written, and nothing keeps the next run from the files.
int killAtStep = 0;
int stepsSeen = 0;

void countStep() {
    if (++stepsSeen == killAtStep) {
        ::raise(SIGKILL);
    }
}

class KilledRun : public Journal {
protected:
    const std::vector<std::string> names = {"1.txt", "2.txt", "sub/3.txt"};

    // Runs a conversion in a child process killed at its step-th write step; false when it
    // finished before.
    bool killedAt(int step) {
        for (const std::string& name : names) {
            tree.file(name, simplified + name);
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            killAtStep = step;
            setFileWriteStepHook([](FileWriteStep) { countStep(); });
            setJournalStepHook([](JournalStep) { countStep(); });
            RecordingView view = viewOf({".txt"});
            runConvert(state, view);
            std::_Exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
        return !finished;
    }
};

TEST_F(KilledRun, CanBeUndoneForEveryFileAlreadyReplaced) {
    int step = 1;
    for (; killedAt(step); ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        for (const auto& [name, outcome] : undo()) {
            EXPECT_TRUE(isBackToOriginal(outcome)) << name;
        }
        for (const std::string& name : names) {
            EXPECT_EQ(tree.read(name), simplified + name) << name;
            struct stat st {};
            EXPECT_EQ(::stat(tree.path(name).c_str(), &st) == 0 ? st.st_nlink : 0, 1u)
                << name << ": the undo leaves no second link behind";
        }
        // Nothing left behind holds a file: the next run replaces every one.
        for (const auto& [name, outcome] : convert()) {
            EXPECT_EQ(outcome, ConvertOutcome::Rewritten) << name;
        }
        pruneJournals(root(), 0);
    }
    EXPECT_GT(step, 20) << "every file passes eight steps";
}

TEST_F(KilledRun, KeepsNoLaterRunFromTheFiles) {
    for (int step = 1; killedAt(step); ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        for (const auto& [name, outcome] : convert()) {
            EXPECT_TRUE(isConverted(outcome)) << name;
        }
        for (const std::string& name : names) {
            const std::string expected = traditional + name;
            EXPECT_EQ(tree.read(name), expected) << name;
        }
        pruneJournals(root(), 0);
    }
}

} // namespace
