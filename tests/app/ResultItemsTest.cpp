// The lines of resultList as a search, a conversion and an undo list them: what each one shows,
// and what the handlers read back from it.
#include "ControlProperties.h"
#include "MainWindow.h"
#include "ResultItem.h"
#include "WindowFormView.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QProxyStyle>
#include <QStyle>
#include <QToolTip>
#include <QtTest>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace quarnel;

namespace {

// Chooses which listing call of WindowFormView puts the line in the list, and with it which enum a
// row's plain int outcome is cast to: ConvertOutcome for Converted, UndoOutcome for Undone,
// neither for Found.
enum class Listing { Found, Converted, Undone };

// Adds one line the way the given kind of run would. The outcome must be a value of the enum that
// belongs to the listing; Found ignores it, and changed goes nowhere but to listConverted.
void list(WindowFormView& view, Listing listing, const QByteArray& path, int outcome,
          int changed = 0) {
    const Text bytes(path.toStdString());
    switch (listing) {
    case Listing::Found:
        return view.listFound(bytes);
    case Listing::Converted:
        return view.listConverted(bytes, static_cast<ConvertOutcome>(outcome), changed,
                                  std::nullopt);
    case Listing::Undone:
        return view.listUndone(bytes, static_cast<UndoOutcome>(outcome));
    }
}

// Takes the length from the view, not from a decoded string, so paths are compared byte for byte
// even when they are GBK or valid in no encoding.
QByteArray bytesOf(const Text& t) {
    return QByteArray(t.c_str(), qsizetype(t.view().size()));
}

// At the size of the style's largest picture, which no line's drawing has scaled.
QImage pictureOf(const QIcon& icon) {
    return icon.pixmap(128, 128).toImage();
}

} // namespace

// Lets the table columns and QFETCH carry a Listing. The macro has to stand at global scope,
// outside the unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(Listing)

class ResultItemsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

