#include "ResultList.h"

namespace quarnel {

namespace {

// Below this many rows a layout takes well under a millisecond. Such a list is laid out as Qt
// does and at every paint, so each row shows at the pump after it came, however busy the
// machine.
constexpr int rowsAlwaysLaidOut = 5000;
// A long list's next layout waits this many times as long as its last one took.
constexpr qint64 restPerLayout = 9;

} // namespace

ResultList::ResultList(QWidget* parent) : QListWidget(parent) {
    later_.setSingleShot(true);
    connect(&later_, &QTimer::timeout, this, &ResultList::layOutAppendedRowsNow);
}

void ResultList::rowsInserted(const QModelIndex& parent, int start, int end) {
    const bool appendedToLongList =
        !parent.isValid() && start >= rowsAlwaysLaidOut && end == model()->rowCount() - 1;
    if (appendedToLongList) {
        // The rows before the new ones stay where they were laid out: skip Qt's forgetting.
        QAbstractItemView::rowsInserted(parent, start, end);
    } else {
        QListWidget::rowsInserted(parent, start, end);
        forgotten_ = true;
    }
    if (!appended_) {
        appended_ = true;
        viewport()->update(); // the window paints even when nothing else on it changed
    }
}

void ResultList::layOutAppendedRows() {
    if (!appended_) {
        return;
    }
    if (!forgotten_ && sinceLayout_.isValid()) {
        const qint64 rest = layoutNanoseconds_ * restPerLayout - sinceLayout_.nsecsElapsed();
        if (rest > 0) {
            if (!later_.isActive()) {
                later_.start(static_cast<int>(rest / 1'000'000 + 1));
            }
            return;
        }
    }
    doItemsLayout();
}

void ResultList::layOutAppendedRowsNow() {
    if (appended_) {
        doItemsLayout();
    }
}

void ResultList::doItemsLayout() {
    later_.stop();
    appended_ = false;
    forgotten_ = false;
    QElapsedTimer took;
    took.start();
    QListWidget::doItemsLayout();
    layoutNanoseconds_ = took.nsecsElapsed();
    sinceLayout_.start();
}

} // namespace quarnel
