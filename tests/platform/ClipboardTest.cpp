// The clipboard and the event pump inside a real (offscreen) application.
#include "Clipboard.h"
#include "EventPump.h"
#include "QtEventPump.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

using namespace quarnel;

// The slots share the one clipboard of the process, so each slot that reads it first puts there
// what it needs. The leading :: in the slots reaches the free functions under test; without it the
// name would find the slot itself.
class ClipboardTest : public QObject {
    Q_OBJECT

    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

    // The length comes from the view, so a zero byte inside the text would show in the comparison
    // instead of ending it early.
    static QByteArray bytesOf(const Text& t) {
        return QByteArray(t.c_str(), qsizetype(t.view().size()));
    }

private slots:
    void clipboardText_data() {
        QTest::addColumn<QString>("onClipboard");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ASCII") << u"abc"_s << QByteArray("abc");
        QTest::newRow("Chinese as GBK") << u"中文"_s << QByteArray("\xD6\xD0\xCE\xC4");
        // The _s literal carries all five characters, so "cd" does reach the clipboard.
        QTest::newRow("cut at a zero") << u"ab\0cd"_s << QByteArray("ab");
        // A null and an empty QByteArray compare equal, so this row checks that no bytes come
        // back.
        QTest::newRow("empty is absent") << u""_s << QByteArray();
        QTest::newRow("an emoji makes it absent") << u"中😀"_s << QByteArray();
    }

    void clipboardText() {
        QFETCH(QString, onClipboard);
        QFETCH(QByteArray, expected);
        clipboard()->setText(onClipboard);
        QCOMPARE(bytesOf(::clipboardText()), expected);
    }

    void aPictureAloneIsNoText() {
        // The clipboard takes ownership in setMimeData, so the test must not delete this.
        auto* picture = new QMimeData;
        picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
        clipboard()->setMimeData(picture);
        QVERIFY(::clipboardText().empty());
    }

    void setClipboardText() {
        // The last pair ends in 0x77, which alone is the ASCII letter w, so it must be handled as
        // one character of two bytes.
        QVERIFY(::setClipboardText(Text("\xB7\xB1\xF3\x77")));
        QCOMPARE(clipboard()->text(), u"繁體"_s);
        QCOMPARE(bytesOf(::clipboardText()), QByteArray("\xB7\xB1\xF3\x77"));
        // The absent text leaves the empty text, which reads back as absent.
        QVERIFY(::setClipboardText(Text()));
        QCOMPARE(clipboard()->text(), QString());
        QVERIFY(::clipboardText().empty());
    }

    void textThatIsNotGbkIsRefusedAndChangesNothing() {
        clipboard()->setText(u"before"_s);
        QVERIFY(!::setClipboardText(Text("ab\x81")));
        QCOMPARE(clipboard()->text(), u"before"_s);
    }

    void pumpHandlesWhatIsWaiting() {
        installQtEventPump();
        bool ran = false;
        // A zero timer waits for the next event processing, so ran stays false unless pumpEvents
        // delivers it.
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        pumpEvents();
        QVERIFY(ran);
        setEventPump(nullptr);
    }

    void quitStaysForTheMainLoop() {
        installQtEventPump();
        bool pumpedAndReturned = false;
        QTimer::singleShot(0, this, [&pumpedAndReturned] {
            QCoreApplication::quit();
            pumpEvents();
            pumpEvents();
            pumpedAndReturned = true;
        });
        // A quit taken by the pump would leave this loop running until the guard fires.
        bool guardFired = false;
        // The guard exits with 1 where quit gives 0, so the result of exec already tells which of
        // them ended the loop.
        QTimer::singleShot(5000, this, [&guardFired] {
            guardFired = true;
            QCoreApplication::exit(1);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(pumpedAndReturned);
        QVERIFY(!guardFired);
        setEventPump(nullptr);
    }
};

QTEST_MAIN(ClipboardTest)
#include "ClipboardTest.moc"
