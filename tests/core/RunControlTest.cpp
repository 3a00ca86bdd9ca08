// Controlling the runs without a window: each run button stops its own run and no other, the
// list keeps what was done, statusEdit says how a run ended, and closing during a conversion
// asks first.
#include "AppState.h"
#include "FileChecks.h"
#include "FileList.h"
#include "Handlers.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "RenameGate.h"
#include "StateHome.h"
#include "TempTree.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

using namespace quarnel;

namespace {

const std::string simplified = "\xE5\xB9\xB2\xE5\x90\x8E abc"; // 干后 abc
// The form simplified has after conversion, with the ASCII tail unchanged. Comparing whole
// contents with the two strings tells a converted file from an untouched one, and a partly written
// file matches neither.
const std::string traditional = "\xE4\xB9\xBE\xE5\xBE\x8C abc";

// Gives a test its own file tree and application state, and views that record what the handlers
// did to them. A click during a run is made from a PumpHook, which is called while the handler
// that started the run has not yet returned. The outer call therefore comes back after the stop
// has taken effect, and the checks can follow it directly.
class RunControl : public testing::Test {
protected:
    // An empty list ticks no suffix, which a search takes as all files.
    RecordingView viewOf(std::initializer_list<std::string> ticked) {
        RecordingView view;
        view.path = tree.root();
        view.search = "needle";
        view.tick(ticked);
        return view;
    }

    TempTree tree;
    StateHome ownStateHome;
    TempTree& stateHome = ownStateHome.folder;
    AppState state;
};

TEST_F(RunControl, TheSearchButtonStopsItsSearchAndTheOtherButtonWaits) {
    for (int k = 0; k < 6; ++k) {
        tree.file("f" + std::to_string(k) + ".txt", "needle " + simplified);
    }
    RecordingView view = viewOf({});
    RecordingView other = viewOf({".txt"});
    PumpHook hook([&] {
        // Had this click been taken, it would clear the other view or rewrite the .txt files; both
        // are checked after the run.
        runOrStopConvert(state, other); // the other button does nothing meanwhile
        if (view.found.size() == 2) {
            runOrStopSearch(state, view); // the search button, reading 停止
        }
    });
    runOrStopSearch(state, view);
    EXPECT_EQ(view.found.size(), 2u) << "the list keeps what was found";
    EXPECT_EQ(other.clears, 0);
    EXPECT_TRUE(other.converted.empty());
    EXPECT_FALSE(state.runInProgress);
    // The view is told the kind twice, at the start and at the end, in step with running going
    // true and then false.
    EXPECT_EQ(view.runKinds, (std::vector<RunKind>{RunKind::Search, RunKind::Search}));
    EXPECT_EQ(view.running, (std::vector<bool>{true, false}));
    // The number checked may be 2 or 3, since one more file can have been looked at before the
    // stop is noticed. The round brackets in the text are full-width characters, so the expression
    // takes them literally.
    EXPECT_TRUE(std::regex_match(
        view.status,
        std::regex("查找已停止：找到 2 个文件（已检查 [23] 个，用时 [0-9]+\\.[0-9]{2} 秒）")))
        << view.status;
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(tree.read("f" + std::to_string(k) + ".txt"), "needle " + simplified);
    }
}

TEST_F(RunControl, TheConvertButtonStopsAfterTheCurrentFileAndTheListKeepsIt) {
    for (int k = 0; k < 6; ++k) {
        tree.file("d" + std::to_string(k) + "/f.txt", simplified);
    }
    RecordingView view = viewOf({".txt"});
    RecordingView other = viewOf({});
    // The writer waits after its second rename until the click has landed, in a pump of the
    // window's, so the click comes after the second file and before the third. The renames are
    // counted by the gate, not by reading the files: opening a file that is being replaced breaks
    // the writer's lease on it, and the writer then rightly takes it for changed meanwhile.
    RenameGate gate(2);
    bool clicked = false;
    PumpHook hook([&] {
        runOrStopSearch(state, other);
        if (!clicked && gate.renamed() >= 2) {
            runOrStopConvert(state, view);
            clicked = true;
            gate.open();
        }
    });
    runOrStopConvert(state, view);
    EXPECT_EQ(other.clears, 0);
    EXPECT_FALSE(state.runInProgress);
    // Every file is whole, either as it was or converted, and every converted one is listed.
    int rewritten = 0;
    for (int k = 0; k < 6; ++k) {
        const std::string content = tree.read("d" + std::to_string(k) + "/f.txt");
        EXPECT_TRUE(content == simplified || content == traditional) << k;
        rewritten += content == traditional ? 1 : 0;
        // An original kept for a file the stop then spared is let go again.
        struct stat st {};
        EXPECT_EQ(::stat(tree.path("d" + std::to_string(k) + "/f.txt").c_str(), &st) == 0
                      ? st.st_nlink
                      : 0,
                  1u)
            << k;
        // Temporaries already written for the files the stop spared are gone too.
        EXPECT_EQ(temporaryFilesIn(tree.path("d" + std::to_string(k))), std::vector<std::string>())
            << k;
    }
    EXPECT_EQ(rewritten, 2);
    EXPECT_EQ(view.converted.size(), static_cast<size_t>(rewritten));
    EXPECT_EQ(view.status.rfind("转换已停止：改写 " + std::to_string(rewritten) + " 个文件", 0), 0u)
        << view.status;
    EXPECT_EQ(view.runKinds, (std::vector<RunKind>{RunKind::Convert, RunKind::Convert}));
}

