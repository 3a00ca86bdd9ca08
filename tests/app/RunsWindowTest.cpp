// The runs, the preview, the clipboard tool and the folder picker, driven through the window's
// controls offscreen as a user would drive them.
#include "CodePage936.h"
#include "CodeView.h"
#include "ControlProperties.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "PumpHook.h"
#include "QtEventPump.h"
#include "RenameGate.h"
#include "ResultItem.h"
#include "StartUp.h"
#include "TempTree.h"
#include "WindowFormView.h"

#include <Qsci/qsciscintilla.h>
#include <QtTest>
#include <QtWidgets>
#include <memory>
#include <set>

using namespace Qt::Literals::StringLiterals;
using namespace quarnel;

namespace {

QString shownPath(const std::string& path) {
    return decodePathForDisplay(path);
}

std::set<std::string> listed(const MainWindow& window) {
    std::set<std::string> paths;
    for (int32_t i = 0; i < window.resultList->count(); ++i) {
        paths.insert(itemText(window.resultList, i).str());
    }
    return paths;
}

// Counts the rows the list's paints draw: its delegate draws each one. (Asking the view where
// its rows are would lay it out first, which a paint does not do.)
class PaintedRows : public QStyledItemDelegate {
public:
    explicit PaintedRows(QListWidget* list) : list_(list), before_(list->itemDelegate()) {
        list->setItemDelegate(this);
    }
    ~PaintedRows() override { list_->setItemDelegate(before_); }
    mutable int rows = 0;
    mutable int widest = 0; // the widest row painted

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        ++rows;
        widest = std::max(widest, option.rect.width());
        before_->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return before_->sizeHint(option, index);
    }

private:
    QListWidget* list_;
    QAbstractItemDelegate* before_;
};

// Stands in for the desktop's default applications: records every URL it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

QByteArray pathBytesOf(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// Answers the next question box as soon as it is up (bounded), keeping its text.
void answerNextQuestion(QMessageBox::StandardButton answer, QString* text) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, answer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr && ++*tries < 500) {
            return;
        }
        if (box != nullptr) {
            if (text != nullptr) {
                *text = box->text();
            }
            box->button(answer)->click();
        }
        poll->deleteLater();
        poll->stop();
    });
    poll->start(10);
}

// Closes the open popup menu, giving the texts of its enabled actions.
QStringList closeMenu() {
    QStringList enabled;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->isSeparator()) {
                enabled << action->text();
            }
        }
        menu->close();
    }
    return enabled;
}

} // namespace

class RunsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Quarnel> quarnel;
    MainWindow* window = nullptr;
    std::unique_ptr<TempTree> tree;
    std::unique_ptr<TempTree> stateHome;

    void typeInto(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // A user's click on the line at row, which is what runs the preview.
    void clickLine(int row) {
        QListWidgetItem* item = window->resultList->item(row);
        QVERIFY(item != nullptr);
        const QRect place = window->resultList->visualItemRect(item);
        QTest::mouseClick(window->resultList->viewport(), Qt::LeftButton, {}, place.center());
        // The preview runs once the click has been handled.
        QCoreApplication::processEvents();
    }

    // Opens resultList's menu at at (in the list's viewport) and chooses the action text. The
    // menu is looked for until it is shown, however busy the machine.
    void triggerMenuAction(const QPoint& at, const QString& text) {
        bool chosen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            poll.stop();
            for (QAction* action : menu->actions()) {
                if (action->text() == text && action->isEnabled()) {
                    chosen = true;
                    menu->close();
                    action->trigger();
                    return;
                }
            }
            menu->close();
        });
        poll.start();
        emit window->resultList->customContextMenuRequested(at);
        poll.stop();
        QVERIFY2(chosen, qPrintable(text));
    }

    QString codeViewText() const { return window->codeView->editor()->text(); }

    void search(const QString& needle) {
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        typeInto(window->searchEdit, needle);
        QTest::mouseClick(window->searchButton, Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        // The journals of the test's conversions, away from the user's own.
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

    void searchListsTheMatchingFilesWithTheirExactBytes() {
        tree->file("a.txt", "one needle");
        tree->file("b.htm", "no match here");
        tree->file("\xE4\xB8\xAD\xE6\x96\x87.txt", "needle too");        // 中文.txt in UTF-8
        tree->file("\xD6\xD0\xCE\xC4.js", "needle in a GBK-named file"); // 中文.js in GBK
        tree->file("sub/c.css", "needle");
        search(QStringLiteral("needle"));
        const std::set<std::string> expected = {
            tree->path("a.txt"), tree->path("\xE4\xB8\xAD\xE6\x96\x87.txt"),
            tree->path("\xD6\xD0\xCE\xC4.js"), tree->path("sub/c.css")};
        QCOMPARE(listed(*window), expected);
        QCOMPARE(window->progressBar->value(), 100);
        QVERIFY(window->searchButton->isEnabled());
        QVERIFY(window->convertButton->isEnabled());
    }

    void previewShowsPathTooltipAndContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("shown");
        QTest::newRow("GBK text, box clear")
            << QByteArray("needle \xD6\xD0\xCE\xC4") << false << QStringLiteral("needle 中文");
        QTest::newRow("UTF-8 text, box ticked") << QByteArray("needle \xE4\xB8\xAD\xE6\x96\x87")
                                                << true << QStringLiteral("needle 中文");
        QTest::newRow("UTF-8 text read as GBK, box clear")
            << QByteArray("needle \xE4\xB8\xAD\xE6\x96\x87") << false
            << decodeCp936Lossy("needle \xE4\xB8\xAD\xE6\x96\x87");
        QTest::newRow("GBK text, box ticked: not UTF-8, so empty")
            << QByteArray("needle \xD6\xD0\xCE\xC4") << true << QString();
        QTest::newRow("UTF-8 with a BOM, ©, — and an emoji, box ticked: whole")
            << QByteArray(
                   "\xEF\xBB\xBFneedle \xE4\xB8\xAD\xC2\xA9 2024 \xE2\x80\x94 \xF0\x9F\x98\x80")
            << true << QStringLiteral("needle 中© 2024 — 😀");
        QTest::newRow("up to the first zero byte")
            << QByteArray("needle\0tail", 11) << false << QStringLiteral("needle");
    }

    void previewShowsPathTooltipAndContent() {
        QFETCH(QByteArray, content);
        QFETCH(bool, utf8);
        QFETCH(QString, shown);
        tree->file("file.txt", std::string_view(content.constData(), content.size()));
        if (utf8) {
            // The search must find the file first, so tick the box only for the preview when
            // the content is not UTF-8.
            window->utf8Check->click();
        }
        search(QStringLiteral("needle"));
        if (window->resultList->count() == 0) {
            window->utf8Check->click();
            search(QStringLiteral("needle"));
            window->utf8Check->click();
        }
        QCOMPARE(window->resultList->count(), 1);
        clickLine(0);
        const QString path = shownPath(tree->path("file.txt"));
        QCOMPARE(window->statusEdit->text(), path);
        QCOMPARE(window->resultList->toolTip(), path);
        QCOMPARE(codeViewText(), shown);
    }

    void previewOfAFileDeletedMeanwhileEmptiesThePane() {
        tree->file("gone.txt", "needle");
        search(QStringLiteral("needle"));
        window->codeView->editor()->setText(QStringLiteral("earlier preview"));
        ::unlink(tree->path("gone.txt").c_str());
        clickLine(0);
        QCOMPARE(window->statusEdit->text(), shownPath(tree->path("gone.txt")));
        QCOMPARE(codeViewText(), QString());
    }

    void theClickedRunButtonStopsItsRunAndTheOtherWaits() {
        for (int k = 0; k < 8; ++k) {
            // Named, not a temporary: GCC 12 warns (-Wrestrict) on "f" + std::to_string(k).
            const std::string number = std::to_string(k);
            tree->file("f" + number + ".txt", "needle \xE5\xB9\xB2\xE5\x90\x8E");
        }
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        typeInto(window->searchEdit, QStringLiteral("needle"));
        window->txtCheck->click();
        struct Case {
            QPushButton* clicked;
            QPushButton* other;
            QString caption;
        } cases[] = {
            {window->searchButton, window->convertButton, QStringLiteral("查找")},
            {window->convertButton, window->searchButton, QStringLiteral("简体转繁体")},
        };
        // A conversion lists its files a batch at a time: its click is made once the writer has
        // renamed the third file, which then waits for it.
        RenameGate gate(3);
        for (const Case& c : cases) {
            int pumps = 0;
            const bool converting = c.clicked == window->convertButton;
            PumpHook hook([&] {
                ++pumps;
                QCOMPARE(c.clicked->text(), QStringLiteral("停止"));
                QVERIFY(c.clicked->isEnabled());
                QVERIFY(!c.other->isEnabled());
                // The other button does nothing; Enter in searchEdit starts and stops nothing.
                QTest::mouseClick(c.other, Qt::LeftButton);
                QTest::keyClick(window->searchEdit, Qt::Key_Return);
                if (converting ? gate.renamed() == 3 : window->resultList->count() == 3) {
                    QTest::mouseClick(c.clicked, Qt::LeftButton);
                    if (converting) {
                        gate.open();
                    }
                }
            });
            QTest::mouseClick(c.clicked, Qt::LeftButton);
            QVERIFY(pumps > 0);
            QVERIFY(!quarnel->state.runInProgress);
            QCOMPARE(window->resultList->count(), 3); // the list keeps what was done
            QVERIFY2(window->statusEdit->text().contains(QStringLiteral("已停止")),
                     qPrintable(window->statusEdit->text()));
            QCOMPARE(c.clicked->text(), c.caption);
            QVERIFY(c.clicked->isEnabled());
            QVERIFY(c.other->isEnabled());
        }
        int converted = 0;
        for (int k = 0; k < 8; ++k) {
            converted +=
                tree->read("f" + std::to_string(k) + ".txt") == "needle \xE4\xB9\xBE\xE5\xBE\x8C";
        }
        QCOMPARE(converted, 3);
    }

    void enterInSearchEditStartsTheSearch() {
        tree->file("a.txt", "needle");
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        typeInto(window->searchEdit, QStringLiteral("needle"));
        QTest::keyClick(window->searchEdit, Qt::Key_Return);
        QCOMPARE(listed(*window), std::set<std::string>{tree->path("a.txt")});
        QVERIFY2(
            window->statusEdit->text().startsWith(QStringLiteral("找到 1 个文件（共检查 1 个")),
            qPrintable(window->statusEdit->text()));
    }

    // The list shows its rows while the run still adds them: each time events get through
    // after a row was added, however rarely a busy run's pump lets them, the list paints rows.
    void theListFillsAsTheRunGoes() {
        for (int k = 0; k < 40; ++k) {
            tree->file("f" + std::to_string(k) + ".txt", "needle \xE5\xB9\xB2");
        }
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        typeInto(window->searchEdit, QStringLiteral("needle"));
        window->txtCheck->click();
        for (QPushButton* button : {window->searchButton, window->convertButton}) {
            PaintedRows painted(window->resultList);
            int seen = 0;
            QStringList blank;
            PumpHook hook([&] {
                if (window->resultList->count() == seen) {
                    return; // as a pump within its slice: nothing gets through
                }
                seen = window->resultList->count();
                const int before = painted.rows;
                QCoreApplication::processEvents();
                if (painted.rows == before) {
                    blank << QString::number(seen);
                }
            });
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(seen, 40);
            QVERIFY2(blank.isEmpty(), qPrintable(u"blank after rows "_s + blank.join(u' ')));
        }
    }

    void aLongListKeepsItsRowsInPlaceAsMoreCome() {
        // Past a few thousand rows the list lays appended rows out only now and then, and
        // paints the rows it has laid out meanwhile.
        ResultList* list = window->resultList;
        auto append = [&](int count) {
            for (int k = 0; k < count; ++k) {
                addItem(list, Text("/t/" + std::to_string(list->count()) + ".txt"));
            }
        };
        int paints = 0;
        struct PaintCounter : QObject { // the list's own paints
            int* paints;
            explicit PaintCounter(int* p) : paints(p) {}
            bool eventFilter(QObject*, QEvent* event) override {
                *paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter(&paints);
        list->viewport()->installEventFilter(&counter);
        PaintedRows painted(list);

        const int rows = 20000;
        append(rows);
        QTRY_VERIFY(list->visualItemRect(list->item(rows - 1)).isValid());
        auto inPlace = [&](int row) {
            const QRect first = list->visualItemRect(list->item(0));
            return list->visualItemRect(list->item(row)) ==
                   first.translated(0, row * first.height());
        };
        QStringList faults;
        for (int k = 0; k < 300; ++k) {
            append(1 + k % 3);
            const int paintsBefore = paints;
            const int rowsBefore = painted.rows;
            QCoreApplication::processEvents();
            if (paints > paintsBefore && painted.rows == rowsBefore) {
                faults << u"blank at "_s + QString::number(list->count());
            }
            if (!inPlace(rows - 1)) {
                faults << u"a laid-out row moved at "_s + QString::number(list->count());
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u", "_s)));
        // The appended rows are laid out in time, with no run to end, and in their places; the
        // more surely put off for coming right after a layout.
        list->layOutAppendedRowsNow();
        append(1);
        QCoreApplication::processEvents();
        const int last = list->count() - 1;
        QTRY_VERIFY(list->visualItemRect(list->item(last)).isValid());
        QVERIFY(inPlace(last));
        list->scrollToBottom();
        const int rowsBefore = painted.rows;
        QTRY_VERIFY(painted.rows > rowsBefore);

        // The end of a run lays out every row it listed at once, for whatever reads them next.
        append(50);
        window->showRun(std::nullopt);
        QVERIFY(inPlace(list->count() - 1));

        // Emptied and filled again, the list shows its new rows at the next pump.
        list->clear();
        append(3);
        const int rowsBeforeRefill = painted.rows;
        QCoreApplication::processEvents();
        QVERIFY(painted.rows > rowsBeforeRefill);
        list->viewport()->removeEventFilter(&counter);
    }

    // Rows appended to a long list are laid out by themselves, and they land where a layout of
    // the whole list would put them: same places, same scroll range, same rows under a point;
    // and they paint as wide as the list, however long their paths, as after a whole layout
    // (painted as wide as the longest path, every path lost its file name past the edge).
    void aLongListsAppendedRowsLieWhereAWholeLayoutPutsThem() {
        ResultList* list = window->resultList;
        const std::string folder = "/srv/" + std::string(60, 'f') + "/";
        auto append = [&](int count) {
            for (int k = 0; k < count; ++k) {
                addItem(list, Text(folder + std::to_string(list->count()) + ".txt"));
            }
        };
        PaintedRows painted(list);
        auto paintedWidest = [&] {
            painted.widest = 0;
            list->viewport()->repaint();
            return painted.widest;
        };
        struct Seen {
            std::vector<QRect> rects;
            std::vector<int> under;
            int maximum = 0;
            int pageStep = 0;
            bool operator==(const Seen&) const = default;
        };
        auto look = [&](const std::vector<int>& rows) {
            Seen seen;
            for (int row : rows) {
                const QRect rect = list->visualItemRect(list->item(row));
                seen.rects.push_back(rect);
                seen.under.push_back(list->indexAt(rect.center()).row());
            }
            seen.maximum = list->verticalScrollBar()->maximum();
            seen.pageStep = list->verticalScrollBar()->pageStep();
            return seen;
        };
        for (auto mode : {QAbstractItemView::ScrollPerItem, QAbstractItemView::ScrollPerPixel}) {
            list->clear();
            list->setVerticalScrollMode(mode);
            append(20000);
            list->layOutAppendedRowsNow();
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
            for (int added : {1, 2, 7, 300, 5000}) {
                const int before = list->count();
                append(added);
                const int last = list->count() - 1;
                QTRY_VERIFY(list->visualItemRect(list->item(last)).isValid());
                const std::vector<int> rows = {0, 1, before / 2, before - 1, before, last};
                const Seen appendedAlone = look(rows);
                QCOMPARE(paintedWidest(), list->viewport()->width());
                list->doItemsLayout();
                QCOMPARE(paintedWidest(), list->viewport()->width());
                QVERIFY2(appendedAlone == look(rows),
                         qPrintable(u"scroll mode "_s + QString::number(mode) + u", after "_s +
                                    QString::number(added)));
            }
        }
    }

    void closingTheWindowEndsTheRunCleanly() {
        for (int k = 0; k < 6; ++k) {
            const std::string number = std::to_string(k);
            tree->file("d" + number + "/f.txt", "\xE5\xB9\xB2\xE5\x90\x8E");
        }
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        window->txtCheck->click();
        int pumps = 0;
        QString question;
        PumpHook hook([&] {
            if (++pumps == 3) {
                answerNextQuestion(QMessageBox::Yes, &question);
                window->close(); // in the middle of the walk
            }
        });
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QCOMPARE(question, QStringLiteral("转换尚未完成，确定退出吗？"));
        QVERIFY(!quarnel->state.runInProgress);
        QCOMPARE(window->resultList->count(), 0);
        QVERIFY2(fileListSize(quarnel->state.fileList) < 6, "the walk ends at its next pump");
        for (int k = 0; k < 6; ++k) {
            const std::string number = std::to_string(k);
            QCOMPARE(tree->read("d" + number + "/f.txt"), std::string("\xE5\xB9\xB2\xE5\x90\x8E"));
        }
        quarnel.reset(); // and the window goes away with nothing left pointing at it
        QCoreApplication::processEvents();
    }

    void closingDuringAConversionCanBeRefused() {
        for (int k = 0; k < 4; ++k) {
            tree->file("d" + std::to_string(k) + "/f.txt", "\xE5\xB9\xB2\xE5\x90\x8E");
        }
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        window->txtCheck->click();
        bool asked = false;
        RenameGate gate(1); // the writer waits after the first file for the question's answer
        PumpHook hook([&] {
            if (!asked && gate.renamed() == 1) {
                asked = true;
                answerNextQuestion(QMessageBox::No, nullptr);
                QTest::keyClick(window->resultList, Qt::Key_Escape);
                gate.open();
            }
        });
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QVERIFY(asked);
        QVERIFY(window->isVisible());
        QCOMPARE(window->resultList->count(), 4); // the conversion went on to its end
        // Idle, the window closes at once.
        window->close();
        QVERIFY(!window->isVisible());
    }

    void undoFromTheListRestoresEveryFile() {
        const std::map<std::string, std::string> files = {
            {"a.txt", "\xE5\xB9\xB2\xE5\x90\x8E"},
            {"sub/b.txt", "\xE5\xB9\xB2 b"},
            {"sub/kept.txt", "\xE5\x9B\xBD"}, // 国: converted through Unicode too
            {"c.txt", "\xE5\x90\x8E c"},
        };
        for (const auto& [name, content] : files) {
            tree->file(name, content);
        }
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        window->txtCheck->click();
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QVERIFY(window->statusEdit->text().contains(QStringLiteral("Ctrl+Z")));
        QVERIFY(tree->read("a.txt") != files.at("a.txt"));
        tree->file("c.txt", "edited since"); // never touched by the undo

        // Ctrl+Z in the list.
        window->resultList->setFocus();
        QTest::keyClick(window->resultList, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY2(window->statusEdit->text().startsWith(
                     QStringLiteral("撤销完成：还原 3 个文件，1 个未还原")),
                 qPrintable(window->statusEdit->text()));
        for (const auto& [name, content] : files) {
            QCOMPARE(tree->read(name), name == "c.txt" ? std::string("edited since") : content);
        }
        QCOMPARE(window->resultList->count(), 4);
        for (int row = 0; row < 4; ++row) {
            const bool edited = itemText(window->resultList, row).str() == tree->path("c.txt");
            QCOMPARE(itemUndoOutcome(*window, row),
                     edited ? UndoOutcome::ChangedSince : UndoOutcome::Restored);
            QCOMPARE(window->resultList->item(row)->data(outcomeWordRole).toString(),
                     edited ? u"未还原"_s : u"已还原"_s);
            if (edited) {
                clickLine(row);
                QVERIFY(window->statusEdit->text().contains(QStringLiteral("未还原")));
            }
        }
        // From the list's menu the second time: nothing more to undo.
        triggerMenuAction(QPoint(5, 5), QStringLiteral("撤销上次转换"));
        QCOMPARE(window->statusEdit->text(), QStringLiteral("上次转换已经撤销"));
    }

    void theListsMenuAndDoubleClickActOnTheLine() {
        tree->file("dir/\xE4\xB8\xAD.txt", "needle"); // 中.txt
        tree->file("\xD6\xD0.txt", "needle");         // 中.txt in GBK: not UTF-8
        search(QStringLiteral("needle"));
        QCOMPARE(window->resultList->count(), 2);
        UrlRecorder opened;
        for (int row = 0; row < 2; ++row) {
            const std::string path = itemText(window->resultList, row).str();
            const QPoint line =
                window->resultList->visualItemRect(window->resultList->item(row)).center();
            opened.urls.clear();
            triggerMenuAction(line, QStringLiteral("打开文件"));
            QCOMPARE(selectedIndex(window->resultList), row);
            triggerMenuAction(line, QStringLiteral("打开所在文件夹"));
            // A double-click is a click and then the second press.
            QTest::mouseClick(window->resultList->viewport(), Qt::LeftButton, {}, line);
            QTest::mouseDClick(window->resultList->viewport(), Qt::LeftButton, {}, line);
            QCOMPARE(opened.urls.size(), qsizetype(3));
            // The very bytes of the path, even where they are not UTF-8.
            QCOMPARE(pathBytesOf(opened.urls[0]), QByteArray::fromStdString(path));
            QCOMPARE(pathBytesOf(opened.urls[1]),
                     QByteArray::fromStdString(path.substr(0, path.rfind('/'))));
            QCOMPARE(opened.urls[2], opened.urls[0]);
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            triggerMenuAction(line, QStringLiteral("复制路径"));
            QCOMPARE(QGuiApplication::clipboard()->text(), decodePathForDisplay(path));
        }
        // With no line under the pointer nothing is selected: only the undo can be chosen.
        window->resultList->clearSelection();
        QStringList enabled;
        QTimer::singleShot(0, [&] { enabled = closeMenu(); });
        emit window->resultList->customContextMenuRequested(QPoint(5, 280));
        QCOMPARE(enabled, QStringList{QStringLiteral("撤销上次转换")});
    }

    // 先预览 through the window: the list says what would be done, nothing is written, a
    // selected file shows converted with its changes marked, and the button then writes
    // exactly those files.
    void aDryRunThenItsApply() {
        tree->file("a.txt", "头发和皇后");
        tree->file("b.txt", "plain");
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        window->txtCheck->click();
        window->previewFirstCheck->click();
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QCOMPARE(tree->read("a.txt"), std::string("头发和皇后"));
        QCOMPARE(window->convertButton->text(), u"写入 1 个文件"_s);
        QVERIFY2(window->statusEdit->text().startsWith(
                     u"预览：将改写 1 个文件（共 2 个字符改变），1 个无需转换"_s),
                 qPrintable(window->statusEdit->text()));
        const int row = itemText(window->resultList, 0).str() == tree->path("a.txt") ? 0 : 1;
        QCOMPARE(window->resultList->item(row)->data(outcomeWordRole).toString(), u"将改写 2 字"_s);
        clickLine(row);
        QCOMPARE(codeViewText(), u"頭髮和皇后"_s);
        QCOMPARE(window->codeView->hits(), (std::vector<TextRange>{{0, 6}}));
        // 髮 and 后 (皇后 keeps it) are what phrases decided.
        QCOMPARE(window->codeView->phraseMarks(), (std::vector<TextRange>{{3, 6}, {12, 15}}));
        QVERIFY2(window->statusEdit->text().contains(u"将改写，2 个字符改变"_s),
                 qPrintable(window->statusEdit->text()));

        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QCOMPARE(tree->read("a.txt"), std::string("頭髮和皇后"));
        QCOMPARE(window->convertButton->text(), u"简体转繁体"_s);
        QCOMPARE(window->resultList->count(), 1);
        QCOMPARE(itemOutcome(*window, 0), std::optional(ConvertOutcome::Rewritten));
        QCOMPARE(itemChangedCharacters(*window, 0), std::optional<int32_t>(2));
    }

    // Whatever the dry run depends on withdraws the offer when the user changes it.
    void eachChangeWithdrawsTheOffer_data() {
        QTest::addColumn<QString>("change");
        for (const char* change :
             {"folder typed", "folder chosen", "choice", "extension box", "先预览", "search",
              "GBK box", "further suffixes", "suffix case", "folders passed over"}) {
            QTest::newRow(change) << QString::fromUtf8(change);
        }
    }

    void eachChangeWithdrawsTheOffer() {
        QFETCH(QString, change);
        tree->file("a.txt", "国家 needle");
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        window->txtCheck->click();
        window->previewFirstCheck->click();
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QCOMPARE(window->convertButton->text(), u"写入 1 个文件"_s);
        if (change == u"folder typed") {
            QTest::keyClick(window->pathEdit, Qt::Key_Backspace);
        } else if (change == u"folder chosen") {
            setEditPathText(window->pathEdit, Text(tree->root() + "/"));
        } else if (change == u"choice") {
            window->variantCombo->setCurrentIndex(1);
        } else if (change == u"extension box") {
            window->htmCheck->click();
        } else if (change == u"先预览") {
            window->previewFirstCheck->click();
        } else if (change == u"GBK box") {
            window->optionsDialog->gbkConvertCheck->click();
        } else if (change == u"further suffixes") {
            typeInto(window->optionsDialog->moreSuffixesEdit, u".ts"_s);
        } else if (change == u"suffix case") {
            window->optionsDialog->suffixCaseCheck->click();
        } else if (change == u"folders passed over") {
            typeInto(window->optionsDialog->excludeEdit, u" dist"_s);
        } else {
            typeInto(window->searchEdit, u"needle"_s);
            QTest::mouseClick(window->searchButton, Qt::LeftButton);
        }
        QCOMPARE(window->convertButton->text(), u"简体转繁体"_s);
        QVERIFY(window->convertButton->toolTip().isEmpty());
        QCOMPARE(tree->read("a.txt"), std::string("国家 needle"));
    }

    void conversionMarksWhatItLeftAlone() {
        tree->file("ok.txt", "\xE5\xB9\xB2\xE5\x90\x8E"); // 干后: 乾後 stays in GB 2312
        tree->file("guo.txt", "\xE5\x9B\xBD \xC2\xA9");   // 国 ©: 國 is outside it
        tree->file("kept.txt", "\xB8\xC9\xBA\xF3");       // 干后 in GBK: not UTF-8
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        window->txtCheck->click();
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QCOMPARE(tree->read("ok.txt"), std::string("\xE4\xB9\xBE\xE5\xBE\x8C"));
        QCOMPARE(tree->read("guo.txt"), std::string("\xE5\x9C\x8B \xC2\xA9"));
        QCOMPARE(tree->read("kept.txt"), std::string("\xB8\xC9\xBA\xF3"));
        QCOMPARE(window->resultList->count(), 3);
        QVERIFY2(window->statusEdit->text().startsWith(QStringLiteral(
                     "转换完成：改写 2 个文件，0 个无需转换，1 个未改动（不是 UTF-8 1 个）")),
                 qPrintable(window->statusEdit->text()));
        for (int row = 0; row < 3; ++row) {
            QListWidgetItem* item = window->resultList->item(row);
            const std::string path = itemText(window->resultList, row).str();
            const bool kept = path == tree->path("kept.txt");
            // A rewritten file says how many characters changed.
            QCOMPARE(item->data(outcomeWordRole).toString(), kept ? u"未改动"_s
                                                             : path == tree->path("ok.txt")
                                                                 ? u"已改写 2 字"_s
                                                                 : u"已改写 1 字"_s);
            QCOMPARE(item->toolTip().contains(QStringLiteral("未改动")), kept);
            if (kept) {
                clickLine(row);
                QVERIFY(window->statusEdit->text().startsWith(shownPath(tree->path("kept.txt"))));
                QVERIFY(window->statusEdit->text().contains(QStringLiteral("不是 UTF-8")));
            }
        }
    }

    // In UTF-8 mode any character can be searched for, and the preview marks every occurrence,
    // the first selected; in GBK mode a text GBK cannot hold empties the list and says why.
    void searchTextOfAnyCharacter() {
        tree->file("page.htm", "\xED\x95\x9C \xC2\xA9 \xED\x95\x9C"); // 한 © 한
        tree->file("other.htm", "nothing");
        window->utf8Check->click();
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        // Typing handles ASCII only: the box gets its text set, as a paste would.
        window->searchEdit->setText(QStringLiteral("한"));
        QTest::mouseClick(window->searchButton, Qt::LeftButton);
        QCOMPARE(listed(*window), std::set<std::string>{tree->path("page.htm")});
        clickLine(0);
        QCOMPARE(codeViewText(), QStringLiteral("한 © 한"));
        QCOMPARE(window->codeView->hits(), (std::vector<TextRange>{{0, 3}, {7, 10}}));
        QCOMPARE(window->codeView->editor()->selectedText(), QStringLiteral("한"));

        window->utf8Check->click();
        QTest::mouseClick(window->searchButton, Qt::LeftButton);
        QCOMPARE(window->resultList->count(), 0);
        QVERIFY(window->statusEdit->text().contains(QStringLiteral("GBK")));
        QVERIFY(window->statusEdit->text().contains(QStringLiteral("UFT-8")));
    }

    void enterInPasteEditFetchesTheClipboard_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("ASCII") << QStringLiteral("abc") << QStringLiteral("abc");
        // 文件 in UTF-8 read as code page 936: every pair of its bytes is a character there.
        QTest::newRow("UTF-8 bytes that reached the clipboard undecoded")
            << decodeCp936("\xE6\x96\x87\xE4\xBB\xB6").value_or(QString())
            << QStringLiteral("文件");
        QTest::newRow("ordinary Chinese text comes as it is")
            << QStringLiteral("中文") << QStringLiteral("中文");
        QTest::newRow("so do an emoji and Korean")
            << QStringLiteral("😀 한국어") << QStringLiteral("😀 한국어");
        QTest::newRow("empty clipboard") << QString() << QString();
    }

    void enterInPasteEditFetchesTheClipboard() {
        QFETCH(QString, clipboard);
        QFETCH(QString, pasted);
        QGuiApplication::clipboard()->setText(clipboard);
        window->pasteEdit->setText(QStringLiteral("typed before"));
        window->pasteEdit->setFocus();
        QTest::keyClick(window->pasteEdit, Qt::Key_A);
        QCOMPARE(window->pasteEdit->text(), QStringLiteral("typed beforea"));
        QTest::keyClick(window->pasteEdit, Qt::Key_Return);
        QCOMPARE(window->pasteEdit->text(), pasted);
    }

    void directConvertShowsAndCopiesTheTraditionalForm() {
        struct Case {
            QString pasted;
            QString converted;
        } cases[] = {
            {QStringLiteral("简体中文"), QStringLiteral("簡體中文")},
            {QStringLiteral("“国门”"), QStringLiteral("『國門』")},
            {QStringLiteral("国 😀 한 ©"), QStringLiteral("國 😀 한 ©")},
            {QString(), QString()},
        };
        for (const Case& c : cases) {
            window->pasteEdit->setText(c.pasted);
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            QTest::mouseClick(window->directConvertButton, Qt::LeftButton);
            QCOMPARE(window->convertedEdit->text(), c.converted);
            QCOMPARE(QGuiApplication::clipboard()->text(), c.converted);
            QCOMPARE(window->pasteEdit->text(), c.pasted);
        }
    }

    void folderPickerOpensWherePathEditIsAndCancelKeepsIt() {
        tree->folder("start/here/inside");
        tree->folder("chosen");
        const QString typed = shownPath(tree->path("start/here"));
        struct Case {
            const char* why;
            QString before;
            QString opensAt;
            bool choose;
            QString after;
        } cases[] = {
            {"chosen", typed, typed, true, shownPath(tree->path("chosen"))},
            {"cancelled", typed, typed, false, typed},
            {"a path typed half right opens at what exists of it",
             typed + QStringLiteral("/not/yet"), typed, false, typed + QStringLiteral("/not/yet")},
        };
        for (const Case& c : cases) {
            window->pathEdit->setText(c.before);
            QString title;
            QString opensAt;
            QString kind;
            QString date;
            bool shown = false;
            // Waits for the chooser to be up, then answers it.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr || shown) {
                    return;
                }
                shown = true;
                title = dialog->windowTitle();
                opensAt = dialog->directory().absolutePath();
                // Its list in Chinese: a folder's kind, and its date in a Chinese form.
                const QAbstractProxyModel* shownList = dialog->proxyModel();
                QVERIFY(shownList != nullptr);
                auto* files = qobject_cast<QFileSystemModel*>(shownList->sourceModel());
                QVERIFY(files != nullptr);
                const QModelIndex inside =
                    files->index(QString::fromStdString(tree->path("start/here/inside")));
                kind = shownList->mapFromSource(inside.siblingAtColumn(2)).data().toString();
                date = shownList->mapFromSource(inside.siblingAtColumn(3)).data().toString();
                if (c.choose) {
                    dialog->setDirectory(QString::fromStdString(tree->path("chosen")));
                    static_cast<QDialog*>(dialog)->accept();
                } else {
                    dialog->reject();
                }
            });
            poll.start(10);
            QTest::mouseClick(window->openButton, Qt::LeftButton);
            QVERIFY2(shown, c.why);
            QCOMPARE(title, QStringLiteral("浏览文件夹"));
            QCOMPARE(opensAt, c.opensAt);
            QCOMPARE(kind, u"文件夹"_s);
            QVERIFY2(!date.isEmpty() && !date.contains(QRegularExpression(u"[A-Za-z]"_s)),
                     qPrintable(date));
            QCOMPARE(window->pathEdit->text(), c.after);
        }
    }
};

QTEST_MAIN(RunsWindowTest)
#include "RunsWindowTest.moc"
