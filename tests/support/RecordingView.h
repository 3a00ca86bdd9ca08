#pragma once

#include "Cp936Utf8.h"
#include "FormView.h"
#include "PickEntries.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quarnel {

// A window stand-in for the handlers: controls as plain values, everything shown recorded.
class RecordingView : public FormView {
public:
    std::string path;
    std::string search; // code page 936, as Text holds it
    // What the search box shows, in UTF-8, when it holds characters that code page 936 lacks;
    // none: search read as code page 936.
    std::optional<std::string> searchUtf8;
    std::array<bool, 9> ticked{};
    bool utf8 = false;
    std::optional<std::string> selected; // the selected item's text, if any
    std::optional<ConvertOutcome> selectedItemOutcome;
    std::optional<UndoOutcome> selectedItemUndoOutcome;
    // The two boxes of the clipboard tool and the clipboard, in UTF-8 as the window shows them.
    std::string paste;
    std::string convertedBox;
    std::optional<std::string> clipboard;    // none: the clipboard holds no text
    std::optional<std::string> chosenFolder; // none: the chooser is cancelled
    bool answer = true;                      // what the user answers to every question
    bool opener = true; // whether the desktop has a program to open files and folders with
    // The controls beyond the form's, in the state the form starts them in.
    bool autoEncoding = false;
    bool matchCase = true;
    bool wholeWord = false;
    std::string furtherSuffixes; // as the 其他扩展名 box holds them
    bool ignoreSuffixCase = false;
    std::string excluded; // as the 排除 box holds them
    bool gbkConversion = false;
    ConversionVariant variant = defaultConversionVariant; // variantCombo's choice

    int clears = 0;
    std::vector<int32_t> progress;
    std::vector<std::string> found;
    std::vector<std::pair<std::string, ConvertOutcome>> converted;
    // Each found file with its hits and the first one's line, in the order of found.
    std::vector<std::tuple<std::string, int64_t, int64_t>> foundHits;
    // The characters each converted file kept, in the order of converted.
    std::vector<int32_t> kept;
    std::vector<bool> running;
    std::vector<RunKind> runKinds; // the kind given with each entry of running
    std::vector<std::pair<std::string, UndoOutcome>> undone;
    std::optional<std::string> chooserStart; // where the chooser was opened
    std::vector<std::string> questions;
    std::vector<std::string> opened;
    std::vector<std::string> copiedPaths;
    std::string status;
    std::string tooltip;
    std::optional<std::string> codeView; // none until something was shown
    std::vector<TextRange> hits;         // the highlighted ranges of codeView
    std::vector<size_t> pieceBreaks;     // the line breaks codeView holds for itself alone
    std::vector<std::pair<int32_t, int32_t>> runProgress; // done and total, as the run said
    std::vector<std::string> notices;

    Text pathText() override { return Text(path); }
    Text searchText() override {
        if (searchUtf8) {
            return Text(utf8ToCp936(*searchUtf8).value_or(""));
        }
        return Text(search);
    }
    bool extensionChecked(int row) override { return ticked.at(static_cast<size_t>(row)); }
    bool utf8Checked() override { return utf8; }
    Text selectedPath() override { return selected ? Text(*selected) : Text(); }
    std::optional<ConvertOutcome> selectedOutcome() override { return selectedItemOutcome; }
    std::optional<UndoOutcome> selectedUndoOutcome() override { return selectedItemUndoOutcome; }

    void setPathText(const Text& p) override { path = p.str(); }
    void setStatusPath(const Text& p, std::string_view note) override {
        status = p.str();
        if (!note.empty()) {
            status += "    " + std::string(note);
        }
    }
    void setStatusMessage(std::string_view message) override { status = message; }
    void setResultTooltip(const Text& p) override { tooltip = p.str(); }

