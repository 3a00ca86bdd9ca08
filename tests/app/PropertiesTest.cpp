// The control properties that the handlers read and write: clamping, the absent text, and the
// exact bytes behind edit boxes and list items.
#include "ControlProperties.h"
#include "MainWindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace Qt::Literals::StringLiterals;

using namespace quarnel;

namespace {

// Lets one data table drive four pairs of getters and setters; read() and write() turn the value
// into the matching call.
enum class Property { Left, Top, Width, Height };

int32_t read(const QWidget* w, Property p) {
    switch (p) {
    case Property::Left:
        return leftOf(w);
    case Property::Top:
        return topOf(w);
    case Property::Width:
        return widthOf(w);
    case Property::Height:
        return heightOf(w);
    }
    // Reached only by a value outside the enumeration. With no default in the switch, a compiler
    // can still warn when a new enumerator is not handled.
    return 0;
}

void write(QWidget* w, Property p, int32_t v) {
    switch (p) {
    case Property::Left:
        return setLeft(w, v);
    case Property::Top:
        return setTop(w, v);
    case Property::Width:
        return setWidth(w, v);
    case Property::Height:
        return setHeight(w, v);
    }
}

// The length comes from view(), so a zero byte inside the text would not cut the copy short. An
// absent text gives an empty array, and Qt treats that as equal to the null QByteArray() in the
// tables.
QByteArray bytesOf(const Text& t) {
    return QByteArray(t.c_str(), qsizetype(t.view().size()));
}

} // namespace

Q_DECLARE_METATYPE(Property)

class PropertiesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