// Stopped while the writer holds the batch after the one it is renaming: the list still ends
// at the first file left unwritten, as if the files went one at a time.
TEST_F(RunControl, AStoppedConversionListsNothingAfterAFileItLeftUnwritten) {
    const std::string notUtf8 = "\xB8\xC9\xBA\xF3"; // 干后 in GBK: listed, not written
    // Half the files need a rename and half do not. One that needs none could be listed ahead of
    // an earlier file still waiting for its rename, and this mix would show it.
    for (int k = 0; k < 40; ++k) {
        tree.file("d" + std::to_string(k) + "/f.txt", k % 2 == 0 ? simplified : notUtf8);
    }
    RecordingView view = viewOf({".txt"});
    RenameGate gate(3);
    bool clicked = false;
    PumpHook hook([&] {
        if (!clicked && gate.renamed() >= 3) {
            runOrStopConvert(state, view);
            clicked = true;
            gate.open();
        }
    });
    runOrStopConvert(state, view);
    std::vector<std::string> inListOrder;
    for (int32_t i = 1; i <= fileListSize(state.fileList); ++i) {
        inListOrder.push_back(fileListPath(state.fileList, i).str());
    }
    ASSERT_EQ(inListOrder.size(), 40u);
    // An assertion rather than an expectation, as the loop below uses positions in converted to
    // index inListOrder.
    ASSERT_LT(view.converted.size(), inListOrder.size()) << "the stop came before the end";
    // Comparing entry by entry demands an unbroken start of the list: one skipped file would shift
    // the later ones and fail.
    for (size_t k = 0; k < view.converted.size(); ++k) {
        EXPECT_EQ(view.converted[k].first, inListOrder[k]) << k;
    }
}

