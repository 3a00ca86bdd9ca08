// The search with the controls beyond the form: each file as it is, letter case, whole words,
// the hits listed with each file, what a search that found nothing says, and the preview that
// reads each file as the search did.
#include "AppState.h"
#include "Handlers.h"
#include "PreviewText.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "TempTree.h"

#include <functional>
#include <gtest/gtest.h>
#include <tuple>

using namespace quarnel;

namespace {

constexpr std::string_view zhongUtf8 = "\xE4\xB8\xAD"; // 中
constexpr std::string_view zhongGbk = "\xD6\xD0";

class SearchOptions : public testing::Test {
protected:
    RecordingView viewOf(const std::string& searchUtf8) {
        RecordingView view;
        view.path = tree.root();
        view.searchUtf8 = searchUtf8;
        return view;
    }

    std::vector<std::tuple<std::string, int64_t, int64_t>> search(RecordingView& view) {
        runSearch(state, view);
        std::vector<std::tuple<std::string, int64_t, int64_t>> hits;
        for (const auto& [path, count, line] : view.foundHits) {
            hits.emplace_back(path.substr(tree.root().size() + 1), count, line);
        }
        EXPECT_EQ(view.foundHits.size(), view.found.size());
        return hits;
    }

    TempTree tree;
    AppState state;
};

TEST_F(SearchOptions, EachFileAsItIsInFileListOrder) {
    tree.file("a.txt", "x\n" + std::string(zhongUtf8) + " " + std::string(zhongUtf8));
    tree.file("b.txt", "\xEF\xBB\xBF"
                       "y\ny\n" +
                           std::string(zhongUtf8));
    tree.file("c.txt", "z " + std::string(zhongGbk));
    tree.file("d.txt", "\xB0" + std::string(zhongGbk) + "\xB0"); // across two characters
    tree.file("e.txt", "\x81\x40 no");
    RecordingView view = viewOf(std::string(zhongUtf8));
    view.autoEncoding = true;
    view.utf8 = true; // plays no part
    using Hit = std::tuple<std::string, int64_t, int64_t>;
    std::vector<Hit> hits = search(view);
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, (std::vector<Hit>{{"a.txt", 2, 2}, {"b.txt", 1, 3}, {"c.txt", 1, 1}}));
    // In the file list's order, whatever order the workers finish in.
    std::vector<std::string> listed;
    for (const std::string& p : view.found) {
        listed.push_back(p.substr(tree.root().size() + 1));
    }
    std::vector<std::string> walked;
    for (int32_t i = 1; i <= fileListSize(state.fileList); ++i) {
        const std::string p = fileListPath(state.fileList, i).str().substr(tree.root().size() + 1);
        if (p != "d.txt" && p != "e.txt") {
            walked.push_back(p);
        }
    }
    EXPECT_EQ(listed, walked);
}

