// The form as the user meets it: every control in its place, the focus order, Esc, the key
// releases of pasteEdit and the events that reach the handlers.
#include "CodeView.h"
#include "ControlProperties.h"
#include "FileServices.h"
#include "MainWindow.h"
#include "StartUp.h"
#include "VirtualKey.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <Qsci/qsciscintilla.h>
#include <QtTest>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

using namespace quarnel;

namespace {

// One expected control. formMatchesTheLiveWidgets compares kind with the exact class name from the
// meta-object, so CodeView needs its namespace. The geometry is relative to the parent: openButton
// at (878, 16) in pathGroup, itself at (8, 8), stands at (886, 24) in the window.
struct FormRow {
    const char* role;
    const char* kind;
    const char* parent;
    QRect geometry;
    QString caption;
    // Only zero or not zero is tested, against the control's tab focus policy. The order itself is
    // tested by the chain in focusOrder_data, so a new control has to go in there too.
    int tab; // place in the focus order, 0 for none
};

// The form, written out apart from the code that builds it.
const FormRow form[] = {
    {"pathGroup", "QGroupBox", "mainWindow", {8, 8, 944, 56}, u"文件路径"_s, 0},
    {"pathEdit", "QLineEdit", "pathGroup", {16, 17, 848, 24}, u""_s, 1},
    {"openButton", "QPushButton", "pathGroup", {878, 16, 48, 24}, u"打开"_s, 2},
    {"searchGroup", "QGroupBox", "mainWindow", {8, 160, 320, 344}, u"文件查找"_s, 0},
    {"contentGroup", "QGroupBox", "mainWindow", {328, 160, 628, 344}, u"内容显示"_s, 0},
    {"searchEdit", "QLineEdit", "searchGroup", {96, 16, 168, 24}, u""_s, 3},
    {"searchLabel", "QLabel", "searchGroup", {15, 16, 73, 24}, u"查找字符串："_s, 0},
    {"searchButton", "QPushButton", "searchGroup", {266, 16, 48, 24}, u"查找"_s, 4},
    {"resultList", "QListWidget", "searchGroup", {8, 48, 304, 288}, u""_s, 5},
    {"progressBar", "QProgressBar", "mainWindow", {0, 530, 960, 24}, u""_s, 0},
    {"statusEdit", "QLineEdit", "mainWindow", {0, 506, 960, 24}, u""_s, 6},
    {"convertButton", "QPushButton", "mainWindow", {864, 64, 88, 24}, u"简体转繁体"_s, 7},
    {"aspCheck", "QCheckBox", "mainWindow", {64, 72, 72, 16}, u".asp"_s, 8},
    {"jsCheck", "QCheckBox", "mainWindow", {152, 72, 64, 16}, u".js"_s, 9},
    {"cssCheck", "QCheckBox", "mainWindow", {232, 72, 64, 16}, u".css"_s, 10},
    {"htmCheck", "QCheckBox", "mainWindow", {312, 72, 64, 16}, u".htm"_s, 11},
    {"htmlCheck", "QCheckBox", "mainWindow", {392, 72, 72, 16}, u".html"_s, 12},
    {"txtCheck", "QCheckBox", "mainWindow", {479, 67, 72, 24}, u".txt"_s, 13},
    {"pasteEdit", "QLineEdit", "mainWindow", {40, 104, 248, 32}, u""_s, 14},
    {"convertedEdit", "QLineEdit", "mainWindow", {320, 104, 256, 32}, u""_s, 15},
    {"directConvertButton", "QPushButton", "mainWindow", {592, 104, 64, 24}, u"直接转换"_s, 16},
    {"phpCheck", "QCheckBox", "mainWindow", {560, 70, 56, 24}, u".php"_s, 17},
    {"utf8Check", "QCheckBox", "mainWindow", {864, 136, 80, 16}, u"UFT-8"_s, 18},
    {"codeView", "quarnel::CodeView", "contentGroup", {4, 18, 620, 320}, u""_s, 19},
    {"csCheck", "QCheckBox", "mainWindow", {624, 72, 48, 24}, u"cs"_s, 20},
    {"pyCheck", "QCheckBox", "mainWindow", {680, 72, 48, 24}, u".py"_s, 21},
};

// The controls beyond the form in its free room, with their places in the focus order: 选项
// after convertButton, 自动识别编码 after utf8Check.
const FormRow added[] = {
    {"optionsButton", "QPushButton", "mainWindow", {752, 66, 64, 24}, u"选项"_s, 8},
    {"autoEncodingCheck", "QCheckBox", "mainWindow", {770, 136, 94, 16}, u"自动识别编码"_s, 21},
};

// Tries each kind that carries text in turn; QAbstractButton covers both push buttons and check
// boxes. The list, the progress bar and the code view fall through to an empty string, which
// equals the u"" of their rows. For a line edit this is its present text, so those rows also
// demand that the box starts empty.
QString captionOf(const QWidget* w) {
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        return g->title();
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        return l->text();
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        return e->text();
    }
    return {};
}