TEST_F(RunControl, WhatStatusEditSaysAfterARun) {
    // With .txt ticked, a, b and c are checked and a and b found; b counts once though it holds
    // the needle twice. With no box ticked d.js joins, giving 4 checked and 3 found.
    tree.file("a.txt", "needle");
    tree.file("b.txt", "needle twice needle");
    tree.file("c.txt", "nothing");
    tree.file("d.js", "needle, but .js is not ticked");
    struct Case {
        const char* why;
        std::string search;
        std::initializer_list<std::string> ticked;
        const char* pattern;
    } cases[] = {
        {"found", "needle", {".txt"}, "找到 2 个文件（共检查 3 个，用时 [0-9]+\\.[0-9]{2} 秒）"},
        {"every file searched", "needle", {}, "找到 3 个文件（共检查 4 个，.*"},
        {"nothing found", "absent", {".txt"}, "没有找到（共检查 3 个，用时 .* 秒）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view = viewOf(c.ticked);
        view.search = c.search;
        // A known text, so a run that leaves the status alone fails the match.
        view.status = "before";
        runSearch(state, view);
        EXPECT_TRUE(std::regex_match(view.status, std::regex(c.pattern))) << view.status;
    }
    RecordingView none;
    none.path = tree.root() + "/no such folder";
    none.search = "needle";
    runSearch(state, none);
    // A folder that could not be looked at is said to be so, not "nothing found".
    EXPECT_NE(none.status.find("文件夹不存在"), std::string::npos) << none.status;
}

TEST_F(RunControl, ClosingAsksOnlyDuringAConversion) {
    tree.file("a.txt", simplified);
    tree.file("b.txt", simplified);
    struct Case {
        const char* why;
        bool converting;
        bool answer;
        bool mayCloseExpected;
        size_t questions;
    } cases[] = {
        {"idle: at once", false, false, true, 0},
        {"during a conversion, yes", true, true, true, 1},
        {"during a conversion, no", true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view = viewOf({".txt"});
        view.answer = c.answer;
        // Empty until mayClose has answered, so a conversion that never pumped would fail the
        // comparison rather than pass with a default.
        std::optional<bool> allowed;
        if (c.converting) {
            PumpHook hook([&] {
                if (!allowed) {
                    allowed = mayClose(state, view);
                }
            });
            runConvert(state, view);
        } else {
            allowed = mayClose(state, view);
        }
        EXPECT_EQ(allowed, c.mayCloseExpected);
        EXPECT_EQ(view.questions.size(), c.questions);
        if (c.questions > 0) {
            EXPECT_EQ(view.questions.front(), "转换尚未完成，确定退出吗？");
        }
    }
    // A search closes at once.
    RecordingView view = viewOf({});
    std::optional<bool> allowed;
    // Asks at each pump of the search, since no number of attempts may bring up a question.
    PumpHook hook([&] { allowed = mayClose(state, view); });
    runSearch(state, view);
    EXPECT_EQ(allowed, true);
    EXPECT_TRUE(view.questions.empty());
}

TEST_F(RunControl, FolderChoices) {
    tree.folder("chosen");
    tree.folder("dropped");
    tree.file("file.txt", "x");
    tree.file("sub/inner.txt", "x");
    tree.symlink(tree.path("dropped"), "link");
    RecordingView view;
    view.path = "/typed/before";
    view.chosenFolder = tree.path("chosen");
    pickFolder(state, view);
    EXPECT_EQ(view.chooserStart, "/typed/before") << "the chooser opens where the user is";
    EXPECT_EQ(view.path, tree.path("chosen"));
    view.chosenFolder.reset();
    pickFolder(state, view);
    EXPECT_EQ(view.path, tree.path("chosen")) << "cancel leaves pathEdit as it was";

    struct Case {
        const char* why;
        std::vector<std::string> dropped;
        std::string path;
    } cases[] = {
        {"a folder", {tree.path("dropped")}, tree.path("dropped")},
        {"the first folder among files",
         {tree.path("file.txt"), tree.path("dropped")},
         tree.path("dropped")},
        {"a link to a folder, followed", {tree.path("link")}, tree.path("link")},
        {"only a file: its folder", {tree.path("file.txt")}, tree.root()},
        {"files only: the first one's folder",
         {tree.path("gone"), tree.path("sub/inner.txt"), tree.path("file.txt")},
         tree.path("sub")},
        {"something gone: nothing", {tree.path("gone")}, "/before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        view.path = "/before";
        std::vector<Text> paths;
        for (const std::string& p : c.dropped) {
            paths.emplace_back(p);
        }
        dropPaths(state, view, paths);
        EXPECT_EQ(view.path, c.path);
    }
}

TEST_F(RunControl, ActingOnTheSelectedResult) {
    struct Case {
        std::optional<std::string> selected;
        std::vector<std::string> opened; // file, then folder
        std::vector<std::string> copied;
    } cases[] = {
        {std::nullopt, {}, {}},
        {"/srv/site/index.htm", {"/srv/site/index.htm", "/srv/site"}, {"/srv/site/index.htm"}},
        {"/top.txt", {"/top.txt", "/"}, {"/top.txt"}},
        {"/srv/\xD6\xD0\xCE\xC4.js",
         {"/srv/\xD6\xD0\xCE\xC4.js", "/srv"},
         {"/srv/\xD6\xD0\xCE\xC4.js"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.value_or("nothing selected"));
        RecordingView view;
        view.selected = c.selected;
        openSelectedFile(state, view);
        openSelectedFolder(state, view);
        copySelectedPath(state, view);
        EXPECT_EQ(view.opened, c.opened);
        EXPECT_EQ(view.copiedPaths, c.copied);
        EXPECT_TRUE(view.notices.empty());
    }
    // With no program on the desktop to open them with, statusEdit says so.
    RecordingView view;
    view.selected = "/srv/site/index.htm";
    view.opener = false;
    openSelectedFile(state, view);
    openSelectedFolder(state, view);
    ASSERT_EQ(view.notices.size(), 2u);
    EXPECT_TRUE(view.notices[0].starts_with("无法打开文件："));
    EXPECT_TRUE(view.notices[1].starts_with("无法打开文件夹："));
    EXPECT_EQ(view.status, view.notices[1]);
}

} // namespace
