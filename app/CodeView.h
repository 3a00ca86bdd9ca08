#pragma once

#include "FormView.h"

#include <QWidget>
#include <string_view>
#include <vector>

class QsciScintilla;
// The component's document loader (SCI_CREATELOADER); see CodeView.cpp.
class ILoader;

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
    // The text shown, in three steps: emptied, with no undo history kept of what it held; pieces
    // of the next text taken in out of sight; then all of it shown at once with the given
    // ranges highlighted, the first selected and scrolled into view (the start shown when there
    // are none). Emptying drops pieces not yet shown.
    void clearText();
    void reserveText(size_t bytes);
    void appendText(std::string_view text);
    void showText(const std::vector<TextRange>& hits);

    // The highlighted occurrences, in the order F3 visits them.
    const std::vector<TextRange>& hits() const { return hits_; }
    // Selects the next occurrence after the selection (forward) or the one before it, going
    // round at either end, and scrolls it into view; F3 and Shift+F3 in the pane.
    void selectNextHit(bool forward);
    // Selects hit and scrolls it into view.
    void selectHit(const TextRange& hit);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The container never keeps the focus: it hands it on to the component as a click would.
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows document (a new empty one for nullptr), with the document's own settings and no
    // undo history.
    void attachDocument(void* document);
    void discardLoading();
    // Puts the highlight on the occurrences on screen and near it.
    void markVisibleHits();

    QsciScintilla* editor_;
    std::vector<TextRange> hits_;
    ::ILoader* loading_ = nullptr; // the next text, while it is taken in
    bool loadingFailed_ = false;
};

// Replaces the whole content of pane with text, caret at 0, keeping no undo history of what it
// held. The component is in UTF-8 mode and gets text recoded for showing: display only. A null
// pane (the window is gone) is no effect, here and below.
void setCodeViewText(CodeView* pane, const Text& text);

// CodeView::clearText, reserveText, appendText (UTF-8) and showText for a pane that may be gone.
void clearCodeView(CodeView* pane);
void reserveCodeView(CodeView* pane, size_t bytes);
void appendCodeView(CodeView* pane, std::string_view text);
void showCodeViewHits(CodeView* pane, const std::vector<TextRange>& hits);

} // namespace quarnel