// The two arguments of one pasteFromClipboard call. In modifiers Ctrl counts 1, Shift 2 and Alt 4,
// as the rows of keyReleasedInPasteEdit_data have it; the keypad flag adds nothing.
struct KeyCall {
    int32_t keyCode;
    int32_t modifiers;
};

} // namespace

// Each test, and each data row of a test, gets a fresh window from init(), whose handlers only
// note that they were called. The tests send keys and clicks to the real controls and then compare
// calls, keyCalls or the place of the focus, so no search or conversion is run through these
// handlers.
class FormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    // Handler names in the order they were called. pasteFromClipboard is not among them: it has
    // arguments to check and goes to keyCalls, so a test can demand that a key reached that
    // handler and no other.
    QStringList calls;
    std::vector<KeyCall> keyCalls;

    // Searches all levels below the window by object name and gives null when there is no such
    // control, which is why the table loops test the pointer before they use it.
    QWidget* control(const char* role) const {
        return window->findChild<QWidget*>(QLatin1String(role));
    }

    // The form control that holds the focus (the code view's component counts as codeView).
    QString focusedRole() const {
        // Climbs from the widget that has the focus to the first ancestor with a known name. With
        // the focus in the code view's editor, the climb ends at codeView.
        for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
            // variantCombo is in neither table, so it has to be matched by itself.
            if (w->objectName() == u"variantCombo"_s) {
                return w->objectName();
            }
            for (const FormRow& row : added) {
                if (w->objectName() == QLatin1String(row.role)) {
                    return w->objectName();
                }
            }
            for (const FormRow& row : form) {
                if (w->objectName() == QLatin1String(row.role)) {
                    return w->objectName();
                }
            }
        }
        // Reached when nothing has the focus or no ancestor is known. No control has this name, so
        // a comparison with a role fails and shows the reason.
        return u"(none)"_s;
    }

