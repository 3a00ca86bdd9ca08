// The handlers that are not runs, without a window: the preview, the clipboard tool and the
// folder picker, each through a recording view.
#include "Handlers.h"
#include "Cp936Utf8.h"
#include "PreviewText.h"
#include "PumpHook.h"
#include "Recoding.h"
#include "RecordingView.h"
#include "TempTree.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quarnel;

namespace {

// The same two characters in both encodings, six bytes in UTF-8 and four in GBK. Expected
// highlights count UTF-8 bytes of the shown text, so a match right after "needle " runs from 7 to
// 13 even when the file on disk is GBK.
const std::string zhongwenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
const std::string zhongwenGbk = "\xD6\xD0\xCE\xC4";
const std::string jiantiUtf8 = "\xE7\xAE\x80\xE4\xBD\x93"; // 简体
const std::string fantiUtf8 = "\xE7\xB0\xA1\xE9\xAB\x94";  // 簡體

// The pane's text and highlights as the preview gives them, without files.
TEST(PreviewText, ReadsAsTheSearchAndMarksEveryOccurrence) {
    using Ranges = std::vector<TextRange>;
    // The needle for the encoding not in use is left empty. In the GBK boundary row the bytes D6
    // D0 occur at offsets 2 and 6, but the second lies across the pairs FA D6 and D0 D0, so only
    // the first counts. It is shown as the second three-byte character, hence {3, 6}.
    struct Case {
        const char* why;
        std::string content;
        bool utf8;
        std::string needleUtf8;
        std::string needleGbk;
        std::string shown;
        // Half-open byte ranges into shown, not into content. A needle that stops inside a GBK
        // pair is widened to the whole character: "a" plus a lead byte covers one byte and then
        // three, giving {0, 4}.
        Ranges hits;
    } cases[] = {
        {"UTF-8 whole, whatever it holds", "\xC2\xA9 ok \xF0\x9F\x98\x80 ok", true, "ok", "",
         "\xC2\xA9 ok \xF0\x9F\x98\x80 ok", Ranges{{3, 5}, {11, 13}}},
        {"the byte-order mark dropped",
         "\xEF\xBB\xBF"
         "abc",
         true, "b", "", "abc", Ranges{{1, 2}}},
        {"up to the first zero byte", std::string("abc\0abc", 7), true, "abc", "", "abc",
         Ranges{{0, 3}}},
        {"not UTF-8: nothing", "\xD6\xD0\xCE\xC4", true, "", "", "", Ranges{}},
        {"occurrences never overlap", "aaaa", true, "aa", "", "aaaa", Ranges{{0, 2}, {2, 4}}},
        {"an empty needle marks nothing", "abc", true, "", "", "abc", Ranges{}},
        {"GBK shown decoded, hits at GBK character boundaries", "\xB9\xFA\xD6\xD0 \xFA\xD6\xD0\xD0",
         false, "", "\xD6\xD0", "\xE5\x9B\xBD\xE4\xB8\xAD \xEF\xBF\xBD\xE8\xA1\x8C",
         Ranges{{3, 6}}},
        {"GBK up to the first zero byte", std::string("\xD6\xD0\0\xD6\xD0", 5), false, "",
         "\xD6\xD0", "\xE4\xB8\xAD", Ranges{{0, 3}}},
        {"a needle ending in a lead byte marks the whole character", "a\xD6\xD0", false, "",
         "a\xD6", "a\xE4\xB8\xAD", Ranges{{0, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const PreviewText preview = previewText(c.content, c.utf8, c.needleUtf8, c.needleGbk);
        EXPECT_EQ(preview.shown, c.shown);
        EXPECT_EQ(preview.hits, c.hits);
    }
}

// A line longer than the pane can lay out quickly comes in pieces at character starts; the
// highlights follow the text they cover, and shorter lines stay whole.
TEST(PreviewText, LongLinesComeInPieces) {
    std::string line;
    // Built from whole four-byte groups until it is at least twice the limit, so the preview has
    // to split it and no group is left incomplete at the end.
    while (line.size() < 2 * longestWholePaneLine) {
        line += "x\xE4\xB8\xAD"; // four bytes: pieces cannot end on a multiple of the piece size
    }
    // Exactly at the limit, which pins the boundary: a line this long must still come through
    // unsplit.
    const std::string shortLine(longestWholePaneLine, 'y');
    const std::string content = shortLine + "\n" + line + "\n" + shortLine;
    // The first line and its newline are skipped, then 997 bytes of the long line. As 997 is 4 *
    // 249 + 1, the needle starts on a three-byte character, goes on with an x and ends two bytes
    // into the next character.
    const size_t needleAt = shortLine.size() + 1 + 997; // across the first break in the line
    const std::string needle = content.substr(needleAt, 6);
    const PreviewText preview = previewText(content, true, needle, "");

    std::string joined;
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits the shown text at each newline, whether the file's own or put in by the preview. The
    // text does not end in a newline, so the last line is left over and is added after the loop.
    for (size_t end; (end = preview.shown.find('\n', start)) != std::string::npos;) {
        lines.push_back(preview.shown.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(preview.shown.substr(start));
    // Two short lines and at least two pieces. This proves that the long line was split, and it
    // stops the test before the checks below index a list that is too small.
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines.front(), shortLine) << "a line of the limit's length stays whole";
    EXPECT_EQ(lines.back(), shortLine);
    // Visits only the pieces, leaving out the short first and last lines. Writing k + 1 < size
    // avoids subtracting from an unsigned size.
    for (size_t k = 1; k + 1 < lines.size(); ++k) {
        EXPECT_LE(lines[k].size(), paneLinePiece);
        // A cut inside a three-byte character would leave an incomplete sequence at the end of one
        // piece and stray continuation bytes at the start of the next, and neither is valid UTF-8.
        EXPECT_TRUE(isUtf8(lines[k])) << "cut where a character starts";
        joined += lines[k];
    }
    EXPECT_EQ(joined, line) << "nothing lost or added but the breaks";
    ASSERT_FALSE(preview.hits.empty());
    const TextRange first = preview.hits.front();
    std::string covered = preview.shown.substr(first.start, first.end - first.start);
    // Newlines are taken out before comparing, so the check holds whether or not a break falls
    // inside the highlight.
    covered.erase(std::remove(covered.begin(), covered.end(), '\n'), covered.end());
    EXPECT_EQ(covered, needle) << "the highlight covers the occurrence, break and all";
    // The breaks put in are told apart from the file's own: without them, the file's text.
    std::string own = preview.shown;
    // Goes from the last break to the first because the offsets refer to the text with all breaks
    // in it. With breaks at 10 and 21, erasing the one at 10 first would move the other to 20.
    for (auto at = preview.pieceBreaks.rbegin(); at != preview.pieceBreaks.rend(); ++at) {
        ASSERT_EQ(own.at(*at), '\n');
        own.erase(*at, 1);
    }
    EXPECT_EQ(own, content);
    // Without the two short lines there are size - 2 pieces, and n pieces have n - 1 breaks
    // between them, hence size - 3.
    EXPECT_EQ(preview.pieceBreaks.size(), lines.size() - 3);
    // The newline between two unsplit lines belongs to the file, so it must not be reported as a
    // piece break.
    EXPECT_TRUE(previewText(shortLine + "\n" + shortLine, true, "", "").pieceBreaks.empty());
}

// GoogleTest makes a new fixture object for each test, so the files written here and the state are
// not carried from one test to the next.
class Preview : public testing::Test {
protected:
    void SetUp() override {
        tree.file("gbk.txt", "needle " + zhongwenGbk);
        tree.file("utf8.txt", "needle " + zhongwenUtf8);
        // The text between the two occurrences takes 18 bytes, 1+2+1+4+1+3+1+4+1, so the second
        // one starts at 6 + 18 = 24. That is where the expected {24, 30} comes from.
        tree.file("footer.txt",
                  zhongwenUtf8 + " \xC2\xA9 2024 \xE2\x80\x94 \xF0\x9F\x98\x80 " + zhongwenUtf8);
        tree.file("bom.txt", "\xEF\xBB\xBF" + zhongwenUtf8);
        // The length is given explicitly because a string built from the literal alone would end
        // at the zero byte.
        tree.file("zero.txt", std::string("abc\0def", 7));
    }

    // Gives a view as the user would leave it before a preview. The search text is the GBK form in
    // both modes, and without a file the selection stays unset.
    RecordingView select(std::optional<std::string> file, bool utf8) {
        RecordingView view;
        if (file) {
            view.selected = tree.path(*file);
        }
        view.utf8 = utf8;
        view.search = zhongwenGbk;
        return view;
    }

    TempTree tree;
    AppState state;
};

TEST_F(Preview, ShowsTheSelectedFileReadAsASearchWould) {
    using Ranges = std::vector<TextRange>;
    struct Case {
        const char* why;
        std::optional<std::string> selected; // relative to the tree
        bool utf8;
        // When set, this decides how the file is read, over the utf8 flag: a Rewritten file is
        // shown as UTF-8 with the flag off, and a NotUtf8 file is shown as GBK with it on. When
        // neither this nor undone is set, the flag decides.
        std::optional<ConvertOutcome> outcome;
        std::string status; // with <root> for the tree's root
        std::string codeView;
        Ranges hits;
        // Defaulted so that only the undo row has to give it.
        std::optional<UndoOutcome> undone = {};
    } cases[] = {
        {"GBK file as GBK, shown decoded",
         "gbk.txt",
         false,
         {},
         "<root>/gbk.txt",
         "needle " + zhongwenUtf8,
         Ranges{{7, 13}}},
        {"GBK file in UTF-8 mode: empty pane", "gbk.txt", true, {}, "<root>/gbk.txt", "", {}},
        {"UTF-8 file in UTF-8 mode",
         "utf8.txt",
         true,
         {},
         "<root>/utf8.txt",
         "needle " + zhongwenUtf8,
         Ranges{{7, 13}}},
        {"a UTF-8 file with ©, — and an emoji, whole, every occurrence marked",
         "footer.txt",
         true,
         {},
         "<root>/footer.txt",
         zhongwenUtf8 + " \xC2\xA9 2024 \xE2\x80\x94 \xF0\x9F\x98\x80 " + zhongwenUtf8,
         Ranges{{0, 6}, {24, 30}}},
        {"the byte-order mark dropped",
         "bom.txt",
         true,
         {},
         "<root>/bom.txt",
         zhongwenUtf8,
         Ranges{{0, 6}}},
        {"UTF-8 file read as GBK: its raw bytes as code page 936",
         "utf8.txt",
         false,
         {},
         "<root>/utf8.txt",
         cp936ToUtf8Lossy("needle " + zhongwenUtf8),
         Ranges{}},
        {"up to the first zero byte", "zero.txt", false, {}, "<root>/zero.txt", "abc", {}},
        {"a file gone since it was listed", "gone.txt", false, {}, "<root>/gone.txt", "", {}},
        {"nothing selected", std::nullopt, false, {}, "", "", {}},
        {"a file the conversion left alone says why", "gbk.txt", false, ConvertOutcome::NotUtf8,
         "<root>/gbk.txt    " + std::string(outcomeInfo(ConvertOutcome::NotUtf8).reason),
         "needle " + zhongwenUtf8, Ranges{{7, 13}}},
        {"a converted file says nothing more", "utf8.txt", true, ConvertOutcome::Rewritten,
         "<root>/utf8.txt", "needle " + zhongwenUtf8, Ranges{{7, 13}}},
        {"a converted file as the conversion read it, as UTF-8, whatever the box says", "utf8.txt",
         false, ConvertOutcome::Rewritten, "<root>/utf8.txt", "needle " + zhongwenUtf8,
         Ranges{{7, 13}}},
        {"a file left alone for not being UTF-8 shows what it holds, whatever the box says",
         "gbk.txt", true, ConvertOutcome::NotUtf8,
         "<root>/gbk.txt    " + std::string(outcomeInfo(ConvertOutcome::NotUtf8).reason),
         "needle " + zhongwenUtf8, Ranges{{7, 13}}},
        {"an undo's file as UTF-8 too", "utf8.txt", false, std::nullopt, "<root>/utf8.txt",
         "needle " + zhongwenUtf8, Ranges{{7, 13}}, UndoOutcome::Restored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view = select(c.selected, c.utf8);
        view.selectedItemOutcome = c.outcome;
        view.selectedItemUndoOutcome = c.undone;
        previewSelection(state, view);
        std::string status = c.status;
        // The root of the temporary tree is known only at run time, so the table holds a
        // placeholder. The row with nothing selected expects an empty status and is left as it is.
        if (status.starts_with("<root>")) {
            status.replace(0, 6, tree.root());
        }
        EXPECT_EQ(view.status, status);
        // The tooltip is the bare path, even where the status line adds a reason after it.
        EXPECT_EQ(view.tooltip, c.selected ? tree.path(*c.selected) : "");
        EXPECT_EQ(view.codeView, c.codeView);
        EXPECT_EQ(view.hits, c.hits);
    }
}

// A large file goes in beside the window, which lets events through; a selection made meanwhile
// wins, and a list changed under the preview leaves the pane with nothing of the old file.
TEST_F(Preview, TheLatestSelectionWins) {
    std::string large;
    // At least 3 MiB, made of short lines so that no piece breaks are added and the last block can
    // compare the pane with the file directly.
    while (large.size() < 3 * 1024 * 1024) {
        large += "line of a large file\n";
    }
    tree.file("large.txt", large);
    {
        SCOPED_TRACE("a second selection while the first goes in");
        RecordingView view = select("large.txt", true);
        // Set before the nested call, since the hook may run again while that call is working.
        // Without it each pump could start another preview inside the last.
        bool selectedAgain = false;
        PumpHook hook([&] {
            if (!selectedAgain) {
                selectedAgain = true;
                view.selected = tree.path("utf8.txt");
                previewSelection(state, view);
            }
        });
        previewSelection(state, view);
        EXPECT_EQ(view.status, tree.path("utf8.txt"));
        EXPECT_EQ(view.codeView, "needle " + zhongwenUtf8) << "not the large file";
        EXPECT_EQ(view.hits, (std::vector<TextRange>{{7, 13}}));
    }
    {
        SCOPED_TRACE("a run clears the list while the file goes in");
        RecordingView view = select("large.txt", true);
        // Here no second preview is started, so the outer call itself has to find the selection
        // gone and leave the pane empty instead of showing the large file.
        PumpHook hook([&] { view.selected.reset(); });
        previewSelection(state, view);
        EXPECT_EQ(view.codeView, "");
    }
    {
        SCOPED_TRACE("undisturbed, the whole file");
        // The control case: with no hook the same file arrives complete, so the results above come
        // from the interruption and not from the file's size.
        RecordingView view = select("large.txt", true);
        previewSelection(state, view);
        EXPECT_EQ(view.codeView, large);
    }
}

TEST(ClipboardTool, EnterFetchesTheClipboardRepairingMojibakeOnly) {
    // Mojibake: UTF-8 bytes shown as code page 936 characters.
    auto mojibake = [](std::string_view utf8) { return cp936ToUtf8(utf8).value(); };
    // Being valid UTF-8 is not enough for a repair: 漏 is C2 A9 in code page 936, which is also the
    // UTF-8 form of ©, and it must stay 漏.
    struct Case {
        const char* why;
        int32_t key;
        std::optional<std::string> clipboard;
        std::string paste; // what pasteEdit holds afterwards; it held "typed" before
    } cases[] = {
        {"ASCII comes through", 13, "abc", "abc"},
        {"UTF-8 read as GBK is repaired", 13, mojibake("\xE6\x96\x87\xE4\xBB\xB6"),
         "\xE6\x96\x87\xE4\xBB\xB6"}, // 文件
        {"also when it holds Traditional characters", 13, mojibake("\xE5\x9C\x8B\xE9\x96\x80"),
         "\xE5\x9C\x8B\xE9\x96\x80"}, // 國門
        {"ordinary Chinese text comes as it is", 13, zhongwenUtf8, zhongwenUtf8},
        {"so does text whose GBK bytes happen to be UTF-8 of no Chinese: 漏", 13, "\xE6\xBC\x8F",
         "\xE6\xBC\x8F"},
        {"an emoji and Korean come as they are", 13, "\xF0\x9F\x98\x80 \xED\x95\x9C",
         "\xF0\x9F\x98\x80 \xED\x95\x9C"},
        {"no text on the clipboard", 13, std::nullopt, ""},
        {"any other key does nothing", 65, "abc", "typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AppState state;
        RecordingView view;
        // A starting value that tells two outcomes apart: Enter with no text on the clipboard
        // empties the box, while another key leaves "typed" in place.
        view.paste = "typed";
        view.clipboard = c.clipboard;
        pasteFromClipboard(state, view, c.key, 0);
        EXPECT_EQ(view.paste, c.paste);
    }
}

// Wherever the designed tool repaired the clipboard (its code page 936 bytes decode as UTF-8
// within GB 2312), the repair gives the same characters; the two codes where GB 2312 and code
// page 936 read apart come back as the text had them.
TEST(ClipboardTool, RepairsWhatTheDesignedToolRepaired) {
    // 文件, 国门, été, 北京・x and ―ab: texts whose UTF-8 bytes read as code page 936 at all.
    for (std::string_view original : {"\xE6\x96\x87\xE4\xBB\xB6", "\xE5\x9B\xBD\xE9\x97\xA8",
                                      "\xC3\xA9t\xC3\xA9", "\xE5\x8C\x97\xE4\xBA\xAC\xE3\x83\xBBx",
                                      "\xE2\x80\x95"
                                      "ab"}) {
        SCOPED_TRACE(original);
        // Misreads the UTF-8 bytes as code page 936. The six bytes of 文件, for instance, pair up as
        // E6 96, 87 E4 and BB B6, three characters. For bytes that cannot be read this way,
        // value() would throw.
        const std::string clipboard = cp936ToUtf8(original).value();
        // The designed tool's steps, run as a reference: back to the code page 936 bytes, which
        // are the original UTF-8 again, then decoded. An empty result would mean that it made no
        // repair.
        const Text designed = decodeUtf8(Bytes(utf8ToCp936(clipboard).value()));
        ASSERT_FALSE(designed.empty()) << "the designed tool repaired it";
        // Compared with the original and not with the designed result, because the two can differ
        // for characters such as ・ and ―.
        EXPECT_EQ(repairedClipboardText(clipboard), original);
    }
}

TEST(ClipboardTool, DirectConvertChangesWhatTheTableChangesAndKeepsTheRest) {
    struct Case {
        const char* why;
        std::string paste;
        std::string converted;
    } cases[] = {
        {"Simplified to Traditional", jiantiUtf8, fantiUtf8},
        {"ASCII stays", "abc", "abc"},
        {"an emoji, Korean and © pass unchanged",
         jiantiUtf8 + " \xF0\x9F\x98\x80\xED\x95\x9C\xC2\xA9",
         fantiUtf8 + " \xF0\x9F\x98\x80\xED\x95\x9C\xC2\xA9"},
        {"an empty box empties the result and the clipboard", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AppState state;
        RecordingView view;
        view.paste = c.paste;
        // Both targets start with old content, so the empty-box row passes only if the conversion
        // really overwrites them with an empty string.
        view.convertedBox = "old";
        view.clipboard = "old";
        directConvert(state, view);
        EXPECT_EQ(view.convertedBox, c.converted);
        EXPECT_EQ(view.clipboard, c.converted);
        EXPECT_EQ(view.paste, c.paste) << "pasteEdit is left as it was";
    }
}

TEST(FolderPicker, TheChosenFolderOrNothingGoesToPathEdit) {
    AppState state;
    RecordingView view;
    view.path = "/typed";
    view.chosenFolder = "/chosen/\xE4\xB8\xAD";
    pickFolder(state, view);
    EXPECT_EQ(view.path, "/chosen/\xE4\xB8\xAD");
    // An unset folder stands for a cancelled dialog. The view is reused, so the path to be kept is
    // the one from the first pick, not "/typed".
    view.chosenFolder.reset();
    pickFolder(state, view);
    EXPECT_EQ(view.path, "/chosen/\xE4\xB8\xAD") << "cancel leaves pathEdit as it was";
}

} // namespace