private slots:
    // A new window for each data row keeps text, list items and geometry written by one row out of
    // the next. It is shown because later tests give its controls the focus.
    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() { window.reset(); }

    // Sizes are held to 0..32627 and places to -32627..32627. The rows take values on the limit,
    // one past it and far outside: a top of 32628 becomes 32627, a width of -5 becomes 0.
    void placeAndSizeAreClamped_data() {
        QTest::addColumn<Property>("property");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("expected");
        QTest::newRow("width 40000") << Property::Width << 40000 << 32627;
        QTest::newRow("width -5") << Property::Width << -5 << 0;
        QTest::newRow("width 32627") << Property::Width << 32627 << 32627;
        QTest::newRow("height 40000") << Property::Height << 40000 << 32627;
        QTest::newRow("height -1") << Property::Height << -1 << 0;
        QTest::newRow("left 40000") << Property::Left << 40000 << 32627;
        QTest::newRow("left -40000") << Property::Left << -40000 << -32627;
        QTest::newRow("top -32627") << Property::Top << -32627 << -32627;
        QTest::newRow("top 32628") << Property::Top << 32628 << 32627;
        QTest::newRow("left 12") << Property::Left << 12 << 12;
    }

    void placeAndSizeAreClamped() {
        QFETCH(Property, property);
        QFETCH(int, written);
        QFETCH(int, expected);
        // A control inside the window has no frame, so the number written and its geometry() can
        // be compared directly; the window itself has its own test below.
        QWidget* control = window->convertButton;
        const QRect before = control->geometry();
        write(control, property, written);
        QCOMPARE(read(control, property), expected);
        // Only the written coordinate or dimension moved.
        const QRect after = control->geometry();
        // Each of these four lines expects the clamped value if its property was the one written
        // and the earlier value if not, so a setter that disturbs a neighbouring value fails.
        QCOMPARE(after.width(), property == Property::Width ? expected : before.width());
        QCOMPARE(after.height(), property == Property::Height ? expected : before.height());
        QCOMPARE(after.x(), property == Property::Left ? expected : before.x());
        QCOMPARE(after.y(), property == Property::Top ? expected : before.y());
    }

    void windowSizeIsTheClientPlusTheFormsFrame() {
        setWidth(window.get(), 1200);
        setHeight(window.get(), 700);
        // The frame counts as 8 across and 30 down: 1200 - 8 = 1192 and 700 - 30 = 670. Reading
        // adds the same amounts back.
        QCOMPARE(window->size(), QSize(1192, 670));
        QCOMPARE(widthOf(window.get()), 1200);
        QCOMPARE(heightOf(window.get()), 700);
        setLeft(window.get(), 10);
        setTop(window.get(), 20);
        QCOMPARE(leftOf(window.get()), 10);
        QCOMPARE(topOf(window.get()), 20);
        // Moving the window must leave its size alone, so the size is checked again after both
        // setters.
        QCOMPARE(window->size(), QSize(1192, 670));
    }

    void itemText_data() {
        QTest::addColumn<QList<QByteArray>>("items");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("expected");
        const QList<QByteArray> none;
        // Deliberately not in alphabetical order, so a list that sorted its items would fail the
        // two rows that read them back.
        const QList<QByteArray> two = {"/b/second", "/a/first"};
        QTest::newRow("empty list, -1") << none << -1 << QByteArray();
        QTest::newRow("empty list, 0") << none << 0 << QByteArray();
        QTest::newRow("empty list, 5") << none << 5 << QByteArray();
        QTest::newRow("kept in the order added, 0") << two << 0 << QByteArray("/b/second");
        QTest::newRow("kept in the order added, 1") << two << 1 << QByteArray("/a/first");
        QTest::newRow("one past the end") << two << 2 << QByteArray();
        // An index below 0 other than -1 has to be refused as well, not only the value that means
        // no selection.
        QTest::newRow("below 0") << two << -2 << QByteArray();
        // Names that are not UTF-8 come back byte for byte.
        QTest::newRow("GBK name") << QList<QByteArray>{"/t/\xD6\xD0\xCE\xC4.txt"} << 0
                                  << QByteArray("/t/\xD6\xD0\xCE\xC4.txt");
        QTest::newRow("invalid in every encoding")
            << QList<QByteArray>{"/t/\xFF\x80\xFE"} << 0 << QByteArray("/t/\xFF\x80\xFE");
    }

    void itemText() {
        QFETCH(QList<QByteArray>, items);
        QFETCH(int, index);
        QFETCH(QByteArray, expected);
        for (const QByteArray& item : items) {
            addItem(window->resultList, Text(item.toStdString()));
        }
        // The leading :: is needed because this slot has the same name and would hide the function
        // under test.
        QCOMPARE(bytesOf(::itemText(window->resultList, index)), expected);
        // Adding items must not select one, or a handler would act on a line the user did not
        // choose.
        QCOMPARE(selectedIndex(window->resultList), -1);
    }

    // The same name is added once as UTF-8 bytes and once as GBK bytes, and both lines must read
    // alike. The bytes themselves are covered by itemText.
    void listShowsPathsDecodedForReading() {
        addItem(window->resultList, Text("/t/\xE4\xB8\xAD\xE6\x96\x87.txt"));
        addItem(window->resultList, Text("/t/\xD6\xD0\xCE\xC4.txt"));
        QCOMPARE(window->resultList->item(0)->text(), u"/t/中文.txt"_s);
        QCOMPARE(window->resultList->item(1)->text(), u"/t/中文.txt"_s);
        clearItems(window->resultList);
        QCOMPARE(window->resultList->count(), 0);
        QCOMPARE(selectedIndex(window->resultList), -1);
    }

    void editText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty is absent") << u""_s << QByteArray();
        QTest::newRow("ASCII") << u"abc"_s << QByteArray("abc");
        QTest::newRow("Chinese becomes GBK") << u"中文"_s << QByteArray("\xD6\xD0\xCE\xC4");
        // The second character ends in the byte 0x77, which is below 0x80 and so cannot occur in a
        // GB 2312 pair; only the wider GBK range holds it.
        QTest::newRow("GBK outside GB 2312") << u"繁體"_s << QByteArray("\xB7\xB1\xF3\x77");
        // One character without a GBK form makes the whole text absent: the a and b around it are
        // not handed back either.
        QTest::newRow("an emoji has no form: absent") << u"a😀b"_s << QByteArray();
        QTest::newRow("Korean has no form: absent") << u"한"_s << QByteArray();
    }

    void editText() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, expected);
        // Typed as an input method hands Chinese to the box: committed text.
        window->searchEdit->setFocus();
        QInputMethodEvent typing;
        typing.setCommitString(typed);
        // sendEvent delivers the commit before it returns, so the box can be read on the next
        // line.
        QApplication::sendEvent(window->searchEdit, &typing);
        // Checked first so that a failure to enter the text is not mistaken for a failure to
        // convert it.
        QCOMPARE(window->searchEdit->text(), typed);
        QCOMPARE(bytesOf(::editText(window->searchEdit)), expected);
    }

    // Unlike editText, a typed path becomes UTF-8 here, so a Korean name that editText would
    // report as absent keeps its three bytes.
    void typedPathsBecomeFileSystemBytes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ASCII") << u"/tmp/site"_s << QByteArray("/tmp/site");
        QTest::newRow("Chinese, as the file system spells it")
            << u"/tmp/中文"_s << QByteArray("/tmp/\xE4\xB8\xAD\xE6\x96\x87");
        QTest::newRow("Korean, which code page 936 lacks")
            << u"/tmp/한"_s << QByteArray("/tmp/\xED\x95\x9C");
        QTest::newRow("empty is absent") << u""_s << QByteArray();
    }

    void typedPathsBecomeFileSystemBytes() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, expected);
        window->pathEdit->setFocus();
        // Selected so that the committed text replaces what the box holds instead of being added
        // to it.
        window->pathEdit->selectAll();
        QInputMethodEvent typing;
        typing.setCommitString(typed);
        QApplication::sendEvent(window->pathEdit, &typing);
        QCOMPARE(window->pathEdit->text(), typed);
        QCOMPARE(bytesOf(editPathText(window->pathEdit)), expected);
    }

    void writtenEditTextComesBackExactly() {
        setEditText(window->statusEdit, Text("\xD6\xD0\xCE\xC4"));
        QCOMPARE(window->statusEdit->text(), u"中文"_s);
        QCOMPARE(bytesOf(::editText(window->statusEdit)), QByteArray("\xD6\xD0\xCE\xC4"));

        // A path that is UTF-8 on disk is shown as such and handed back as its bytes.
        setEditPathText(window->pathEdit, Text("/home/\xE7\x94\xA8\xE6\x88\xB7"));
        // The path was written as UTF-8 bytes, and the plain ::editText below must return those,
        // not the GBK form it would make of the same characters had they been typed.
        QCOMPARE(window->pathEdit->text(), u"/home/用户"_s);
        QCOMPARE(bytesOf(::editText(window->pathEdit)),
                 QByteArray("/home/\xE7\x94\xA8\xE6\x88\xB7"));

        // Bytes that are not code page 936 survive while the box is untouched...
        setEditText(window->statusEdit, Text("a\xFF"));
        QCOMPARE(bytesOf(::editText(window->statusEdit)), QByteArray("a\xFF"));
        // ...and once the user edits, the box holds what it shows.
        window->statusEdit->setFocus();
        // Puts the cursor at the end without selecting, so that Backspace removes just the
        // character shown for the byte 0xFF and leaves the a.
        window->statusEdit->end(false);
        QTest::keyClick(window->statusEdit, Qt::Key_Backspace);
        QCOMPARE(bytesOf(::editText(window->statusEdit)), QByteArray("a"));

        // Writing an absent text empties the box, and reading it gives an absent text again.
        setEditText(window->convertedEdit, Text());
        QVERIFY(::editText(window->convertedEdit).empty());
    }

    void checkedAndPosition() {
        QVERIFY(!checked(window->utf8Check));
        window->utf8Check->click();
        QVERIFY(checked(window->utf8Check));
        // The order matters: QProgressBar ignores a value outside its range, so an unclamped 150
        // would leave the earlier 33 on show. Clamped, 150 gives 100 and -3 gives 0.
        for (auto [written, shown] : {std::pair{33, 33}, {150, 100}, {-3, 0}, {100, 100}}) {
            setPosition(window->progressBar, written);
            QCOMPARE(position(window->progressBar), shown);
        }
    }
};

QTEST_MAIN(PropertiesTest)
#include "PropertiesTest.moc"
