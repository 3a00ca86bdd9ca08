// layoutOnResize against the worked sizes: the minimum is given back, the lower panes share
// the extra room, the first three bands never move.
#include "CodeView.h"
#include "ControlProperties.h"
#include "LayoutOnResize.h"
#include "MainWindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <Qsci/qsciscintilla.h>
#include <QtTest>
#include <memory>

using namespace quarnel;

namespace {

// Each control's place and size after a resize, given as numbers, not computed.
struct Expected {
    // The outer size as widthOf and heightOf report it, 8 wider and 30 taller than the widget
    // itself: 968 x 584 stands for a widget of 960 x 554.
    int windowWidth, windowHeight;
    int searchGroupWidth, searchGroupHeight;
    int resultListWidth, resultListHeight;
    // The left edge follows from the search group, 8 + searchGroupWidth: at 1200 x 700 that is 8 +
    // 397 = 405.
    int contentGroupLeft, contentGroupWidth, contentGroupHeight;
    int codeViewWidth, codeViewHeight;
    // Both tops count from inside the frame. An outer height of 584 leaves 554, so the two bars of
    // 24 start at 506 and 530.
    int statusEditWidth, statusEditTop;
    int progressBarWidth, progressBarTop;
};

} // namespace

// The data table holds its cells by meta type, so Expected is declared to Qt; the macro has to
// stand at global scope.
Q_DECLARE_METATYPE(Expected)

class LayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    // The outer size as the user would drag it, then the window settled.
    void dragTo(int outerWidth, int outerHeight) {
        // resize() takes the size without the frame, so the 8 and 30 that widthOf and heightOf add
        // come off first.
        window->resize(outerWidth - 8, outerHeight - 30);
        // layoutOnResize is not called here: the window must have laid itself out by the time
        // these events are delivered.
        QCoreApplication::processEvents();
    }

    // The order of the controls is fixed, so two of these lists can be compared entry by entry.
    // Each rectangle is relative to the control's parent.
    QList<QRect> firstThreeBands() const {
        QList<QRect> rects;
        for (QWidget* w : QList<QWidget*>{window->pathGroup,     window->pathEdit,
                                          window->openButton,    window->convertButton,
                                          window->aspCheck,      window->jsCheck,
                                          window->cssCheck,      window->htmCheck,
                                          window->htmlCheck,     window->txtCheck,
                                          window->phpCheck,      window->csCheck,
                                          window->pyCheck,       window->pasteEdit,
                                          window->convertedEdit, window->directConvertButton,
                                          window->utf8Check,     window->searchEdit,
                                          window->searchLabel,   window->searchButton}) {
            rects << w->geometry();
        }
        return rects;
    }

private slots:
    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Settles the fresh window before a test reads its starting geometry, so that
        // firstThreeBands() is not taken from an unfinished layout.
        layoutOnResize(*window);
    }

    void cleanup() { window.reset(); }

    void layout_data() {
        QTest::addColumn<QSize>("dragged");
        QTest::addColumn<Expected>("expected");
        // The form is both the starting size and the minimum, so the rows dragged to it and below
        // it share this one result.
        const Expected form{968, 584, 320, 344, 304, 288, 328, 628,
                            344, 620, 320, 960, 506, 960, 530};
        QTest::newRow("968 x 584 is the form") << QSize(968, 584) << form;
        QTest::newRow("900 x 500 is set back to the minimum") << QSize(900, 500) << form;
        QTest::newRow("960 x 600: width back, height kept")
            << QSize(960, 600)
            << Expected{968, 600, 320, 360, 304, 304, 328, 628, 360, 620, 336, 960, 522, 960, 546};
        QTest::newRow("969 x 585: the one extra pixel goes right")
            << QSize(969, 585)
            << Expected{969, 585, 320, 345, 304, 289, 328, 629, 345, 621, 321, 961, 507, 961, 531};
        // Of the extra width a third, rounded down, goes left and the rest right: 971 - 968 = 3
        // gives 320 + 1 and 628 + 2.
        QTest::newRow("971 x 600")
            << QSize(971, 600)
            << Expected{971, 600, 321, 360, 305, 304, 329, 630, 360, 622, 336, 963, 522, 963, 546};
        // 232 extra pixels split into 77 and 155, giving 397 and 783. The 116 extra in height go
        // to both groups in full, 344 + 116 = 460.
        QTest::newRow("1200 x 700")
            << QSize(1200, 700) << Expected{1200, 700, 397, 460,  381, 404,  405, 783,
                                            460,  775, 436, 1192, 622, 1192, 646};
        QTest::newRow("1920 x 1040")
            << QSize(1920, 1040) << Expected{1920, 1040, 637, 800,  621, 744,  645, 1263,
                                             800,  1255, 776, 1912, 962, 1912, 986};
    }

    void layout() {
        QFETCH(QSize, dragged);
        QFETCH(Expected, expected);
        // Must be read before the drag, as the later comparison needs the places the controls had
        // at the start.
        const QList<QRect> bandsBefore = firstThreeBands();
        dragTo(dragged.width(), dragged.height());

        QCOMPARE(widthOf(window.get()), expected.windowWidth);
        QCOMPARE(heightOf(window.get()), expected.windowHeight);
        QCOMPARE(window->searchGroup->geometry(),
                 QRect(8, 160, expected.searchGroupWidth, expected.searchGroupHeight));
        QCOMPARE(window->resultList->geometry(),
                 QRect(8, 48, expected.resultListWidth, expected.resultListHeight));
        QCOMPARE(window->contentGroup->geometry(),
                 QRect(expected.contentGroupLeft, 160, expected.contentGroupWidth,
                       expected.contentGroupHeight));
        QCOMPARE(window->codeView->geometry(),
                 QRect(4, 18, expected.codeViewWidth, expected.codeViewHeight));
        QCOMPARE(window->statusEdit->geometry(),
                 QRect(0, expected.statusEditTop, expected.statusEditWidth, 24));
        QCOMPARE(window->progressBar->geometry(),
                 QRect(0, expected.progressBarTop, expected.progressBarWidth, 24));
        QCOMPARE(firstThreeBands(), bandsBefore);

        // The component fills its container with no gap; the progress bar ends at the bottom.
        QCOMPARE(window->codeView->editor()->geometry(), window->codeView->rect());
        // QRect::bottom() is top + height - 1, hence the + 1: 530 + 24 = 554, the height inside
        // the frame.
        QCOMPARE(window->progressBar->geometry().bottom() + 1, window->height());

        // Laying out again for the same size changes nothing.
        layoutOnResize(*window);
        QCOMPARE(window->contentGroup->geometry().width(), expected.contentGroupWidth);
        QCOMPARE(window->progressBar->geometry().top(), expected.progressBarTop);
    }

    // Sizes must follow from the window's size alone, not from the previous layout: the content
    // group grows to 1263 x 800 and has to come back to exactly 628 x 344, with no rounding left
    // over.
    void shrinkingBackToTheFormGivesTheFormAgain() {
        dragTo(1920, 1040);
        dragTo(968, 584);
        QCOMPARE(window->contentGroup->geometry(), QRect(328, 160, 628, 344));
        QCOMPARE(window->codeView->editor()->size(), QSize(620, 320));
        QCOMPARE(window->statusEdit->geometry(), QRect(0, 506, 960, 24));
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(LayoutTest)
#include "LayoutTest.moc"
