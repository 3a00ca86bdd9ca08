// What the window shows is what is true now, offscreen with the real list: the preview ends on
// the line the list shows selected whatever the keyboard did meanwhile; a new run takes the old
// preview away; the status line tells how far a run is and keeps the selected line's path; the
// UFT-8 box and a conversion's list decide how a file is read; a copy from the code view gives
// the file's own text; a missing opener says so; the list keeps its layout after the close
// question.
#include "CodePage936.h"
#include "CodeView.h"
#include "ControlProperties.h"
#include "MainWindow.h"
#include "PumpHook.h"
#include "RenameGate.h"
#include "ResultItem.h"
#include "StartUp.h"
#include "TempTree.h"

#include <Qsci/qsciscintilla.h>
#include <QtTest>
#include <QtWidgets>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace quarnel;

namespace {

const std::string simplified = "\xE5\xB9\xB2\xE5\x90\x8E";  // 干后
const std::string traditional = "\xE4\xB9\xBE\xE5\xBE\x8C"; // 乾後
const std::string zhongwen = "\xE4\xB8\xAD\xE6\x96\x87";    // 中文

QString shownPath(const std::string& path) {
    return decodePathForDisplay(path);
}

// Answers the next question box as soon as it is up.
void answerNextQuestion(QMessageBox::StandardButton answer) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(answer)->click();
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// Records the widest line the list's paints draw, passed on to the real delegate.
class PaintedLines : public QStyledItemDelegate {
public:
    explicit PaintedLines(QListWidget* list) : list_(list), real_(list->itemDelegate()) {
        list->setItemDelegate(this);
    }
    ~PaintedLines() override { list_->setItemDelegate(real_); }
    mutable int widest = 0;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        widest = std::max(widest, option.rect.width());
        real_->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return real_->sizeHint(option, index);
    }

private:
    QListWidget* list_;
    QAbstractItemDelegate* real_;
};

} // namespace

class CurrentDisplayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> stateHome;
    std::unique_ptr<Quarnel> quarnel;
    MainWindow* window = nullptr;
    std::unique_ptr<TempTree> tree;

    QString codeViewText() const { return window->codeView->editor()->text(); }
    QString status() const { return window->statusEdit->text(); }

    void search(const QString& needle) {
        window->pathEdit->setText(shownPath(tree->root()));
        window->searchEdit->setText(needle);
        QTest::mouseClick(window->searchButton, Qt::LeftButton);
    }

    void convert() {
        window->pathEdit->setText(shownPath(tree->root()));
        if (!window->txtCheck->isChecked()) {
            window->txtCheck->click();
        }
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
    }

    int rowOf(const std::string& relative) const {
        for (int row = 0; row < window->resultList->count(); ++row) {
            if (itemText(window->resultList, row).str() == tree->path(relative)) {
                return row;
            }
        }
        return -1;
    }

    // A user's click on the line of file, and the preview it starts, to its end.
    void clickLine(const std::string& relative) {
        const int row = rowOf(relative);
        QVERIFY(row >= 0);
        const QRect place = window->resultList->visualItemRect(window->resultList->item(row));
        QTest::mouseClick(window->resultList->viewport(), Qt::LeftButton, {}, place.center());
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() {
        stateHome = std::make_unique<TempTree>();
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(stateHome->root()));
    }

    void init() {
        tree = std::make_unique<TempTree>();
        quarnel = startQuarnel();
        window = &quarnel->window;
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup() {
        quarnel.reset();
        tree.reset();
    }

    // Down onto a large file, then Up while it loads: the list, statusEdit and the pane end on
    // the line the user went back to. (While the preview ran inside the list's own handling of
    // Down, Up was handled in the middle of it, and the rest of Down's handling then selected
    // the large file's line again.)
    void theKeyboardCannotLeaveThePreviewOnALineTheUserLeft() {
        std::string large;
        while (large.size() < 4 * 1024 * 1024) {
            large += "needle in a large file\n";
        }
        tree->file("a.txt", "needle small a");
        tree->file("sub/large.txt", large);
        tree->file("sub/sub/c.txt", "needle small c");
        search(u"needle"_s);
        QCOMPARE(window->resultList->count(), 3);
        QCOMPARE(rowOf("a.txt"), 0);
        QCOMPARE(rowOf("sub/large.txt"), 1);
        clickLine("a.txt");
        QCOMPARE(codeViewText(), u"needle small a"_s);

        bool pressedUp = false;
        PumpHook hook([&] {
            // Up comes while the large file goes in, as a quick hand's key does.
            if (!pressedUp && selectedIndex(window->resultList) == 1) {
                pressedUp = true;
                QTest::keyClick(window->resultList, Qt::Key_Up);
            }
            QCoreApplication::processEvents();
        });
        window->resultList->setFocus();
        QTest::keyClick(window->resultList, Qt::Key_Down);
        QTRY_VERIFY(pressedUp);
        QTRY_COMPARE(codeViewText(), u"needle small a"_s);
        QCoreApplication::processEvents();
        QCOMPARE(selectedIndex(window->resultList), 0);
        QCOMPARE(window->resultList->currentRow(), 0);
        QCOMPARE(status(), shownPath(tree->path("a.txt")));
        QCOMPARE(codeViewText(), u"needle small a"_s);
    }

    void aNewRunTakesTheOldPreviewAway_data() {
        QTest::addColumn<bool>("conversion");
        QTest::newRow("a search") << false;
        QTest::newRow("a conversion") << true;
    }

    void aNewRunTakesTheOldPreviewAway() {
        QFETCH(bool, conversion);
        tree->file("a.txt", "needle " + simplified + " needle");
        search(u"needle"_s);
        clickLine("a.txt");
        QCOMPARE(window->codeView->hits().size(), size_t(2));
        QCOMPARE(window->resultList->toolTip(), shownPath(tree->path("a.txt")));
        // What the run's first pump shows: the old list, its preview and its marks are gone.
        QString shownAtFirst;
        bool marksAtFirst = true;
        QString tooltipAtFirst = u"unset"_s;
        PumpHook hook([&] {
            if (tooltipAtFirst == u"unset"_s) {
                shownAtFirst = codeViewText();
                marksAtFirst = !window->codeView->hits().empty();
                tooltipAtFirst = window->resultList->toolTip();
            }
        });
        if (conversion) {
            convert();
        } else {
            search(u"needle"_s);
        }
        QCOMPARE(shownAtFirst, QString());
        QVERIFY(!marksAtFirst);
        QCOMPARE(tooltipAtFirst, QString());
        QCOMPARE(codeViewText(), QString());
        QVERIFY(window->codeView->hits().empty());
    }

    void theStatusLineSaysHowFarARunIs_data() {
        QTest::addColumn<bool>("conversion");
        QTest::addColumn<QString>("going");
        QTest::addColumn<QString>("ended");
        QTest::newRow("a search") << false << u"正在查找…"_s << u"找到 12 个文件"_s;
        QTest::newRow("a conversion") << true << u"正在转换…"_s << u"转换完成：改写 12 个文件"_s;
    }

    void theStatusLineSaysHowFarARunIs() {
        QFETCH(bool, conversion);
        QFETCH(QString, going);
        QFETCH(QString, ended);
        for (int k = 0; k < 12; ++k) {
            tree->file("d" + std::to_string(k) + "/f.txt", "needle " + simplified);
        }
        // An earlier summary, which must not stand for the run under way.
        search(u"needle"_s);
        QVERIFY(status().startsWith(u"找到 12 个文件"_s));
        QStringList seen;
        PumpHook hook([&] {
            if (seen.isEmpty() || seen.last() != status()) {
                seen << status();
            }
            QCoreApplication::processEvents(); // the status line's own timer, among others
        });
        if (conversion) {
            convert();
        } else {
            search(u"needle"_s);
        }
        QVERIFY2(!seen.isEmpty() && seen.first().startsWith(going), qPrintable(seen.join('|')));
        // The files done and the total, as the run goes.
        const QRegularExpression counted(u"^"_s + going + u" (\\d+) / 12 个文件$"_s);
        QVERIFY2(seen.indexOf(counted) >= 0, qPrintable(seen.join('|')));
        for (const QString& s : seen) {
            QVERIFY2(s.startsWith(going) || s.startsWith(ended), qPrintable(s));
        }
        QVERIFY2(status().startsWith(ended), qPrintable(status()));
    }

    // The line the user selected keeps its path in statusEdit while a run goes and after it;
    // the run's summary waits on the line's tooltip, and shows once no line is selected.
    void statusEditKeepsTheSelectedPathAndTheSummaryShowsWithoutOne() {
        for (int k = 0; k < 12; ++k) {
            tree->file("d" + std::to_string(k) + "/f.txt", "needle");
        }
        bool clicked = false;
        PumpHook hook([&] {
            if (!clicked && window->resultList->count() > 0) {
                clicked = true;
                const QRect first = window->resultList->visualItemRect(window->resultList->item(0));
                QTest::mouseClick(window->resultList->viewport(), Qt::LeftButton, {},
                                  first.center());
            }
            QCoreApplication::processEvents();
        });
        search(u"needle"_s);
        QVERIFY(clicked);
        const QString selected = shownPath(itemText(window->resultList, 0).str());
        QCOMPARE(status(), selected);
        QVERIFY2(window->statusEdit->toolTip().startsWith(u"找到 12 个文件"_s),
                 qPrintable(window->statusEdit->toolTip()));
        // Ctrl+click takes the selection away: the summary is back.
        const QRect first = window->resultList->visualItemRect(window->resultList->item(0));
        QTest::mouseClick(window->resultList->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          first.center());
        QCoreApplication::processEvents();
        QCOMPARE(selectedIndex(window->resultList), -1);
        QVERIFY2(status().startsWith(u"找到 12 个文件"_s), qPrintable(status()));
    }

    // In GBK mode a UTF-8 file shows its bytes read as code page 936; ticking the box shows it
    // read anew, as UTF-8, and clearing it shows the bytes again. A conversion's files are
    // shown as the conversion read them, as UTF-8, whatever the box says.
    void theBoxAndTheListDecideHowTheFileIsRead() {
        const std::string content = "needle " + zhongwen;
        tree->file("a.txt", content);
        search(u"needle"_s);
        clickLine("a.txt");
        const QString asGbk = decodeCp936Lossy(content);
        QCOMPARE(codeViewText(), asGbk);
        window->utf8Check->click();
        QCoreApplication::processEvents();
        QCOMPARE(codeViewText(), u"needle 中文"_s);
        window->utf8Check->click();
        QCoreApplication::processEvents();
        QCOMPARE(codeViewText(), asGbk);

        tree->file("b.txt", simplified);
        convert();
        QVERIFY(!window->utf8Check->isChecked());
        clickLine("b.txt");
        QCOMPARE(codeViewText(), u"乾後"_s);
        window->utf8Check->click();
        QCoreApplication::processEvents();
        QCOMPARE(codeViewText(), u"乾後"_s);
    }

    // Lines over 10,000 bytes are shown in pieces; a copy, whole or in part, and after an
    // edit, holds the file's bytes without the pieces' breaks.
    void aCopyFromTheCodeViewGivesTheFilesOwnText() {
        std::string line;
        while (line.size() < 34000) {
            line += "needle " + zhongwen + " \xC2\xA9 ";
        }
        const std::string content = "first line\r\n" + line + "\nlast line, no end";
        tree->file("long.txt", content);
        window->utf8Check->click();
        search(u"needle"_s);
        clickLine("long.txt");
        QsciScintilla* editor = window->codeView->editor();
        const std::vector<size_t>& breaks = window->codeView->pieceBreaks();
        QVERIFY(breaks.size() >= 30);
        QCOMPARE(size_t(editor->text().toUtf8().size()), content.size() + breaks.size());
        auto copied = [&] {
            editor->copy();
            return QGuiApplication::clipboard()->text().toUtf8().toStdString();
        };
        editor->selectAll();
        QCOMPARE(copied(), content);
        // Across two breaks: the file's bytes from where the selection starts.
        const QByteArray shown = editor->text().toUtf8();
        const long from = shown.indexOf("needle", 500); // before the first break
        const long to = shown.indexOf("needle", qsizetype(breaks[1]) + 300);
        QVERIFY(from < long(breaks[0]));
        editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(from), to);
        QCOMPARE(copied(), content.substr(size_t(from), size_t(to - from) - 2));
        // Typed into, the pane still copies without its own breaks.
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
        editor->insert(u"typed "_s);
        editor->selectAll();
        QCOMPARE(copied(), "typed " + content);
    }

    void aMissingOpenerSaysSo() {
        tree->file("a.txt", "needle");
        search(u"needle"_s);
        clickLine("a.txt");
        // No xdg-open, no browser, no desktop handler to be found.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(tree->path("no-programs-here")));
        const QRect line = window->resultList->visualItemRect(window->resultList->item(0));
        QTest::mouseDClick(window->resultList->viewport(), Qt::LeftButton, {}, line.center());
        QVERIFY2(status().startsWith(u"无法打开文件："_s), qPrintable(status()));
        window->openFolderAction->trigger();
        QVERIFY2(status().startsWith(u"无法打开文件夹："_s), qPrintable(status()));
        qputenv("PATH", path);
        // The next selection shows its path again.
        clickLine("a.txt");
        window->resultList->clearSelection();
        QCoreApplication::processEvents();
        clickLine("a.txt");
        QCOMPARE(status(), shownPath(tree->path("a.txt")));
    }

    // Answered 否, the question lets the conversion go on, and a long list's lines stay as
    // wide as the list, each path showing its file's name.
    void theListKeepsItsLayoutAfterTheCloseQuestion() {
        const int files = 5600;
        for (int k = 0; k < files; ++k) {
            tree->file("a-folder-with-a-rather-long-name/d" + std::to_string(k % 20) + "/file-" +
                           std::to_string(k) + ".txt",
                       simplified);
        }
        ResultList* list = window->resultList;
        PaintedLines painted(list);
        RenameGate gate(5200); // past the length from which appended lines are laid out alone
        bool asked = false;
        int widestAfter = 0;
        PumpHook hook([&] {
            if (!asked && gate.renamed() == 5200) {
                asked = true;
                answerNextQuestion(QMessageBox::No);
                window->close();
                gate.open();
            }
            QCoreApplication::processEvents();
            if (asked) {
                painted.widest = 0;
                list->viewport()->repaint();
                widestAfter = std::max(widestAfter, painted.widest);
            }
        });
        convert();
        QVERIFY(asked);
        QVERIFY(window->isVisible());
        QCOMPARE(list->count(), files);
        painted.widest = 0;
        list->viewport()->repaint();
        QCOMPARE(widestAfter, list->viewport()->width());
        QCOMPARE(painted.widest, list->viewport()->width());
    }
};

QTEST_MAIN(CurrentDisplayTest)
#include "CurrentDisplayTest.moc"
