#include "AppState.h"
#include "Handlers.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "TempTree.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace quarnel;

namespace {

// UTF-8 texts of the mapping: 干后于着 change into 乾後於著, which GB 2312 still holds; 国
// changes into 國, which it does not.
constexpr std::string_view staysInGb2312 = "\xE5\xB9\xB2\xE5\x90\x8E abc";     // 干后 abc
constexpr std::string_view becameTraditional = "\xE4\xB9\xBE\xE5\xBE\x8C abc"; // 乾後 abc
constexpr std::string_view leavesGb2312 = "\xE5\x9B\xBD\xE9\x97\xA8";          // 国门
constexpr std::string_view traditionalOnly = "\xE5\x9C\x8B";                   // 國

class ConvertRun : public testing::Test {
protected:
    std::map<std::string, ConvertOutcome> convert(RecordingView& view) {
        runConvert(state, view);
        std::map<std::string, ConvertOutcome> outcomes;
        for (const auto& [path, outcome] : view.converted) {
            EXPECT_TRUE(outcomes.emplace(path.substr(tree.root().size() + 1), outcome).second)
                << path << " is listed once";
        }
        return outcomes;
    }

    RecordingView viewOf(std::initializer_list<std::string> ticked) {
        RecordingView view;
        view.path = tree.root();
        view.tick(ticked);
        return view;
    }

