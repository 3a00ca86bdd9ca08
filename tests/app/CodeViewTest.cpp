// The code view pane: how it is configured, what setCodeViewText and the preview's texts do to
// text, caret and undo, the highlighted occurrences and F3, and how it follows its container.
#include "CodeView.h"
#include "Text.h"

#include <Qsci/qsciscintilla.h>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

using namespace quarnel;

using Sci = QsciScintillaBase;

class CodeViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> parent;
    CodeView* pane = nullptr;

    long send(unsigned message, unsigned long wParam = 0, long lParam = 0) const {
        return pane->editor()->SendScintilla(message, wParam, lParam);
    }

    // The component's document bytes (UTF-8: the pane shows text recoded for reading).
    QByteArray shown() const {
        const long length = send(Sci::SCI_GETLENGTH);
        QByteArray bytes(length + 1, '\0');
        pane->editor()->SendScintilla(Sci::SCI_GETTEXT, static_cast<unsigned long>(length + 1),
                                      static_cast<void*>(bytes.data()));
        bytes.chop(1);
        return bytes;
    }

    // A text filled and shown as the preview does.
    void showWhole(std::string_view text, const std::vector<TextRange>& hits) {
        std::unique_ptr<CodeViewText> made = pane->newText();
        QVERIFY(made->add(text));
        pane->showText(std::move(made), hits);
    }

