// The window at home on a Linux desktop, offscreen: captions that fit whatever the desktop's
// font size, Chinese in its Simplified forms under a Japanese font preference (the test runs
// with FC_LANG=ja), a name for every control, readable colours in a light and a dark palette,
// a place on the screen, what is remembered between starts, dropped folders, Qt's own texts
// in Chinese, and the icon.
#include "CodeView.h"
#include "ControlProperties.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "FormScroll.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "ResultItem.h"
#include "StartUp.h"
#include "TempTree.h"
#include "WindowFormView.h"
#include "WindowPlacement.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QGroupBox>
#include <QtTest>
#include <QtWidgets>
#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace quarnel;

namespace {

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor& c) {
    // Undoes the sRGB curve of one channel before the weighting: a short linear piece near black,
    // a power curve above it. Both 0 and 1 map to themselves.
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives 1 and black gives 0, the range contrast() relies on.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the two colours doesn't matter: the lighter one goes on top of the fraction. White
// with black gives (1 + 0.05) / (0 + 0.05) = 21, the largest ratio, and a colour with itself gives
// 1, the smallest. The 0.05 also keeps black from dividing by zero.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// qt6ct's "darker" colour scheme, role by role in QPalette's order (active, then disabled;
// inactive is as active): a dark desktop as users configure one.
QPalette darkerPalette() {
    // The position in the array is the role's number, so an entry added or moved shifts the
    // colours of the roles after it. Text is entry 6 (#ffffff) and Base entry 9 (#3d3d3d). The
    // last entry, PlaceholderText, has eight digits: the first two are the alpha.
    const char* active[] = {"#ffffff", "#424245", "#979797",  "#5e5c5b", "#302f2e", "#4a4947",
                            "#ffffff", "#ffffff", "#ffffff",  "#3d3d3d", "#222020", "#e7e4e0",
                            "#12608a", "#f9f9f9", "#0986d3",  "#a70b06", "#5c5b5a", "#ffffff",
                            "#3f3f36", "#ffffff", "#80ffffff"};
    // Differs from the active list at WindowText, Text, ButtonText and HighlightedText, which turn
    // grey. The disabled button text #808080 on #424245 comes to about 2.5:1, below the 4.5 asked
    // of the other colours; the table below marks that pair as not required.
    const char* disabled[] = {"#808080", "#424245", "#979797",  "#5e5c5b", "#302f2e", "#4a4947",
                              "#808080", "#ffffff", "#808080",  "#3d3d3d", "#222020", "#e7e4e0",
                              "#12608a", "#808080", "#0986d3",  "#a70b06", "#5c5b5a", "#ffffff",
                              "#3f3f36", "#ffffff", "#80ffffff"};
    QPalette p;
    // 21 is the length of both arrays and must change with them: a higher bound would read past
    // their ends.
    for (int role = 0; role < 21; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        p.setColor(QPalette::Active, r, QColor(QLatin1String(active[role])));
        p.setColor(QPalette::Inactive, r, QColor(QLatin1String(active[role])));
        p.setColor(QPalette::Disabled, r, QColor(QLatin1String(disabled[role])));
    }
    return p;
}

// The families that drew the glyphs of text in font.
QStringList familiesDrawing(const QString& text, const QFont& font) {
    // Glyph runs exist once a line has been laid out, so the layout is begun, given its one line
    // and ended before they are read. Fonts substituted for missing characters show up here, while
    // QFont itself reports just the family asked for.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    // Adds one entry per run, so text drawn partly by a second font gives a longer list. Callers
    // compare with a list of one family and thereby also require that no other font helped.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        families << run.rawFont().familyName();
    }
    return families;
}

// The most contrasting colour a widget shows inside its frame against its own background, as
// painted: the background is the colour at probe; the text colour is the pixel furthest from
// it.
double paintedContrast(QWidget* w, const QPoint& probe) {
    // Renders the widget into an image, so style sheets and the style's own painting count, which
    // the palette alone would not show. probe is in widget coordinates and is scaled to the
    // image's pixels; it must lie on bare background, or the ratios are measured against the wrong
    // colour.
    const QImage image = w->grab().toImage();
    const QColor background = image.pixelColor(probe * image.devicePixelRatio());
    // Inside the frame: the text, not the border.
    const QRect inside = QRect(QPoint(0, 0), image.size()).adjusted(4, 4, -4, -4);
    // Starts at 1, the ratio of a colour with itself, so a widget that paints no text returns 1
    // and fails its caller's limit.
    double best = 1.0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Takes the maximum since the smoothed edges of a glyph are mixtures of text and
            // background; the pixels in the middle of a stroke come nearest to the real text
            // colour.
            best = std::max(best, contrast(background, image.pixelColor(x, y)));
        }
    }
    return best;
}

// A pair of palette roles to be read from a widget's own palette, with a description for the log.
// It holds roles rather than colours, so the same entry serves the light and the dark palette.
struct TextColour {
    const char* what;
    QPalette::ColorGroup group;
    QPalette::ColorRole text;
    QPalette::ColorRole background;
    bool mustPass; // WCAG asks nothing of disabled controls and placeholders
};

// The readability test refers to these entries by index, 0 to 6, so a new one belongs at the end;
// inserted earlier, it would pair widgets with the wrong roles.
const TextColour textColours[] = {
    {"edit boxes, result list (unchanged files too)", QPalette::Active, QPalette::Text,
     QPalette::Base, true},
    {"captions, labels, group titles, menus", QPalette::Active, QPalette::WindowText,
     QPalette::Window, true},
    {"buttons", QPalette::Active, QPalette::ButtonText, QPalette::Button, true},
    {"selected line", QPalette::Active, QPalette::HighlightedText, QPalette::Highlight, true},
    {"selected line, window inactive", QPalette::Inactive, QPalette::HighlightedText,
     QPalette::Highlight, true},
    {"tooltips", QPalette::Active, QPalette::ToolTipText, QPalette::ToolTipBase, true},
    {"disabled run button", QPalette::Disabled, QPalette::ButtonText, QPalette::Button, false},
};

