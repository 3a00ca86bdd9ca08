#include "AppState.h"
#include "ContentCorpus.h"
#include "Cp936Utf8.h"
#include "Handlers.h"
#include "OpenDescriptors.h"
#include "PumpHook.h"
#include "Recoding.h"
#include "RecordingView.h"
#include "TempTree.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

using namespace quarnel;

namespace {

// Searches made in one test share the tree and usually the state, so something a run leaves behind
// in the state could show up in the next case's result.
class SearchRun : public testing::Test {
protected:
    std::set<std::string> search(RecordingView& view) {
        runSearch(state, view);
        std::set<std::string> names;
        for (const std::string& p : view.found) {
            // Cuts the root and the slash after it: with the root /t, /t/sub/deep.py becomes
            // sub/deep.py.
            names.insert(p.substr(tree.root().size() + 1));
        }
        return names;
    }

    // Each search of the table over the tree lists exactly its files, each once.
    struct Listed {
        const char* why;
        std::string search;                    // as code page 936
        std::optional<std::string> searchUtf8; // what the box shows, when GBK has no form
        bool utf8;
        std::set<std::string> expected;
    };
    void expectListed(const std::vector<Listed>& cases) {
        for (const Listed& c : cases) {
            SCOPED_TRACE(c.why);
            RecordingView view;
            view.path = tree.root();
            view.search = c.search;
            view.searchUtf8 = c.searchUtf8;
            view.utf8 = c.utf8;
            EXPECT_EQ(search(view), c.expected);
            EXPECT_EQ(std::set<std::string>(view.found.begin(), view.found.end()).size(),
                      view.found.size())
                << "each file is listed once";
        }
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
    // The length is given because a plain string literal would end at the zero byte: abc, the zero
    // and needle make 10 bytes.
    tree.file("after-zero.txt", std::string_view("abc\0needle", 10));
    tree.file("utf16.txt", std::string_view("n\0e\0e\0d\0l\0e\0", 12));
    tree.file("upper.txt", "NEEDLE");
    tree.file("twice.txt", "needle needle");
    tree.file("gbk.txt", "\xD6\xD0\xCE\xC4");                     // 中文 as GBK
    tree.file("utf8.txt", "\xE4\xB8\xAD\xE6\x96\x87");            // 中文 as UTF-8
    tree.file("bom.txt", "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87"); // the same with a BOM
    // Read in pairs from the front, this is BA D6 and D0 CE, so the bytes D6 D0 occur without
    // being a character.
    tree.file("boundary.txt", "\xBA\xD6\xD0\xCE");                // D6 D0 only across
    tree.file("empty.txt");
    // UTF-8 pages that hold characters GB 2312 lacks: a © footer, an emoji, a dash.
    tree.file("footer.htm", "<p>\xE4\xB8\xAD\xE6\x96\x87</p>\xC2\xA9 2024 \xE2\x80\x94 needle");
    tree.file("emoji.txt", "ok \xF0\x9F\x98\x80");
    // Not UTF-8 after its zero byte, so not a UTF-8 file at all.
    tree.file("tail.txt", std::string_view("needle\0\xD6\xD0", 8));
    // The middle dots GB 2312 and code page 936 read apart.
    tree.file("katakana-dot.txt", "a\xE3\x83\xBB"
                                  "b");
    // The literal is split because b is a hex digit: written together, the escape would take it in
    // as part of the number.
    tree.file("middle-dot.txt", "a\xC2\xB7"
                                "b");
    // The modes differ on tail.txt: both end the text at the zero byte, but UTF-8 mode also
    // demands that the bytes after it be UTF-8, and the lone D6 is not. footer.htm turns up in
    // both for "needle", because ASCII has the same bytes in GBK and UTF-8. after-zero.txt is
    // listed in neither.
    expectListed({
        {"GBK mode finds GBK text only", "\xD6\xD0\xCE\xC4", {}, false, {"gbk.txt"}},
        {"UTF-8 mode finds UTF-8 text, with a BOM or a © footer too",
         "\xD6\xD0\xCE\xC4",
         {},
         true,
         {"utf8.txt", "bom.txt", "footer.htm"}},
        {"the content ends at the first zero byte",
         "needle",
         {},
         false,
         {"twice.txt", "tail.txt", "footer.htm"}},
        {"the same in UTF-8 mode, for files that are UTF-8 throughout",
         "needle",
         {},
         true,
         {"twice.txt", "footer.htm"}},
        {"an ASCII needle finds the page with the footer", "2024", {}, true, {"footer.htm"}},
        {"a match starts only on a character boundary", "\xD6\xD0", {}, false, {"gbk.txt"}},
        {"case-sensitive", "NEEDLE", {}, false, {"upper.txt"}},
        {"any character in UTF-8 mode: an emoji", "", "\xF0\x9F\x98\x80", true, {"emoji.txt"}},
        {"and ©", "", "\xC2\xA9", true, {"footer.htm"}},
        {"· finds ·, not the katakana dot", "", "\xC2\xB7", true, {"middle-dot.txt"}},
        {"the katakana dot finds itself", "", "\xE3\x83\xBB", true, {"katakana-dot.txt"}},
    });
}

TEST_F(SearchRun, GbkModeSaysWhenTheTextCannotOccur) {
    tree.file("korean.txt", "\xED\x95\x9C\xEA\xB8\x80"); // 한글 in UTF-8
    struct Case {
        const char* why;
        // One character without a GBK form is enough to make the text impossible in GBK mode, as
        // the last case shows with © beside 中.
        std::string needleUtf8;
        std::vector<std::string> foundInUtf8Mode;
    } cases[] = {
        {"Korean", "\xED\x95\x9C\xEA\xB8\x80", {tree.path("korean.txt")}},
        {"an emoji", "\xF0\x9F\x98\x80", {}},
        {"© beside text GBK has", "\xE4\xB8\xAD \xC2\xA9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new state for each case, so an empty file list afterwards means that this run walked
        // nothing.
        AppState fresh;
        RecordingView view;
        view.path = tree.root();
        view.searchUtf8 = c.needleUtf8;
        view.found = {"left from an earlier search"};
        runSearch(fresh, view);
        EXPECT_EQ(view.clears, 1) << "the earlier list does not stay as if it answered";
        EXPECT_TRUE(view.found.empty());
        EXPECT_EQ(view.progress, std::vector<int32_t>{0});
        EXPECT_NE(view.status.find("GBK"), std::string::npos) << view.status;
        EXPECT_NE(view.status.find("UFT-8"), std::string::npos) << "names the box that helps";
        EXPECT_EQ(fileListSize(fresh.fileList), 0) << "nothing is walked";

        view.utf8 = true;
        view.status.clear();
        runSearch(fresh, view);
        EXPECT_EQ(view.found, c.foundInUtf8Mode) << "UTF-8 mode searches for it";
        EXPECT_EQ(view.status.find("GBK"), std::string::npos) << view.status;
    }
}

// Over a generated corpus: wherever the designed decoding succeeds, UTF-8 mode lists a file
// exactly when the designed search did; every file is listed exactly when it is UTF-8
// throughout and its text holds the needle.
TEST_F(SearchRun, Utf8ModeListsWhatTheDesignedSearchListed) {
    const std::vector<CorpusFile> corpus = contentCorpus(21, 200);
    for (const CorpusFile& f : corpus) {
        tree.file(f.name, f.bytes);
    }
    const std::vector<std::string>& pieces = corpusNeedlePieces();
    std::mt19937 random(4);
    // The two counters keep the comparisons from passing on nothing but misses; their minimums are
    // checked at the end.
    int designedHits = 0;
    int newHits = 0;
    for (int round = 0; round < 40; ++round) {
        std::string needle;
        for (size_t n = 1 + random() % 2; n > 0; --n) {
            needle += pieces[random() % pieces.size()];
        }
        // value() needs the conversion to succeed, so the needle pieces must have a form in code
        // page 936.
        const std::string needleGbk = utf8ToCp936(needle).value();
        SCOPED_TRACE(needle);
        RecordingView view;
        view.path = tree.root();
        view.search = needleGbk;
        view.utf8 = true;
        const std::set<std::string> listed = search(view);
        for (const CorpusFile& f : corpus) {
            SCOPED_TRACE(f.name);
            const bool isListed = listed.count(f.name) == 1;
            const Text decoded = decodeUtf8(Bytes(f.bytes));
            // An empty result gives no text to compare with, so such a file is judged by the
            // second rule alone.
            if (!decoded.empty()) {
                const bool designed = findText(decoded, Text(needleGbk)) > 0;
                designedHits += designed ? 1 : 0;
                EXPECT_EQ(isListed, designed) << "the designed search decoded this file";
            }
            const std::optional<std::string_view> text = utf8FileText(f.bytes);
            const bool holds = text && text->find(needle) != std::string_view::npos;
            newHits += holds && decoded.empty() ? 1 : 0;
            // Applied to the files that decoded as well, so the two rules have to agree wherever
            // both can be asked.
            EXPECT_EQ(isListed, holds);
        }
    }
    EXPECT_GT(designedHits, 50);
    EXPECT_GT(newHits, 20) << "files the designed search dropped are found now";
}

// Files too large to read whole are searched a piece at a time, with the same verdicts.
TEST_F(SearchRun, HugeFilesListedAsSmallOnesAre) {
    // Comes to 34,603,005 bytes, 3 short of 33 MiB. A needle placed after it covers offsets
    // 34,603,005 to 34,603,010 and so lies across the 33 MiB mark, where pieces of 1 MiB, or of a
    // smaller power of two, would split it.
    const std::string filler((size_t{33} << 20) - 3, 'x');
    tree.file("hit-at-end.txt", filler + "needle");
    tree.file("zero-first.txt", std::string(1, '\0') + filler + "needle");
    // The byte FF cannot occur in UTF-8, and here it stands after the hit. GBK mode lists the
    // file; UTF-8 mode has to read on to the end and refuse it.
    tree.file("not-utf8-after-hit.txt", "needle" + filler + "\xFF");
    tree.file("gbk-across.txt", filler + "\xD6\xD0");      // 中 as GBK, at the very end
    tree.file("gbk-shifted.txt", filler + "\xBA\xD6\xD0"); // D6 D0 only across two
    expectListed({
        {"GBK", "needle", {}, false, {"hit-at-end.txt", "not-utf8-after-hit.txt"}},
        {"UTF-8", "needle", {}, true, {"hit-at-end.txt"}},
        {"GBK pairs", "\xD6\xD0", {}, false, {"gbk-across.txt"}},
    });
}

// Files that would take a batch past what a worker's buffer holds are searched on their own,
// with the same verdicts as the files read with their batch.
TEST_F(SearchRun, FilesPastABatchsRoomListedAsTheRest) {
    // Comes to 921,600 bytes, so the six files with a needle make about 5.5 million bytes
    // together.
    const std::string filler(900 << 10, 'x');
    std::set<std::string> hits;
    for (int k = 0; k < 6; ++k) {
        const std::string name = "m" + std::to_string(k) + ".txt";
        tree.file(name, filler + "needle");
        hits.insert(name);
    }
    tree.file("small.txt", "needle");
    hits.insert("small.txt");
    tree.file("zero-first.txt", std::string(1, '\0') + filler + "needle");
    tree.file("gbk-at-end.txt", filler + "\xD6\xD0");
    tree.file("gbk-shifted.txt", filler + "\xBA\xD6\xD0");
    expectListed({
        {"GBK", "needle", {}, false, hits},
        {"UTF-8", "needle", {}, true, hits},
        {"GBK pairs", "\xD6\xD0", {}, false, {"gbk-at-end.txt"}},
    });
}

// The workers read on descriptor tables of their own; whatever they open, and their readers'
// rings, must be closed there. Closed here instead, the numbers would close files of the
// window's; left open, they would leak one table at a time.
TEST_F(SearchRun, LeavesTheProcesssDescriptorsAsItFoundThem) {
    std::vector<int> held; // low numbers, as the window's own files would have
    for (int k = 0; k < 8; ++k) {
        held.push_back(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    for (int k = 0; k < 300; ++k) {
        tree.file("d" + std::to_string(k % 7) + "/f" + std::to_string(k) + ".txt",
                  k % 3 == 0 ? "needle" : "hay");
    }
    // Last in its folder, so that it is still open for its pieces when the batch ends.
    tree.file("d6/zz-huge.txt", std::string((size_t{3} << 20), 'x') + "needle");
    const std::map<int, std::string> before = openDescriptors();
    for (const bool utf8 : {false, true}) {
        RecordingView view;
        view.path = tree.root();
        view.search = "needle";
        view.utf8 = utf8;
        EXPECT_EQ(search(view).size(), 101u);
        EXPECT_EQ(openDescriptors(), before);
    }
    for (const int fd : held) {
        ::close(fd);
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
        // An old entry tells a run that returned at once from one that started: the first leaves
        // it, the second clears it even if the folder is missing.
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
    // No file holds the needle, so progress counts the files looked at, not those found. The
    // leading 0 comes before a file is done.
    EXPECT_EQ(view.progress, (std::vector<int32_t>{0, 33, 66, 100}));

    struct Case {
        int32_t i;
        int32_t m;
        int32_t expected;
    } cases[] = {{29, 100, 28}, {57, 100, 56}, {1, 3, 33}, {100, 100, 100}, {1, 1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << " of " << c.m);
        // 29 of 100 must give 28, and 57 of 100 must give 56. That is what doubles yield when the
        // fraction is dropped, since 0.29 * 100 falls just below 29. Whole-number arithmetic, i *
        // 100 / m, would give 29 and fail here.
        EXPECT_EQ(progressPosition(c.i, c.m), c.expected);
    }
}

TEST_F(SearchRun, ReadsSearchTextAgainForEveryFile) {
    tree.file("only/a.txt", "abc");
    tree.file("only/later/b.txt", "xyz"); // a subfolder's files come after the folder's own
    // The content ends at its first byte, so there is no text, and even an empty needle is not
    // found in it.
    tree.file("only/later/c.txt", std::string_view("\0", 1));
    RecordingView view;
    view.path = tree.path("only");
    view.search = "abc";
    // Once the first file is listed, the user empties the search box: an empty needle is found
    // in every later file with content.
    PumpHook hook([&] {
        if (view.found.size() == 1) {
            // From here b.txt must be judged with the empty text: xyz does not hold abc, so the
            // file would be missing had the run kept the first needle.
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
    // Copied before the run, so it has the same folder and text and could start a search of its
    // own. A search that starts clears its view, which is why a count of 0 clears shows the
    // refusal.
    RecordingView nested = view;
    bool closed = false;
    PumpHook hook([&] {
        runSearch(state, nested); // a second click while the first run goes on
        if (view.found.size() == 2 && !closed) {
            closed = true;
            // Two of the five files are listed at this point, and the other three must stay out
            // even if some were already searched.
            requestStop(state); // the window goes away
        }
    });
    runSearch(state, view);
    EXPECT_EQ(nested.clears, 0) << "the nested run never started";
    EXPECT_EQ(view.found.size(), 2u) << "nothing is listed after the window closed";
    EXPECT_FALSE(state.runInProgress);
}

} // namespace