private slots:
    void init() {
        parent = std::make_unique<QWidget>();
        parent->resize(700, 400);
        pane = new CodeView(parent.get());
        pane->setGeometry(4, 18, 620, 320);
        parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(parent.get()));
    }

    void cleanup() { parent.reset(); }

    void configuredOnceAtCreation() {
        QCOMPARE(shown(), QByteArray());
        for (unsigned long margin = 0; margin < 5; ++margin) {
            QCOMPARE(send(Sci::SCI_GETMARGINWIDTHN, margin), 0L);
        }
        QCOMPARE(send(Sci::SCI_GETREADONLY), 0L);
        QCOMPARE(send(Sci::SCI_GETHSCROLLBAR), 1L);
        QCOMPARE(send(Sci::SCI_GETVSCROLLBAR), 1L);
        QCOMPARE(send(Sci::SCI_GETVIEWWS), 0L);
        QCOMPARE(send(Sci::SCI_GETEOLMODE), long(Sci::SC_EOL_CRLF));
        QCOMPARE(send(Sci::SCI_GETVIEWEOL), 0L);
        QCOMPARE(send(Sci::SCI_GETCARETFORE), 0L);
        QCOMPARE(send(Sci::SCI_GETCARETLINEVISIBLE), 0L);
        QCOMPARE(send(Sci::SCI_GETINDENTATIONGUIDES), 0L);
        QCOMPARE(send(Sci::SCI_GETWRAPMODE), 0L);
        QCOMPARE(send(Sci::SCI_GETCARETPERIOD), 500L);
        QCOMPARE(send(Sci::SCI_GETCARETWIDTH), 1L);
        QCOMPARE(send(Sci::SCI_GETCODEPAGE), long(Sci::SC_CP_UTF8));
        QCOMPARE(send(Sci::SCI_GETLEXER), 0L); // no lexer chosen: no colouring
    }

    void textIsShownAsChineseLineEndsUntouched_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("GBK Chinese") << QByteArray("\xD6\xD0\xCE\xC4") << QByteArray("中文");
        QTest::newRow("CR LF, LF and CR")
            << QByteArray("a\r\nb\nc\rd") << QByteArray("a\r\nb\nc\rd");
        // UTF-8 bytes read as GBK: three other characters, the middle one unassigned.
        QTest::newRow("UTF-8 bytes read as GBK")
            << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << QByteArray("涓\xEF\xBF\xBD枃");
        QTest::newRow("a stray lead byte shows as one replacement")
            << QByteArray("ab\x81") << QByteArray("ab\xEF\xBF\xBD");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void textIsShownAsChineseLineEndsUntouched() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        setCodeViewText(pane, Text(text.toStdString()));
        QCOMPARE(shown(), expected);
    }

    void caretGoesToTheStart() {
        setCodeViewText(pane, Text("first line\r\nsecond line\r\n"));
        send(Sci::SCI_DOCUMENTEND);
        send(Sci::SCI_SETANCHOR, 3);
        QVERIFY(send(Sci::SCI_GETCURRENTPOS) > 0);
        setCodeViewText(pane, Text("another text"));
        QCOMPARE(send(Sci::SCI_GETCURRENTPOS), 0L);
        QCOMPARE(send(Sci::SCI_GETANCHOR), 0L);
    }

    // No text a preview showed stays behind for undo, so memory stays flat over any number of
    // previews; what the user types into a text can still be undone.
    void noUndoHistoryAcrossTexts() {
        setCodeViewText(pane, Text("one"));
        setCodeViewText(pane, Text("two"));
        QCOMPARE(send(Sci::SCI_CANUNDO), 0L);
        send(Sci::SCI_UNDO);
        QCOMPARE(shown(), QByteArray("two"));
        showWhole("three", {});
        QCOMPARE(shown(), QByteArray("three"));
        QCOMPARE(send(Sci::SCI_CANUNDO), 0L);
        pane->editor()->setFocus();
        QTest::keyClicks(pane->editor(), "x");
        QCOMPARE(shown(), QByteArray("xthree"));
        send(Sci::SCI_UNDO);
        QCOMPARE(shown(), QByteArray("three"));
        send(Sci::SCI_UNDO);
        QCOMPARE(shown(), QByteArray("three"));
    }

    // A text goes in out of sight, on another thread or in pieces, and shows all at once in
    // place of the old, with the document's own settings; one dropped unshown changes nothing.
    void textsGoInOutOfSightAndShowWhole() {
        setCodeViewText(pane, Text("earlier"));
        std::unique_ptr<CodeViewText> text = pane->newText();
        bool added = false;
        std::thread([&] {
            added = text->add("\xC2\xA9 first ");
            added = added && text->add("second\r\n\xF0\x9F\x98\x80");
        }).join();
        QVERIFY(added);
        QCOMPARE(shown(), QByteArray("earlier")); // the old text stays until the new one shows
        pane->showText(std::move(text), {});
        QCOMPARE(shown(), QByteArray("\xC2\xA9 first second\r\n\xF0\x9F\x98\x80"));
        QCOMPARE(send(Sci::SCI_GETCODEPAGE), long(Sci::SC_CP_UTF8));
        QCOMPARE(send(Sci::SCI_GETEOLMODE), long(Sci::SC_EOL_CRLF));
        QCOMPARE(send(Sci::SCI_GETREADONLY), 0L);
        QCOMPARE(send(Sci::SCI_GETCURRENTPOS), 0L);

        pane->newText()->add("never shown");
        QCOMPARE(shown(), QByteArray("\xC2\xA9 first second\r\n\xF0\x9F\x98\x80"));
        showWhole("", {});
        QCOMPARE(shown(), QByteArray()); // an empty text empties the pane
        setCodeViewText(pane, Text("earlier"));
        clearCodeView(pane);
        QCOMPARE(shown(), QByteArray());
    }

    // Room made for a text, on the filling thread, before it comes: what shows is what was
    // added, whatever the room; once its pane is gone a text is still filled and let go.
    void textsMadeAtTheirAnnouncedSizeShowWhatWasAdded() {
        const std::string text = "\xC2\xA9 first\r\nsecond";
        const struct {
            const char* name;
            size_t room;
        } cases[] = {{"exact", text.size()}, {"too small", 3}, {"too large", 1 << 20}, {"none", 0}};
        for (const auto& c : cases) {
            std::unique_ptr<CodeViewText> made = pane->newText();
            bool added = false;
            std::thread([&] {
                made->reserve(c.room);
                added = made->add(text.substr(0, 5));
                made->reserve(1); // too late: the text keeps what it has
                added = added && made->add(text.substr(5));
            }).join();
            QVERIFY2(added, c.name);
            pane->showText(std::move(made), {});
            QVERIFY2(shown() == QByteArray::fromStdString(text), c.name);
        }
        std::unique_ptr<CodeViewText> orphan = pane->newText();
        parent.reset();
        orphan->reserve(100);
        QVERIFY(orphan->add(text));
    }

    // Every occurrence carries the indicator; the first is selected; F3 and Shift+F3 go to the
    // next and the previous one, round at either end.
    void hitsAreMarkedAndVisitedWithF3() {
        const QByteArray text = "ab needle cd needle ef needle";
        const std::vector<TextRange> hits = {{3, 9}, {13, 19}, {23, 29}};
        showWhole(std::string_view(text.constData(), text.size()), hits);
        QCOMPARE(shown(), text);
        for (long position = 0; position < text.size(); ++position) {
            const bool inHit = std::any_of(hits.begin(), hits.end(), [&](const TextRange& h) {
                return position >= long(h.start) && position < long(h.end);
            });
            QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, 8, position) != 0, inHit);
        }
        auto selection = [&] {
            return std::pair(send(Sci::SCI_GETSELECTIONSTART), send(Sci::SCI_GETSELECTIONEND));
        };
        QCOMPARE(selection(), std::pair(3L, 9L));
        pane->editor()->setFocus();
        QTest::keyClick(pane->editor(), Qt::Key_F3);
        QCOMPARE(selection(), std::pair(13L, 19L));
        QTest::keyClick(pane->editor(), Qt::Key_F3);
        QCOMPARE(selection(), std::pair(23L, 29L));
        QTest::keyClick(pane->editor(), Qt::Key_F3);
        QCOMPARE(selection(), std::pair(3L, 9L)); // round to the first
        QTest::keyClick(pane->editor(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selection(), std::pair(23L, 29L)); // back round to the last
        QTest::keyClick(pane->editor(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selection(), std::pair(13L, 19L));
        QCOMPARE(shown(), text); // F3 types nothing

        setCodeViewText(pane, Text("no hits"));
        QTest::keyClick(pane->editor(), Qt::Key_F3);
        QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, 8, 0), 0L);
        QCOMPARE(send(Sci::SCI_GETCURRENTPOS), 0L);
    }

    // A conversion's text: what it changed on one indicator, visited with F3, what a phrase
    // decided on another, and neither on the search's; a search's text after it has none.
    void changesAndPhrasesAreMarkedApart() {
        const std::string text = "頭髮和公里\n國家"; // 頭髮, 國 changed; 髮 and 里 by phrase
        const std::vector<TextRange> changes = {{0, 6}, {16, 19}};
        const std::vector<TextRange> byPhrase = {{3, 6}, {12, 15}};
        std::unique_ptr<CodeViewText> made = pane->newText();
        QVERIFY(made->add(text));
        pane->showText(std::move(made), changes, byPhrase);
        auto within = [](const std::vector<TextRange>& ranges, long at) {
            return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& r) {
                return at >= long(r.start) && at < long(r.end);
            });
        };
        for (long at = 0; at < long(text.size()); ++at) {
            QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, CodeView::changeIndicator, at) != 0,
                     within(changes, at));
            QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, CodeView::phraseIndicator, at) != 0,
                     within(byPhrase, at));
            QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, CodeView::hitIndicator, at), 0L);
        }
        QCOMPARE(send(Sci::SCI_GETSELECTIONSTART), 0L);
        pane->editor()->setFocus();
        QTest::keyClick(pane->editor(), Qt::Key_F3);
        QCOMPARE(send(Sci::SCI_GETSELECTIONSTART), 16L);
        QCOMPARE(send(Sci::SCI_GETSELECTIONEND), 19L);

        showWhole("ab needle", {{3, 9}});
        for (long at = 0; at < 9; ++at) {
            QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, CodeView::changeIndicator, at), 0L);
            QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, CodeView::phraseIndicator, at), 0L);
        }
        QCOMPARE(pane->phraseMarks().size(), size_t{0});
    }

    // The first occurrence far down and far to the right is brought into view.
    void theFirstHitIsScrolledIntoView() {
        std::string text;
        for (int line = 0; line < 300; ++line) {
            text += "line " + std::to_string(line) + "\n";
        }
        const size_t at = text.size() + 400;
        text += std::string(400, ' ') + "needle\n";
        showWhole(text, {{at, at + 6}});
        const long line = send(Sci::SCI_LINEFROMPOSITION, at);
        const long first = send(Sci::SCI_GETFIRSTVISIBLELINE);
        QVERIFY(line >= first && line < first + send(Sci::SCI_LINESONSCREEN));
        const long x = send(Sci::SCI_POINTXFROMPOSITION, 0, long(at));
        QVERIFY2(x >= 0 && x < pane->editor()->viewport()->width(), "and across");
    }

    // The highlight goes on the occurrences on and near the screen, and on the others as they
    // are scrolled to.
    void hitsFarAwayAreMarkedWhenScrolledTo() {
        std::string text;
        std::vector<TextRange> hits;
        for (int line = 0; line < 2000; ++line) {
            hits.push_back({text.size() + 5, text.size() + 11});
            text += "line needle " + std::to_string(line) + "\n";
        }
        showWhole(text, hits);
        QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, 8, long(hits[1].start)), 1L);
        const TextRange far = hits[1500];
        send(Sci::SCI_SETFIRSTVISIBLELINE, 1495);
        pane->editor()->viewport()->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, 8, long(far.start)), 1L);
        QCOMPARE(send(Sci::SCI_INDICATORVALUEAT, 8, long(far.start) - 1), 0L);
        pane->editor()->setFocus();
        QTest::keyClick(pane->editor(), Qt::Key_F3);
        QCOMPARE(send(Sci::SCI_GETSELECTIONSTART), long(hits[1].start)); // F3 from the first
    }

    void typedTextIsReplacedByTheNextText() {
        setCodeViewText(pane, Text("file"));
        pane->editor()->setFocus();
        QTest::keyClicks(pane->editor(), "typed ");
        QCOMPARE(shown(), QByteArray("typed file"));
        setCodeViewText(pane, Text("next"));
        QCOMPARE(shown(), QByteArray("next"));
    }

    void noPaneIsNoEffect() { setCodeViewText(nullptr, Text("nothing")); }

    void componentFollowsTheContainer() {
        QCOMPARE(pane->editor()->geometry(), QRect(0, 0, 620, 320));
        pane->resize(1255, 776);
        QCOMPARE(pane->editor()->geometry(), QRect(0, 0, 1255, 776));
        pane->resize(10, 5);
        QCOMPARE(pane->editor()->geometry(), QRect(0, 0, 10, 5));
    }

    void focusIsHandedOnAsAClick() {
        parent->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(parent.get()));
        setCodeViewText(pane, Text("line one\r\nline two\r\nline three\r\n"));
        send(Sci::SCI_DOCUMENTEND);
        pane->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pane->editor()));
        const long clicked = send(Sci::SCI_POSITIONFROMPOINT, 8, 23);
        QCOMPARE(send(Sci::SCI_GETCURRENTPOS), clicked);
        QCOMPARE(send(Sci::SCI_GETANCHOR), clicked);
        QVERIFY(clicked < send(Sci::SCI_GETLENGTH));
    }
};

QTEST_MAIN(CodeViewTest)
#include "CodeViewTest.moc"
