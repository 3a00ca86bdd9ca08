// The dry run (先预览) and the apply of what it listed (写入 N 个文件): a dry run lists what a
// conversion would and touches nothing; an apply writes what a conversion would have written,
// journalled, and leaves alone every file changed since; the preview marks exactly what the
// conversion changes; and whatever the dry run depends on withdraws the offer when it changes.
#include "AppState.h"
#include "ContentCorpus.h"
#include "Cp936Utf8.h"
#include "FileChecks.h"
#include "Handlers.h"
#include "PreviewText.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "StateHome.h"
#include "TempTree.h"
#include "Utf8.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnel;

namespace {

using V = ConversionVariant;

const std::string bom = "\xEF\xBB\xBF";

std::string gbk(const std::string& utf8) {
    return *utf8ToCp936(utf8);
}

// Files of every outcome a dry run can foresee, and a corpus of site-like files.
void fill(TempTree& tree) {
    tree.file("rewritten.txt", "头发和皇后，联系我们\r\n");
    tree.file("sub/bom.txt", bom + "干部的面条");
    tree.file("sub/ascii.txt", "plain ASCII\n");
    tree.file("empty.txt", "");
    tree.file("traditional.txt", "國門");
    tree.file("gbk.txt", "\xB8\xC9\xBA\xF3");
    // Converted in GBK when that is ticked; 鹮 has a Traditional form GBK cannot hold.
    tree.file("sub/gbk-page.txt", gbk("我们的网站提供最新的产品信息和技术支持，欢迎访问朱鹮保护区。"
                                      "如有问题请联系客服中心。"));
    tree.file("zero.txt", std::string("干后\0tail", 11));
    tree.file("sub/deep/phrases.txt", "U盘和内存，软件“发布”");
    tree.file("read-only.txt", "国家");
    ::chmod(tree.path("read-only.txt").c_str(), 0444);
    tree.file("linked.txt", "国家");
    ::link(tree.path("linked.txt").c_str(), tree.path("sub/also-linked.txt").c_str());
    for (const CorpusFile& f : contentCorpus(33, 60)) {
        tree.file("corpus/" + f.name + ".txt", f.bytes);
    }
}

// Every entry under root: what snapshotTree says of it, and its identity and stamps.
std::map<std::string, std::string> stampsOf(const std::string& root) {
    std::map<std::string, std::string> out = snapshotTree(root);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        out[entry.path().string()] =
            std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
            std::to_string(st.st_ctim.tv_nsec);
    }
    return out;
}

struct Listed {
    ConvertOutcome outcome;
    int32_t changed;
    int32_t kept;
    friend bool operator==(const Listed&, const Listed&) = default;
};

// What the view listed, by path under root.
std::map<std::string, Listed> listedOf(const RecordingView& view, const std::string& root) {
    std::map<std::string, Listed> out;
    for (size_t k = 0; k < view.converted.size(); ++k) {
        out[view.converted[k].first.substr(root.size() + 1)] = {
            view.converted[k].second, view.changedCharacters[k], view.kept[k]};
    }
    return out;
}

RecordingView viewOn(const TempTree& tree, V variant, bool previewFirst, bool gbk = false) {
    RecordingView view;
    view.path = tree.root();
    view.tick({".txt"});
    view.variant = variant;
    view.previewFirst = previewFirst;
    view.gbkConversion = gbk;
    return view;
}

// The characters of converted that differ from source, one range each, touching ones joined,
// for a choice that keeps every character in its place.
std::vector<TextRange> differing(std::string_view source, std::string_view converted) {
    std::vector<TextRange> ranges;
    size_t a = 0;
    size_t b = 0;
    while (a < source.size() && b < converted.size()) {
        const size_t aNext = utf8CharAt(source, a).next;
        const size_t bNext = utf8CharAt(converted, b).next;
        if (source.substr(a, aNext - a) != converted.substr(b, bNext - b)) {
            if (!ranges.empty() && ranges.back().end == b) {
                ranges.back().end = bNext;
            } else {
                ranges.push_back({b, bNext});
            }
        }
        a = aNext;
        b = bNext;
    }
    return ranges;
}

class DryRunTest : public testing::Test {
protected:
    StateHome stateHome;
    AppState state;
};

