#include "CodeView.h"

#include "CodePage936.h"
#include "Text.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>

// The component's document loader (SCI_CREATELOADER), declared as the component itself declares
// it, name and all, since this build ships no header for it. A text goes into a document that no
// view shows yet, so no insertion is painted, laid out or announced on the way.
class ILoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;
};

namespace quarnel {

namespace {

constexpr unsigned sciEmptyUndoBuffer = 2175;
constexpr unsigned sciSetDocPointer = 2358;
constexpr unsigned sciReleaseDocument = 2377;
constexpr unsigned sciGetDocPointer = 2357;
constexpr unsigned sciAddRefDocument = 2376;
constexpr unsigned sciCreateLoader = 2632;
constexpr int scStatusOk = 0;
constexpr long scDocumentOptionStylesNone = 1;
constexpr unsigned sciGotoPos = 2025;
constexpr unsigned sciSetSel = 2160;
constexpr unsigned sciScrollRange = 2569;
constexpr unsigned sciGetSelectionStart = 2143;
constexpr unsigned sciSetScrollWidth = 2274;
constexpr unsigned sciSetIndicatorCurrent = 2500;
constexpr unsigned sciIndicatorFillRange = 2504;
constexpr unsigned sciLinesOnScreen = 2370;
constexpr unsigned sciGetFirstVisibleLine = 2152;
constexpr unsigned sciPositionFromLine = 2167;
constexpr unsigned sciGetLineEndPosition = 2136;
constexpr unsigned sciTextWidth = 2276;
// How long after the pane's first paint the fonts of the scripts start loading.
constexpr std::chrono::milliseconds fontWarmUpDelay(50);
// The pause between two scripts, so that other events get their turn in between.
constexpr std::chrono::milliseconds fontWarmUpPause(5);
// How often a held loading looks again.
constexpr std::chrono::milliseconds fontWarmUpRetry(100);
constexpr unsigned long utf8CodePage = 65001;
// Scintilla leaves the indicators from 8 on to its users.
constexpr unsigned long hitIndicator = CodeView::hitIndicator;
constexpr unsigned long changeIndicator = CodeView::changeIndicator;
constexpr unsigned long phraseIndicator = CodeView::phraseIndicator;
// Where the focus hand-over clicks, in the component's client area.
constexpr QPoint handOverPoint(8, 23);

// A few letters of each script a file may hold, one script to a string. Measuring them once
// has the fonts that draw them (and, for a script no font has, the whole list of fallbacks)
// found and loaded ahead of the first preview, which would otherwise stall on all of them at
// once; the fonts stay loaded for as long as the pane lives.
constexpr const char* scriptSamples[] = {
    "\xC3\xA9\xC5\x91\xC8\x99",             // Latin with marks
    "\xCE\xB1\xCE\xB2\xCE\xB3",             // Greek
    "\xD0\xB4\xD0\xB6\xD1\x8F",             // Cyrillic
    "\xD5\xA1\xD5\xA2\xD5\xA3",             // Armenian
    "\xD7\x90\xD7\x91\xD7\x92",             // Hebrew
    "\xD8\xA8\xD8\xAA\xD8\xAB",             // Arabic
    "\xDC\x90\xDC\x92",                     // Syriac
    "\xDE\x80\xDE\x81",                     // Thaana
    "\xE0\xA4\x95\xE0\xA4\x96",             // Devanagari
    "\xE0\xA6\x95\xE0\xA6\x96",             // Bengali
    "\xE0\xA8\x95\xE0\xA8\x96",             // Gurmukhi
    "\xE0\xAA\x95\xE0\xAA\x96",             // Gujarati
    "\xE0\xAC\x95\xE0\xAC\x96",             // Oriya
    "\xE0\xAE\x95\xE0\xAE\x99",             // Tamil
    "\xE0\xB0\x95\xE0\xB0\x96",             // Telugu
    "\xE0\xB2\x95\xE0\xB2\x96",             // Kannada
    "\xE0\xB4\x95\xE0\xB4\x96",             // Malayalam
    "\xE0\xB6\x9A\xE0\xB6\x9B",             // Sinhala
    "\xE0\xB8\x81\xE0\xB8\x82",             // Thai
    "\xE0\xBA\x81\xE0\xBA\x82",             // Lao
    "\xE0\xBD\x80\xE0\xBD\x81",             // Tibetan
    "\xE1\x80\x80\xE1\x80\x81",             // Myanmar
    "\xE1\x83\x90\xE1\x83\x91",             // Georgian
    "\xE1\x88\x80\xE1\x88\x88",             // Ethiopic
    "\xE1\x8E\xA0\xE1\x8E\xA1",             // Cherokee
    "\xE1\x9E\x80\xE1\x9E\x81",             // Khmer
    "\xE1\xA0\xA0\xE1\xA0\xA1",             // Mongolian
    "\xE3\x81\x82\xE3\x81\x84",             // Hiragana
    "\xE3\x82\xA2\xE3\x82\xA4",             // Katakana
    "\xE3\x84\x85\xE3\x84\x86",             // Bopomofo
    "\xE4\xB8\xAD\xE6\x96\x87",             // Han
    "\xEA\xB0\x80\xEB\x82\x98",             // Hangul
    "\xE2\x86\x92\xE2\x88\x9E\xE2\x98\x85", // symbols
    "\xF0\x9F\x98\x80",                     // emoji
};

struct Message {
    unsigned number;
    unsigned long wParam;
    long lParam;
};

// The configuration, in the order it is sent. Colours are 0xBBGGRR.
constexpr Message configuration[] = {
    {2242, 1, 0},                              // SCI_SETMARGINWIDTHN: no margin
    {2171, 0, 0},                              // SCI_SETREADONLY: editable
    {2130, 1, 0},                              // SCI_SETHSCROLLBAR
    {2280, 1, 0},                              // SCI_SETVSCROLLBAR
    {2021, 0, 0},                              // SCI_SETVIEWWS: white space not shown
    {2084, 1, 0x000000},                       // SCI_SETWHITESPACEFORE
    {2085, 1, 0xFFFFFF},                       // SCI_SETWHITESPACEBACK
    {2386, static_cast<unsigned long>(-1), 0}, // SCI_SETCURSOR: normal pointer
    {2031, 0, 0},                              // SCI_SETEOLMODE: CR LF
    {2356, 0, 0},                              // SCI_SETVIEWEOL: line ends not shown
    {2067, 1, 0xFFFFFF},                       // SCI_SETSELFORE: white
    {2068, 1, 0x800000},                       // SCI_SETSELBACK: navy
    {2069, 0x000000, 0},                       // SCI_SETCARETFORE: black
    {2096, 0, 0},                              // SCI_SETCARETLINEVISIBLE: off
    {2098, 0xFFFFFF, 0},                       // SCI_SETCARETLINEBACK
    {2132, 0, 0},                              // SCI_SETINDENTATIONGUIDES: none
    {2268, 0, 0},                              // SCI_SETWRAPMODE: no wrapping
    {2076, 500, 0},                            // SCI_SETCARETPERIOD
    {2188, 1, 0},                              // SCI_SETCARETWIDTH
    // SCI_SETCODEPAGE: UTF-8 rather than single-byte, so that Chinese shows as Chinese; the
    // pane is given its text recoded to UTF-8.
    {2037, utf8CodePage, 0},
};

// Beyond the form's own settings, for the preview: the occurrences of the search text on an
// amber box under the text; a conversion's changes on a green one, and what a phrase decided
// underlined thick in blue, so that the two show apart where they meet; and a horizontal
// scroll range that follows the widest line shown (reset for every file), since lines can be
// far wider than the component's default range. The lines on screen keep their layout, so that
// a repaint does not shape their text again. The pane has no annotations, and with them hidden
// a new text is not walked line by line for their heights (a 1 GiB file's millions of lines).
constexpr Message previewConfiguration[] = {
    {2080, hitIndicator, 8},           // SCI_INDICSETSTYLE: INDIC_STRAIGHTBOX
    {2082, hitIndicator, 0x00B4FF},    // SCI_INDICSETFORE: amber
    {2523, hitIndicator, 120},         // SCI_INDICSETALPHA
    {2558, hitIndicator, 220},         // SCI_INDICSETOUTLINEALPHA
    {2510, hitIndicator, 1},           // SCI_INDICSETUNDER: drawn under the text
    {2080, changeIndicator, 8},        // SCI_INDICSETSTYLE: INDIC_STRAIGHTBOX
    {2082, changeIndicator, 0x50C040}, // SCI_INDICSETFORE: green
    {2523, changeIndicator, 100},      // SCI_INDICSETALPHA
    {2558, changeIndicator, 200},      // SCI_INDICSETOUTLINEALPHA
    {2510, changeIndicator, 1},        // SCI_INDICSETUNDER
    {2080, phraseIndicator, 14},       // SCI_INDICSETSTYLE: INDIC_COMPOSITIONTHICK
    {2082, phraseIndicator, 0xC06000}, // SCI_INDICSETFORE: blue
    {2510, phraseIndicator, 1},        // SCI_INDICSETUNDER
    {2516, 1, 0},                      // SCI_SETSCROLLWIDTHTRACKING
    {2272, 2, 0},                      // SCI_SETLAYOUTCACHE: SC_CACHE_PAGE
    {2548, 0, 0},                      // SCI_ANNOTATIONSETVISIBLE: hidden
};

// What belongs to the document rather than the view, sent again whenever the view gets a new
// document.
constexpr Message documentConfiguration[] = {
    {2171, 0, 0},            // SCI_SETREADONLY: editable
    {2031, 0, 0},            // SCI_SETEOLMODE: CR LF
    {2037, utf8CodePage, 0}, // SCI_SETCODEPAGE: UTF-8
    {2012, 1, 0},            // SCI_SETUNDOCOLLECTION: a loaded document comes without it
};

// A text on its way into the pane: a document that no view shows yet, which the component lets
// any one thread fill. It holds no styles (nothing is styled), and is made again at the size
// announced before any text comes, so that a large file's text is stored once, never grown and
// copied on the way.
class LoadingText : public CodeViewText {
public:
    explicit LoadingText(std::shared_ptr<CodeView::LoaderSource> source)
        : source_(std::move(source)) {
        loader_ = create(0);
    }
    ~LoadingText() override {
        if (loader_ != nullptr) {
            loader_->Release();
        }
    }
    LoadingText(const LoadingText&) = delete;
    LoadingText& operator=(const LoadingText&) = delete;

