#pragma once

#include "AppState.h"
#include "ConvertOutcome.h"
#include "Text.h"
#include "UndoOutcome.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// A text for codeView, taken in out of sight so that a large one can go in beside the window:
// made and shown on the window's thread, and filled on one other thread meanwhile, or on that one.
class CodeViewText {
public:
    virtual ~CodeViewText() = default;
    // Adds UTF-8 text at the end; false once memory ran short, and the text then shows empty.
    virtual bool add(std::string_view text) = 0;
};

// A stretch of a text by byte offsets: start included, end excluded.
struct TextRange {
    size_t start = 0;
    size_t end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Everything a handler reads from the window and shows there, and the desktop services that
// belong to the window (clipboard, folder chooser). The window implements it once over its
// live controls and turns every call after it has gone into a no-op; a test's view records
// into plain values.
class FormView {
public:
    virtual ~FormView() = default;

    virtual Text pathText() = 0;
    virtual Text searchText() = 0;
    // row is a 0-based index into extensionTable().
    virtual bool extensionChecked(int row) = 0;
    virtual bool utf8Checked() = 0;
    // The text of resultList's selected item; absent when nothing is selected.
    virtual Text selectedPath() = 0;
    // The outcome the selected item was listed with; none for a search's items.
    virtual std::optional<ConvertOutcome> selectedOutcome() = 0;
    // The outcome an undo listed the selected item with; none for a run's items.
    virtual std::optional<UndoOutcome> selectedUndoOutcome() = 0;
    virtual Text pasteText() = 0;
    virtual Text convertedText() = 0;

    virtual void setPathText(const Text& path) = 0;
    virtual void setPasteText(const Text& text) = 0;
    virtual void setConvertedText(const Text& text) = 0;
    // statusEdit shows path, followed by note (UTF-8) when there is one.
    virtual void setStatusPath(const Text& path, std::string_view note) = 0;
    // statusEdit shows a message of the program's own (UTF-8).
    virtual void setStatusMessage(std::string_view message) = 0;
    virtual void setResultTooltip(const Text& path) = 0;
    virtual void setCodeViewText(const Text& text) = 0;

    // While a run of kind run is under way its own button reads 停止 and the other run
    // button is off; an undo turns both off.
    virtual void setRunning(bool running, RunKind run) = 0;
    virtual void clearResults() = 0;
    virtual void setProgress(int32_t position) = 0;
    // A file that holds the search text.
    virtual void listFound(const Text& path) = 0;
    // A file the conversion picked, with what became of it.
    virtual void listConverted(const Text& path, ConvertOutcome outcome) = 0;
    // A file the undo of the last conversion saw to, with what became of it.
    virtual void listUndone(const Text& path, UndoOutcome outcome) = 0;

    // The clipboard's text as code page 936; absent when it holds none that fits.
    virtual Text clipboardText() = 0;
    virtual void setClipboardText(const Text& text) = 0;
    // The folder the user chose in the desktop's chooser, opened at start (path bytes) when
    // it is given; absent on cancel.
    virtual Text chooseFolder(const Text& title, const Text& start) = 0;
    // Whether the user answers yes to question (UTF-8).
    virtual bool confirm(std::string_view question) = 0;
    // Opens a file or a folder (path bytes) with the desktop's default application.
    virtual void openInDesktop(const Text& path) = 0;
    // Puts a path (path bytes) on the clipboard as the desktop shows it.
    virtual void copyPath(const Text& path) = 0;

    // The same boxes and the clipboard in UTF-8, so that any character reaches the handlers:
    // what the box shows, cut at a U+0000; none for a clipboard that holds no text.
    virtual std::string searchTextUtf8() = 0;
    virtual std::string pasteTextUtf8() = 0;
    virtual std::string convertedTextUtf8() = 0;
    virtual void setPasteTextUtf8(std::string_view text) = 0;
    virtual void setConvertedTextUtf8(std::string_view text) = 0;
    virtual std::optional<std::string> clipboardTextUtf8() = 0;
    virtual void setClipboardTextUtf8(std::string_view text) = 0;

    // codeView emptied, keeping no undo history of what it held.
    virtual void clearCodeView() = 0;
    // A new, empty text for codeView; none when the window is gone.
    virtual std::unique_ptr<CodeViewText> newCodeViewText() = 0;
    // Shows text in codeView at once, in place of what it held and with no undo history of it,
    // the given ranges highlighted (byte offsets) and the first of them selected and scrolled
    // into view, or with none the start shown.
    virtual void showCodeViewText(std::unique_ptr<CodeViewText> text,
                                  const std::vector<TextRange>& hits) = 0;

    // The controls beyond the form's 26. A view that has none of them gives what the form
    // alone does.
    // 自动识别编码: each file searched and shown as what it is, UTF-8 or GBK; utf8Checked then
    // plays no part.
    virtual bool autoEncodingChecked() { return false; }
    // 区分大小写: ASCII letters only in the case typed.
    virtual bool matchCaseChecked() { return true; }
    // 全字匹配: an ASCII word is not found inside a longer one.
    virtual bool wholeWordChecked() { return false; }
    // 其他扩展名: further suffixes the runs pick files by, as typed (UTF-8; see suffixesOf).
    virtual std::string moreSuffixesText() { return {}; }
    // Suffixes, the boxes' and the further ones, compared without regard to ASCII case.
    virtual bool suffixCaseIgnored() { return false; }
    // 排除: the folders a walk passes over, as typed (UTF-8; see walkOptionsOf).
    virtual std::string excludedFoldersText() { return {}; }
    // A picked file that is GBK, not UTF-8, is converted and written back in GBK.
    virtual bool gbkConversionChecked() { return false; }
    // A file that holds the search text, with how many places and the first one's line.
    virtual void listFoundWithHits(const Text& path, int64_t hits, int64_t firstLine) {
        (void)hits;
        (void)firstLine;
        listFound(path);
    }
    // A file the conversion rewrote in GBK, with how many Traditional characters GBK has no
    // code for, each of which kept its Simplified form.
    virtual void listConvertedKeeping(const Text& path, ConvertOutcome outcome, int32_t kept) {
        (void)kept;
        listConverted(path, outcome);
    }
};

} // namespace quarnel
