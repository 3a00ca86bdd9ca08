/*
 * Gives running searches and conversions their access to the window: control values go in as text,
 * while found paths and outcomes come back as list items. The guarded window pointer turns null
 * once the window is destroyed, and the methods then return empty or false values or do nothing. A
 * conversion's outcome travels with its list item under outcomeRole, from which itemOutcome()
 * reads it back later. The remaining functions turn outcomes and their tally into wording for the
 * user.
 */
#include "WindowRunView.h"

#include "ControlProperties.h"
#include "ExtensionTable.h"
#include "MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QStyle>

namespace {

// Roles below Qt::UserRole belong to Qt. listConverted() writes under this role and itemOutcome()
// reads it.
constexpr int outcomeRole = Qt::UserRole + 1;

} // namespace

WindowRunView::WindowRunView(MainWindow& window) : window_(&window) {
    for (int row = 0; row < extensionCount; ++row) {
        // These are plain pointers that do not notice deletion, so they may be used only while
        // window_ is non-null. A name without a matching box leaves null here.
        extensionBoxes_[static_cast<size_t>(row)] =
            window.findChild<QCheckBox*>(QString::fromLatin1(extensionTable()[row].checkName));
    }
}

Text WindowRunView::pathText() {
    return window_ ? editPathText(window_->pathEdit) : Text();
}

Text WindowRunView::searchText() {
    if (!window_) {
        return {};
    }
    const QString shown = window_->searchEdit->text();
    // The flag covers the first call: a new searchShown_ equals an empty box, so the comparison
    // alone would skip editText() and return bytes never worked out.
    if (!searchKnown_ || shown != searchShown_) {
        searchBytes_ = editText(window_->searchEdit);
        searchShown_ = shown;
        searchKnown_ = true;
    }
    return searchBytes_;
}

bool WindowRunView::extensionChecked(int row) {
    // The window is tested first because the box pointers are not valid without it. A row outside
    // the table, including a negative one cast to a huge index, makes at() throw.
    return window_ && checked(extensionBoxes_.at(static_cast<size_t>(row)));
}

bool WindowRunView::utf8Checked() {
    return window_ && checked(window_->utf8Check);
}

void WindowRunView::clearResults() {
    if (window_) {
        clearItems(window_->resultList);
    }
}

void WindowRunView::setProgress(int32_t position) {
    if (window_) {
        setPosition(window_->progressBar, position);
    }
}

void WindowRunView::listFound(const Text& path) {
    if (window_) {
        addItem(window_->resultList, path);
    }
}

void WindowRunView::listConverted(const Text& path, ConvertOutcome outcome) {
    if (!window_) {
        return;
    }
    QListWidgetItem* item = addItem(window_->resultList, path);
    // Stored for converted files too, since the mere presence of this value tells a conversion's
    // item from a search's.
    item->setData(outcomeRole, static_cast<int>(outcome));
    if (!isConverted(outcome)) {
        // Marked so that nobody takes it for a converted file: a warning sign, a muted colour,
        // and the reason on hover.
        item->setIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
        item->setForeground(window_->palette().color(QPalette::Disabled, QPalette::Text));
        item->setToolTip(item->text() + QStringLiteral("\n") + outcomeReason(outcome));
    }
}

bool WindowRunView::keepGoing() {
    // A closed window can be hidden yet still exist, so existence alone is not enough. Qt counts a
    // minimised window as visible, so minimising does not stop a run.
    return window_ && window_->isVisible();
}

QString outcomeReason(ConvertOutcome outcome) {
    switch (outcome) {
    case ConvertOutcome::Rewritten:
    case ConvertOutcome::AlreadyTraditional:
        return {};
    case ConvertOutcome::NotUtf8:
        return QStringLiteral("未改动：不是 UTF-8 文本，或带有字节顺序标记 (BOM)");
    case ConvertOutcome::NotText:
        return QStringLiteral("未改动：含有零字节，不是文本文件");
    case ConvertOutcome::OutsideGb2312:
        return QStringLiteral("未改动：含有 GB 2312 以外的字符");
    case ConvertOutcome::OutsideGb2312After:
        return QStringLiteral("未改动：转换后的繁体字不在 GB 2312 中，无法写回");
    case ConvertOutcome::CannotRead:
        return QStringLiteral("未改动：无法读取");
    case ConvertOutcome::CannotWrite:
        return QStringLiteral("未改动：无法写入");
    case ConvertOutcome::ChangedMeanwhile:
        return QStringLiteral("未改动：转换期间文件已被修改");
    }
    return {};
}

QString convertSummary(const ConvertTally& tally) {
    int32_t unchanged = 0;
    QStringList reasons;
    struct Reason {
        ConvertOutcome outcome;
        const char* label;
    };
    // The order here is the order in the summary. The unchanged total is summed from these rows
    // alone, so an outcome without a row is missing from both the total and the reasons. With one
    // NotUtf8 and three CannotRead, the total is 4 and two reasons follow.
    static const Reason labels[] = {
        {ConvertOutcome::OutsideGb2312After, "转换后的繁体字不在 GB 2312 中"},
        {ConvertOutcome::NotUtf8, "不是 UTF-8 或带 BOM"},
        {ConvertOutcome::OutsideGb2312, "含 GB 2312 以外的字符"},
        {ConvertOutcome::NotText, "含零字节"},
        {ConvertOutcome::CannotRead, "无法读取"},
        {ConvertOutcome::CannotWrite, "无法写入"},
        {ConvertOutcome::ChangedMeanwhile, "期间被修改"},
    };
    for (const Reason& reason : labels) {
        if (int32_t n = tally[reason.outcome]; n > 0) {
            unchanged += n;
            reasons << QStringLiteral("%1 %2 个").arg(QString::fromUtf8(reason.label)).arg(n);
        }
    }
    QString summary = QStringLiteral("转换完成：改写 %1 个文件，%2 个已是繁体无需改动，%3 个未改动")
                          .arg(tally[ConvertOutcome::Rewritten])
                          .arg(tally[ConvertOutcome::AlreadyTraditional])
                          .arg(unchanged);
    if (!reasons.isEmpty()) {
        summary += QStringLiteral("（") + reasons.join(QStringLiteral("，")) + QStringLiteral("）");
    }
    return summary;
}

std::optional<ConvertOutcome> itemOutcome(const MainWindow& window, int32_t index) {
    const QListWidgetItem* item = window.resultList->item(index);
    // An index out of range gives a null item and an item without the role gives an invalid value;
    // both end as no outcome. Validity is tested, not the number, because 0 can be an outcome.
    const QVariant outcome = item != nullptr ? item->data(outcomeRole) : QVariant();
    if (!outcome.isValid()) {
        return std::nullopt;
    }
    return static_cast<ConvertOutcome>(outcome.toInt());
}
