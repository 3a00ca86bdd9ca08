// The handlers that are not runs, without a window: the preview, the clipboard tool and the
// folder picker, each through a recording view.
#include "Handlers.h"
#include "RecordingView.h"
#include "TempTree.h"

#include <gtest/gtest.h>

using namespace quarnel;

namespace {

const std::string zhongwenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
const std::string zhongwenGbk = "\xD6\xD0\xCE\xC4";
const std::string jiantiGbk = "\xBC\xF2\xCC\xE5"; // 简体
const std::string fantiGbk = "\xBA\x86\xF3\x77";  // 簡體

TEST(Preview, ShowsTheSelectedFileDecodedAsASearchWould) {
    TempTree tree;
    tree.file("gbk.txt", zhongwenGbk);
    tree.file("utf8.txt", zhongwenUtf8);
    tree.file("zero.txt", std::string("abc\0def", 7));
    struct Case {
        const char* why;
        std::optional<std::string> selected; // relative to the tree
        bool utf8;
        std::optional<ConvertOutcome> outcome;
        std::string status; // with <root> for the tree's root
        std::string codeView;
    } cases[] = {
        {"GBK file as GBK", "gbk.txt", false, {}, "<root>/gbk.txt", zhongwenGbk},
        {"GBK file in UTF-8 mode: empty pane", "gbk.txt", true, {}, "<root>/gbk.txt", ""},
        {"UTF-8 file in UTF-8 mode", "utf8.txt", true, {}, "<root>/utf8.txt", zhongwenGbk},
        {"UTF-8 file read as GBK: its raw bytes",
         "utf8.txt",
         false,
         {},
         "<root>/utf8.txt",
         zhongwenUtf8},
        {"up to the first zero byte", "zero.txt", false, {}, "<root>/zero.txt", "abc"},
        {"a file gone since it was listed", "gone.txt", false, {}, "<root>/gone.txt", ""},
        {"nothing selected", std::nullopt, false, {}, "", ""},
        {"a file the conversion left alone says why", "gbk.txt", false, ConvertOutcome::NotUtf8,
         "<root>/gbk.txt    " + std::string(outcomeInfo(ConvertOutcome::NotUtf8).reason),
         zhongwenGbk},
        {"a converted file says nothing more", "utf8.txt", false, ConvertOutcome::Rewritten,
         "<root>/utf8.txt", zhongwenUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AppState state;
        RecordingView view;
        if (c.selected) {
            view.selected = tree.path(*c.selected);
        }
        view.utf8 = c.utf8;
        view.selectedItemOutcome = c.outcome;
        previewSelection(state, view);
        std::string status = c.status;
        if (status.starts_with("<root>")) {
            status.replace(0, 6, tree.root());
        }
        EXPECT_EQ(view.status, status);
        EXPECT_EQ(view.tooltip, c.selected ? tree.path(*c.selected) : "");
        EXPECT_EQ(view.codeView, c.codeView);
    }
}

TEST(ClipboardTool, EnterFetchesTheClipboardDecodedFromUtf8) {
    struct Case {
        const char* why;
        int32_t key;
        std::optional<std::string> clipboard;
        std::string paste; // what pasteEdit holds afterwards; it held "typed" before
    } cases[] = {
        {"ASCII comes through", 13, "abc", "abc"},
        {"UTF-8 bytes become GBK text", 13, zhongwenUtf8, zhongwenGbk},
        {"no text on the clipboard", 13, std::nullopt, ""},
        {"any other key does nothing", 65, "abc", "typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AppState state;
        RecordingView view;
        view.paste = "typed";
        view.clipboard = c.clipboard;
        pasteFromClipboard(state, view, c.key, 0);
        EXPECT_EQ(view.paste, c.paste);
    }
}

TEST(ClipboardTool, DirectConvertShowsAndCopiesTheTraditionalForm) {
    struct Case {
        const char* why;
        std::string paste;
        std::string converted;
    } cases[] = {
        {"Simplified to Traditional", jiantiGbk, fantiGbk},
        {"ASCII stays", "abc", "abc"},
        {"an empty box empties the result and the clipboard", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AppState state;
        RecordingView view;
        view.paste = c.paste;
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
    view.chosenFolder.reset();
    pickFolder(state, view);
    EXPECT_EQ(view.path, "/chosen/\xE4\xB8\xAD") << "cancel leaves pathEdit as it was";
}

} // namespace