    void setRunning(bool on, RunKind kind) override {
        running.push_back(on);
        runKinds.push_back(kind);
    }
    void clearResults() override {
        ++clears;
        found.clear();
        foundHits.clear();
        converted.clear();
        kept.clear();
        undone.clear();
    }
    void setProgress(int32_t position) override { progress.push_back(position); }
    void listFound(const Text& p) override { found.push_back(p.str()); }
    void listConverted(const Text& p, ConvertOutcome outcome) override {
        converted.emplace_back(p.str(), outcome);
        kept.push_back(0);
    }
    void listUndone(const Text& p, UndoOutcome outcome) override {
        undone.emplace_back(p.str(), outcome);
    }

    Text chooseFolder(const Text&, const Text& start) override {
        chooserStart = start.str();
        return chosenFolder ? Text(*chosenFolder) : Text();
    }
    bool confirm(std::string_view question) override {
        questions.emplace_back(question);
        return answer;
    }
    bool openInDesktop(const Text& p) override {
        opened.push_back(p.str());
        return opener;
    }
    void copyPath(const Text& p) override { copiedPaths.push_back(p.str()); }

    std::string searchTextUtf8() override {
        return searchUtf8 ? *searchUtf8 : cp936ToUtf8(search).value_or("");
    }
    std::string pasteTextUtf8() override { return paste; }
    std::string convertedTextUtf8() override { return convertedBox; }
    void setPasteTextUtf8(std::string_view text) override { paste = text; }
    void setConvertedTextUtf8(std::string_view text) override { convertedBox = text; }
    std::optional<std::string> clipboardTextUtf8() override { return clipboard; }
    void setClipboardTextUtf8(std::string_view text) override { clipboard = std::string(text); }

    void clearCodeView() override {
        codeView = std::string();
        hits.clear();
        pieceBreaks.clear();
    }
    struct RecordedText : CodeViewText {
        bool add(std::string_view more) override {
            text += more;
            return true;
        }
        void setPieceBreaks(std::vector<size_t> offsets) override { breaks = std::move(offsets); }
        std::string text;
        std::vector<size_t> breaks;
    };
    std::unique_ptr<CodeViewText> newCodeViewText() override {
        return std::make_unique<RecordedText>();
    }
    void showCodeViewText(std::unique_ptr<CodeViewText> shown,
                          const std::vector<TextRange>& ranges) override {
        codeView = static_cast<RecordedText&>(*shown).text;
        pieceBreaks = static_cast<RecordedText&>(*shown).breaks;
        hits = ranges;
    }
    void setRunProgress(int32_t done, int32_t total) override {
        runProgress.emplace_back(done, total);
    }
    void setStatusNotice(std::string_view message) override {
        notices.emplace_back(message);
        status = message;
    }
    ConversionVariant conversionVariant() override { return variant; }

    bool autoEncodingChecked() override { return autoEncoding; }
    bool matchCaseChecked() override { return matchCase; }
    bool wholeWordChecked() override { return wholeWord; }
    std::vector<Text> moreSuffixes() override { return entriesOf(furtherSuffixes); }
    bool suffixCaseIgnored() override { return ignoreSuffixCase; }
    std::vector<Text> excludedFolderNames() override { return entriesOf(excluded); }
    bool gbkConversionChecked() override { return gbkConversion; }
    void listFoundWithHits(const Text& p, int64_t hits, int64_t firstLine) override {
        found.push_back(p.str());
        foundHits.emplace_back(p.str(), hits, firstLine);
    }
    void listConvertedKeeping(const Text& p, ConvertOutcome outcome, int32_t keptHere) override {
        converted.emplace_back(p.str(), outcome);
        kept.push_back(keptHere);
    }

    // Ticks the boxes of the given suffixes, in extension table order names (".js", ...).
    void tick(std::initializer_list<std::string> suffixes);

private:
    // A box that lists several entries, read as the window reads it.
    static std::vector<Text> entriesOf(const std::string& box) {
        std::vector<Text> entries;
        for (const std::string& entry : pickEntries(box)) {
            entries.emplace_back(entry);
        }
        return entries;
    }
};

} // namespace quarnel