    void reserve(size_t bytes) override {
        if (loader_ == nullptr || added_) {
            return;
        }
        // The component grows a document whose room the text would fill exactly.
        if (::ILoader* sized = create(bytes + 1)) {
            loader_->Release();
            loader_ = sized;
        }
    }
    bool add(std::string_view text) override {
        added_ = true;
        if (loader_ != nullptr && !text.empty() &&
            loader_->AddData(text.data(), static_cast<ptrdiff_t>(text.size())) != scStatusOk) {
            // Not enough memory for the whole: nothing rather than part of it.
            loader_->Release();
            loader_ = nullptr;
        }
        return loader_ != nullptr;
    }
    void setPieceBreaks(std::vector<size_t> offsets) override { breaks_ = std::move(offsets); }
    // The document, the caller's now; none when memory ran short.
    void* takeDocument() {
        return loader_ != nullptr ? std::exchange(loader_, nullptr)->ConvertToDocument() : nullptr;
    }
    std::vector<size_t> takePieceBreaks() { return std::move(breaks_); }

private:
    // A new document from the component, none once the pane is gone. Making one touches
    // nothing of the view, so any thread may, while the pane lives.
    ::ILoader* create(size_t bytes) {
        const std::lock_guard<std::mutex> lock(source_->mutex);
        if (source_->editor == nullptr) {
            return nullptr;
        }
        return reinterpret_cast<::ILoader*>(source_->editor->SendScintilla(
            sciCreateLoader, static_cast<unsigned long>(bytes), scDocumentOptionStylesNone));
    }

