/*
 * Answers a run's questions from the stored choices and turns its reports into output records,
 * counts and one status text. Each listed file is counted first and then passed through put to the
 * TerminalOutput, and a failed write there asks the shared AppState to stop the run. setRunning
 * must name the run before setProgress can draw anything, and its closing call wipes the progress
 * line. The counts and the status text stay in the object, to be read once the run is over.
 */
#include "TerminalFormView.h"

#include "Cp936Utf8.h"

#include <utility>

namespace quarnel {

TerminalFormView::TerminalFormView(AppState& state, TerminalChoices choices, TerminalOutput& output,
                                   Language language)
    : state_(state), choices_(std::move(choices)), output_(output), language_(language) {}

void TerminalFormView::put(std::string_view line) {
    // Output may be held back in blocks, so a closed pipe can show here many results after it
    // happened.
    if (!output_.result(line)) {
        requestStop(state_);
    }
}

Text TerminalFormView::pathText() {
    return choices_.folder;
}

Text TerminalFormView::searchText() {
    // As the window's box gives it: code page 936, absent when some character has no form.
    if (!searchBytes_) {
        // The outer optional means "not worked out yet", so a text that cannot be converted is
        // stored as a default Text and not tried again.
        const std::optional<std::string> bytes = utf8ToCp936(choices_.searchUtf8);
        searchBytes_ = bytes ? Text(*bytes) : Text();
    }
    return *searchBytes_;
}

bool TerminalFormView::extensionChecked(int row) {
    // A negative row becomes a huge index in the cast, so at() throws for it as for a row past the
    // table.
    return choices_.ticked.at(static_cast<size_t>(row));
}

bool TerminalFormView::utf8Checked() {
    return choices_.utf8;
}

Text TerminalFormView::selectedPath() {
    return {};
}

std::optional<ConvertOutcome> TerminalFormView::selectedOutcome() {
    return std::nullopt;
}

std::optional<UndoOutcome> TerminalFormView::selectedUndoOutcome() {
    return std::nullopt;
}

void TerminalFormView::setPathText(const Text& path) {
    choices_.folder = path;
}

void TerminalFormView::setStatusPath(const Text&, std::string_view) {}

void TerminalFormView::setStatusMessage(std::string_view message) {
    status_ = message;
}

void TerminalFormView::setStatusNotice(std::string_view message) {
    // Shares status_ with setStatusMessage, so whichever of the two is called last is what
    // remains.
    status_ = message;
}

ConversionVariant TerminalFormView::conversionVariant() {
    return variantNamed(choices_.variant).value_or(defaultConversionVariant);
}

void TerminalFormView::setResultTooltip(const Text&) {}

void TerminalFormView::setRunning(bool running, RunKind run) {
    // The kind is kept only while a run is on; its absence is how setProgress knows to draw
    // nothing.
    running_ = running ? std::optional(run) : std::nullopt;
    if (!running) {
        output_.endProgress();
    }
}

void TerminalFormView::clearResults() {}

void TerminalFormView::setProgress(int32_t position) {
    // Progress outside a run is dropped, which also keeps the dereference of running_ below valid.
    if (!running_) {
        return;
    }
    static constexpr Words searching{"正在查找…", "searching…"};
    static constexpr Words converting{"正在转换…", "converting…"};
    static constexpr Words undoing{"正在撤销…", "undoing…"};
    // Any kind other than Search or Convert gets the undoing label, so a new RunKind needs its own
    // branch here.
    const Words& label = *running_ == RunKind::Search    ? searching
                         : *running_ == RunKind::Convert ? converting
                                                         : undoing;
    output_.progress(label.in(language_), position);
}

void TerminalFormView::listFound(const Text& path) {
    ++found_;
    put(path.view());
}

void TerminalFormView::listConverted(const Text& path, ConvertOutcome outcome) {
    ++convertTally_[outcome];
    // One record is the path, a tab and the outcome's name; put has the separator added after it.
    put(path.str() + '\t' + std::string(outcomeInfo(outcome).name));
}

void TerminalFormView::listUndone(const Text& path, UndoOutcome outcome) {
    ++undoTally_[outcome];
    // Counts every file listed by an undo run, whatever its outcome; undoTally_ holds the split by
    // outcome.
    ++undone_;
    put(path.str() + '\t' + std::string(undoOutcomeInfo(outcome).name));
}

Text TerminalFormView::chooseFolder(const Text&, const Text&) {
    return {};
}

bool TerminalFormView::confirm(std::string_view) {
    // Nobody is asked, so every question is answered no.
    return false;
}

bool TerminalFormView::openInDesktop(const Text&) {
    return false;
}

void TerminalFormView::copyPath(const Text&) {}

std::string TerminalFormView::searchTextUtf8() {
    return choices_.searchUtf8;
}

std::string TerminalFormView::pasteTextUtf8() {
    return paste_;
}

std::string TerminalFormView::convertedTextUtf8() {
    return converted_;
}

void TerminalFormView::setPasteTextUtf8(std::string_view text) {
    paste_ = text;
}

void TerminalFormView::setConvertedTextUtf8(std::string_view text) {
    // The clipboard tool's result is the command's output.
    converted_ = text;
    // Sent without a separator, so the output is exactly the converted text.
    if (!output_.raw(text)) {
        requestStop(state_);
    }
}

std::optional<std::string> TerminalFormView::clipboardTextUtf8() {
    return std::nullopt;
}

void TerminalFormView::setClipboardTextUtf8(std::string_view) {}

void TerminalFormView::clearCodeView() {}

std::unique_ptr<CodeViewText> TerminalFormView::newCodeViewText() {
    // A null pointer, so a caller must test it before filling the text.
    return nullptr;
}

void TerminalFormView::showCodeViewText(std::unique_ptr<CodeViewText>,
                                        const std::vector<TextRange>&) {}

bool TerminalFormView::autoEncodingChecked() {
    return choices_.autoEncoding;
}

std::vector<Text> TerminalFormView::moreSuffixes() {
    return choices_.moreSuffixes;
}

std::vector<Text> TerminalFormView::excludedFolderNames() {
    return choices_.excludedFolders;
}

bool TerminalFormView::dryRunChecked() {
    return choices_.dryRun;
}

} // namespace quarnel
