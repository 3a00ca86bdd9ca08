#pragma once

#include "AppState.h"
#include "ConvertOutcome.h"
#include "Text.h"
#include "TraditionalConversion.h"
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
    // The text to come is this many bytes: room is made for it at once, before any is added.
    virtual void reserve(size_t bytes) { (void)bytes; }
    // The line breaks at these offsets of the text added (in order) are there for the pane
    // alone: shown, but not part of the text, so that a copy from the pane leaves them out.
    virtual void setPieceBreaks(std::vector<size_t> offsets) { (void)offsets; }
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

    virtual void setPathText(const Text& path) = 0;
    // statusEdit shows path, followed by note (UTF-8) when there is one.
    virtual void setStatusPath(const Text& path, std::string_view note) = 0;
    // statusEdit shows a message of the program's own (UTF-8).
    virtual void setStatusMessage(std::string_view message) = 0;
    virtual void setResultTooltip(const Text& path) = 0;

    // While a run of kind run is under way its own button reads 停止 and the other run
    // button is off; an undo turns both off.
    virtual void setRunning(bool running, RunKind run) = 0;
    virtual void clearResults() = 0;
    virtual void setProgress(int32_t position) = 0;
    // A file that holds the search text.
    virtual void listFound(const Text& path) = 0;
    // A file the conversion picked, with what became of it and, for one rewritten or that a dry
    // run would rewrite, how many characters that changes (0 otherwise); for one written (or to
    // be written) back in GBK, keptInGbk: how many Traditional characters GBK has no code for,
    // each of which kept its Simplified form (none for any other file).
    virtual void listConverted(const Text& path, ConvertOutcome outcome, int32_t changedCharacters,
                               std::optional<int32_t> keptInGbk) = 0;
    // A file the undo of the last conversion saw to, with what became of it.
    virtual void listUndone(const Text& path, UndoOutcome outcome) = 0;

    // The folder the user chose in the desktop's chooser, opened at start (path bytes) when
    // it is given; absent on cancel.
    virtual Text chooseFolder(const Text& title, const Text& start) = 0;
    // Whether the user answers yes to question (UTF-8).
    virtual bool confirm(std::string_view question) = 0;
    // Opens a file or a folder (path bytes) with the desktop's default application; false when
    // the desktop has no program that could be started for it.
    virtual bool openInDesktop(const Text& path) = 0;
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
    // The same for a conversion's text: changed (what the conversion changed) marked, F3 going
    // from one to the next, and byPhrase (what a phrase decided, changed or not) marked apart.
    virtual void showCodeViewChanges(std::unique_ptr<CodeViewText> text,
                                     const std::vector<TextRange>& changed,
                                     const std::vector<TextRange>& byPhrase) {
        (void)byPhrase;
        showCodeViewText(std::move(text), changed);
    }

    // How far the run under way is: done of total files. statusEdit says so while no line of
    // resultList is selected (the selected line's path stays otherwise), as it shows a run's
    // messages (setStatusMessage) then.
    virtual void setRunProgress(int32_t done, int32_t total) = 0;
    // statusEdit shows message (UTF-8) at once, over the selected line's path: what became of
    // something the user just asked for. The next selection replaces it.
    virtual void setStatusNotice(std::string_view message) = 0;
    // Choices that only some views offer yet; each default is what the window does without it.
    // Each file read as what it is, UTF-8 or GBK, in place of utf8Checked's one reading.
    virtual bool autoEncodingChecked() { return false; }
    // Suffixes picked beside the nine boxes' (".ts", ".vue" ...), as path bytes.
    virtual std::vector<Text> moreSuffixes() { return {}; }
    // Folders passed over by name, wherever they are in the tree; an entry with a separator in
    // it names one folder by its path instead (/ or ~/ at its start; see walkOptionsOf).
    virtual std::vector<Text> excludedFolderNames() { return {}; }
    // 先预览: a conversion lists what it would do and writes nothing.
    virtual bool previewFirstChecked() { return false; }
    // convertButton offers to write the files a dry run would rewrite (写入 N 个文件); with 0 it
    // converts again (简体转繁体).
    virtual void setPendingApply(int32_t files) { (void)files; }
    // The conversion choice of variantCombo, which the conversion and the clipboard tool use.
    virtual ConversionVariant conversionVariant() = 0;
    // 区分大小写: ASCII letters only in the case typed.
    virtual bool matchCaseChecked() { return true; }
    // 全字匹配: an ASCII word is not found inside a longer one.
    virtual bool wholeWordChecked() { return false; }
    // Suffixes, the boxes' and the further ones, compared without regard to ASCII case.
    virtual bool suffixCaseIgnored() { return false; }
    // A picked file that is GBK, not UTF-8, is converted and written back in GBK.
    virtual bool gbkConversionChecked() { return false; }
    // A file that holds the search text, with how many places and the first one's line.
    virtual void listFoundWithHits(const Text& path, int64_t hits, int64_t firstLine) {
        (void)hits;
        (void)firstLine;
        listFound(path);
    }
};

} // namespace quarnel
