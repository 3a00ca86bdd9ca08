#pragma once

#include "ExtensionTable.h"
#include "FormView.h"
#include "Language.h"
#include "TerminalOutput.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quarnel {

// What the command line sets, as the window's controls would hold it.
struct TerminalChoices {
    Text folder;            // the path's own bytes
    std::string searchUtf8; // the search text as given, UTF-8
    std::array<bool, extensionCount> ticked{};
    bool utf8 = false;
    bool autoEncoding = false;
    bool ignoreCase = false;
    bool wholeWord = false;
    bool gbk = false;
    std::vector<Text> moreSuffixes;
    std::vector<Text> excludedFolders;
    bool dryRun = false;
    std::string variant; // a conversion choice's name; empty: the window's default
};

// The handlers' view of a terminal: the choices stand for the controls, what the window would
// list goes to standard output as it comes, the progress bar becomes a progress line, and
// statusEdit's last message is kept for the command to tell. There is no clipboard, chooser or
// code view: they read as absent and take nothing.
class TerminalFormView : public FormView {
public:
    TerminalFormView(AppState& state, TerminalChoices choices, TerminalOutput& output,
                     Language language);

    // What the runs listed, and the last status message.
    const ConvertTally& convertTally() const { return convertTally_; }
    const UndoTally& undoTally() const { return undoTally_; }
    int32_t foundCount() const { return found_; }
    int32_t undoneCount() const { return undone_; }
    const std::string& statusMessage() const { return status_; }
    const std::string& variant() const { return choices_.variant; }
    // The text the clipboard tool takes next (UTF-8).
    void setPasteInput(std::string text) { paste_ = std::move(text); }

    Text pathText() override;
    Text searchText() override;
    bool extensionChecked(int row) override;
    bool utf8Checked() override;
    Text selectedPath() override;
    std::optional<ConvertOutcome> selectedOutcome() override;
    std::optional<UndoOutcome> selectedUndoOutcome() override;

    void setPathText(const Text& path) override;
    void setStatusPath(const Text& path, std::string_view note) override;
    void setStatusMessage(std::string_view message) override;
    void setStatusNotice(std::string_view message) override;
    // The choice --variant named; without it, the window's default.
    ConversionVariant conversionVariant() override;
    void setResultTooltip(const Text& path) override;

    void setRunning(bool running, RunKind run) override;
    void clearResults() override;
    void setProgress(int32_t position) override;
    // The progress line shows the bar's percentage, as setProgress gives it.
    void setRunProgress(int32_t, int32_t) override {}
    void listFound(const Text& path) override;
    void listConverted(const Text& path, ConvertOutcome outcome) override;
    void listUndone(const Text& path, UndoOutcome outcome) override;

    Text chooseFolder(const Text& title, const Text& start) override;
    bool confirm(std::string_view question) override;
    bool openInDesktop(const Text& path) override;
    void copyPath(const Text& path) override;

    std::string searchTextUtf8() override;
    std::string pasteTextUtf8() override;
    std::string convertedTextUtf8() override;
    void setPasteTextUtf8(std::string_view text) override;
    void setConvertedTextUtf8(std::string_view text) override;
    std::optional<std::string> clipboardTextUtf8() override;
    void setClipboardTextUtf8(std::string_view text) override;

    void clearCodeView() override;
    std::unique_ptr<CodeViewText> newCodeViewText() override;
    void showCodeViewText(std::unique_ptr<CodeViewText> text,
                          const std::vector<TextRange>& hits) override;

    bool autoEncodingChecked() override;
    std::vector<Text> moreSuffixes() override;
    std::vector<Text> excludedFolderNames() override;
    bool dryRunChecked() override;
    bool matchCaseChecked() override { return !choices_.ignoreCase; }
    bool wholeWordChecked() override { return choices_.wholeWord; }
    bool gbkConversionChecked() override { return choices_.gbk; }

private:
    // A result that standard output did not take ends the run: nobody reads the rest.
    void put(std::string_view line);

    AppState& state_;
    TerminalChoices choices_;
    TerminalOutput& output_;
    Language language_;
    std::optional<Text> searchBytes_; // worked out once: the text never changes
    std::optional<RunKind> running_;
    ConvertTally convertTally_;
    UndoTally undoTally_;
    int32_t found_ = 0;
    int32_t undone_ = 0;
    std::string status_;
    std::string paste_;
    std::string converted_;
};

} // namespace quarnel
