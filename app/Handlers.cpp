#include "Handlers.h"

#include "Clipboard.h"
#include "CodePage936.h"
#include "CodeView.h"
#include "ControlProperties.h"
#include "FileServices.h"
#include "FolderPicker.h"
#include "MainWindow.h"
#include "Recoding.h"
#include "Traditional.h"
#include "WindowRunView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr int32_t enterKey = 13;
const Text folderPickerTitle("\xE4\xAF\xC0\xC0\xCE\xC4\xBC\xFE\xBC\xD0"); // 浏览文件夹

// One run at a time: both run buttons are off while it lasts, and on again after it if the
// window is still there.
template <typename Run> void runInWindow(MainWindow& window, Run run) {
    if (isRunInProgress()) {
        return;
    }
    QPointer<MainWindow> alive(&window);
    window.searchButton->setEnabled(false);
    window.convertButton->setEnabled(false);
    WindowRunView view(window);
    run(view);
    if (alive) {
        window.searchButton->setEnabled(true);
        window.convertButton->setEnabled(true);
    }
}

Text selectedText(const MainWindow& window) {
    return itemText(window.resultList, selectedIndex(window.resultList));
}

} // namespace

void installHandlers(MainWindow& window) {
    MainWindowHandlers& h = window.handlers;
    h.pickFolder = [&window] { pickFolder(window); };
    h.runSearch = [&window] { runSearch(window); };
    h.runConvert = [&window] { runConvert(window); };
    h.directConvert = [&window] { directConvert(window); };
    h.previewSelection = [&window] { previewSelection(window); };
    h.pasteFromClipboard = [&window](int32_t keyCode, int32_t modifiers) {
        pasteFromClipboard(window, keyCode, modifiers);
    };
}

void runSearch(MainWindow& window) {
    runInWindow(window, [](RunView& view) { runSearch(view); });
}

void runConvert(MainWindow& window) {
    QPointer<MainWindow> alive(&window);
    runInWindow(window, [&](RunView& view) {
        std::optional<ConvertTally> tally = runConvert(view);
        if (tally && alive && view.keepGoing()) {
            std::optional<Text> summary = encodeCp936(convertSummary(*tally));
            setEditText(window.statusEdit, summary ? *summary : Text());
        }
    });
}

void previewSelection(MainWindow& window) {
    QPointer<MainWindow> alive(&window);
    // The list's own tooltip stands in for the platform's shared tooltip window.
    window.resultList->setToolTip(decodePathForDisplay(selectedText(window).view()));
    setEditPathText(window.statusEdit, selectedText(window));
    // A file the conversion left alone says why, so that nobody takes it for converted.
    if (std::optional<ConvertOutcome> outcome =
            itemOutcome(window, selectedIndex(window.resultList));
        outcome && !isConverted(*outcome)) {
        window.statusEdit->setText(window.statusEdit->text() + QStringLiteral("    ") +
                                   outcomeReason(*outcome));
    }
    const Text content = checked(window.utf8Check)
                             ? decodeUtf8(readFileBytes(selectedText(window)))
                             : bytesToText(readFileBytes(selectedText(window)));
    // The decoding lets events through; the window may have closed meanwhile.
    setCodeViewText(alive ? window.codeView : nullptr, content);
}

void pasteFromClipboard(MainWindow& window, int32_t keyCode, int32_t /*modifiers*/) {
    if (keyCode != enterKey) {
        return;
    }
    QPointer<MainWindow> alive(&window);
    const Text pasted = decodeUtf8(textToBytes(clipboardText()));
    if (alive) {
        setEditText(window.pasteEdit, pasted);
    }
}

void directConvert(MainWindow& window) {
    setEditText(window.convertedEdit, toTraditional(editText(window.pasteEdit)));
    // What goes to the clipboard is what the box holds, read back from it.
    setClipboardText(editText(window.convertedEdit));
}

void pickFolder(MainWindow& window) {
    QPointer<MainWindow> alive(&window);
    const Text path = browseForFolder(folderPickerTitle, 0, Text());
    // Other handlers run while the chooser is open; the window may be gone when it returns.
    if (alive) {
        setEditPathText(window.pathEdit, path);
    }
}