    std::shared_ptr<CodeView::LoaderSource> source_;
    ::ILoader* loader_ = nullptr;
    bool added_ = false;
    std::vector<size_t> breaks_;
};

// The editing component as the pane needs it: what it copies, drags or offers as the selection
// is the file's text, without the line breaks the pane put in; its menu speaks the window's
// language, in Qt's own words for the same commands of an edit box.
class PaneEditor : public QsciScintilla {
public:
    explicit PaneEditor(CodeView* pane) : QsciScintilla(pane), pane_(pane) {}

protected:
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override {
        const std::vector<size_t>& breaks = pane_->pieceBreaks();
        if (rectangular || breaks.empty() || SendScintilla(SCI_GETSELECTIONS) != 1) {
            return QsciScintilla::toMimeData(text, rectangular);
        }
        const auto start = static_cast<size_t>(SendScintilla(SCI_GETSELECTIONSTART));
        const auto end = static_cast<size_t>(SendScintilla(SCI_GETSELECTIONEND));
        // Anything but the selection itself (a copy of the caret's line) is left as it is.
        if (end - start != static_cast<size_t>(text.size())) {
            return QsciScintilla::toMimeData(text, rectangular);
        }
        return QsciScintilla::toMimeData(withoutPieceBreaks(text, start, breaks), false);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = createStandardContextMenu();
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                action->setText(
                    QCoreApplication::translate("QLineEdit", action->text().toUtf8().constData()));
            }
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    CodeView* pane_;
};

} // namespace

QByteArray withoutPieceBreaks(const QByteArray& text, size_t start,
                              const std::vector<size_t>& breaks) {
    QByteArray own;
    own.reserve(text.size());
    const size_t end = start + static_cast<size_t>(text.size());
    size_t from = start;
    for (auto at = std::lower_bound(breaks.begin(), breaks.end(), start);
         at != breaks.end() && *at < end; ++at) {
        own.append(text.constData() + (from - start), static_cast<qsizetype>(*at - from));
        from = *at + 1;
    }
    own.append(text.constData() + (from - start), static_cast<qsizetype>(end - from));
    return own;
}

CodeView::CodeView(QWidget* parent)
    : QWidget(parent), editor_(new PaneEditor(this)),
      loaderSource_(std::make_shared<LoaderSource>(editor_)) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    editor_->setObjectName(QStringLiteral("Source"));
    // Only the container is in the focus order; the component gets the focus from it or from
    // a click.
    editor_->setFocusPolicy(Qt::ClickFocus);
    editor_->setGeometry(rect());
    for (const Message& m : configuration) {
        editor_->SendScintilla(m.number, m.wParam, m.lParam);
    }
    for (const Message& m : previewConfiguration) {
        editor_->SendScintilla(m.number, m.wParam, m.lParam);
    }
    editor_->installEventFilter(this);
    editor_->viewport()->installEventFilter(this);
    // Scrolled or moved: the occurrences that came into view get their mark.
    connect(editor_, &QsciScintillaBase::SCN_UPDATEUI, this, [this] { markVisibleHits(); });
    connect(editor_, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int modification, const char*, int length) {
                followEdit(static_cast<size_t>(position), modification,
                           static_cast<size_t>(length));
            });
    editor_->show();
}