    TempTree tree;
    AppState state;
};

TEST_F(ConvertRun, EveryOutcomeWithTheBytesLeftOnDisk) {
    struct Case {
        const char* name;
        std::string before;
        ConvertOutcome outcome;
        std::string after;
    } cases[] = {
        {"rewritten.txt", std::string(staysInGb2312), ConvertOutcome::Rewritten,
         std::string(becameTraditional)},
        {"ascii.txt", "plain ASCII\r\n", ConvertOutcome::AlreadyTraditional, "plain ASCII\r\n"},
        {"empty.txt", "", ConvertOutcome::AlreadyTraditional, ""},
        {"leaves.txt", std::string(leavesGb2312), ConvertOutcome::OutsideGb2312After,
         std::string(leavesGb2312)},
        {"traditional.txt", std::string(traditionalOnly), ConvertOutcome::OutsideGb2312,
         std::string(traditionalOnly)},
        {"gbk.txt", "\xB8\xC9\xBA\xF3", ConvertOutcome::NotUtf8, "\xB8\xC9\xBA\xF3"},
        {"bom.txt", "\xEF\xBB\xBF" + std::string(staysInGb2312), ConvertOutcome::NotUtf8,
         "\xEF\xBB\xBF" + std::string(staysInGb2312)},
        {"zero.txt", std::string(staysInGb2312) + std::string(1, '\0') + "tail",
         ConvertOutcome::NotText, std::string(staysInGb2312) + std::string(1, '\0') + "tail"},
        {"tag.txt", std::string(staysInGb2312) + "\xF3\xA0\x80\x81", ConvertOutcome::OutsideGb2312,
         std::string(staysInGb2312) + "\xF3\xA0\x80\x81"},
    };
    for (const Case& c : cases) {
        tree.file(c.name, c.before);
    }
    struct stat before {};
    ::stat(tree.path("ascii.txt").c_str(), &before);

    RecordingView view = viewOf({".txt"});
    std::map<std::string, ConvertOutcome> outcomes = convert(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomes[c.name], c.outcome);
        EXPECT_EQ(tree.read(c.name), c.after);
    }
    struct stat after {};
    ::stat(tree.path("ascii.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged file is not replaced";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(view.progress.back(), 100);
}

TEST_F(ConvertRun, FilesThatCannotBeWrittenOrChangedMeanwhile) {
    tree.file("readonly.txt", staysInGb2312);
    ::chmod(tree.path("readonly.txt").c_str(), 0444);
    tree.file("edited/elsewhere.txt", staysInGb2312);
    // Another program saves the file while the run lets events through after reading it: the
    // folder's own file comes first, then its progress pump, then the second file's read and
    // the first pump of its decoding.
    RecordingView view = viewOf({".txt"});
    int pumpsAfterFirst = 0;
    PumpHook hook([&] {
        if (view.converted.size() == 1 && ++pumpsAfterFirst == 2) {
            tree.file("edited/elsewhere.txt", "saved by an editor");
        }
    });
    std::map<std::string, ConvertOutcome> outcomes = convert(view);
    EXPECT_EQ(outcomes["readonly.txt"], ConvertOutcome::CannotWriteNoPermission);
    EXPECT_EQ(tree.read("readonly.txt"), staysInGb2312);
    EXPECT_EQ(outcomes["edited/elsewhere.txt"], ConvertOutcome::ChangedMeanwhile);
    EXPECT_EQ(tree.read("edited/elsewhere.txt"), "saved by an editor");
}

TEST_F(ConvertRun, PicksFilesByTickedSuffix) {
    for (const char* name : {"page.htm", "page.html", "style.css", "code.cs", "README.TXT",
                             "readme.txt", "noextension"}) {
        tree.file(name, staysInGb2312);
    }
    struct Case {
        const char* why;
        std::initializer_list<std::string> ticked;
        std::set<std::string> rewritten;
    } cases[] = {
        {"no box ticked: nothing", {}, {}},
        {".htm is not .html", {".htm"}, {"page.htm"}},
        {".html is not .htm", {".html"}, {"page.html"}},
        {".cs is not .css", {".cs"}, {"code.cs"}},
        {"case-sensitive", {".txt"}, {"readme.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view = viewOf(c.ticked);
        std::set<std::string> rewritten;
        for (const auto& [name, outcome] : convert(view)) {
            EXPECT_EQ(outcome, ConvertOutcome::Rewritten);
            rewritten.insert(name);
        }
        EXPECT_EQ(rewritten, c.rewritten);
        EXPECT_EQ(view.progress.back(), 100) << "progress runs over every file";
        for (const char* name : {"page.htm", "page.html", "style.css", "code.cs", "README.TXT",
                                 "readme.txt", "noextension"}) {
            EXPECT_EQ(tree.read(name) == staysInGb2312, c.rewritten.count(name) == 0) << name;
        }
        for (const std::string& name : c.rewritten) {
            tree.file(name, staysInGb2312); // back to Simplified for the next case
        }
    }
}

TEST_F(ConvertRun, UntickingABoxDuringTheRunSparesLaterFiles) {
    tree.file("first.txt", staysInGb2312);
    tree.file("later/second.txt", staysInGb2312);
    RecordingView view = viewOf({".txt"});
    PumpHook hook([&] {
        if (!view.converted.empty()) {
            view.ticked = {};
        }
    });
    convert(view);
    EXPECT_EQ(view.converted.size(), 1u);
    EXPECT_EQ(tree.read("first.txt"), becameTraditional);
    EXPECT_EQ(tree.read("later/second.txt"), staysInGb2312);
}

TEST_F(ConvertRun, ClosingTheWindowWritesNothingMore) {
    tree.file("a.txt", staysInGb2312);
    tree.file("b.txt", staysInGb2312);
    RecordingView view = viewOf({".txt"});
    RecordingView nested = view;
    int pumps = 0;
    // The walk pumps twice; the first file's decoding pumps next, and the window goes away
    // there, before anything is written.
    PumpHook hook([&] {
        runConvert(state, nested);
        if (++pumps == 3) {
            requestStop(state);
        }
    });
    runConvert(state, view);
    EXPECT_EQ(nested.clears, 0) << "no second run while one is in progress";
    EXPECT_TRUE(view.converted.empty());
    EXPECT_EQ(tree.read("a.txt"), staysInGb2312);
    EXPECT_EQ(tree.read("b.txt"), staysInGb2312);
}

TEST_F(ConvertRun, Guard) {
    RecordingView view;
    view.tick({".txt"});
    view.converted = {{"left from before", ConvertOutcome::Rewritten}};
    runConvert(state, view);
    EXPECT_EQ(view.clears, 0);
    EXPECT_EQ(view.converted.size(), 1u);
}

} // namespace
