#pragma once

#include "ExtensionTable.h"
#include "FormView.h"

#include <QPointer>
#include <QString>
#include <array>
#include <optional>

class QCheckBox;

namespace quarnel {

class MainWindow;

// The handlers' view of the window: reads the live controls and shows what the handlers give.
// This is the one place that knows the window can go away while a handler runs (events are
// let through inside them): every call after that does nothing and reads as absent.
class WindowFormView : public FormView {
public:
    explicit WindowFormView(MainWindow& window);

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
    void setResultTooltip(const Text& path) override;

    void setRunning(bool running, RunKind run) override;
    void clearResults() override;
    void setProgress(int32_t position) override;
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

    void setRunProgress(int32_t done, int32_t total) override;
    void setStatusNotice(std::string_view message) override;
    bool autoEncodingChecked() override;
    bool matchCaseChecked() override;
    bool wholeWordChecked() override;
    std::vector<Text> moreSuffixes() override;
    bool suffixCaseIgnored() override;
    std::vector<Text> excludedFolderNames() override;
    bool gbkConversionChecked() override;
    void listFoundWithHits(const Text& path, int64_t hits, int64_t firstLine) override;
    void listConvertedKeeping(const Text& path, ConvertOutcome outcome, int32_t kept) override;
    ConversionVariant conversionVariant() override;

private:
    QPointer<MainWindow> window_;
    // The extension boxes in extensionTable() order, found once: the conversion reads them
    // for every file.
    std::array<QCheckBox*, extensionCount> extensionBoxes_{};
    // The search text is read again for every file; while the box shows the same characters
    // it stands for the same bytes, so they are worked out once.
    QString searchShown_;
    Text searchBytes_;
    bool searchKnown_ = false;
    QString searchUtf8Shown_;
    std::string searchUtf8_;
    bool searchUtf8Known_ = false;
};

// The outcome a conversion listed an item of resultList with; none for a search's items.
std::optional<ConvertOutcome> itemOutcome(const MainWindow& window, int32_t index);

// The outcome an undo listed an item of resultList with; none for a run's items.
std::optional<UndoOutcome> itemUndoOutcome(const MainWindow& window, int32_t index);

} // namespace quarnel