// What became of a drag and drop of urls onto target that offered actions.
struct Dropped {
    // The defaults describe a refusal. The enter and the drop are recorded separately, as a target
    // can answer them differently.
    bool entered = false;
    Qt::DropAction enterAction = Qt::IgnoreAction;
    bool accepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

// Plays a drag by sending the two events directly, without a mouse or a drag loop. sendEvent
// returns once the target has answered, so the answers can be read from the events straight away,
// and data on the stack outlives both.
Dropped drop(QWidget* target, const QList<QUrl>& urls, Qt::DropActions actions) {
    QMimeData data;
    data.setUrls(urls);
    // The first URL goes in as plain text too, so a target that would insert dropped text instead
    // of handling the URLs gives itself away by what it then contains. first() needs a list that
    // isn't empty, hence the check.
    data.setText(urls.isEmpty() ? QString() : urls.first().toString());
    Dropped dropped;
    // The enter has to come before the drop: QApplication delivers a drop to the widget that
    // accepted the drag, which may be a parent of the target the event was sent to.
    QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    dropped.entered = enter.isAccepted();
    dropped.enterAction = enter.dropAction();
    QDropEvent released(QPointF(5, 5), actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &released);
    dropped.accepted = released.isAccepted();
    dropped.dropAction = released.dropAction();
    return dropped;
}

} // namespace

// Each private slot but the fixture and _data ones is a test, run in the order declared. The tests
// share the application object and one scratch folder. Those that start with Remembering::On also
// share one settings file there, so each of them deletes it first and doesn't depend on what ran
// before.
class DesktopTest : public QObject {
    Q_OBJECT

