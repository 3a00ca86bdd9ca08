#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>

namespace quarnel {

// resultList. A run appends rows between pumps; Qt's list forgets where every row lies at each
// append and lays the whole list out again at the next pump, so with a hundred thousand rows
// the window spent most of each pump on it. The window lays appended rows out right before it
// paints (Qt would do it only after that paint, leaving the list blank while rows keep
// coming). Once the list is long, it keeps the rows it has laid out and paints those. It lays
// out only the rows appended since, carrying on Qt's own layout where it can (a whole layout
// of a hundred thousand rows takes milliseconds), and only so often that it takes about a
// tenth of the window's time.
// No Q_OBJECT: to Qt and to anything that looks at the form it is the QListWidget it was.
class ResultList : public QListWidget {
public:
    explicit ResultList(QWidget* parent);

    // Right before the window paints.
    void layOutAppendedRows();
    // Whatever the time, as when a run ends.
    void layOutAppendedRowsNow();

    void doItemsLayout() override;

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    // Lays out the rows appended since the last layout, and only those; false when the layout
    // Qt keeps is not one this can extend, so that the whole list must be laid out again.
    bool layOutAppendedRowsOnly();
    // The appended rows alone where it can, else the whole list.
    void layOutAppendedRowsInTime();

    bool appended_ = false;
    // Qt forgot the layout of every row: nothing but the background paints until it is redone.
    bool forgotten_ = false;
    QElapsedTimer sinceLayout_;
    qint64 layoutNanoseconds_ = 0;
    // The rows the last layout placed.
    int laidOutRows_ = 0;
    QTimer later_;
};

} // namespace quarnel
