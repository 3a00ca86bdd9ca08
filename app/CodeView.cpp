#include "CodeView.h"

#include "CodePage936.h"
#include "Text.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <Qsci/qsciscintilla.h>

namespace quarnel {

namespace {

constexpr unsigned sciSetText = 2181;
constexpr unsigned long utf8CodePage = 65001;
// Where the focus hand-over clicks, in the component's client area.
constexpr QPoint handOverPoint(8, 23);

struct Message {
    unsigned number;
    unsigned long wParam;
    long lParam;
};

// The configuration, in the order it is sent. Colours are 0xBBGGRR.
constexpr Message configuration[] = {
    {2242, 1, 0},                              // SCI_SETMARGINWIDTHN: no margin
    {2171, 0, 0},                              // SCI_SETREADONLY: editable
    {2130, 1, 0},                              // SCI_SETHSCROLLBAR
    {2280, 1, 0},                              // SCI_SETVSCROLLBAR
    {2021, 0, 0},                              // SCI_SETVIEWWS: white space not shown
    {2084, 1, 0x000000},                       // SCI_SETWHITESPACEFORE
    {2085, 1, 0xFFFFFF},                       // SCI_SETWHITESPACEBACK
    {2386, static_cast<unsigned long>(-1), 0}, // SCI_SETCURSOR: normal pointer
    {2031, 0, 0},                              // SCI_SETEOLMODE: CR LF
    {2356, 0, 0},                              // SCI_SETVIEWEOL: line ends not shown
    {2067, 1, 0xFFFFFF},                       // SCI_SETSELFORE: white
    {2068, 1, 0x800000},                       // SCI_SETSELBACK: navy
    {2069, 0x000000, 0},                       // SCI_SETCARETFORE: black
    {2096, 0, 0},                              // SCI_SETCARETLINEVISIBLE: off
    {2098, 0xFFFFFF, 0},                       // SCI_SETCARETLINEBACK
    {2132, 0, 0},                              // SCI_SETINDENTATIONGUIDES: none
    {2268, 0, 0},                              // SCI_SETWRAPMODE: no wrapping
    {2076, 500, 0},                            // SCI_SETCARETPERIOD
    {2188, 1, 0},                              // SCI_SETCARETWIDTH
    // SCI_SETCODEPAGE: UTF-8 rather than single-byte, so that Chinese shows as Chinese; the
    // pane is given its text recoded to UTF-8.
    {2037, utf8CodePage, 0},
};

} // namespace

CodeView::CodeView(QWidget* parent) : QWidget(parent), editor_(new QsciScintilla(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    editor_->setObjectName(QStringLiteral("Source"));
    // Only the container is in the focus order; the component gets the focus from it or from
    // a click.
    editor_->setFocusPolicy(Qt::ClickFocus);
    editor_->setGeometry(rect());
    for (const Message& m : configuration) {
        editor_->SendScintilla(m.number, m.wParam, m.lParam);
    }
    editor_->show();
}

void CodeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    editor_->setGeometry(rect());
}

void CodeView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    QWidget* target = editor_->viewport();
    const QPointF local(handOverPoint);
    const QPointF global(target->mapToGlobal(handOverPoint));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    editor_->setFocus(Qt::OtherFocusReason);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

void setCodeViewText(CodeView* pane, const Text& text) {
    if (pane == nullptr) {
        return;
    }
    const std::string shown = cp936ToUtf8Lossy(text.view());
    pane->editor()->SendScintilla(sciSetText, 0UL, static_cast<const char*>(shown.c_str()));
}

} // namespace quarnel