    QFont desktopFont;
    // The font and palette the application had before any test changed them; cleanup() puts them
    // back.
    QPalette desktopPalette;
    // Holds the state and settings folders and the files for the drop tests. Filled in
    // initTestCase() and kept until the test object goes, as the paths set there point into it.
    std::unique_ptr<TempTree> scratch;

private slots:
    // Runs once, before the tests and their _data functions, so desktopPalette is already filled
    // when a data row uses it.
    void initTestCase() {
        recordRunDirectory();
        desktopFont = QApplication::font();
        desktopPalette = QApplication::palette();
        scratch = std::make_unique<TempTree>();
        // Both redirections come before any window or QSettings object is made: setPath() has no
        // effect on QSettings objects that already exist. With them, the settings go to
        // config/quarnel/quarnel.conf under the scratch folder and the user's own are left alone.
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(scratch->path("state")));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(scratch->path("config")));
    }

    // QtTest calls this after each data row as well, also when a check failed halfway, so an
    // enlarged font or a dark palette doesn't leak into the next row.
    void cleanup() {
        QApplication::setFont(desktopFont);
        QApplication::setPalette(desktopPalette);
    }

    void captionsFitWhateverTheDesktopsFontSize_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("9 pt, as the form was drawn") << 9;
        QTest::newRow("11 pt") << 11;
        QTest::newRow("14 pt") << 14;
    }

    void captionsFitWhateverTheDesktopsFontSize() {
        QFETCH(int, points);
        QFont font = desktopFont;
        font.setPointSize(points);
        // Set before the window is built, so that the window meets the font the way it would at a
        // real start.
        QApplication::setFont(font);
        MainWindow window;
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // Keeps the window's children and grandchildren. The second half is evaluated just
            // when the parent isn't the window itself; the parent then has a parent of its own, so
            // the chain can't reach a null pointer.
            if ((w->parentWidget() != &window && w->parentWidget()->parentWidget() != &window) ||
                w->window() != &window) {
                continue; // the parts of the code view and the list; the options' own window
            }
            // pixelSize() is -1 for a font sized in points, so this holds just for a font set in
            // pixels, which the desktop's 9, 11 or 14 points can't change. At 96 dpi, 9 pt is 9 *
            // 96 / 72 = 12 pixels.
            QCOMPARE(w->font().pixelSize(), 12);
            const QFontMetrics metrics(w->font());
            QRect room;
            QString caption;
            if (auto* box = qobject_cast<QCheckBox*>(w)) {
                // The style works out the room from the option, not from the widget, so the state
                // and rectangle are copied in by initFrom() and the text is added by hand. The
                // result leaves out the tick box itself.
                QStyleOptionButton option;
                option.initFrom(box);
                option.text = box->text();
                room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
                caption = box->text();
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                // The contents rectangle leaves out the button's frame and margins, so a caption
                // that would run into the border fails.
                room =
                    button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                caption = button->text();
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                // A label has no part of the style to subtract, so its own contents rectangle is
                // the room.
                room = label->contentsRect();
                caption = label->text();
            } else {
                continue;
            }
            // The message gives the object's name and both widths, enough to tell which control to
            // widen and by how much. An exact fit passes.
            QVERIFY2(metrics.horizontalAdvance(caption) <= room.width(),
                     qPrintable(w->objectName() + u" needs "_s +
                                QString::number(metrics.horizontalAdvance(caption)) + u", has "_s +
                                QString::number(room.width())));
        }
        // 停止 fits the buttons it replaces the caption of.
        QVERIFY(QFontMetrics(window.searchButton->font()).horizontalAdvance(u"停止"_s) <=
                window.searchButton->width() - 8);
    }

    // An empty latinFamily means that the row makes no claim about the Latin letters, as for the
    // generic name, whose family depends on the machine.
    void chineseInSimplifiedFormsWhateverTheLocale_data() {
        QTest::addColumn<QString>("desktopFamily");
        QTest::addColumn<QString>("latinFamily"); // the family that draws the form's Latin
        QTest::newRow("a Latin family") << u"DejaVu Sans"_s << u"DejaVu Sans"_s;
        // A family with Chinese of its own, in Japanese forms, must not draw the Chinese.
        QTest::newRow("a Japanese family") << u"Noto Sans CJK JP"_s << u"Noto Sans CJK SC"_s;
        // Under FC_LANG=ja the generic name stands for the Japanese family.
        QTest::newRow("the generic name") << u"Sans Serif"_s << QString();
    }

    void chineseInSimplifiedFormsWhateverTheLocale() {
        QFETCH(QString, desktopFamily);
        QFETCH(QString, latinFamily);
        // Without this setting the system might choose Simplified forms unaided and the test would
        // pass without proving anything, so it fails at once when run outside its intended
        // environment.
        QCOMPARE(qgetenv("FC_LANG"), QByteArray("ja"));
        QFont desktop = desktopFont;
        desktop.setFamily(desktopFamily);
        // Only logs what the system would choose unaided, for comparison when a check below fails;
        // nothing depends on it.
        qInfo() << "left alone, 查找 in" << desktopFamily << "is drawn in"
                << familiesDrawing(u"查找"_s, desktop);
        QApplication::setFont(desktop);
        MainWindow window;
        for (const QString& text : {window.searchLabel->text(), window.pathGroup->title(),
                                    window.convertButton->text(), u"门户网站的说明"_s}) {
            // A list of exactly one family: a single character taken from another font would add
            // an entry and fail the comparison.
            QCOMPARE(familiesDrawing(text, window.font()), QStringList{u"Noto Sans CJK SC"_s});
            // The desktop's own size, for menus and dialogs, draws the same forms.
            QCOMPARE(familiesDrawing(text, withSimplifiedChinese(desktop)),
                     QStringList{u"Noto Sans CJK SC"_s});
        }
        if (!latinFamily.isEmpty()) {
            QCOMPARE(familiesDrawing(u".html"_s, window.font()), QStringList{latinFamily});
        }
    }

    void everyControlHasAName() {
        MainWindow window;
        // Pairs of object name and expected accessible name. Renaming an object in the form makes
        // findChild() return null below, which the null check reports with the name that wasn't
        // found.
        const std::pair<const char*, QString> named[] = {
            {"pathEdit", u"文件路径"_s},        {"searchEdit", u"查找字符串"_s},
            {"resultList", u"查找结果"_s},      {"codeView", u"内容显示"_s},
            {"statusEdit", u"状态"_s},          {"progressBar", u"进度"_s},
            {"pasteEdit", u"要转换的文本"_s},   {"convertedEdit", u"转换后的文本"_s},
            {"openButton", u"打开"_s},          {"searchButton", u"查找"_s},
            {"convertButton", u"简体转繁体"_s}, {"directConvertButton", u"直接转换"_s},
            {"utf8Check", u"UFT-8"_s},          {"csCheck", u"cs"_s},
            {"pathGroup", u"文件路径"_s},       {"searchLabel", u"查找字符串："_s},
        };
        // A combo box is read by its choice on this desktop; what it is for is its description.
        QCOMPARE(window.variantCombo->accessibleName(), u"转换方式"_s);
        // Asked through the accessibility interface rather than the widget, so it checks what a
        // screen reader is given.
        QCOMPARE(QAccessible::queryAccessibleInterface(window.variantCombo)
                     ->text(QAccessible::Description),
                 u"简体转繁体和直接转换按此方式转换"_s);
        for (const auto& [role, name] : named) {
            QAccessibleInterface* a =
                QAccessible::queryAccessibleInterface(window.findChild<QWidget*>(role));
            QVERIFY2(a != nullptr, role);
            QCOMPARE(a->text(QAccessible::Name), name);
        }
        // Counts the controls the loop visits, so that a mistake in its filter, or a control added
        // without thought for its name, doesn't go unnoticed. The expected 30 is 26 + 2 (the
        // choice and its note) + 1 + 1; adding a control to the form means raising it.
        int controls = 0;
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // The form's controls: the window's own children and those of its group boxes
            // (the options' dialog is a window of its own).
            if ((w->parentWidget() == &window ||
                 (w->parentWidget()->parentWidget() == &window &&
                  qobject_cast<QGroupBox*>(w->parentWidget()) != nullptr)) &&
                w->window() == &window) {
                ++controls;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                QVERIFY2(!a->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
            }
        }
        // The designed 26, the conversion choice with its note, 自动识别编码 and 选项.
        QCOMPARE(controls, 30);
        // Every control of the options has a name and a tip of its own.
        for (QWidget* w : window.optionsDialog->findChildren<QWidget*>()) {
            // Buttons, tick boxes among them, and line edits are what the user operates in the
            // dialog; labels and containers are passed over.
            if (qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QLineEdit*>(w)) {
                QVERIFY2(
                    !QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty(),
                    qPrintable(w->objectName()));
                QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
            }
        }
        for (QWidget* w : {static_cast<QWidget*>(window.autoEncodingCheck),
                           static_cast<QWidget*>(window.optionsButton)}) {
            QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
        }
        // The code view's text, which has the focus while the user reads in it.
        QCOMPARE(QAccessible::queryAccessibleInterface(window.codeView->editor())
                     ->text(QAccessible::Name),
                 u"文件内容"_s);
        // The button's name follows its caption while it stops a run.
        window.showRun(RunKind::Convert);
        // Qt takes a button's name from its caption unless an accessible name was set, and a set
        // one hides later changes of the caption. Whatever gives this button its name must
        // therefore change along with the caption during a run.
        QCOMPARE(
            QAccessible::queryAccessibleInterface(window.convertButton)->text(QAccessible::Name),
            u"停止"_s);
    }

    void everyTextIsReadableInLightAndDarkPalettes_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light (the desktop's own)") << desktopPalette;
        QTest::newRow("dark (qt6ct darker)") << darkerPalette();
    }

    void everyTextIsReadableInLightAndDarkPalettes() {
        QFETCH(QPalette, palette);
        // The palette is in place before the window is made, so colours the form derives while it
        // is built come from the palette under test.
        QApplication::setPalette(palette);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The colours each kind of control is drawn with, as its own palette resolves them.
        const std::pair<QWidget*, const TextColour*> drawn[] = {
            {window.pathEdit, &textColours[0]},      {window.statusEdit, &textColours[0]},
            {window.searchEdit, &textColours[0]},    {window.pasteEdit, &textColours[0]},
            {window.convertedEdit, &textColours[0]}, {window.resultList, &textColours[0]},
            {window.txtCheck, &textColours[1]},      {window.searchLabel, &textColours[1]},
            {window.pathGroup, &textColours[1]},     {window.openButton, &textColours[2]},
            {window.resultList, &textColours[3]},    {window.resultList, &textColours[4]},
            {window.resultList, &textColours[5]},    {window.searchButton, &textColours[6]},
        };
        // First pass: the colours as the palettes give them, which also covers states not on the
        // screen now, such as a selected line in an inactive window. The second pass below
        // measures painted pixels.
        for (const auto& [w, colour] : drawn) {
            const QPalette& p = w->palette();
            const double ratio = contrast(p.color(colour->group, colour->text),
                                          p.color(colour->group, colour->background));
            qInfo("%-14s %-48s %s on %s  %5.2f:1", qPrintable(w->objectName()), colour->what,
                  qPrintable(p.color(colour->group, colour->text).name()),
                  qPrintable(p.color(colour->group, colour->background).name()), ratio);
            // 4.5:1 is the WCAG AA limit for text of normal size. Pairs not marked as required are
            // logged and can't fail the test.
            if (colour->mustPass) {
                QVERIFY2(ratio >= 4.5,
                         qPrintable(w->objectName() + u" "_s + QLatin1String(colour->what)));
            }
        }
        // As painted, style sheets and all: the boxes with text in them, a caption, and a line
        // of the list marked as left unchanged.
        setEditPathText(window.pathEdit, Text("/srv/www/\xE4\xB8\xAD\xE6\x96\x87"));
        window.statusEdit->setText(u"转换完成：改写 3 个文件"_s);
        window.searchEdit->setText(u"查找"_s);
        WindowFormView view(window);
        // Puts one line into the list for the painted check further down, marked as a file left
        // alone because it isn't UTF-8.
        view.listConverted(Text("/srv/www/\xE5\x9B\xBD.txt"), ConvertOutcome::NotUtf8);
        QCoreApplication::processEvents();
        for (QWidget* w :
             {static_cast<QWidget*>(window.pathEdit), static_cast<QWidget*>(window.statusEdit),
              static_cast<QWidget*>(window.searchEdit), static_cast<QWidget*>(window.txtCheck)}) {
            // The probe is 4 pixels from the right edge at half height. The texts start at the
            // left and are short, so that spot shows background; a text long enough to reach it
            // would spoil the measurement.
            const double painted = paintedContrast(w, QPoint(w->width() - 4, w->height() / 2));
            qInfo("%-14s painted %5.2f:1", qPrintable(w->objectName()), painted);
            QVERIFY2(painted >= 4.5, qPrintable(w->objectName()));
        }
        // The unchanged file's line in the list's own text colour, marked by its icon alone.
        QListWidgetItem* item = window.resultList->item(0);
        // An icon and no foreground colour of the item's own: the line is then drawn in the list's
        // text colour, which follows the palette, where a fixed grey could vanish on one of the
        // two backgrounds.
        QVERIFY(!item->icon().isNull());
        QVERIFY(!item->data(Qt::ForegroundRole).isValid());
        // visualItemRect() is in the viewport's coordinates, so the viewport is grabbed and not
        // the list, whose frame would shift the image.
        const QRect line = window.resultList->visualItemRect(item);
        QImage lineImage = window.resultList->viewport()->grab(line).toImage();
        const QColor base = window.resultList->palette().color(QPalette::Base);
        double best = 1.0;
        for (int y = 0; y < lineImage.height(); ++y) {
            // The icon is skipped because its own colours could reach 4.5 and hide a line of
            // unreadable text. The row's height stands in for the icon's width, plus 2 pixels of
            // gap.
            for (int x = line.height() + 2; x < lineImage.width(); ++x) { // past the icon
                best = std::max(best, contrast(base, lineImage.pixelColor(x, y)));
            }
        }
        qInfo("%-14s unchanged file's line painted %5.2f:1", "resultList", best);
        QVERIFY(best >= 4.5);
    }

    void theWindowGoesWhereItsTitleBarShows_data() {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QPoint>("remembered"); // (-1, -1): nothing remembered
        QTest::addColumn<QPoint>("expected");
        // Centred, the 968 x 584 window lands at ((1920 - 968) / 2, (1080 - 584) / 2) = (476,
        // 248). The rows whose remembered place is no longer usable expect the same point.
        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("centred") << QList<QRect>{fullHd} << QPoint(-1, -1) << QPoint(476, 248);
        // 1024 x 600 at scale factor 2: the window is larger than the screen.
        QTest::newRow("larger than the screen: from its top-left corner")
            << QList<QRect>{QRect(0, 0, 512, 300)} << QPoint(-1, -1) << QPoint(0, 0);
        // The panel takes the top 28 pixels, so the centre is that of the remaining area: x =
        // (1024 - 968) / 2 = 28 and y = 28 + (740 - 584) / 2 = 106.
        QTest::newRow("below a top panel")
            << QList<QRect>{QRect(0, 28, 1024, 740)} << QPoint(-1, -1) << QPoint(28, 106);
        QTest::newRow("remembered and visible")
            << QList<QRect>{fullHd} << QPoint(30, 40) << QPoint(30, 40);
        QTest::newRow("remembered on the second screen")
            << QList<QRect>{fullHd, QRect(1920, 0, 1280, 1024)} << QPoint(2000, 100)
            << QPoint(2000, 100);
        QTest::newRow("remembered on a screen since removed")
            << QList<QRect>{fullHd} << QPoint(2000, 100) << QPoint(476, 248);
        // 20 pixels above the screen, most of the window would still show, but not the title bar
        // to drag it by, so the place is given up and the window centred.
        QTest::newRow("remembered with the title bar above the screen")
            << QList<QRect>{fullHd} << QPoint(100, -20) << QPoint(476, 248);
    }

    void theWindowGoesWhereItsTitleBarShows() {
        QFETCH(QList<QRect>, screens);
        QFETCH(QPoint, remembered);
        QFETCH(QPoint, expected);
        // Turns the table's (-1, -1) into an empty optional. That point therefore can't be tested
        // as a remembered place.
        const std::optional<QPoint> kept =
            remembered == QPoint(-1, -1) ? std::nullopt : std::optional(remembered);
        // 968 x 584 is the form's 960 x 554 plus 8 and 30 for the frame. The screens are passed in
        // as plain rectangles, so arrangements this machine doesn't have can be tried.
        QCOMPARE(windowPlace(QSize(968, 584), kept, screens, screens.first()), expected);
    }

    void aWindowLargerThanItsScreenIsFittedIntoIt_data() {
        QTest::addColumn<QRect>("outer");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        const QRect fullHd(0, 0, 1920, 1080);
        // The right edge is at 1500 + 968 = 2468, far off the screen, yet nothing moves: the size
        // decides whether a window is touched, not the place.
        QTest::newRow("fits: as it is, even partly off the screen")
            << QRect(1500, 100, 968, 584) << fullHd << QRect(1500, 100, 968, 584);
        QTest::newRow("3000 x 2000 remembered: the screen's size, on it")
            << QRect(100, 50, 3000, 2000) << fullHd << fullHd;
        // Each direction is treated by itself. The width is cut from 2000 to 1920, which fits at x
        // = 0 alone; the height of 700 fits, so height and y = 100 stay.
        QTest::newRow("too wide only: as wide as the screen, moved onto it")
            << QRect(300, 100, 2000, 700) << fullHd << QRect(0, 100, 1920, 700);
        // At scale factor 2 the screen measures 800 x 500 in the window's units. The panel takes
        // 24 of the height and leaves 476, less than the form's 584.
        QTest::newRow("the form at scale 2 on 1600 x 1000 below a panel")
            << QRect(0, 0, 968, 584) << QRect(0, 24, 800, 476) << QRect(0, 24, 800, 476);
        QTest::newRow("on a second screen")
            << QRect(2000, 0, 1400, 1100) << QRect(1920, 0, 1280, 1024)
            << QRect(1920, 0, 1280, 1024);
    }

    void aWindowLargerThanItsScreenIsFittedIntoIt() {
        QFETCH(QRect, outer);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(fittedToScreen(outer, available), fitted);
    }

    void aRememberedSizeIsFittedToTheScreen() {
        // The result is ignored on purpose: with no file there, nothing needs removing.
        QFile::remove(QString::fromStdString(scratch->path("config/quarnel/quarnel.conf")));
        {
            // The inner block ends the QSettings object, whose destructor writes pending changes
            // to the file, before the program starts and reads them.
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"quarnel"_s,
                               u"quarnel"_s);
            settings.setValue(u"window/size"_s, QSize(3000, 2000)); // from a larger screen
            settings.setValue(u"window/place"_s, QPoint(200, 100));
        }
        std::unique_ptr<Quarnel> q = startQuarnel(Remembering::On);
        const QRect available = q->window.screen()->availableGeometry();
        // pos() includes the frame but size() doesn't, so 8 and 30 are added for it. Compared
        // without them, a window whose frame hangs over the edge would pass.
        const QRect outer(q->window.pos(), q->window.size() + QSize(8, 30));
        QVERIFY2(available.contains(outer), qPrintable(u"%1,%2 %3x%4"_s.arg(outer.x())
                                                           .arg(outer.y())
                                                           .arg(outer.width())
                                                           .arg(outer.height())));
        // Both remembered measures exceed the screen, so the fitted window has to fill the
        // available area exactly, not merely lie within it.
        QCOMPARE(outer.size(), available.size());
        // On a screen that holds the form, the form's minimum holds as before.
        QCOMPARE(q->window.minimumSize(), QSize(960, 554));
    }

    // Run by app_small_screen_test, at scale factor 2 on a 1600 x 1000 screen.
    void theFormScrollsOnAScreenSmallerThanIt() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The same limit as the framed form, 960 + 8 by 554 + 30. On a screen this large there
        // would be no scroll bars to test.
        if (available.width() >= 968 && available.height() >= 584) {
            QSKIP("the screen holds the form: app_small_screen_test runs this on a small one");
        }
        std::unique_ptr<Quarnel> q = startQuarnel();
        MainWindow& window = q->window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window, frame and all, on the screen, and the form as designed inside it.
        const QRect outer(window.pos(), window.size() + QSize(8, 30));
        QVERIFY(available.contains(outer));
        QCOMPARE(outer.size(), available.size());
        // Scrolling moves the controls, so adding the offset gives back the place in the form: a
        // control at 530 stands at 430 when scrolled down by 100, and 430 + 100 is 530 again. The
        // same expected rectangles thus hold at any scroll position.
        auto inForm = [&](QWidget* w) {
            return w->geometry().translated(window.formScroll().offset());
        };
        QCOMPARE(inForm(window.pathGroup), QRect(8, 8, 944, 56));
        QCOMPARE(inForm(window.contentGroup), QRect(328, 160, 628, 344));
        QCOMPARE(inForm(window.statusEdit), QRect(0, 506, 960, 24));
        QCOMPARE(inForm(window.progressBar), QRect(0, 530, 960, 24));
        // Looked up by object name. The null check comes first in each line below, so a renamed
        // bar fails the test instead of crashing it.
        auto* across = window.findChild<QScrollBar*>(u"formScrollAcross"_s);
        auto* down = window.findChild<QScrollBar*>(u"formScrollDown"_s);
        QVERIFY(across != nullptr && across->isVisible());
        QVERIFY(down != nullptr && down->isVisible());
        // Scrolled to its end, the form's bottom-right corner shows beside the bars.
        across->setValue(across->maximum());
        down->setValue(down->maximum());
        // bottom() and right() of a QRect are the last pixel inside it, hence the + 1. The height
        // of the upright bar and the width of the level one are the size of the area they leave
        // free.
        QCOMPARE(window.progressBar->geometry().bottom() + 1, down->height());
        QCOMPARE(window.progressBar->geometry().right() + 1, across->width());
        QCOMPARE(inForm(window.progressBar), QRect(0, 530, 960, 24));
        // A control that gets the focus out of sight comes into sight, its start first when
        // it is wider than what shows.
        across->setValue(0);
        down->setValue(0);
        // Focus events are sent in an active window; in an inactive one setFocus() is merely noted
        // for later, and nothing would scroll.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The part of the window the bars don't cover. Geometry is relative to the same top-left
        // corner, so the two can be compared directly.
        const QRect shown(0, 0, across->width(), down->height());
        window.statusEdit->setFocus(Qt::TabFocusReason);
        // The status box is 960 wide, more than what shows, so contains() could not hold for all
        // of it. Its two left corners prove that its start is in sight at full height; the small
        // check box after it must show completely.
        QVERIFY(shown.contains(window.statusEdit->geometry().topLeft()));
        QVERIFY(shown.contains(window.statusEdit->geometry().bottomLeft()));
        window.utf8Check->setFocus(Qt::TabFocusReason);
        QVERIFY(shown.contains(window.utf8Check->geometry()));
        window.pathEdit->setFocus(Qt::BacktabFocusReason);
        QVERIFY(shown.contains(window.pathEdit->geometry().topLeft()));
        // Made larger than the form, the window lays the form out as on a large screen.
        window.resize(1100, 700);
        QCoreApplication::processEvents();
        QVERIFY(!across->isVisible() && !down->isVisible());
        // The extra height is 700 - 554 = 146, so the status box moves from 506 to 652 and takes
        // the full width of 1100. The path group keeps its designed size and place.
        QCOMPARE(window.statusEdit->geometry(), QRect(0, 652, 1100, 24));
        QCOMPARE(window.pathGroup->geometry(), QRect(8, 8, 944, 56));
    }

    void whatIsRememberedFromOneStartToTheNext() {
        QFile::remove(QString::fromStdString(scratch->path("config/quarnel/quarnel.conf")));
        // These bytes can't pass through a QString as UTF-8 without loss, so the folder comes back
        // intact only if the path is stored as bytes.
        const Text folder("/srv/\xD6\xD0\xCE\xC4 site"); // GBK bytes: not UTF-8
        {
            // Each start lives in a block of its own, so the first program is closed and destroyed
            // before the second reads the settings.
            std::unique_ptr<Quarnel> first = startQuarnel(Remembering::On);
            MainWindow& window = first->window;
            QCOMPARE(editPathText(window.pathEdit), runDirectory());
            QVERIFY(!window.txtCheck->isChecked());
            setEditPathText(window.pathEdit, folder);
            // click() rather than setChecked(), so that the signals of a user's click are sent as
            // well.
            window.txtCheck->click();
            window.pyCheck->click();
            window.utf8Check->click();
            // findData() gives -1 for an unknown key, which would clear the choice; the second
            // start then fails on the text it expects.
            window.variantCombo->setCurrentIndex(window.variantCombo->findData(u"twp"_s));
            window.resize(1100, 700);
            window.move(30, 40);
            QVERIFY(window.close());
        }
        {
            std::unique_ptr<Quarnel> second = startQuarnel(Remembering::On);
            MainWindow& window = second->window;
            QCOMPARE(editPathText(window.pathEdit), folder);
            for (const ExtensionRow& row : extensionTable()) {
                // Goes through the whole table, so a box ticked by mistake is found as well as one
                // forgotten. string_view compares the characters, where == on the plain pointers
                // would compare addresses.
                const bool ticked = std::string_view(row.checkName) == "txtCheck" ||
                                    std::string_view(row.checkName) == "pyCheck";
                QCOMPARE(window.findChild<QCheckBox*>(row.checkName)->isChecked(), ticked);
            }
            QVERIFY(window.utf8Check->isChecked());
            QCOMPARE(window.variantCombo->currentText(), u"台湾用语"_s);
            // isVisibleTo() asks whether the note would show if the window did, so the check
            // doesn't wait for the window to appear.
            QVERIFY(window.variantNote->isVisibleTo(&window));
            QCOMPARE(window.size(), QSize(1100, 700));
            QCOMPARE(window.pos(), QPoint(30, 40));
            window.move(5000, 5000); // a screen since removed
            QVERIFY(window.close());
        }
        {
            std::unique_ptr<Quarnel> third = startQuarnel(Remembering::On);
            const QRect screen = third->window.screen()->availableGeometry();
            // Asks just for a 160 x 30 piece at the window's top-left corner, enough of the title
            // bar to drag the window by.
            QVERIFY(screen.contains(QRect(third->window.pos(), QSize(160, 30))));
            // The harness and the tests start from the form as designed, and remember nothing.
            std::unique_ptr<Quarnel> plain = startQuarnel();
            // A start without remembering must neither read nor write. Here txtCheck, ticked in
            // the stored settings, has to be off; the click on aspCheck then leaves a change that
            // must not be stored.
            QVERIFY(!plain->window.txtCheck->isChecked());
            QCOMPARE(editPathText(plain->window.pathEdit), runDirectory());
            plain->window.aspCheck->click();
            QVERIFY(plain->window.close());
        }
        // Shows both halves: aspCheck from the plain start was not stored, and txtCheck from the
        // first start was not erased.
        std::unique_ptr<Quarnel> fourth = startQuarnel(Remembering::On);
        QVERIFY(!fourth->window.aspCheck->isChecked());
        QVERIFY(fourth->window.txtCheck->isChecked());
    }

    void theControlsBeyondTheFormAreRemembered() {
        QFile::remove(QString::fromStdString(scratch->path("config/quarnel/quarnel.conf")));
        {
            std::unique_ptr<Quarnel> first = startQuarnel(Remembering::On);
            MainWindow& window = first->window;
            OptionsDialog& options = *window.optionsDialog;
            // A new user's form: the designed search, and the usual folders passed over.
            QVERIFY(!window.autoEncodingCheck->isChecked() && window.utf8Check->isEnabled());
            QVERIFY(options.matchCaseCheck->isChecked() && !options.wholeWordCheck->isChecked());
            // The space after node_modules makes the comparison cover the whole name, not the
            // start of a longer one.
            QVERIFY(options.excludeEdit->text().startsWith(u".git .svn .hg node_modules "_s));
            window.autoEncodingCheck->click();
            QVERIFY(!window.utf8Check->isEnabled());
            // The clicks turn each option away from its starting state: match case goes off, the
            // others go on. A start that restored nothing would therefore differ from what is
            // expected.
            options.matchCaseCheck->click();
            options.wholeWordCheck->click();
            options.suffixCaseCheck->click();
            options.gbkConvertCheck->click();
            options.moreSuffixesEdit->setText(u".ts .vue"_s);
            // The quotes keep a name with a space together: the text stands for two folders, dist
            // and My Stuff, as the list read back at the end confirms.
            options.excludeEdit->setText(u"dist \"My Stuff\""_s);
            QVERIFY(window.close());
        }
        std::unique_ptr<Quarnel> second = startQuarnel(Remembering::On);
        MainWindow& window = second->window;
        OptionsDialog& options = *window.optionsDialog;
        QVERIFY(window.autoEncodingCheck->isChecked() && !window.utf8Check->isEnabled());
        QVERIFY(!options.matchCaseCheck->isChecked());
        QVERIFY(options.wholeWordCheck->isChecked() && options.suffixCaseCheck->isChecked());
        QVERIFY(options.gbkConvertCheck->isChecked());
        QCOMPARE(options.moreSuffixesEdit->text(), u".ts .vue"_s);
        QCOMPARE(options.excludeEdit->text(), u"dist \"My Stuff\""_s);
        // What the handlers read is what the controls show.
        WindowFormView view(window);
        QVERIFY(view.autoEncodingChecked() && !view.matchCaseChecked() && view.wholeWordChecked());
        // The size is compared before the second element is read; a failed QCOMPARE leaves the
        // test, so a short list is never indexed past its end.
        QCOMPARE(view.moreSuffixes().size(), size_t{2});
        QCOMPARE(view.moreSuffixes()[1].str(), std::string(".vue"));
        QCOMPARE(view.excludedFolderNames().size(), size_t{2});
        QCOMPARE(view.excludedFolderNames()[1].str(), std::string("My Stuff"));
        QVERIFY(view.suffixCaseIgnored() && view.gbkConversionChecked());
    }

    void aFoundFilesHitsStandApartFromItsPath() {
        MainWindow window;
        WindowFormView view(window);
        const Text path("/srv/\xD6\xD0.txt"); // GBK bytes: not UTF-8
        view.listFoundWithHits(path, 2, 3);
        // The same path a second time: it gets a line of its own at index 1 and doesn't replace
        // the first. The 4 is the number of characters kept in simplified form, shown in the word.
        view.listConvertedKeeping(path, ConvertOutcome::RewrittenInGbk, 4);
        const QListWidgetItem* found = window.resultList->item(0);
        QCOMPARE(itemText(window.resultList, 0), path);
        QCOMPARE(found->data(outcomeWordRole).toString(), u"第 3 行 · 2 处"_s);
        QCOMPARE(found->data(hitCountRole).toLongLong(), 2);
        QCOMPARE(found->data(firstLineRole).toLongLong(), 3);
        QVERIFY(found->toolTip().contains(u"第一处在第 3 行"_s));
        // The path contains no 3, so a 3 in the item's text could come just from the hit
        // information. Text that is copied or opened as a path has to stay free of it.
        QVERIFY(!found->text().contains(u"3"_s));
        QCOMPARE(window.resultList->item(1)->data(outcomeWordRole).toString(),
                 u"已改写（GBK，保留简体 4 字）"_s);
        QCOMPARE(itemOutcome(window, 1), ConvertOutcome::RewrittenInGbk);
    }

    void aFolderDroppedOnTheWindowFillsPathEdit() {
        scratch->folder("dropped \xD6\xD0"); // a GBK name: the bytes must survive
        scratch->file("a file.txt", "x");
        std::unique_ptr<Quarnel> q = startQuarnel();
        MainWindow& window = q->window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The URL is built from percent-encoded bytes, as fromLocalFile() takes a QString and
        // would lose the GBK bytes. The name becomes dropped%20%D6%D0, while the slashes are left
        // as they are.
        const QUrl folder = QUrl::fromEncoded(
            "file://" +
            QByteArray::fromStdString(scratch->path("dropped \xD6\xD0")).toPercentEncoding("/"));
        // The path box and the list could take or swallow a drop themselves, so each is tried
        // along with the window. For the list the viewport is the target, since that is the widget
        // under the mouse.
        for (QWidget* target : {static_cast<QWidget*>(window.pathEdit),
                                static_cast<QWidget*>(window.resultList->viewport()),
                                static_cast<QWidget*>(&window)}) {
            // Reset for each target; otherwise the folder left by the previous drop would let a
            // drop that did nothing pass.
            setEditPathText(window.pathEdit, Text("/before"));
            QVERIFY(drop(target, {folder}, Qt::CopyAction).accepted);
            QCOMPARE(editPathText(window.pathEdit).str(), scratch->path("dropped \xD6\xD0"));
        }
        // A dropped file stands for the folder it is in.
        setEditPathText(window.pathEdit, Text("/before"));
        drop(window.pathEdit,
             {QUrl::fromLocalFile(QString::fromStdString(scratch->path("a file.txt")))},
             Qt::CopyAction);
        QCOMPARE(editPathText(window.pathEdit).str(), scratch->root());
    }

    // A file manager deletes what was dragged when the drop is taken as a move.
    void aDropIsTakenAsACopyOrALinkNeverAsAMove_data() {
        // The columns are plain ints, converted back where they are used. IgnoreAction in the
        // second column stands for a refusal.
        QTest::addColumn<int>("offered"); // Qt::DropActions
        QTest::addColumn<int>("taken");   // Qt::DropAction; IgnoreAction: refused
        QTest::newRow("move or copy: a copy")
            << int(Qt::MoveAction | Qt::CopyAction) << int(Qt::CopyAction);
        QTest::newRow("move or link: a link")
            << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction);
        QTest::newRow("any: a copy")
            << int(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction) << int(Qt::CopyAction);
        QTest::newRow("a move only: refused") << int(Qt::MoveAction) << int(Qt::IgnoreAction);
    }

    void aDropIsTakenAsACopyOrALinkNeverAsAMove() {
        QFETCH(int, offered);
        QFETCH(int, taken);
        scratch->folder("dragged");
        std::unique_ptr<Quarnel> q = startQuarnel();
        MainWindow& window = q->window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        setEditPathText(window.pathEdit, Text("/before"));
        const Dropped dropped =
            drop(&window, {QUrl::fromLocalFile(QString::fromStdString(scratch->path("dragged")))},
                 Qt::DropActions(offered));
        // One table covers both outcomes. A refused drag must be turned down at the enter already,
        // and the path box must still hold /before; the actions are compared only for a drop that
        // was taken, as they mean nothing in an ignored event.
        const bool refused = taken == Qt::IgnoreAction;
        QCOMPARE(dropped.entered, !refused);
        QCOMPARE(dropped.accepted, !refused);
        if (!refused) {
            QCOMPARE(int(dropped.enterAction), taken);
            QCOMPARE(int(dropped.dropAction), taken);
        }
        QCOMPARE(editPathText(window.pathEdit).str(),
                 refused ? std::string("/before") : scratch->path("dragged"));
    }

    void theCodeViewsMenuIsChinese() {
        setUpApplication();
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* text = window.codeView->editor()->viewport();
        // The event carries the same point twice, relative to the viewport and to the screen, as a
        // real right click does.
        QContextMenuEvent asked(QContextMenuEvent::Mouse, QPoint(20, 20),
                                text->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(text, &asked);
        // Read straight after sendEvent() returned, so the menu has to be opened without blocking:
        // one run with exec() would hold the test inside sendEvent() until somebody closed it.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QStringList words;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                words << action->text();
            }
        }
        // The words have been copied out by now, so nothing below touches the menu, which may
        // delete itself on closing.
        menu->close();
        QCOMPARE(words.size(), 7); // undo, redo, cut, copy, paste, delete, select all
        for (const QString& word : words) {
            // One Chinese character is enough, so a Latin shortcut letter in the caption does no
            // harm.
            QVERIFY2(word.contains(QRegularExpression(u"\\p{Han}"_s)), qPrintable(word));
        }
    }

    void qtsOwnWordsAreChinese() {
        setUpApplication();
        // Pairs of translation context and English source text. Both must match Qt's own spelling,
        // ampersand included, or the lookup finds nothing.
        const std::pair<const char*, const char*> words[] = {
            {"QPlatformTheme", "&Yes"}, {"QPlatformTheme", "&No"}, {"QPlatformTheme", "Cancel"},
            {"QLineEdit", "&Copy"},     {"QLineEdit", "&Paste"},   {"QFileDialog", "Look in:"},
        };
        for (const auto& [context, source] : words) {
            const QString translated = QCoreApplication::translate(context, source);
            // translate() hands back the source text when it has no translation, so equality means
            // that the translation isn't loaded.
            QVERIFY2(translated != QLatin1String(source), source);
            QVERIFY2(translated.contains(QRegularExpression(u"\\p{Han}"_s)),
                     qPrintable(translated));
        }
    }

    void theWindowHasAnIcon() {
        MainWindow window;
        const QIcon icon = window.windowIcon();
        QVERIFY(!icon.isNull());
        for (int size : {16, 32, 48, 64, 128, 256}) {
            // Needed beside the pixmap check: QIcon scales larger images down on request, so a
            // single image of 256 could satisfy every size asked for below. This demands an image
            // made for each size.
            QVERIFY(icon.availableSizes().contains(QSize(size, size)));
            QCOMPARE(icon.pixmap(size).size(), QSize(size, size));
        }
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