private slots:
    // Runs before each data row as well as each test, so each one starts with an empty resultList.
    // The count of 1 and the fixed row numbers below rely on that.
    void init() { window = std::make_unique<MainWindow>(); }
    void cleanup() { window.reset(); }

    // One table covers all three listings, so the outcome column is an int that list() and the
    // test cast back by listing. In the Found rows its 0 stands for nothing and is compared with
    // nothing.
    void aLineServesItsPathAndOutcome_data() {
        QTest::addColumn<Listing>("listing");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason"); // empty: not left as it was
        QTest::addColumn<QString>("word");   // the outcome's word; empty: none
        QTest::addColumn<int>("sign");       // the outcome's QStyle::StandardPixmap; -1: none
        QTest::addColumn<int>("changed");    // characters changed, as listed; -1: none kept

        const QByteArray utf8 = "/t/\xE4\xB8\xAD\xE6\x96\x87.txt";
        const QByteArray gbk = "/t/\xD6\xD0\xCE\xC4.txt";
        // None of these three bytes can be decoded here, and the expected text has one U+FFFD for
        // each. Such a text no longer tells which bytes it came from.
        const QByteArray invalid = "/t/\xFF\x80\xFE";
        const QString chinese = u"/t/中文.txt"_s;
        const QString replaced = u"/t/\uFFFD\uFFFD\uFFFD"_s;
        // Each of these two takes its own enum alone, so a row that mixes up the conversion and
        // undo outcomes does not compile.
        auto converted = [](ConvertOutcome o) { return static_cast<int>(o); };
        auto undone = [](UndoOutcome o) { return static_cast<int>(o); };
        const int done = QStyle::SP_DialogApplyButton;
        const int nothing = QStyle::SP_MessageBoxInformation;
        const int left = QStyle::SP_MessageBoxWarning;
        const int toBeDone = QStyle::SP_DialogSaveButton;

        QTest::newRow("found, UTF-8 name")
            << Listing::Found << 0 << utf8 << chinese << u""_s << u""_s << -1 << -1;
        QTest::newRow("found, GBK name")
            << Listing::Found << 0 << gbk << chinese << u""_s << u""_s << -1 << -1;
        QTest::newRow("found, name valid in no encoding")
            << Listing::Found << 0 << invalid << replaced << u""_s << u""_s << -1 << -1;
        QTest::newRow("rewritten") << Listing::Converted << converted(ConvertOutcome::Rewritten)
                                   << utf8 << chinese << u""_s << u"已改写 12 字"_s << done << 12;
        // A dry run's: a kind, a sign and a word of its own.
        QTest::newRow("would rewrite")
            << Listing::Converted << converted(ConvertOutcome::WouldRewrite) << gbk << chinese
            << u""_s << u"将改写 3 字"_s << toBeDone << 3;
        QTest::newRow("nothing to convert")
            << Listing::Converted << converted(ConvertOutcome::NothingToConvert) << utf8 << chinese
            << u""_s << u"无需转换"_s << nothing << -1;
        // In the rows of files left as they were, the word is the part of the reason before its
        // colon: 未改动 here, 未还原 for an undo. A change to either wording has to reach both columns.
        QTest::newRow("not UTF-8, GBK name")
            << Listing::Converted << converted(ConvertOutcome::NotUtf8) << gbk << chinese
            << u"未改动：不是 UTF-8 文本"_s << u"未改动"_s << left << -1;
        QTest::newRow("in use, name valid in no encoding")
            << Listing::Converted << converted(ConvertOutcome::CannotWriteInUse) << invalid
            << replaced << u"未改动：文件正被其他程序打开"_s << u"未改动"_s << left << -1;
        QTest::newRow("restored") << Listing::Undone << undone(UndoOutcome::Restored) << gbk
                                  << chinese << u""_s << u"已还原"_s << done << -1;
        QTest::newRow("already original")
            << Listing::Undone << undone(UndoOutcome::AlreadyOriginal) << utf8 << chinese << u""_s
            << u"本来就是原内容"_s << nothing << -1;
        QTest::newRow("changed since")
            << Listing::Undone << undone(UndoOutcome::ChangedSince) << utf8 << chinese
            << u"未还原：转换之后文件又被修改过，保留现在的内容"_s << u"未还原"_s << left << -1;
        QTest::newRow("missing, name valid in no encoding")
            << Listing::Undone << undone(UndoOutcome::Missing) << invalid << replaced
            << u"未还原：文件已不存在"_s << u"未还原"_s << left << -1;
    }

    // Reads the one listed line back by each route in turn: the item's own data, the helpers that
    // take a row, the accessible name, and last the view's getters for the selected line.
    void aLineServesItsPathAndOutcome() {
        QFETCH(Listing, listing);
        QFETCH(int, outcome);
        QFETCH(QByteArray, path);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QFETCH(QString, word);
        QFETCH(int, sign);
        QFETCH(int, changed);
        WindowFormView view(*window);
        // A count given with an outcome that has none is not kept.
        list(view, listing, path, outcome, changed < 0 ? 7 : changed);
        QCOMPARE(window->resultList->count(), 1);
        const QListWidgetItem* item = window->resultList->item(0);

        QCOMPARE(item->text(), text);
        // The bytes must come from what the item keeps beside its text. For the name valid in no
        // encoding the text is three U+FFFD, and a path rebuilt from it would name another file.
        QCOMPARE(bytesOf(itemText(window->resultList, 0)), path);
        QCOMPARE(item->data(pathBytesRole).toByteArray(), path);
        // Each kind of outcome by a sign and a word, not by colour alone.
        QCOMPARE(item->icon().isNull(), sign < 0);
        // -1 is no StandardPixmap, so the cast is made just for rows that have a sign. Pixels are
        // compared, as the expected icon is fetched separately from the style.
        if (sign >= 0) {
            QCOMPARE(pictureOf(item->icon()), pictureOf(QApplication::style()->standardIcon(
                                                  static_cast<QStyle::StandardPixmap>(sign))));
        }
        QCOMPARE(item->data(outcomeWordRole).toString(), word);
        // The row "rewritten" passes 12 and must give 12 back; "nothing to convert" has -1, so 7
        // was passed and must come back as no count at all.
        QCOMPARE(itemChangedCharacters(*window, 0),
                 changed < 0 ? std::nullopt : std::optional<int32_t>(changed));
        const bool marked = !reason.isEmpty();
        // A reason is shown under the whole path, as in "/t/中文.txt", a line break, then "未改动：不是
        // UTF-8 文本". Without a reason the item's tooltip stays empty, which leaves the hover to
        // the list's own tooltip.
        QCOMPARE(item->toolTip(), marked ? text + u'\n' + reason : QString());
        // In the list's own colours, readable on its background and on its selection.
        QVERIFY(!item->data(Qt::ForegroundRole).isValid());
        QVERIFY(!item->data(Qt::BackgroundRole).isValid());
        // A screen reader gets the word too, joined by a full-width comma: "/t/中文.txt，已改写 12 字". A
        // found line has no word and so no comma.
        QCOMPARE(QAccessible::queryAccessibleInterface(window->resultList)
                     ->child(0)
                     ->text(QAccessible::Name),
                 word.isEmpty() ? text : text + u"，"_s + word);

        // At most one of these two expectations holds a value, and for a found line neither does.
        // That way a conversion's outcome read back as an undo's, or the reverse, fails the test.
        const std::optional<ConvertOutcome> converted =
            listing == Listing::Converted ? std::optional(static_cast<ConvertOutcome>(outcome))
                                          : std::nullopt;
        const std::optional<UndoOutcome> undone =
            listing == Listing::Undone ? std::optional(static_cast<UndoOutcome>(outcome))
                                       : std::nullopt;
        QCOMPARE(itemOutcome(*window, 0), converted);
        QCOMPARE(itemUndoOutcome(*window, 0), undone);
        // What the handlers of a selected line read.
        window->resultList->setCurrentRow(0);
        QCOMPARE(bytesOf(view.selectedPath()), path);
        QCOMPARE(view.selectedOutcome(), converted);
        QCOMPARE(view.selectedUndoOutcome(), undone);
    }

    // Rows 0 to 3 were left alone for differing reasons, in a conversion or an undo, and still
    // share an icon; 4 and 5 were rewritten, 6 and 7 would be. Copies of one QIcon have the same
    // cacheKey, while an icon built anew for each line would not.
    void linesOfAKindShareOneIcon() {
        WindowFormView view(*window);
        view.listConverted(Text("/t/a.txt"), ConvertOutcome::NotUtf8, 0, std::nullopt);
        view.listConverted(Text("/t/b.txt"), ConvertOutcome::NotUtf8, 0, std::nullopt);
        view.listConverted(Text("/t/c.txt"), ConvertOutcome::CannotRead, 0, std::nullopt);
        view.listUndone(Text("/t/d.txt"), UndoOutcome::Missing);
        view.listConverted(Text("/t/e.txt"), ConvertOutcome::Rewritten, 4, std::nullopt);
        view.listConverted(Text("/t/f.txt"), ConvertOutcome::Rewritten, 9, std::nullopt);
        view.listConverted(Text("/t/g.txt"), ConvertOutcome::WouldRewrite, 4, std::nullopt);
        view.listConverted(Text("/t/h.txt"), ConvertOutcome::WouldRewrite, 1, std::nullopt);
        auto icon = [&](int row) { return window->resultList->item(row)->icon(); };
        const qint64 first = icon(0).cacheKey();
        for (int row = 1; row < 4; ++row) {
            QCOMPARE(icon(row).cacheKey(), first);
        }
        QCOMPARE(icon(5).cacheKey(), icon(4).cacheKey());
        QVERIFY(icon(4).cacheKey() != first);
        QCOMPARE(icon(7).cacheKey(), icon(6).cacheKey());
        // Would be rewritten and rewritten differ by their picture too, not only their word.
        QVERIFY(pictureOf(icon(6)) != pictureOf(icon(4)));
    }

    // The word at the right end of a line, the path shortened in its middle beside it: both
    // ends of the path and the word show, in the line's own text colour, selected or not.
    void aLineShowsItsWordBesideItsPath() {
        // Records what the list asks its style to draw, then passes each call on so that the
        // painting still happens. The style's drawing methods are const, hence the casts to add to
        // the records.
        struct Drawn : QProxyStyle {
            QStringList paths;
            QStringList words;
            QList<QRect> wordPlaces;
            QList<QPalette::ColorRole> wordRoles;
            void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const override {
                // The option's text is the path as handed to the style, so any shortening done
                // before that call is visible here.
                if (element == CE_ItemViewItem) {
                    const_cast<Drawn*>(this)->paths
                        << static_cast<const QStyleOptionViewItem*>(option)->text;
                }
                QProxyStyle::drawControl(element, option, painter, widget);
            }
            void drawItemText(QPainter* painter, const QRect& rect, int flags,
                              const QPalette& palette, bool enabled, const QString& text,
                              QPalette::ColorRole role) const override {
                auto* self = const_cast<Drawn*>(this);
                self->words << text;
                self->wordPlaces << rect;
                self->wordRoles << role;
                QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
            }
        };
        auto* drawn = new Drawn; // the list's now
        QListWidget* list = window->resultList;
        list->setStyle(drawn);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        WindowFormView view(*window);
        // With 80 letters in the folder the first path is 95 characters long, meant to be too wide
        // for the list so that it has to be shortened.
        const std::string folder = "/srv/" + std::string(80, 'f') + "/";
        view.listConverted(Text(folder + "first.txt"), ConvertOutcome::Rewritten, 2, std::nullopt);
        view.listConverted(Text(folder + "second.txt"), ConvertOutcome::NotUtf8, 0, std::nullopt);
        view.listFound(Text(folder + "third.txt"));
        list->item(1)->setSelected(true);
        drawn->paths.clear();
        // repaint() paints before it returns, so the records are complete for the checks that
        // follow: three paths, but two words, as the found line has none.
        list->viewport()->repaint();
        QCOMPARE(drawn->paths.size(), 3);
        QCOMPARE(drawn->words, (QStringList{u"已改写 2 字"_s, u"未改动"_s}));
        const QFontMetrics metrics(list->font());
        const QStringList names = {u"first.txt"_s, u"second.txt"_s, u"third.txt"_s};
        for (int row = 0; row < 3; ++row) {
            const QString& path = drawn->paths[row];
            QVERIFY2(path.startsWith(u"/srv/"_s) && path.endsWith(names[row]), qPrintable(path));
            // Words are indexed by row below, which works because the line without one comes last;
            // there is no third entry to read.
            if (row == 2) {
                continue; // a line without a word: the style shortens the path itself
            }
            QVERIFY2(path.contains(u'…'), qPrintable(path)); // shortened in the middle
            // Beside the word, not under it, and the word within the list's width.
            const QRect word = drawn->wordPlaces[row];
            QVERIFY(word.right() < list->viewport()->width());
            // The recorded rectangle is the room that path and word share, not the word's own
            // extent. Their widths together must fit in it, or the two would overlap.
            QVERIFY(metrics.horizontalAdvance(path) +
                        metrics.horizontalAdvance(drawn->words[row]) <=
                    word.width());
        }
        // In row order: the first line is unselected, the second was selected above.
        QCOMPARE(drawn->wordRoles,
                 (QList<QPalette::ColorRole>{QPalette::Text, QPalette::HighlightedText}));
    }

    void hoverShowsTheReasonOrElseTheListsTooltip() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        WindowFormView view(*window);
        view.listConverted(Text("/t/kept.txt"), ConvertOutcome::NotUtf8, 0, std::nullopt);
        view.listConverted(Text("/t/done.txt"), ConvertOutcome::Rewritten, 1, std::nullopt);
        // This is the tooltip of the whole list, not of a line. The rewritten line has no reason
        // of its own, so hovering over it falls back to this text.
        view.setResultTooltip(Text("/t/done.txt"));
        // Sends the tooltip event straight to the viewport instead of waiting for a resting mouse.
        // visualItemRect is in viewport coordinates, which the event needs along with the global
        // position.
        auto hover = [&](int row) {
            QWidget* viewport = window->resultList->viewport();
            const QPoint at =
                window->resultList->visualItemRect(window->resultList->item(row)).center();
            QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
            QCoreApplication::sendEvent(viewport, &help);
        };
        hover(0);
        QTRY_COMPARE(QToolTip::text(), u"/t/kept.txt\n未改动：不是 UTF-8 文本"_s);
        hover(1);
        QTRY_COMPARE(QToolTip::text(), u"/t/done.txt"_s);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ResultItemsTest)
#include "ResultItemsTest.moc"