TEST_F(DryRunTest, ListsWhatAConversionWouldAndLeavesTheTreeAsItWas) {
    struct Case {
        V variant;
        bool gbk; // GBK files converted in GBK
    } cases[] = {
        {V::Trad, false}, {V::Char, false},  {V::TaiwanPhrases, false},
        {V::Trad, true},  {V::Taiwan, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(variantName(c.variant)) + (c.gbk ? " gbk" : ""));
        TempTree looked;
        TempTree converted;
        fill(looked);
        fill(converted);
        const auto before = stampsOf(looked.root());
        const auto journals = snapshotTree(stateHome.folder.root());

        RecordingView dry = viewOn(looked, c.variant, true, c.gbk);
        runConvert(state, dry);
        EXPECT_EQ(stampsOf(looked.root()), before);
        EXPECT_EQ(snapshotTree(stateHome.folder.root()), journals) << "no journal";

        AppState other;
        RecordingView real = viewOn(converted, c.variant, false, c.gbk);
        runConvert(other, real);
        std::map<std::string, Listed> expected = listedOf(real, converted.root());
        int32_t files = 0;
        int32_t inGbk = 0;
        int32_t kept = 0;
        int64_t characters = 0;
        for (auto& [path, listed] : expected) {
            if (listed.outcome == ConvertOutcome::Rewritten ||
                listed.outcome == ConvertOutcome::RewrittenInGbk) {
                inGbk += listed.outcome == ConvertOutcome::RewrittenInGbk ? 1 : 0;
                kept += listed.kept;
                listed.outcome = ConvertOutcome::WouldRewrite;
                ++files;
                characters += listed.changed;
            }
        }
        EXPECT_GT(files, 3);
        EXPECT_EQ(inGbk > 0, c.gbk);
        EXPECT_EQ(listedOf(dry, looked.root()), expected);
        EXPECT_EQ(kept > 0, c.variant == V::Taiwan);
        std::string summary = "预览：将改写 " + std::to_string(files) + " 个文件（共 " +
                              std::to_string(characters) + " 个字符改变";
        if (c.gbk) {
            summary += "；其中 " + std::to_string(inGbk) + " 个 GBK 文件按 GBK 写回";
            summary +=
                kept > 0 ? "，GBK 中没有的 " + std::to_string(kept) + " 个繁体字保留简体" : "";
        }
        summary += "）";
        EXPECT_EQ(dry.status.rfind(summary, 0), 0u) << dry.status;
        EXPECT_NE(dry.status.find("写入 " + std::to_string(files) + " 个文件"), std::string::npos);
        EXPECT_EQ(dry.runKinds.front(), RunKind::DryRun);
        ASSERT_FALSE(dry.pendingApply.empty());
        EXPECT_EQ(dry.pendingApply.back(), files);
        ASSERT_TRUE(state.dryRun);
        EXPECT_EQ(state.dryRun->files.size(), static_cast<size_t>(files));
    }
}

