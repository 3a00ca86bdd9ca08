#pragma once

#include "FormView.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

class QsciScintilla;

namespace quarnel {

class Text;

// The code view pane: a container that holds one editing component, configured once, always
// exactly as large as the container.
class CodeView : public QWidget {
    Q_OBJECT

public:
    explicit CodeView(QWidget* parent);
    ~CodeView() override;

    QsciScintilla* editor() const { return editor_; }
    // The text shown: emptied, with no undo history kept of what it held. Or a new text made,
    // filled out of sight (on another thread if need be: see CodeViewText), then shown at once
    // in place of the old with the given ranges highlighted, the first selected and scrolled
    // into view (the start shown when there are none). A conversion's text comes with what it
    // changed as its ranges, marked as changes rather than as occurrences, and what a phrase
    // decided marked apart.
    void clearText();
    std::unique_ptr<CodeViewText> newText();
    void showText(std::unique_ptr<CodeViewText> text, const std::vector<TextRange>& hits);
    void showText(std::unique_ptr<CodeViewText> text, const std::vector<TextRange>& changes,
                  const std::vector<TextRange>& byPhrase);

    // The highlighted occurrences (or changes), in the order F3 visits them, and what a phrase
    // decided.
    const std::vector<TextRange>& hits() const { return hits_; }
    const std::vector<TextRange>& phraseMarks() const { return phraseMarks_; }
    // The indicators of the component that mark them: an occurrence of the search text, a
    // conversion's change, a phrase's choice.
    static constexpr int hitIndicator = 8;
    static constexpr int changeIndicator = 9;
    static constexpr int phraseIndicator = 10;
    // Selects the next occurrence after the selection (forward) or the one before it, going
    // round at either end, and scrolls it into view; F3 and Shift+F3 in the pane.
    void selectNextHit(bool forward);
    // Selects hit and scrolls it into view.
    void selectHit(const TextRange& hit);

    // Where the text shown holds a line break of the pane's own (a long line shown in pieces),
    // in order, as offsets into the text as it now stands; a copy leaves these out.
    const std::vector<size_t>& pieceBreaks() const { return pieceBreaks_; }

    // While held() says so (a run is under way), the fonts of the scripts wait to be loaded:
    // loading one holds the window for as long as a run's events may wait on a busy machine.
    void holdFontLoading(std::function<bool()> held) { fontLoadingHeld_ = std::move(held); }

    // Where the texts being made get their documents, from whatever thread: the component while
    // the pane lives.
    struct LoaderSource {
        explicit LoaderSource(QsciScintilla* e) : editor(e) {}
        std::mutex mutex;
        QsciScintilla* editor; // guarded by mutex; null once the pane is gone
    };

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The container never keeps the focus: it hands it on to the component as a click would.
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows document (a new empty one for nullptr), with the document's own settings and no
    // undo history.
    void attachDocument(void* document);
    // Has the component measure each script's sample from the next on, one an event.
    void loadScriptFonts(size_t next);
    // Puts the highlight on the occurrences on screen and near it.
    void markVisibleHits();
    void show(std::unique_ptr<CodeViewText> text, const std::vector<TextRange>& hits,
              const std::vector<TextRange>& byPhrase, int indicator);
    // The user typed or deleted text: the piece breaks after it move, those deleted go.
    void followEdit(size_t position, int modification, size_t length);

    QsciScintilla* editor_;
    std::vector<TextRange> hits_;
    std::vector<TextRange> phraseMarks_;
    int hitMark_ = hitIndicator; // the indicator hits_ are marked with
    std::vector<size_t> pieceBreaks_;
    std::shared_ptr<LoaderSource> loaderSource_;
    std::thread releasing_; // letting the last document go
    std::function<bool()> fontLoadingHeld_;
};

// text, copied from document offset start of a pane whose own line breaks stand at breaks, with
// those breaks left out: what the file holds there.
QByteArray withoutPieceBreaks(const QByteArray& text, size_t start,
                              const std::vector<size_t>& breaks);

// Replaces the whole content of pane with text, caret at 0, keeping no undo history of what it
// held. The component is in UTF-8 mode and gets text recoded for showing: display only. A null
// pane (the window is gone) is no effect, here and below.
void setCodeViewText(CodeView* pane, const Text& text);

// CodeView::clearText for a pane that may be gone.
void clearCodeView(CodeView* pane);

} // namespace quarnel
