#pragma once

#include "Runs.h"

#include "ExtensionTable.h"

#include <QPointer>
#include <QString>
#include <array>
#include <optional>

class MainWindow;
class QCheckBox;

// The runs' view of the window: reads the live controls, shows what the runs find, and says
// stop once the window has gone away. Every access checks that the window still exists.
class WindowRunView : public RunView {
public:
    explicit WindowRunView(MainWindow& window);

    Text pathText() override;
    Text searchText() override;
    bool extensionChecked(int row) override;
    bool utf8Checked() override;
    void clearResults() override;
    void setProgress(int32_t position) override;
    void listFound(const Text& path) override;
    void listConverted(const Text& path, ConvertOutcome outcome) override;
    bool keepGoing() override;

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
};

// The reason shown for a file the conversion left unchanged; empty for a converted one.
QString outcomeReason(ConvertOutcome outcome);

// The one-line summary of a conversion, in the window's language.
QString convertSummary(const ConvertTally& tally);

// The outcome a conversion listed an item of resultList with; none for a search's items.
std::optional<ConvertOutcome> itemOutcome(const MainWindow& window, int32_t index);