// A dry run of a filled tree, its preview of each file it would rewrite, and its apply.
void checkApply(V variant, bool gbk) {
    AppState state;
    TempTree looked;
    TempTree converted;
    fill(looked);
    fill(converted);
    const auto originals = snapshotTree(looked.root());
    // A conversion of the same files, for what it writes.
    AppState other;
    RecordingView real = viewOn(converted, variant, false, gbk);
    runConvert(other, real);
    const std::map<std::string, Listed> realListed = listedOf(real, converted.root());

    RecordingView view = viewOn(looked, variant, true, gbk);
    runConvert(state, view);
    const std::map<std::string, Listed> dryListed = listedOf(view, looked.root());

    // What the preview shows of each file to be rewritten: the bytes to be written.
    std::map<std::string, std::string> shown;
    const auto lines = view.converted;
    for (const auto& [path, outcome] : lines) {
        if (outcome == ConvertOutcome::WouldRewrite) {
            view.selected = path;
            view.selectedItemOutcome = outcome;
            previewSelection(state, view);
            ASSERT_TRUE(view.codeView);
            shown[path.substr(looked.root().size() + 1)] = *view.codeView;
        }
    }
    view.selected.reset();
    view.selectedItemOutcome.reset();

    runOrStopConvert(state, view); // 写入 N 个文件
    EXPECT_FALSE(state.dryRun);
    EXPECT_EQ(view.pendingApply.back(), 0);
    EXPECT_EQ(view.runKinds.back(), RunKind::Convert);
    std::map<std::string, Listed> applied = listedOf(view, looked.root());
    ASSERT_EQ(applied.size(), shown.size()) << "only the files the dry run would rewrite";
    for (const auto& [path, text] : shown) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(applied.contains(path));
        EXPECT_EQ(applied[path], realListed.at(path)) << "as a conversion lists it";
        EXPECT_EQ(applied[path].changed, dryListed.at(path).changed);
        EXPECT_EQ(applied[path].kept, dryListed.at(path).kept);
        if (applied[path].outcome == ConvertOutcome::RewrittenInGbk) {
            EXPECT_EQ(cp936ToUtf8(looked.read(path)), text);
            continue;
        }
        EXPECT_EQ(applied[path].outcome, ConvertOutcome::Rewritten);
        // A byte-order mark stays where it is, before the text the pane shows.
        const std::string mark = converted.read(path).starts_with(bom) ? bom : "";
        EXPECT_EQ(looked.read(path), mark + text);
    }
    if (gbk) {
        EXPECT_EQ(
            applied.at("sub/gbk-page.txt"),
            (Listed{ConvertOutcome::RewrittenInGbk, dryListed.at("sub/gbk-page.txt").changed, 1}));
    }
    EXPECT_EQ(view.status.rfind("转换完成：改写 " + std::to_string(shown.size()) + " 个文件", 0),
              0u)
        << view.status;

    // Byte for byte what a conversion writes, and nothing else.
    EXPECT_EQ(snapshotTree(looked.root()), snapshotTree(converted.root()));
    // Journalled as a conversion: the undo puts every original back.
    undoLastConversion(state, view);
    EXPECT_EQ(snapshotTree(looked.root()), originals);
}

TEST_F(DryRunTest, AnApplyWritesWhatThePreviewShowedAndWhatAConversionWould) {
    // With GBK files converted too, a GBK file's preview is what the conversion writes, read as
    // GBK; 台湾正体 gives it a character GBK cannot hold, which stays Simplified.
    for (const auto& [variant, gbk] : {std::pair(V::Trad, false), std::pair(V::Taiwan, true)}) {
        SCOPED_TRACE(gbk ? "gbk" : "utf-8");
        checkApply(variant, gbk);
    }
}

// What another program may do to a file between the dry run and the apply.
void appendTo(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    (void)!::write(fd, "+", 1);
    ::close(fd);
}

TEST_F(DryRunTest, AnApplyLeavesAloneEveryFileChangedSinceTheDryRun) {
    const std::string simplified = "头发和皇后";
    struct Case {
        const char* name;
        std::function<void(TempTree&, const std::string& name)> change;
    } cases[] = {
        {"appended to", [](TempTree& t, const std::string& n) { appendTo(t.path(n)); }},
        {"another file with the same bytes renamed over it",
         [&](TempTree& t, const std::string& n) {
             t.file(n + ".new", simplified);
             ::rename(t.path(n + ".new").c_str(), t.path(n).c_str());
         }},
        {"converted by someone else", [](TempTree& t, const std::string& n) { t.file(n, "頭髮"); }},
        {"emptied", [](TempTree& t, const std::string& n) { t.file(n, ""); }},
        {"removed", [](TempTree& t, const std::string& n) { ::unlink(t.path(n).c_str()); }},
    };
    TempTree tree;
    tree.file("untouched.txt", simplified);
    for (const Case& c : cases) {
        tree.file(std::string(c.name) + ".txt", simplified);
    }
    RecordingView view = viewOn(tree, V::Trad, true);
    runConvert(state, view);
    ASSERT_EQ(view.pendingApply.back(), static_cast<int32_t>(std::size(cases)) + 1);
    std::map<std::string, std::string> left;
    for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ".txt";
        c.change(tree, name);
        left[name] = tree.read(name);
    }
    runOrStopConvert(state, view);
    const std::map<std::string, Listed> applied = listedOf(view, tree.root());
    EXPECT_EQ(applied.at("untouched.txt"), (Listed{ConvertOutcome::Rewritten, 2, 0}));
    EXPECT_EQ(tree.read("untouched.txt"), "頭髮和皇后");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".txt";
        EXPECT_EQ(applied.at(name), (Listed{ConvertOutcome::ChangedMeanwhile, 0, 0}));
        EXPECT_EQ(tree.read(name), left[name]);
    }
    EXPECT_TRUE(temporaryFilesIn(tree.root()).empty());
    EXPECT_NE(view.status.find("期间被修改 " + std::to_string(std::size(cases)) + " 个"),
              std::string::npos)
        << view.status;
}

