/*
 * Keeps one scroll position, offset_, for a form whose controls are direct children of the window,
 * and moves those controls whenever it changes. A resize runs unscroll, then the window's own
 * layout, then fit, which decides on the bars, sets their ranges and places the form. After that
 * the bars lead: dragging, the wheel and ensureVisible change a bar's value, and its valueChanged
 * signal ends in scrollTo.
 */
#include "FormScroll.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

namespace quarnel {

namespace {
// A wheel's notch or an arrow's click moves the form by about two lines of its text.
constexpr int singleStep = 24;
} // namespace

FormScroll::FormScroll(QWidget* window) : QObject(window), window_(window) {
    window_->installEventFilter(this);
}

QScrollBar* FormScroll::bar(Qt::Orientation orientation) {
    // A reference to the member itself, so the assignment below fills across_ or down_ and the
    // next call finds the bar made.
    QScrollBar*& bar = orientation == Qt::Horizontal ? across_ : down_;
    if (bar == nullptr) {
        bar = new QScrollBar(orientation, window_);
        bar->setObjectName(orientation == Qt::Horizontal ? QStringLiteral("formScrollAcross")
                                                         : QStringLiteral("formScrollDown"));
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setSingleStep(singleStep);
        // scrollTo takes a whole point, so both values are read whichever bar moved; a bar not yet
        // made counts as 0.
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            scrollTo(
                {across_ != nullptr ? across_->value() : 0, down_ != nullptr ? down_->value() : 0});
        });
    }
    return bar;
}

void FormScroll::scrollTo(QPoint offset) {
    // Old minus new: going from 0 to 30 down moves the controls by -30, that is, up.
    const QPoint by = offset_ - offset;
    if (by.isNull()) {
        return;
    }
    offset_ = offset;
    for (QWidget* child : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The bars stay at the window's edges, and a child that is a window, such as a dialog, has
        // its position on the screen. Deeper controls move with their parents.
        if (child != across_ && child != down_ && !child->isWindow()) {
            child->move(child->pos() + by);
        }
    }
}

// Moves the controls but not the bars' values, which fit sets again after the layout.
void FormScroll::unscroll() {
    scrollTo({0, 0});
}

QSize FormScroll::visibleSize() const {
    const int extent = window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window_);
    const bool across = across_ != nullptr && across_->isVisible();
    const bool down = down_ != nullptr && down_->isVisible();
    return window_->size() - QSize(down ? extent : 0, across ? extent : 0);
}

void FormScroll::fit(const QSize& form) {
    form_ = form;
    const QSize room = window_->size();
    const int extent = window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window_);
    // Each bar takes room from the other direction.
    bool across = room.width() < form.width();
    bool down = room.height() < form.height();
    // With bars 16 thick, a form of 960 x 554 in a room of 960 x 500 needs the bar down; that
    // leaves 944 of width, so the bar across is needed too. The form then shows in 944 x 484, and
    // the ranges end at 16 and 70.
    down = down || (across && room.height() - extent < form.height());
    across = across || (down && room.width() - extent < form.width());
    const QSize shown = room - QSize(down ? extent : 0, across ? extent : 0);
    const QPoint keep = offset_;
    // A bar made earlier is updated even when no longer needed, so that it is hidden and its range
    // falls to 0.
    if (across || across_ != nullptr) {
        QScrollBar* b = bar(Qt::Horizontal);
        // A new range can change the bar's value; unblocked, that would scroll the form while the
        // other bar is still out of date.
        const QSignalBlocker quiet(b);
        b->setGeometry(0, room.height() - extent, shown.width(), extent);
        b->setRange(0, across ? form.width() - shown.width() : 0);
        b->setPageStep(std::max(1, shown.width()));
        b->setVisible(across);
        b->raise();
    }
    if (down || down_ != nullptr) {
        QScrollBar* b = bar(Qt::Vertical);
        const QSignalBlocker quiet(b);
        b->setGeometry(room.width() - extent, 0, extent, shown.height());
        b->setRange(0, down ? form.height() - shown.height() : 0);
        b->setPageStep(std::max(1, shown.height()));
        b->setVisible(down);
        b->raise();
    }
    // Where across or down is true, bar() has made that bar above, so its pointer can be used
    // here.
    const QPoint within(across ? std::clamp(keep.x(), 0, across_->maximum()) : 0,
                        down ? std::clamp(keep.y(), 0, down_->maximum()) : 0);
    if (across_ != nullptr) {
        const QSignalBlocker quiet(across_);
        across_->setValue(within.x());
    }
    if (down_ != nullptr) {
        const QSignalBlocker quiet(down_);
        down_->setValue(within.y());
    }
    scrollTo(within);
}

void FormScroll::ensureVisible(const QWidget* widget) {
    const bool across = across_ != nullptr && across_->isVisible();
    const bool down = down_ != nullptr && down_->isVisible();
    // isAncestorOf is false for a widget in another window, so focus moving into a dialog scrolls
    // nothing.
    if (widget == nullptr || (!across && !down) || !window_->isAncestorOf(widget)) {
        return;
    }
    // In the form's own coordinates.
    const QRect place(widget->mapTo(window_, QPoint(0, 0)) + offset_, widget->size());
    const QSize shown = visibleSize();
    // Along one direction: where the form is scrolled to, now; the widget's start and
    // length; the room that shows.
    auto least = [](int now, int start, int length, int room) {
        if (start < now) {
            return start;
        }
        if (start + length <= now + room) {
            return now; // in sight already
        }
        if (length > room) {
            return start < now + room ? now : start; // its start shows: enough
        }
        // With 484 showing from 0, a widget at 520 of length 24 ends at 544, so the form scrolls
        // to 60.
        return start + length - room;
    };
    if (across) {
        // This scrolls the form at once through valueChanged; place is in the form's coordinates,
        // so it still holds for the other direction.
        across_->setValue(least(offset_.x(), place.left(), place.width(), shown.width()));
    }
    if (down) {
        down_->setValue(least(offset_.y(), place.top(), place.height(), shown.height()));
    }
}

bool FormScroll::eventFilter(QObject* watched, QEvent* event) {
    // The wheel over the form's background, or over a control that has no use for it.
    if (watched == window_ && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const bool sideways = std::abs(wheel->angleDelta().x()) > std::abs(wheel->angleDelta().y());
        QScrollBar* target = sideways ? across_ : down_;
        if (target != nullptr && target->isVisible()) {
            QCoreApplication::sendEvent(target, event);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quarnel
