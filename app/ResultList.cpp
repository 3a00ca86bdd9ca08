#include "ResultList.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QtWidgets/private/qlistview_p.h>

#include <cstring>

namespace quarnel {

namespace {

// Below this many rows a layout takes well under a millisecond. Such a list is laid out as Qt
// does and at every paint, so each row shows at the pump after it came, however busy the
// machine.
constexpr int rowsAlwaysLaidOut = 5000;
// A long list's next layout waits this many times as long as its last one took.
constexpr qint64 restPerLayout = 9;

// The list's layout is Qt's own, reached through its private header; that is safe only with
// the very Qt it was built against.
bool runsOnTheQtItWasBuiltFor() {
    static const bool same = std::strcmp(qVersion(), QT_VERSION_STR) == 0;
    return same;
}

} // namespace

ResultList::ResultList(QWidget* parent) : QListWidget(parent) {
    later_.setSingleShot(true);
    connect(&later_, &QTimer::timeout, this, &ResultList::layOutAppendedRowsInTime);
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
        if (appendedToLongList && !forgotten_) {
            // The window lays the rows out before it next paints, and repaints the list only
            // where they show: most often a long list's new rows are out of sight.
            QCoreApplication::postEvent(window(), new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
        } else {
            viewport()->update(); // the window paints even when nothing else on it changed
        }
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
    layOutAppendedRowsInTime();
}

void ResultList::layOutAppendedRowsInTime() {
    if (!appended_) {
        return;
    }
    if (forgotten_ || !layOutAppendedRowsOnly()) {
        doItemsLayout();
    }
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
    laidOutRows_ = model()->rowCount();
}

bool ResultList::layOutAppendedRowsOnly() {
    auto* d = static_cast<QListViewPrivate*>(d_ptr.data());
    const int rows = model()->rowCount();
    // Only a one-column list of rows one under the other that does not scroll sideways, laid
    // out as a whole by Qt and not touched since but for the rows appended.
    if (!runsOnTheQtItWasBuiltFor() || d->viewMode != ListMode || d->layoutMode != SinglePass ||
        d->flow != TopToBottom || d->isWrapping() || d->movement != Static ||
        horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || d->delayedPendingLayout ||
        !d->hiddenRows.isEmpty() || !d->cachedItemSize.isValid() || laidOutRows_ <= 0 ||
        rows <= laidOutRows_ || d->batchStartRow() != laidOutRows_ ||
        verticalScrollBar()->maximum() <= 0) {
        return false;
    }
    auto* list = static_cast<QListModeViewBase*>(d->commonListView);
    // A finished layout closes each of these with one entry past the last row; the appended
    // rows go where those entries are.
    if (list->flowPositions.size() != laidOutRows_ + 1 || list->scrollValueMap.isEmpty() ||
        list->segmentExtents.size() != 1 || list->segmentPositions.size() != 2) {
        return false;
    }
    list->flowPositions.removeLast();
    list->scrollValueMap.removeLast();
    list->segmentExtents.removeLast();
    list->segmentPositions.removeLast();

    QListViewLayoutInfo info;
    info.bounds = d->layoutBounds;
    info.grid = d->gridSize();
    info.spacing = info.grid.isValid() ? 0 : d->spacing();
    info.first = laidOutRows_;
    info.last = rows - 1;
    info.wrap = false;
    info.flow = TopToBottom;
    info.max = rows - 1;
    later_.stop();
    appended_ = false;
    QElapsedTimer took;
    took.start();
    // As Qt's own layout does: a scroll bar that comes or goes does not start another layout.
    const State oldState = state();
    setState(ExpandingState);
    list->doBatchedItemLayout(info, info.max); // also repaints where the new rows show
    // The batch makes the contents as wide as the widest row's whole path, and a paint draws
    // every row that wide: each path then lost its end past the list's edge, and the rows
    // showed only the folders they share. Qt's own layout narrows the contents to the list
    // when it cannot scroll sideways; so does this one.
    d->setContentsSize(viewport()->width(), list->contentsSize.height());
    // The scroll bar's range is all that the new rows change. Qt's own update of the scroll
    // bars copies a position per row, which at a hundred thousand rows cost more than the
    // layout; the appended rows add one step each, or their height, to the range it set.
    QScrollBar* bar = verticalScrollBar();
    const int added = rows - laidOutRows_;
    laidOutRows_ = rows;
    if (verticalScrollMode() == ScrollPerItem) {
        bar->setMaximum(bar->maximum() + added);
    } else {
        bar->setMaximum(list->contentsSize.height() - viewport()->height());
    }
    setState(oldState);
    layoutNanoseconds_ = took.nsecsElapsed();
    sinceLayout_.start();
    return true;
}

} // namespace quarnel
