/*
 * Gives its callers the form's contents as plain values and carries their results back into the
 * widgets. Readers turn boxes, checks and the selected line into bytes, UTF-8 or optional
 * outcomes; writers append lines to the result list or pass text on to the status line, the code
 * view and the other boxes. Methods that use the window test window_ first, and without one they
 * do nothing or return a fallback. The search text is kept in two converted forms, each redone
 * only when the box shows something else.
 */
#include "WindowFormView.h"

#include "Clipboard.h"
#include "CodePage936.h"
#include "CodeView.h"
#include "ControlProperties.h"
#include "FolderPicker.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "PickEntries.h"
#include "ResultItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QUrl>

namespace quarnel {

namespace {

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A box's text in UTF-8, cut at its first U+0000 as a text ends there.
std::string utf8Of(const QString& shown) {
    // indexOf() gives -1 when there is no U+0000, and the text is then taken whole; "ab", U+0000,
    // "cd" gives "ab".
    const qsizetype zero = shown.indexOf(QChar(u'\0'));
    return (zero < 0 ? shown : shown.left(zero)).toStdString();
}

} // namespace

WindowFormView::WindowFormView(MainWindow& window) : window_(&window) {
    for (int row = 0; row < extensionCount; ++row) {
        // Stored under the row's own index in extensionTable(), which is what extensionChecked()
        // looks up. findChild() gives null when the form has no check box of that name.
        extensionBoxes_[static_cast<size_t>(row)] =
            window.findChild<QCheckBox*>(QString::fromLatin1(extensionTable()[row].checkName));
    }
}

Text WindowFormView::pathText() {
    return window_ ? editPathText(window_->pathEdit) : Text();
}

Text WindowFormView::searchText() {
    if (!window_) {
        return {};
    }
    const QString shown = window_->searchEdit->text();
    // The bytes are worked out again only when the shown text differs from that of the last call.
    // searchKnown_ makes the first call read the box even when it is empty, as an empty text would
    // equal the initial searchShown_.
    if (!searchKnown_ || shown != searchShown_) {
        searchBytes_ = editText(window_->searchEdit);
        searchShown_ = shown;
        searchKnown_ = true;
    }
    return searchBytes_;
}

bool WindowFormView::extensionChecked(int row) {
    return window_ && checked(extensionBoxes_.at(static_cast<size_t>(row)));
}

bool WindowFormView::utf8Checked() {
    return window_ && checked(window_->utf8Check);
}

Text WindowFormView::selectedPath() {
    return window_ ? itemText(window_->resultList, selectedIndex(window_->resultList)) : Text();
}

std::optional<ConvertOutcome> WindowFormView::selectedOutcome() {
    // With no line selected the index is negative, the list has no item for it, and the answer is
    // nullopt, just as for a line that carries no conversion outcome.
    return window_ ? itemOutcome(*window_, selectedIndex(window_->resultList)) : std::nullopt;
}

std::optional<UndoOutcome> WindowFormView::selectedUndoOutcome() {
    return window_ ? itemUndoOutcome(*window_, selectedIndex(window_->resultList)) : std::nullopt;
}

void WindowFormView::setPathText(const Text& path) {
    if (window_) {
        setEditPathText(window_->pathEdit, path);
    }
}

void WindowFormView::setStatusPath(const Text& path, std::string_view note) {
    if (window_) {
        window_->statusLine().showPath(path, note);
    }
}

void WindowFormView::setStatusMessage(std::string_view message) {
    if (window_) {
        // Ends the display of progress until the next setRunProgress(), and stays as the run's
        // message; setStatusNotice() shows its text without replacing that message.
        window_->statusLine().runMessage(message);
    }
}

void WindowFormView::setRunProgress(int32_t done, int32_t total) {
    if (window_) {
        window_->statusLine().runProgress(done, total);
    }
}

void WindowFormView::setStatusNotice(std::string_view message) {
    if (window_) {
        window_->statusLine().notice(message);
    }
}

void WindowFormView::setResultTooltip(const Text& path) {
    // The list's own tooltip stands in for the platform's shared tooltip window.
    if (window_) {
        window_->resultList->setToolTip(decodePathForDisplay(path.view()));
    }
}

void WindowFormView::setRunning(bool running, RunKind run) {
    if (window_) {
        // The kind of run counts only when one starts; when running is false, run is ignored and
        // the window is told that there is none.
        window_->showRun(running ? std::optional(run) : std::nullopt);
    }
}

void WindowFormView::clearResults() {
    // What was shown of the old list goes with it: the preview, its marks and its path.
    if (window_) {
        // The list is emptied before listCleared(), which writes the run's text: a line still
        // selected then would send that text to the tooltip instead of the box.
        clearItems(window_->resultList);
        window_->resultList->setToolTip(QString());
        window_->codeView->clearText();
        window_->statusLine().listCleared();
    }
}

void WindowFormView::setProgress(int32_t position) {
    if (window_) {
        setPosition(window_->progressBar, position);
    }
}

void WindowFormView::listFound(const Text& path) {
    if (window_) {
        addItem(window_->resultList, path);
    }
}

void WindowFormView::listConverted(const Text& path, ConvertOutcome outcome) {
    // A file left unchanged is marked so that nobody takes it for a converted one: a warning
    // sign and the reason on hover, in the list's own readable colours (see ResultItem).
    if (window_) {
        // The list owns the item from here on, so nothing in this class deletes it.
        appendResultItem(window_->resultList, new ResultItem(path, outcome));
    }
}

void WindowFormView::listUndone(const Text& path, UndoOutcome outcome) {
    if (window_) {
        appendResultItem(window_->resultList, new ResultItem(path, outcome));
    }
}

Text WindowFormView::chooseFolder(const Text& title, const Text& start) {
    return browseForFolder(title, 0, start);
}

bool WindowFormView::confirm(std::string_view question) {
    if (!window_) {
        return true;
    }
    // No is the default button, so pressing Enter without reading declines; only an explicit Yes
    // returns true.
    return QMessageBox::question(window_, window_->windowTitle(), fromUtf8(question),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool WindowFormView::openInDesktop(const Text& path) {
    // Percent-encoded from the path's own bytes, so a name that is not UTF-8 still names it.
    const QByteArray bytes(path.c_str(), static_cast<qsizetype>(path.view().size()));
    return QDesktopServices::openUrl(
        QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/")));
}

void WindowFormView::copyPath(const Text& path) {
    // The clipboard takes a QString, so the path goes there in its display form, unlike
    // openInDesktop(), which works from the raw bytes.
    QGuiApplication::clipboard()->setText(decodePathForDisplay(path.view()));
}

std::string WindowFormView::searchTextUtf8() {
    if (!window_) {
        return {};
    }
    const QString shown = window_->searchEdit->text();
    // Kept apart from the cache in searchText(), with its own flag and shown text, because either
    // form may be asked for first and refreshing one leaves the other as it was.
    if (!searchUtf8Known_ || shown != searchUtf8Shown_) {
        searchUtf8_ = utf8Of(shown);
        searchUtf8Shown_ = shown;
        searchUtf8Known_ = true;
    }
    return searchUtf8_;
}

std::string WindowFormView::pasteTextUtf8() {
    return window_ ? utf8Of(window_->pasteEdit->text()) : std::string();
}

std::string WindowFormView::convertedTextUtf8() {
    return window_ ? utf8Of(window_->convertedEdit->text()) : std::string();
}

void WindowFormView::setPasteTextUtf8(std::string_view text) {
    if (window_) {
        window_->pasteEdit->setText(fromUtf8(text));
    }
}

void WindowFormView::setConvertedTextUtf8(std::string_view text) {
    if (window_) {
        window_->convertedEdit->setText(fromUtf8(text));
    }
}

std::optional<std::string> WindowFormView::clipboardTextUtf8() {
    // The qualified name reaches the free function; unqualified, the call would find this method
    // itself and recurse without end.
    return quarnel::clipboardTextUtf8();
}

void WindowFormView::setClipboardTextUtf8(std::string_view text) {
    quarnel::setClipboardTextUtf8(text);
}

void WindowFormView::clearCodeView() {
    quarnel::clearCodeView(window_ ? window_->codeView : nullptr);
}

std::unique_ptr<CodeViewText> WindowFormView::newCodeViewText() {
    // The text comes from the code view itself; the caller fills it and hands it back through
    // showCodeViewText().
    return window_ ? window_->codeView->newText() : nullptr;
}

// Takes ownership of text: it moves on into the code view, or is destroyed on return when there is
// no window.
void WindowFormView::showCodeViewText(std::unique_ptr<CodeViewText> text,
                                      const std::vector<TextRange>& hits) {
    if (window_) {
        window_->codeView->showText(std::move(text), hits);
    }
}

bool WindowFormView::autoEncodingChecked() {
    return window_ && checked(window_->autoEncodingCheck);
}

bool WindowFormView::matchCaseChecked() {
    // Unlike the other checks, this one counts as set when there is no window.
    return !window_ || checked(window_->optionsDialog->matchCaseCheck);
}

bool WindowFormView::wholeWordChecked() {
    return window_ && checked(window_->optionsDialog->wholeWordCheck);
}

namespace {

// The entries of a box that lists several, as the file system's bytes: a name typed is UTF-8.
std::vector<Text> entriesOf(const QLineEdit* edit) {
    std::vector<Text> entries;
    // Each entry's UTF-8 bytes go into a Text unchanged, with no step through code page 936 such
    // as the status box's text takes, since they are to be compared with names on disk.
    for (const std::string& entry : pickEntries(utf8Of(edit->text()))) {
        entries.emplace_back(entry);
    }
    return entries;
}

} // namespace

std::vector<Text> WindowFormView::moreSuffixes() {
    return window_ ? entriesOf(window_->optionsDialog->moreSuffixesEdit) : std::vector<Text>();
}

bool WindowFormView::suffixCaseIgnored() {
    return window_ && checked(window_->optionsDialog->suffixCaseCheck);
}

std::vector<Text> WindowFormView::excludedFolderNames() {
    return window_ ? entriesOf(window_->optionsDialog->excludeEdit) : std::vector<Text>();
}

bool WindowFormView::gbkConversionChecked() {
    return window_ && checked(window_->optionsDialog->gbkConvertCheck);
}

void WindowFormView::listFoundWithHits(const Text& path, int64_t hits, int64_t firstLine) {
    if (window_) {
        appendResultItem(window_->resultList, new ResultItem(path, hits, firstLine));
    }
}

void WindowFormView::listConvertedKeeping(const Text& path, ConvertOutcome outcome, int32_t kept) {
    if (window_) {
        appendResultItem(window_->resultList, new ResultItem(path, outcome, kept));
    }
}

ConversionVariant WindowFormView::conversionVariant() {
    // The combo box keeps each variant's name as its item data, apart from the label the user
    // sees. A name that gives no variant, like a missing window, falls back to
    // defaultConversionVariant.
    const std::optional<ConversionVariant> chosen =
        window_ ? variantNamed(window_->variantCombo->currentData().toString().toStdString())
                : std::nullopt;
    return chosen.value_or(defaultConversionVariant);
}

std::optional<ConvertOutcome> itemOutcome(const MainWindow& window, int32_t index) {
    const QListWidgetItem* item = window.resultList->item(index);
    const QVariant outcome = item != nullptr ? item->data(outcomeRole) : QVariant();
    // An invalid value must be caught before toInt(), which would turn it into 0 and so into a
    // real-looking outcome for a line that has none.
    if (!outcome.isValid()) {
        return std::nullopt;
    }
    return static_cast<ConvertOutcome>(outcome.toInt());
}

std::optional<UndoOutcome> itemUndoOutcome(const MainWindow& window, int32_t index) {
    const QListWidgetItem* item = window.resultList->item(index);
    // Both kinds of outcome are plain ints, so only the separate role keeps a conversion's number
    // from being read as an UndoOutcome.
    const QVariant outcome = item != nullptr ? item->data(undoOutcomeRole) : QVariant();
    if (!outcome.isValid()) {
        return std::nullopt;
    }
    return static_cast<UndoOutcome>(outcome.toInt());
}

} // namespace quarnel