TEST_F(SearchOptions, NothingFoundSaysWhatTheOtherReadingWouldFind) {
    tree.file("u1.txt", std::string(zhongUtf8));
    tree.file("u2.txt", "a " + std::string(zhongUtf8));
    tree.file("g.txt", "b " + std::string(zhongGbk));
    struct Case {
        const char* why;
        bool utf8;
        std::vector<std::string> removed;
        std::string says;
    } cases[] = {
        {"GBK mode on UTF-8 files",
         false,
         {"g.txt"},
         "但有 2 个 UTF-8 文件含有这段文字，勾选“自动识别编码”即可找到"},
        {"UTF-8 mode on a GBK file",
         true,
         {"u1.txt", "u2.txt"},
         "但有 1 个 GBK 文件含有这段文字，勾选“自动识别编码”即可找到"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempTree only;
        for (const char* name : {"u1.txt", "u2.txt", "g.txt"}) {
            if (std::find(c.removed.begin(), c.removed.end(), name) == c.removed.end()) {
                only.file(name, tree.read(name));
            }
        }
        RecordingView view = viewOf(std::string(zhongUtf8));
        view.path = only.root();
        view.utf8 = c.utf8;
        runSearch(state, view);
        EXPECT_TRUE(view.found.empty());
        EXPECT_NE(view.status.find(c.says), std::string::npos) << view.status;
    }
    // A search that found something says nothing of the other files.
    RecordingView view = viewOf(std::string(zhongUtf8));
    runSearch(state, view);
    EXPECT_EQ(view.found.size(), 1u);
    EXPECT_EQ(view.status.find("自动识别编码"), std::string::npos) << view.status;
}

TEST_F(SearchOptions, CaseAndWholeWordsAreSaidWithTheCount) {
    tree.file("a.txt", "ID id idx\nmy_id id2 (Id)");
    RecordingView view = viewOf("id");
    using Hit = std::tuple<std::string, int64_t, int64_t>;
    EXPECT_EQ(search(view), (std::vector<Hit>{{"a.txt", 4, 1}}));
    view.matchCase = false;
    EXPECT_EQ(search(view), (std::vector<Hit>{{"a.txt", 6, 1}}));
    EXPECT_NE(view.status.find("不区分大小写"), std::string::npos);
    view.wholeWord = true;
    EXPECT_EQ(search(view), (std::vector<Hit>{{"a.txt", 3, 1}}));
    EXPECT_NE(view.status.find("不区分大小写，全字匹配"), std::string::npos) << view.status;
}

// A file the window's thread matches itself, alone and a small piece at a time (the boxes
// changed since the search began, or a worker ran short for it), is listed with the hits and
// first line the workers would give: places across the pieces' boundaries counted once, lines
// counted on from piece to piece.
TEST_F(SearchOptions, FilesMatchedAloneKeepTheirHitsAndFirstLine) {
    // 3,000 lines of 100 bytes, most of the texts across a boundary of 64 KiB pieces.
    std::string big(300000, 'x');
    for (size_t at = 99; at < big.size(); at += 100) {
        big[at] = '\n';
    }
    for (const auto& [at, text] :
         std::vector<std::pair<size_t, std::string>>{{65533, "needle"},
                                                     {131070, "needle"},
                                                     {196605, "needle"},
                                                     {250000, "NEEDLE"},
                                                     {262143, std::string(zhongUtf8)}}) {
        big.replace(at, text.size(), text);
    }
    tree.file("big.txt", big);
    tree.file("g.txt", "x\n" + std::string(zhongGbk) + std::string(zhongGbk));
    using Hit = std::tuple<std::string, int64_t, int64_t>;
    struct Case {
        const char* why;
        std::string before; // the search text as the search begins
        std::function<void(RecordingView&)> change;
        std::vector<Hit> hits;
    } cases[] = {
        {"another text",
         "abc",
         [](RecordingView& v) { v.searchUtf8 = "needle"; },
         {{"big.txt", 3, 656}}},
        {"letters in either case",
         "needle",
         [](RecordingView& v) { v.matchCase = false; },
         {{"big.txt", 4, 656}}},
        {"each file as it is",
         std::string(zhongUtf8),
         [](RecordingView& v) { v.autoEncoding = true; },
         {{"big.txt", 1, 2622}, {"g.txt", 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView changed = viewOf(c.before);
        bool done = false;
        std::vector<Hit> hits;
        {
            PumpHook hook([&] {
                if (!done) {
                    c.change(changed);
                    done = true;
                }
            });
            hits = search(changed);
        }
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, c.hits) << changed.status;
        // As the workers find them, with those boxes from the start.
        RecordingView from = viewOf(c.before);
        c.change(from);
        hits = search(from);
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, c.hits) << from.status;
    }
}

TEST(SearchOptionsPreview, EachFileShownAsTheSearchReadIt) {
    SearchKey key{false, Text(std::string(zhongGbk)), std::string(zhongUtf8)};
    key.autoEncoding = true;
    // A UTF-8 file shows as UTF-8, a GBK one decoded, each with its own hits.
    PreviewText utf8 = previewText("a" + std::string(zhongUtf8), key);
    EXPECT_EQ(utf8.shown, "a" + std::string(zhongUtf8));
    EXPECT_EQ(utf8.hits, (std::vector<TextRange>{{1, 4}}));
    PreviewText gbk = previewText("\xB0\xA1" + std::string(zhongGbk), key);
    EXPECT_EQ(gbk.shown, "\xE5\x95\x8A" + std::string(zhongUtf8)); // 啊中
    EXPECT_EQ(gbk.hits, (std::vector<TextRange>{{3, 6}}));
    // In either case and whole words, as the search counted them.
    SearchKey word{false, Text("id"), "id"};
    word.ignoreCase = true;
    word.wholeWord = true;
    EXPECT_EQ(previewText("ID idx Id", word).hits, (std::vector<TextRange>{{0, 2}, {7, 9}}));
}

} // namespace