private slots:
    // Runs once, before the first init(), so the run directory is on record before
    // createdEventFillsPathEditWithTheRunDirectory compares with it.
    void initTestCase() { recordRunDirectory(); }

    // Qt Test calls this before every test function and again for every data row, so no focus,
    // text or recorded call carries over from one row to the next.
    void init() {
        window = std::make_unique<MainWindow>();
        calls.clear();
        keyCalls.clear();
        // The inner lambda outlives this call, so it takes name by value. That copies only the
        // pointer, which is enough for the string literals passed below; a temporary string's
        // characters would be gone by the time a handler ran.
        auto record = [this](const char* name) { return [this, name] { calls << name; }; };
        window->handlers.pickFolder = record("pickFolder");
        window->handlers.runSearch = record("runSearch");
        window->handlers.startSearch = record("startSearch");
        window->handlers.runConvert = record("runConvert");
        window->handlers.directConvert = record("directConvert");
        window->handlers.previewSelection = record("previewSelection");
        window->handlers.pasteFromClipboard = [this](int32_t code, int32_t modifiers) {
            keyCalls.push_back({code, modifiers});
        };
        window->show();
        window->activateWindow();
        // Focus is given only in an active window, and activation may come later than show().
        // Without the wait, the focus tests could read no focus widget at all. If it fails here,
        // Qt Test does not run the test function.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Destroys the window before the next init(). The assignment there builds the new window
    // before it lets go of the old one, so without this two windows would exist at once.
    void cleanup() { window.reset(); }

    // Checks both ways: every row must have its live control, and every live child must have its
    // row. roles gathers the expected names on the way, and the set comparison at the end finds
    // any control that no table mentions.
    void formMatchesTheLiveWidgets() {
        QSet<QString> roles;
        for (const FormRow& row : form) {
            QWidget* w = control(row.role);
            QVERIFY2(w != nullptr, row.role);
            roles << QLatin1String(row.role);
            QCOMPARE(w->metaObject()->className(), row.kind);
            QCOMPARE(w->parentWidget()->objectName(), QLatin1String(row.parent));
            QCOMPARE(w->geometry(), row.geometry);
            QCOMPARE(captionOf(w), row.caption);
            // Ties the table's number to the policy: a row with 0, such as a group box or the
            // label, must not take the focus by Tab, and a numbered row must.
            QCOMPARE(bool(w->focusPolicy() & Qt::TabFocus), row.tab != 0);
            QVERIFY(w->isVisible());
            QVERIFY(w->isEnabled());
        }
        // Added in the form's free room: the conversion choice, and its note, shown only for a
        // choice that changes the text's length.
        auto* combo = qobject_cast<QComboBox*>(control("variantCombo"));
        QVERIFY(combo != nullptr);
        QCOMPARE(combo->parentWidget(), window.get());
        QCOMPARE(combo->geometry(), QRect(664, 104, 104, 24));
        QCOMPARE(combo->currentText(), u"繁体"_s);
        QVERIFY(combo->isVisible() && combo->isEnabled());
        QWidget* note = control("variantNote");
        QCOMPARE(note->metaObject()->className(), "QLabel");
        QCOMPARE(note->geometry(), QRect(664, 130, 104, 18));
        QVERIFY(!note->isVisible());
        // The note says so only for the choice that rewords.
        const QStringList choices = {u"繁体"_s, u"逐字"_s, u"台湾正体"_s, u"香港繁体"_s,
                                     u"台湾用语"_s};
        // Steps through the choices by code, not by mouse, and reads the note after each step. It
        // has to be hidden for the first four and shown for the fifth, 台湾用语.
        for (int k = 0; k < combo->count(); ++k) {
            combo->setCurrentIndex(k);
            QCOMPARE(combo->currentText(), choices[k]);
            QCOMPARE(note->isVisible(), choices[k] == u"台湾用语"_s);
        }
        QCOMPARE(combo->count(), 5);
        QCOMPARE(qobject_cast<QLabel*>(note)->text(), u"会改变文字长度"_s);
        QVERIFY(!combo->toolTip().isEmpty());
        combo->setCurrentIndex(0);
        roles << u"variantCombo"_s << u"variantNote"_s;
        // The same checks for the added controls, but without the parent and the tab number. Their
        // places in the focus order are tested by focusOrder, which passes through both.
        for (const FormRow& row : added) {
            QWidget* w = control(row.role);
            QVERIFY2(w != nullptr, row.role);
            QCOMPARE(w->metaObject()->className(), row.kind);
            QCOMPARE(w->geometry(), row.geometry);
            QCOMPARE(captionOf(w), row.caption);
            QVERIFY(w->isVisible() && w->isEnabled());
            roles << QLatin1String(row.role);
        }
        // Nothing beyond the 26 and those added: the children of the window and of its three
        // group boxes (the options' dialog is a window of its own).
        QSet<QString> present;
        for (QWidget* parent : {static_cast<QWidget*>(window.get()), control("pathGroup"),
                                control("searchGroup"), control("contentGroup")}) {
            // Direct children only, so that the parts inside a control, such as the code view's
            // editor, are not taken for controls of the form. The group boxes are searched
            // separately for the same reason.
            for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!child->isWindow()) {
                    // A child without a name puts an empty string in the set, and the comparison
                    // below then fails, so every new control needs an object name and a place in
                    // one of the lists.
                    present << child->objectName();
                }
            }
        }
        QCOMPARE(present, roles);
        // 26 rows of the form, 2 added rows, the combo and its note make 30. A role written twice
        // would collapse in the set and show up here as a smaller number.
        QCOMPARE(roles.size(), 30);
    }

    // Two sizes are compared: widthOf and heightOf give 968 x 584, which is 8 and 30 more than the
    // window's own 960 x 554. The centring is reckoned from the larger pair.
    void windowIsTitledSizedAndCentred() {
        QCOMPARE(window->windowTitle(), u"Quarnel"_s);
        QCOMPARE(widthOf(window.get()), 968);
        QCOMPARE(heightOf(window.get()), 584);
        QCOMPARE(window->size(), QSize(960, 554));
        // Centred, but never above or left of the screen's free area, where the title bar and
        // its window menu would be out of reach (the offscreen screen is 800 x 600).
        const QRect screen = window->screen()->availableGeometry();
        // With a free area of 800 x 600 the width gives (800 - 968) / 2 = -84, which max() raises
        // to 0, so the window starts at the left edge. The height gives (600 - 584) / 2 = 8, which
        // stays.
        QCOMPARE(leftOf(window.get()), screen.x() + std::max(0, (screen.width() - 968) / 2));
        QCOMPARE(topOf(window.get()), screen.y() + std::max(0, (screen.height() - 584) / 2));
        // The window manager is told the form's size as the least it may make the window.
        QCOMPARE(window->minimumSize(), QSize(960, 554));
    }

    void controlsStartInTheirFormState() {
        for (const char* check : {"aspCheck", "jsCheck", "cssCheck", "htmCheck", "htmlCheck",
                                  "txtCheck", "phpCheck", "utf8Check", "csCheck", "pyCheck"}) {
            QVERIFY2(!checked(qobject_cast<QCheckBox*>(control(check))), check);
        }
        for (const char* button :
             {"openButton", "searchButton", "convertButton", "directConvertButton"}) {
            auto* b = qobject_cast<QPushButton*>(control(button));
            // In a dialog, a default or autoDefault button is pressed by Enter from other
            // controls. Here Enter in searchEdit has its own handler, so these buttons must claim
            // neither role.
            QVERIFY2(!b->isDefault() && !b->autoDefault(), button);
        }
        QCOMPARE(window->resultList->count(), 0);
        QCOMPARE(window->resultList->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(selectedIndex(window->resultList), -1);
        QCOMPARE(window->progressBar->minimum(), 0);
        QCOMPARE(window->progressBar->maximum(), 100);
        QCOMPARE(position(window->progressBar), 0);
        QCOMPARE(window->codeView->editor()->length(), 0);
    }

    // init() does not raise the created event, so the other tests begin with an empty pathEdit;
    // only here is it called by hand.
    void createdEventFillsPathEditWithTheRunDirectory() {
        onMainWindowCreated(*window);
        const Text shown = editText(window->pathEdit);
        QCOMPARE(shown, runDirectory());
        // Must come before the next line: back() on an empty view is undefined, and a failed
        // QVERIFY leaves the function.
        QVERIFY(!shown.empty());
        QVERIFY(shown.view().back() != '/');
    }

    // Tab cannot leave the code view, so the circle is tested in pieces: forward up to the code
    // view, forward from csCheck beyond it, back from the control before it, and back from the
    // first control into it.
    void focusOrder_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QStringList>("expected");
        // The form's order with the added controls and variantCombo put in, up to the code view.
        // csCheck and pyCheck come after it and are written out in the rows that reach them. The
        // tab numbers in the form table do not count the added controls, so they fall behind from
        // optionsButton on.
        const QStringList chain = {u"pathEdit"_s,
                                   u"openButton"_s,
                                   u"searchEdit"_s,
                                   u"searchButton"_s,
                                   u"resultList"_s,
                                   u"statusEdit"_s,
                                   u"convertButton"_s,
                                   u"optionsButton"_s,
                                   u"aspCheck"_s,
                                   u"jsCheck"_s,
                                   u"cssCheck"_s,
                                   u"htmCheck"_s,
                                   u"htmlCheck"_s,
                                   u"txtCheck"_s,
                                   u"pasteEdit"_s,
                                   u"convertedEdit"_s,
                                   u"directConvertButton"_s,
                                   u"variantCombo"_s,
                                   u"phpCheck"_s,
                                   u"utf8Check"_s,
                                   u"autoEncodingCheck"_s,
                                   u"codeView"_s};
        // Tab inside the code view belongs to the code view: the focus stays.
        QTest::newRow("forward to the code view")
            << u"pathEdit"_s << true << (chain.mid(1) << u"codeView"_s);
        // Starts behind the code view, since Tab from inside it would go no further. After
        // pyCheck, the last, the order begins again at pathEdit.
        QTest::newRow("forward wraps from pyCheck")
            << u"csCheck"_s << true << QStringList{u"pyCheck"_s, u"pathEdit"_s, u"openButton"_s};
        // The chain without codeView, turned round: it begins with autoEncodingCheck and ends with
        // pathEdit. The row below drops the first entry, its own start, and adds pyCheck for the
        // step that wraps.
        QStringList back = chain.mid(0, chain.size() - 1);
        std::reverse(back.begin(), back.end());
        QTest::newRow("back from 自动识别编码")
            << u"autoEncodingCheck"_s << false << (back.mid(1) << u"pyCheck"_s);
        // codeView stands twice at the end because Shift+Tab, like Tab, stays with the code view
        // once the focus is in it.
        QTest::newRow("back wraps to pyCheck, then into the code view")
            << u"pathEdit"_s << false
            << QStringList{u"pyCheck"_s, u"csCheck"_s, u"codeView"_s, u"codeView"_s};
    }

    // Presses the key once for each expected stop and notes where the focus went. The lists are
    // compared whole at the end, so the order and the number of stops both count.
    void focusOrder() {
        QFETCH(QString, start);
        QFETCH(bool, forward);
        QFETCH(QStringList, expected);
        window->findChild<QWidget*>(start)->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusedRole(), start);
        QStringList visited;
        // The focus widget is asked for anew at each press, because the key has to go to the
        // control that the last press reached.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (forward) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            } else {
                // Qt reports Shift+Tab as the key Backtab with Shift still held, so both are sent.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            }
            visited << focusedRole();
        }
        QCOMPARE(visited, expected);
    }

    // Plain Esc must close the window from every kind of place that can hold the focus, the code
    // view included. With Shift or Ctrl held it must not.
    void escape_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("closes");
        const QStringList places = {u"pathEdit"_s,   u"searchEdit"_s,    u"statusEdit"_s,
                                    u"pasteEdit"_s,  u"convertedEdit"_s, u"resultList"_s,
                                    u"openButton"_s, u"aspCheck"_s,      u"codeView"_s};
        for (const QString& place : places) {
            QTest::addRow("Esc in %s", qPrintable(place))
                << place << Qt::KeyboardModifiers() << true;
        }
        QTest::newRow("Shift+Esc in pathEdit")
            << u"pathEdit"_s << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("Shift+Esc in the code view")
            << u"codeView"_s << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Esc in resultList")
            << u"resultList"_s << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    }

    void escape() {
        QFETCH(QString, focus);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, closes);
        window->findChild<QWidget*>(focus)->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusedRole(), focus);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape, modifiers);
        // The window is read after it has closed, and cleanup() still frees it. So it may hide on
        // closing but must not delete itself, as Qt::WA_DeleteOnClose would have it do.
        QCOMPARE(window->isVisible(), !closes);
    }

    // The codes belong to keys, not characters: both Enter keys give 13. The states add up, so
    // Ctrl+Shift+Alt is 1 + 2 + 4 = 7, and the keypad flag sent along with it changes nothing.
    void keyReleasedInPasteEdit_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifierState");
        using M = Qt::KeyboardModifiers;
        QTest::newRow("Enter") << int(Qt::Key_Return) << M() << 13 << 0;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << M(Qt::KeypadModifier) << 13 << 0;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << M(Qt::ControlModifier) << 13 << 1;
        QTest::newRow("Ctrl+Shift+Alt+keypad Enter")
            << int(Qt::Key_Enter)
            << (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier)
            << 13 << 7;
        QTest::newRow("Shift+A") << int(Qt::Key_A) << M(Qt::ShiftModifier) << 65 << 2;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << M() << 8 << 0;
    }

    void keyReleasedInPasteEdit() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, keyCode);
        QFETCH(int, modifierState);
        window->pasteEdit->setFocus();
        // A release without a press, as the handler is expected to answer to the release alone.
        // pasteEdit has the focus first, as it would when a user types there.
        QTest::keyRelease(window->pasteEdit, Qt::Key(key), modifiers);
        // The modifier keys' own releases follow; the first call is the key itself.
        QVERIFY(!keyCalls.empty());
        QCOMPARE(keyCalls.front().keyCode, keyCode);
        QCOMPARE(keyCalls.front().modifiers, modifierState);
        QVERIFY(calls.isEmpty());
    }

    // Guards the two limits of the paste handler: it answers only for pasteEdit, and only once for
    // a key held down. The bare release in searchEdit must not start a search either, though a
    // full Enter there does.
    void keyReleaseElsewhereOrRepeatedCallsNothing() {
        window->searchEdit->setFocus();
        QTest::keyRelease(window->searchEdit, Qt::Key_Return);
        QTest::keyClick(window->pathEdit, Qt::Key_Return);
        QVERIFY(keyCalls.empty());
        // A held key: the repeats' releases do not count, the last one does.
        window->pasteEdit->setFocus();
        // The last argument marks the event as an auto-repeat, which QTest::keyRelease has no way
        // to say, so it is built by hand. sendEvent delivers it before returning, so it may live
        // on the stack.
        QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, u"\r"_s, true);
        QApplication::sendEvent(window->pasteEdit, &repeat);
        QVERIFY(keyCalls.empty());
        QTest::keyRelease(window->pasteEdit, Qt::Key_Return);
        QCOMPARE(keyCalls.size(), size_t(1));
        QVERIFY(calls.isEmpty());
    }

    // Calls the conversion directly, without any event. Keypad digits, minus, point and slash give
    // the code of the main key, while the keypad star has its own, 106. A shifted character goes
    // back to its key: an exclamation mark gives 49, the code of 1. A key that has no code gives
    // 0.
    void virtualKeyCodes_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("code");
        using M = Qt::KeyboardModifiers;
        const M keypad(Qt::KeypadModifier);
        QTest::newRow("Return") << int(Qt::Key_Return) << M() << 13;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << keypad << 13;
        QTest::newRow("z") << int(Qt::Key_Z) << M() << 90;
        QTest::newRow("keypad 7 as the main 7") << int(Qt::Key_7) << keypad << 55;
        QTest::newRow("keypad minus") << int(Qt::Key_Minus) << keypad << 189;
        QTest::newRow("keypad point") << int(Qt::Key_Period) << keypad << 190;
        QTest::newRow("keypad slash") << int(Qt::Key_Slash) << keypad << 191;
        QTest::newRow("keypad star") << int(Qt::Key_Asterisk) << keypad << 106;
        QTest::newRow("Shift+1 is the 1 key") << int(Qt::Key_Exclam) << M(Qt::ShiftModifier) << 49;
        QTest::newRow("F5") << int(Qt::Key_F5) << M() << 116;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << M() << 27;
        QTest::newRow("a key with no code") << int(Qt::Key_MediaPlay) << M() << 0;
    }

    void virtualKeyCodes() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, code);
        QCOMPARE(virtualKeyCode(key, modifiers), code);
    }

    void theListsMenuAndKeysCallTheirHandlers() {
        addItem(window->resultList, Text("/a/b.txt"));
        // init() leaves these four handlers unset, so a test that needs one has to set it itself,
        // before the key or the action that calls it.
        window->handlers.openSelectedFile = [this] { calls << u"openSelectedFile"_s; };
        window->handlers.openSelectedFolder = [this] { calls << u"openSelectedFolder"_s; };
        window->handlers.copySelectedPath = [this] { calls << u"copySelectedPath"_s; };
        window->handlers.undoLastConversion = [this] { calls << u"undoLastConversion"_s; };
        window->resultList->setFocus();
        // The same keys go to two controls, but only the list may turn them into
        // undoLastConversion. The expected list shows it: one undo comes before openSelectedFile,
        // and the one at the end is from undoAction's trigger.
        QTest::keyClick(window->resultList, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(window->pathEdit, Qt::Key_Z, Qt::ControlModifier); // the box's own undo
        // Triggered directly, so the menu need not be opened, which would wait for the user.
        for (QAction* action : {window->openFileAction, window->openFolderAction,
                                window->copyPathAction, window->undoAction}) {
            action->trigger();
        }
        QCOMPARE(calls, (QStringList{u"undoLastConversion"_s, u"openSelectedFile"_s,
                                     u"openSelectedFolder"_s, u"copySelectedPath"_s,
                                     u"undoLastConversion"_s}));
        QCOMPARE(window->undoAction->shortcut(), QKeySequence(QKeySequence::Undo));
    }

    // Each click must call its own handler and no other, before mouseClick returns: nothing
    // processes events before the comparison. The button calls runSearch, whereas Enter in
    // searchEdit calls startSearch.
    void buttonClicksCallTheirHandlers() {
        QTest::mouseClick(window->openButton, Qt::LeftButton);
        QTest::mouseClick(window->searchButton, Qt::LeftButton);
        QTest::mouseClick(window->convertButton, Qt::LeftButton);
        QTest::mouseClick(window->directConvertButton, Qt::LeftButton);
        QCOMPARE(calls, (QStringList{u"pickFolder"_s, u"runSearch"_s, u"runConvert"_s,
                                     u"directConvert"_s}));
    }

    void checkBoxesAndTypingCallNothing() {
        QTest::mouseClick(window->utf8Check, Qt::LeftButton);
        QVERIFY(checked(window->utf8Check));
        QTest::keyClicks(window->searchEdit, u"abc"_s);
        QTest::keyClick(window->pathEdit, Qt::Key_Return);
        // Checked before Enter is pressed in searchEdit, so that the two calls expected below can
        // come only from the two Enter keys, one each.
        QVERIFY(calls.isEmpty());
        // Enter in searchEdit starts the search, as users of such a box expect.
        QTest::keyClick(window->searchEdit, Qt::Key_Return);
        QTest::keyClick(window->searchEdit, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(calls, (QStringList{u"startSearch"_s, u"startSearch"_s}));
    }

    // As plain Tab stays in the code view, Ctrl+Tab is the keyboard's way out. It must land on the
    // neighbours in the focus order, csCheck after it and autoEncodingCheck before it, and
    // elsewhere move just as Tab does.
    void ctrlTabLeavesTheCodeView_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Ctrl+Tab from the code view") << u"codeView"_s << false << u"csCheck"_s;
        QTest::newRow("Ctrl+Shift+Tab from the code view")
            << u"codeView"_s << true << u"autoEncodingCheck"_s;
        QTest::newRow("Ctrl+Tab elsewhere moves on as Tab")
            << u"pathEdit"_s << false << u"openButton"_s;
        QTest::newRow("Ctrl+Shift+Tab wraps") << u"pathEdit"_s << true << u"pyCheck"_s;
    }

    void ctrlTabLeavesTheCodeView() {
        QFETCH(QString, start);
        QFETCH(bool, back);
        QFETCH(QString, expected);
        window->findChild<QWidget*>(start)->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusedRole(), start);
        // The component holds the focus inside the code view, as after a click into it.
        if (start == u"codeView"_s) {
            // focusedRole() would say codeView for either widget. The keys below go to whatever
            // has the focus, so this makes sure that they pass through the editor, which handles
            // Tab itself.
            QCOMPARE(QApplication::focusWidget(), window->codeView->editor());
        }
        if (back) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                            Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        }
        QCOMPARE(focusedRole(), expected);
    }

    // Filling and clearing the list also change its contents and selection, but must not ask for a
    // preview; a click or an arrow key must ask for exactly one.
    void onlyTheUsersSelectionChangesPreview() {
        addItem(window->resultList, Text("/a"));
        addItem(window->resultList, Text("/b"));
        QVERIFY(calls.isEmpty());
        const QRect second = window->resultList->visualItemRect(window->resultList->item(1));
        // Sent to the viewport, because that is the widget which receives an item view's mouse
        // events, and visualItemRect gives its place in the viewport's coordinates.
        QTest::mouseClick(window->resultList->viewport(), Qt::LeftButton, {}, second.center());
        // Once the click has been handled.
        QVERIFY(calls.isEmpty());
        // The preview call is put off until the event loop runs, so calls is still empty just
        // above and filled only after this.
        QCoreApplication::processEvents();
        QCOMPARE(calls, QStringList{u"previewSelection"_s});
        QCOMPARE(selectedIndex(window->resultList), 1);
        QTest::keyClick(window->resultList, Qt::Key_Up);
        QCoreApplication::processEvents();
        // The arrow key moves the selection from row 1 to row 0 and adds one call to the click's,
        // making 2. The number must still be 2 after the list is cleared.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(selectedIndex(window->resultList), 0);
        clearItems(window->resultList);
        // Needed although no call is expected: one that was put off would otherwise still be
        // waiting, and the count below would miss it.
        QCoreApplication::processEvents();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(selectedIndex(window->resultList), -1);
    }
};

// Makes the application object and runs the private slots in the order they are declared, each
// with its _data rows. The moc file has to be included after it because the class with Q_OBJECT is
// defined in this source file, not in a header.
QTEST_MAIN(FormTest)
#include "FormTest.moc"