TEST_F(DryRunTest, ThePreviewMarksWhatTheConversionChangesAndWhatAPhraseDecided) {
    // A line too long for the pane in one piece, so that the marks move with its breaks.
    std::string longLine;
    std::vector<std::string> longLinePhrases;
    while (longLine.size() < 30000) {
        longLine += "头发abc国家de";
        longLinePhrases.emplace_back("髮");
    }
    struct Case {
        const char* name;
        std::string text;
        V variant;
        // What a phrase decided, as the converted text holds it, in order.
        std::vector<std::string> byPhrase;
        bool gbk = false; // the file written in GBK, and GBK files converted in GBK
    } cases[] = {
        // 发 takes 髮 from 头发; 公里 keeps 里, which the table alone would change.
        {"phrases", "头发和公里\n国家", V::Trad, {"髮", "里"}},
        {"table alone", "头发和公里\n国家", V::Char, {}},
        {"long line", longLine, V::Trad, longLinePhrases},
        // Shown as the GBK bytes the conversion would write read back, marked in that reading.
        {"a GBK file",
         "我们的网站提供最新的产品信息，头发和公里\n国家欢迎访问。如有问题请联系客服中心。",
         V::Trad,
         {"髮", "里", "繫"}, // 联系 takes 聯繫
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.file("page.txt", c.gbk ? gbk(c.text) : c.text);
        RecordingView view = viewOn(tree, c.variant, true, c.gbk);
        runConvert(state, view);
        ASSERT_EQ(view.converted.size(), 1u);
        view.selected = view.converted[0].first;
        view.selectedItemOutcome = view.converted[0].second;
        previewSelection(state, view);
        ASSERT_TRUE(view.codeView);

        // The pane's own line breaks out, and every range moved back with them.
        const std::vector<size_t>& breaks = view.pieceBreaks;
        auto unbroken = [&](size_t at) {
            return at - static_cast<size_t>(std::lower_bound(breaks.begin(), breaks.end(), at) -
                                            breaks.begin());
        };
        std::string text;
        size_t from = 0;
        for (size_t at : breaks) {
            text += view.codeView->substr(from, at - from);
            from = at + 1;
        }
        text += view.codeView->substr(from);
        const std::string converted = *convertTraditional(c.text, c.variant);
        EXPECT_EQ(text, converted);
        std::vector<TextRange> marked;
        for (const TextRange& r : view.hits) {
            marked.push_back({unbroken(r.start), unbroken(r.end)});
        }
        // Joined across a break of the pane's, the ranges are those of the changed characters.
        std::vector<TextRange> joined;
        for (const TextRange& r : marked) {
            if (!joined.empty() && joined.back().end == r.start) {
                joined.back().end = r.end;
            } else {
                joined.push_back(r);
            }
        }
        EXPECT_EQ(joined, differing(c.text, converted));
        std::vector<std::string> phrases;
        for (const TextRange& r : view.phraseMarks) {
            phrases.push_back(text.substr(unbroken(r.start), unbroken(r.end) - unbroken(r.start)));
        }
        EXPECT_EQ(phrases, c.byPhrase);
        EXPECT_NE(view.status.find("将改写，" + std::to_string(view.changedCharacters[0]) +
                                   " 个字符改变"),
                  std::string::npos)
            << view.status;

        // Changed since the dry run: the pane shows what writing would make of it now, and
        // statusEdit says it will be left alone.
        appendTo(tree.path("page.txt"));
        previewSelection(state, view);
        EXPECT_NE(view.status.find("此文件在预览后已被修改"), std::string::npos) << view.status;
    }
}

TEST_F(DryRunTest, ItsPhraseMarksSpanAWordThatChangesLength) {
    TempTree tree;
    tree.file("page.txt", "买内存");
    RecordingView view = viewOn(tree, V::TaiwanPhrases, true);
    runConvert(state, view);
    view.selected = view.converted[0].first;
    view.selectedItemOutcome = view.converted[0].second;
    previewSelection(state, view);
    ASSERT_EQ(view.codeView, std::optional<std::string>("買記憶體"));
    const size_t word = std::string("買").size();
    EXPECT_EQ(view.hits, (std::vector<TextRange>{{0, view.codeView->size()}}));
    EXPECT_EQ(view.phraseMarks, (std::vector<TextRange>{{word, view.codeView->size()}}));
    EXPECT_EQ(view.changedCharacters[0], 4);
}

// A dry run that fails on the way (here, out of memory while it lists) offers nothing: the
// next click runs a dry run again rather than writing what it had listed.
TEST_F(DryRunTest, ADryRunThatFailsOffersNothing) {
    struct FailingView : RecordingView {
        int listedBeforeFailing = 1;
        void listConverted(const Text& p, ConvertOutcome outcome, int32_t changed,
                           std::optional<int32_t> keptInGbk) override {
            if (listedBeforeFailing-- == 0) {
                throw std::bad_alloc();
            }
            RecordingView::listConverted(p, outcome, changed, keptInGbk);
        }
    };
    TempTree tree;
    tree.file("a.txt", "头发和皇后");
    tree.file("b.txt", "联系我们");
    FailingView view;
    view.path = tree.root();
    view.tick({".txt"});
    view.variant = V::Trad;
    view.previewFirst = true;
    EXPECT_THROW(runOrStopConvert(state, view), std::bad_alloc);
    EXPECT_FALSE(state.runInProgress);
    EXPECT_TRUE(!state.dryRun || !state.dryRun->applicable);
    view.listedBeforeFailing = 100;
    runOrStopConvert(state, view);
    EXPECT_EQ(tree.read("a.txt"), "头发和皇后");
    EXPECT_EQ(tree.read("b.txt"), "联系我们");
    EXPECT_EQ(view.pendingApply.back(), 2);
}

TEST_F(DryRunTest, WhatTheDryRunDependsOnWithdrawsItsOffer) {
    struct Case {
        const char* name;
        std::function<void(AppState&, RecordingView&)> act;
    } cases[] = {
        {"the folder, the choice or a box changed",
         [](AppState& s, RecordingView& v) { noteChoiceChanged(s, v); }},
        {"a search",
         [](AppState& s, RecordingView& v) {
             v.search = "needle";
             runSearch(s, v);
         }},
        {"a conversion",
         [](AppState& s, RecordingView& v) {
             v.previewFirst = false;
             runConvert(s, v);
             v.previewFirst = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.file("a.txt", "国家");
        AppState s;
        RecordingView view = viewOn(tree, V::Trad, true);
        runConvert(s, view);
        ASSERT_EQ(view.pendingApply.back(), 1);
        c.act(s, view);
        EXPECT_EQ(view.pendingApply.back(), 0);
        EXPECT_TRUE(!s.dryRun || !s.dryRun->applicable);
        // The button converts again: with 先预览 ticked, another dry run, which writes nothing.
        const std::string before = tree.read("a.txt");
        runOrStopConvert(s, view);
        EXPECT_EQ(tree.read("a.txt"), before);
        EXPECT_EQ(view.runKinds.back(), RunKind::DryRun);
    }

    // A change while the dry run goes: it ends with no offer.
    TempTree tree;
    tree.file("a.txt", "国家");
    tree.file("b.txt", "国家");
    AppState s;
    RecordingView view = viewOn(tree, V::Trad, true);
    {
        bool changed = false;
        PumpHook hook([&] {
            if (!changed && !view.converted.empty()) {
                changed = true;
                noteChoiceChanged(s, view);
            }
        });
        runConvert(s, view);
    }
    EXPECT_EQ(view.converted.size(), 2u);
    EXPECT_TRUE(std::none_of(view.pendingApply.begin(), view.pendingApply.end(),
                             [](int32_t n) { return n > 0; }));
    EXPECT_EQ(view.status.find("点击“写入"), std::string::npos) << view.status;
    runOrStopConvert(s, view);
    EXPECT_EQ(tree.read("a.txt"), "国家");

    // A new dry run replaces the offer with its own.
    runConvert(s, view);
    EXPECT_EQ(view.pendingApply.back(), 2);
    tree.file("c.txt", "国家");
    runConvert(s, view);
    EXPECT_EQ(view.pendingApply.back(), 3);
    runOrStopConvert(s, view);
    EXPECT_EQ(tree.read("c.txt"), "國家");
}

} // namespace
