#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>

class QScrollBar;
class QWidget;

namespace quarnel {

// The form in a window smaller than the form itself, as on a small screen at a large scale:
// the form keeps its size and scrolls under scroll bars along the window's right and bottom
// edges, which are made only when first needed. Scrolled, the form's controls move as one.
class FormScroll : public QObject {
public:
    explicit FormScroll(QWidget* window);

    // The controls back where the form puts them, for the layout to place them afresh.
    void unscroll();
    // The form's client size is form: the bars shown where the window is smaller than it, and
    // the form scrolled as far as before, within what the bars now reach.
    void fit(const QSize& form);
    // Scrolls the least that brings widget (a control of the form, or a part of one) into
    // sight; of one larger than what shows, its top-left corner.
    void ensureVisible(const QWidget* widget);
    // How far the form is scrolled: the form's point that shows at the window's top-left.
    QPoint offset() const { return offset_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scrollTo(QPoint offset);
    QScrollBar* bar(Qt::Orientation orientation);
    // The part of the window the form shows in, past the bars.
    QSize visibleSize() const;

    QWidget* window_;
    QScrollBar* across_ = nullptr;
    QScrollBar* down_ = nullptr;
    QPoint offset_;
    QSize form_;
};

} // namespace quarnel
