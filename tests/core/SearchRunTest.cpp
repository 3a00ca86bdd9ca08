#include "AppState.h"
#include "Handlers.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "TempTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using namespace quarnel;

namespace {

class SearchRun : public testing::Test {
protected:
    std::set<std::string> search(RecordingView& view) {
        runSearch(state, view);
        std::set<std::string> names;
        for (const std::string& p : view.found) {
            names.insert(p.substr(tree.root().size() + 1));
        }
        return names;
    }

    TempTree tree;
    AppState state;
};

TEST_F(SearchRun, PicksFilesByTickedSuffix) {
    for (const char* name : {"page.htm", "page.html", "style.css", "code.cs", "README.TXT",
                             "readme.txt", "noextension", "a.js", "sub/deep.py"}) {
        tree.file(name, "say needle here");
    }
    struct Case {
        const char* why;
        std::initializer_list<std::string> ticked;
        std::set<std::string> expected;
    } cases[] = {
        {"no box ticked: every file",
         {},
         {"page.htm", "page.html", "style.css", "code.cs", "README.TXT", "readme.txt",
          "noextension", "a.js", "sub/deep.py"}},
        {".htm is not .html", {".htm"}, {"page.htm"}},
        {".html alone", {".html"}, {"page.html"}},
        {".cs is not .css", {".cs"}, {"code.cs"}},
        {"suffixes compare case-sensitively", {".txt"}, {"readme.txt"}},
        {"several boxes", {".js", ".py", ".css"}, {"a.js", "sub/deep.py", "style.css"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view;
        view.path = tree.root();
        view.search = "needle";
        view.tick(c.ticked);
        EXPECT_EQ(search(view), c.expected);
    }
}

TEST_F(SearchRun, ContentRules) {
    tree.file("after-zero.txt", std::string_view("abc\0needle", 10));
    tree.file("utf16.txt", std::string_view("n\0e\0e\0d\0l\0e\0", 12));
    tree.file("upper.txt", "NEEDLE");
    tree.file("twice.txt", "needle needle");
    tree.file("gbk.txt", "\xD6\xD0\xCE\xC4");                     // 中文 as GBK
    tree.file("utf8.txt", "\xE4\xB8\xAD\xE6\x96\x87");            // 中文 as UTF-8
    tree.file("bom.txt", "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87"); // the same with a BOM
    tree.file("boundary.txt", "\xBA\xD6\xD0\xCE");                // D6 D0 only across
    tree.file("empty.txt");
    struct Case {
        const char* why;
        std::string needle;
        bool utf8;
        std::set<std::string> expected;
    } cases[] = {
        {"GBK mode finds GBK text only", "\xD6\xD0\xCE\xC4", false, {"gbk.txt"}},
        {"UTF-8 mode finds UTF-8 text without a BOM", "\xD6\xD0\xCE\xC4", true, {"utf8.txt"}},
        {"the content ends at the first zero byte", "needle", false, {"twice.txt"}},
        {"the same in UTF-8 mode", "needle", true, {"twice.txt"}},
        {"a match starts only on a character boundary", "\xD6\xD0", false, {"gbk.txt"}},
        {"case-sensitive", "NEEDLE", false, {"upper.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view;
        view.path = tree.root();
        view.search = c.needle;
        view.utf8 = c.utf8;
        EXPECT_EQ(search(view), c.expected);
        EXPECT_EQ(std::set<std::string>(view.found.begin(), view.found.end()).size(),
                  view.found.size())
            << "each file is listed once";
    }
}

TEST_F(SearchRun, GuardAndEmptyFolders) {
    tree.file("a.txt", "needle");
    struct Case {
        const char* why;
        std::string path;
        std::string needle;
        int clears;
        std::vector<int32_t> progress;
    } cases[] = {
        {"no folder: nothing at all", "", "needle", 0, {}},
        {"no search text: nothing at all", tree.root(), "", 0, {}},
        {"a missing folder: cleared, progress 0", tree.path("missing"), "needle", 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view;
        view.path = c.path;
        view.search = c.needle;
        view.found = {"left from before"};
        runSearch(state, view);
        EXPECT_EQ(view.clears, c.clears);
        EXPECT_EQ(view.progress, c.progress);
        EXPECT_EQ(view.found.size(), c.clears == 0 ? 1u : 0u);
    }
}

TEST_F(SearchRun, ProgressAfterEveryFile) {
    tree.file("a", "x");
    tree.file("b", "x");
    tree.file("c", "x");
    RecordingView view;
    view.path = tree.root();
    view.search = "needle";
    runSearch(state, view);
    EXPECT_EQ(view.progress, (std::vector<int32_t>{0, 33, 66, 100}));

    struct Case {
        int32_t i;
        int32_t m;
        int32_t expected;
    } cases[] = {{29, 100, 28}, {57, 100, 56}, {1, 3, 33}, {100, 100, 100}, {1, 1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << " of " << c.m);
        EXPECT_EQ(progressPosition(c.i, c.m), c.expected);
    }
}

TEST_F(SearchRun, ReadsSearchTextAgainForEveryFile) {
    tree.file("only/a.txt", "abc");
    tree.file("only/later/b.txt", "xyz"); // a subfolder's files come after the folder's own
    tree.file("only/later/c.txt", std::string_view("\0", 1));
    RecordingView view;
    view.path = tree.path("only");
    view.search = "abc";
    // Once the first file is listed, the user empties the search box: an empty needle is found
    // in every later file with content.
    PumpHook hook([&] {
        if (view.found.size() == 1) {
            view.search.clear();
        }
    });
    runSearch(state, view);
    EXPECT_EQ(view.found,
              (std::vector<std::string>{tree.path("only/a.txt"), tree.path("only/later/b.txt")}));
}

TEST_F(SearchRun, OneRunAtATimeAndClosingEndsIt) {
    for (int k = 0; k < 5; ++k) {
        // Named, not a temporary: GCC 12 warns (-Wrestrict) on "f" + std::to_string(k).
        const std::string number = std::to_string(k);
        tree.file("f" + number + ".txt", "needle");
    }
    RecordingView view;
    view.path = tree.root();
    view.search = "needle";
    RecordingView nested = view;
    bool closed = false;
    PumpHook hook([&] {
        runSearch(state, nested); // a second click while the first run goes on
        if (view.found.size() == 2 && !closed) {
            closed = true;
            requestStop(state); // the window goes away
        }
    });
    runSearch(state, view);
    EXPECT_EQ(nested.clears, 0) << "the nested run never started";
    EXPECT_EQ(view.found.size(), 2u) << "nothing is listed after the window closed";
    EXPECT_FALSE(state.runInProgress);
}

} // namespace