CodeView::~CodeView() {
    if (releasing_.joinable()) {
        releasing_.join();
    }
    // The component goes with the pane; a text still being made keeps its document.
    const std::lock_guard<std::mutex> lock(loaderSource_->mutex);
    loaderSource_->editor = nullptr;
}

void CodeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    editor_->setGeometry(rect());
}

void CodeView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    QWidget* target = editor_->viewport();
    const QPointF local(handOverPoint);
    const QPointF global(target->mapToGlobal(handOverPoint));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    editor_->setFocus(Qt::OtherFocusReason);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

bool CodeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_->viewport() && event->type() == QEvent::Paint) {
        // Once the window is up, not on its way there.
        editor_->viewport()->removeEventFilter(this);
        QTimer::singleShot(fontWarmUpDelay, this, [this] { loadScriptFonts(0); });
    }
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::ShiftModifier;
        if (key->key() == Qt::Key_F3 && others == Qt::NoModifier) {
            selectNextHit(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

QtMessageHandler passedOn = nullptr;

// Qt says, for every font it tries on a script that no font draws, that the font lacks it: true
// of every font here, and nothing the user can act on.
void withoutFontWarnings(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if (type == QtWarningMsg && message.contains(QLatin1String("OpenType support missing for"))) {
        return;
    }
    if (passedOn != nullptr) { // Qt hands on its own handler when none was installed
        passedOn(type, context, message);
    }
}

} // namespace

void CodeView::loadScriptFonts(size_t next) {
    if (next >= std::size(scriptSamples)) {
        return;
    }
    if (fontLoadingHeld_ && fontLoadingHeld_()) {
        QTimer::singleShot(fontWarmUpRetry, this, [this, next] { loadScriptFonts(next); });
        return;
    }
    // One script an event, with a pause between: the window stays free meanwhile.
    passedOn = qInstallMessageHandler(withoutFontWarnings);
    editor_->SendScintilla(sciTextWidth, 0UL, scriptSamples[next]);
    qInstallMessageHandler(passedOn);
    QTimer::singleShot(fontWarmUpPause, this, [this, next] { loadScriptFonts(next + 1); });
}

void CodeView::selectNextHit(bool forward) {
    if (hits_.empty()) {
        return;
    }
    const auto selection =
        static_cast<size_t>(editor_->SendScintilla(sciGetSelectionStart, 0UL, 0L));
    const TextRange* chosen = nullptr;
    if (forward) {
        auto after = std::find_if(hits_.begin(), hits_.end(),
                                  [&](const TextRange& hit) { return hit.start > selection; });
        chosen = after != hits_.end() ? &*after : &hits_.front();
    } else {
        auto before = std::find_if(hits_.rbegin(), hits_.rend(),
                                   [&](const TextRange& hit) { return hit.start < selection; });
        chosen = before != hits_.rend() ? &*before : &hits_.back();
    }
    selectHit(*chosen);
}

void CodeView::selectHit(const TextRange& hit) {
    editor_->SendScintilla(sciSetSel, static_cast<unsigned long>(hit.start),
                           static_cast<long>(hit.end));
    editor_->SendScintilla(sciScrollRange, static_cast<unsigned long>(hit.end),
                           static_cast<long>(hit.start));
}

void CodeView::attachDocument(void* document) {
    // The old document is let go on a thread of its own: freeing a large file's text takes a
    // tenth of a second.
    const long old = editor_->SendScintilla(sciGetDocPointer, 0UL, 0L);
    editor_->SendScintilla(sciAddRefDocument, 0UL, old);
    editor_->SendScintilla(sciSetDocPointer, 0UL, document);
    if (releasing_.joinable()) {
        releasing_.join();
    }
    try {
        releasing_ = std::thread([source = loaderSource_, old] {
            // The pane waits for this before its component goes.
            const std::lock_guard<std::mutex> lock(source->mutex);
            source->editor->SendScintilla(sciReleaseDocument, 0UL, old);
        });
    } catch (const std::system_error&) {
        // No thread to be had: it is let go here, the window waiting the moment that takes.
        const std::lock_guard<std::mutex> lock(loaderSource_->mutex);
        editor_->SendScintilla(sciReleaseDocument, 0UL, old);
    }
    if (document != nullptr) {
        // The view took its own reference; the loader's goes.
        editor_->SendScintilla(sciReleaseDocument, 0UL, document);
    }
    for (const Message& m : documentConfiguration) {
        editor_->SendScintilla(m.number, m.wParam, m.lParam);
    }
    editor_->SendScintilla(sciEmptyUndoBuffer, 0UL, 0L);
    editor_->SendScintilla(sciSetScrollWidth, 1UL, 0L);
    hits_.clear();
    phraseMarks_.clear();
    pieceBreaks_.clear();
}

void CodeView::followEdit(size_t position, int modification, size_t length) {
    if (pieceBreaks_.empty() || length == 0) {
        return;
    }
    const auto from = std::lower_bound(pieceBreaks_.begin(), pieceBreaks_.end(), position);
    if (modification & QsciScintillaBase::SC_MOD_INSERTTEXT) {
        std::for_each(from, pieceBreaks_.end(), [&](size_t& at) { at += length; });
    } else if (modification & QsciScintillaBase::SC_MOD_DELETETEXT) {
        const auto past = std::lower_bound(from, pieceBreaks_.end(), position + length);
        std::for_each(past, pieceBreaks_.end(), [&](size_t& at) { at -= length; });
        pieceBreaks_.erase(from, past);
    }
}

void CodeView::clearText() {
    // A fresh document rather than the old one emptied, so that a large file's storage goes
    // with it.
    attachDocument(nullptr);
}

std::unique_ptr<CodeViewText> CodeView::newText() {
    // Room for nothing yet: the text grows as it comes, on the thread that fills it, unless its
    // size is announced first.
    return std::make_unique<LoadingText>(loaderSource_);
}

void CodeView::showText(std::unique_ptr<CodeViewText> text, const std::vector<TextRange>& hits) {
    show(std::move(text), hits, {}, hitIndicator);
}

void CodeView::showText(std::unique_ptr<CodeViewText> text, const std::vector<TextRange>& changes,
                        const std::vector<TextRange>& byPhrase) {
    show(std::move(text), changes, byPhrase, changeIndicator);
}

void CodeView::show(std::unique_ptr<CodeViewText> text, const std::vector<TextRange>& hits,
                    const std::vector<TextRange>& byPhrase, int indicator) {
    // Only this pane makes the texts it is given.
    auto* loaded = static_cast<LoadingText*>(text.get());
    void* document = loaded != nullptr ? loaded->takeDocument() : nullptr;
    attachDocument(document);
    hitMark_ = indicator;
    if (document != nullptr) {
        hits_ = hits;
        phraseMarks_ = byPhrase;
        pieceBreaks_ = loaded->takePieceBreaks();
    }
    if (hits_.empty()) {
        editor_->SendScintilla(sciGotoPos, 0UL, 0L);
    } else {
        selectHit(hits_.front());
    }
    markVisibleHits();
}

void CodeView::markVisibleHits() {
    if (hits_.empty() && phraseMarks_.empty()) {
        return;
    }
    // Only the lines on screen, a screen's worth either side: a large file can hold hundreds of
    // thousands of occurrences, and marking them all would stop the window and fill memory.
    const long lines = editor_->SendScintilla(sciLinesOnScreen, 0UL, 0L);
    const long first =
        std::max(0L, editor_->SendScintilla(sciGetFirstVisibleLine, 0UL, 0L) - lines);
    const auto from = static_cast<size_t>(editor_->SendScintilla(sciPositionFromLine, first, 0L));
    const auto to = static_cast<size_t>(editor_->SendScintilla(
        sciGetLineEndPosition, static_cast<unsigned long>(first + 3 * lines), 0L));
    auto mark = [&](const std::vector<TextRange>& ranges, int indicator) {
        auto range = std::lower_bound(ranges.begin(), ranges.end(), from,
                                      [](const TextRange& h, size_t at) { return h.end <= at; });
        editor_->SendScintilla(sciSetIndicatorCurrent, static_cast<unsigned long>(indicator), 0L);
        for (; range != ranges.end() && range->start <= to; ++range) {
            editor_->SendScintilla(sciIndicatorFillRange, static_cast<unsigned long>(range->start),
                                   static_cast<long>(range->end - range->start));
        }
    };
    mark(hits_, hitMark_);
    mark(phraseMarks_, phraseIndicator);
}

void setCodeViewText(CodeView* pane, const Text& text) {
    if (pane == nullptr) {
        return;
    }
    std::unique_ptr<CodeViewText> shown = pane->newText();
    shown->add(cp936ToUtf8Lossy(text.view()));
    pane->showText(std::move(shown), {});
}

void clearCodeView(CodeView* pane) {
    if (pane != nullptr) {
        pane->clearText();
    }
}

} // namespace quarnel
