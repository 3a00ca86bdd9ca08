#pragma once

#include <QWidget>

class QsciScintilla;

namespace quarnel {

class Text;

// The code view pane: a container that holds one editing component, configured once, always
// exactly as large as the container.
class CodeView : public QWidget {
    Q_OBJECT

public:
    explicit CodeView(QWidget* parent);

    QsciScintilla* editor() const { return editor_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The container never keeps the focus: it hands it on to the component as a click would.
    void focusInEvent(QFocusEvent* event) override;

private:
    QsciScintilla* editor_;
};

// Replaces the whole content of pane with text as one undo step, caret at 0; the undo history
// is kept. The component is in UTF-8 mode and gets text recoded for showing: display only.
// A null pane (the window is gone) is no effect.
void setCodeViewText(CodeView* pane, const Text& text);

} // namespace quarnel
