// The runs, the preview, the clipboard tool and the folder picker, driven through the window's
// controls offscreen as a user would drive them.
#include "CodePage936.h"
#include "CodeView.h"
#include "ControlProperties.h"
#include "MainWindow.h"
#include "PumpHook.h"
#include "StartUp.h"
#include "TempTree.h"

#include <Qsci/qsciscintilla.h>
#include <QtTest>
#include <QtWidgets>
#include <memory>
#include <set>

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

} // namespace

class RunsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Quarnel> quarnel;
    MainWindow* window = nullptr;
    std::unique_ptr<TempTree> tree;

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
    }

    QString codeViewText() const { return window->codeView->editor()->text(); }

    void search(const QString& needle) {
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        typeInto(window->searchEdit, needle);
        QTest::mouseClick(window->searchButton, Qt::LeftButton);
    }

private slots:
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

    void oneRunAtATime() {
        for (int k = 0; k < 4; ++k) {
            // Named, not a temporary: GCC 12 warns (-Wrestrict) on "f" + std::to_string(k).
            const std::string number = std::to_string(k);
            tree->file("f" + number + ".txt", "needle");
        }
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        typeInto(window->searchEdit, QStringLiteral("needle"));
        int tries = 0;
        PumpHook hook([&] {
            QVERIFY(!window->searchButton->isEnabled());
            QVERIFY(!window->convertButton->isEnabled());
            // A click on a disabled button does nothing; a handler called anyway is refused.
            QTest::mouseClick(window->searchButton, Qt::LeftButton);
            window->handlers.runSearch();
            window->handlers.runConvert();
            ++tries;
        });
        QTest::mouseClick(window->searchButton, Qt::LeftButton);
        QVERIFY(tries > 0);
        QCOMPARE(window->resultList->count(), 4);
        QVERIFY(window->searchButton->isEnabled());
    }

    void closingTheWindowEndsTheRunCleanly() {
        for (int k = 0; k < 6; ++k) {
            const std::string number = std::to_string(k);
            tree->file("d" + number + "/f.txt", "\xE5\xB9\xB2\xE5\x90\x8E");
        }
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        window->txtCheck->click();
        int pumps = 0;
        PumpHook hook([&] {
            if (++pumps == 3) {
                window->close(); // in the middle of the walk
            }
        });
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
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

    void conversionMarksWhatItLeftAlone() {
        tree->file("ok.txt", "\xE5\xB9\xB2\xE5\x90\x8E"); // 干后: 乾後 stays in GB 2312
        tree->file("kept.txt", "\xE5\x9B\xBD");           // 国: 國 is outside it
        typeInto(window->pathEdit, QString::fromStdString(tree->root()));
        window->txtCheck->click();
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QCOMPARE(tree->read("ok.txt"), std::string("\xE4\xB9\xBE\xE5\xBE\x8C"));
        QCOMPARE(tree->read("kept.txt"), std::string("\xE5\x9B\xBD"));
        QCOMPARE(window->resultList->count(), 2);
        QVERIFY(window->statusEdit->text().startsWith(QStringLiteral("转换完成：改写 1 个文件")));
        QVERIFY(window->statusEdit->text().contains(QStringLiteral("GB 2312")));
        for (int row = 0; row < 2; ++row) {
            QListWidgetItem* item = window->resultList->item(row);
            const bool kept = itemText(window->resultList, row).str() == tree->path("kept.txt");
            QCOMPARE(!item->icon().isNull(), kept);
            QCOMPARE(item->toolTip().contains(QStringLiteral("未改动")), kept);
            if (kept) {
                clickLine(row);
                QVERIFY(window->statusEdit->text().startsWith(shownPath(tree->path("kept.txt"))));
                QVERIFY(window->statusEdit->text().contains(QStringLiteral("未改动")));
            }
        }
    }

    void enterInPasteEditFetchesTheClipboard_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("ASCII") << QStringLiteral("abc") << QStringLiteral("abc");
        // 文件 in UTF-8 read as code page 936: every pair of its bytes is a character there.
        QTest::newRow("UTF-8 bytes that reached the clipboard undecoded")
            << decodeCp936("\xE6\x96\x87\xE4\xBB\xB6").value_or(QString())
            << QStringLiteral("文件");
        QTest::newRow("ordinary Chinese text is not UTF-8") << QStringLiteral("中文") << QString();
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

    void folderPickerFillsOrEmptiesPathEdit() {
        tree->folder("chosen");
        struct Case {
            bool choose;
            QString expected;
        } cases[] = {
            {true, shownPath(tree->path("chosen"))},
            {false, QString()},
        };
        for (const Case& c : cases) {
            window->pathEdit->setText(QStringLiteral("/somewhere/before"));
            QString title;
            QTimer::singleShot(100, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr);
                title = dialog->windowTitle();
                if (c.choose) {
                    dialog->setDirectory(QString::fromStdString(tree->path("chosen")));
                    static_cast<QDialog*>(dialog)->accept();
                } else {
                    dialog->reject();
                }
            });
            QTest::mouseClick(window->openButton, Qt::LeftButton);
            QCOMPARE(title, QStringLiteral("浏览文件夹"));
            QCOMPARE(window->pathEdit->text(), c.expected);
        }
    }
};

QTEST_MAIN(RunsWindowTest)
#include "RunsWindowTest.moc"
