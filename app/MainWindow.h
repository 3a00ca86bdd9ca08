#pragma once

#include "AppState.h"
#include "ResultList.h"
#include "StatusLine.h"
#include "Text.h"

#include <QComboBox>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quarnel {

class CodeView;
class FormScroll;
class OptionsDialog;

// The handlers of the events that belong to the runs; an empty one does nothing.
struct MainWindowHandlers {
    std::function<void()> pickFolder;
    // A click on searchButton or convertButton: starts its run, or stops it while it runs.
    std::function<void()> runSearch;
    std::function<void()> runConvert;
    // Enter in searchEdit: starts a search, never stops one.
    std::function<void()> startSearch;
    std::function<void()> directConvert;
    // Only for selection changes made by the user, never for the program's own; called from
    // the event loop once the list has handled the event that made them, once for as many
    // changes as came meanwhile.
    std::function<void()> previewSelection;
    // A key released while pasteEdit has the focus: virtual-key code and modifier sum.
    std::function<void(int32_t keyCode, int32_t modifiers)> pasteFromClipboard;
    // The window is closing or going away: a run under way must end at its next pump.
    std::function<void()> stopRun;
    // The window is asked to close: whether it may (none: it may).
    std::function<bool()> mayClose;
    // Ctrl+Z in resultList, and 撤销上次转换 in its menu.
    std::function<void()> undoLastConversion;
    // resultList's menu; a double-click opens the file.
    std::function<void()> openSelectedFile;
    std::function<void()> openSelectedFolder;
    std::function<void()> copySelectedPath;
    // Local files and folders dropped on the window, as path bytes.
    std::function<void(const std::vector<Text>& paths)> dropPaths;
};

// The one window of the program: builds the form and routes its events. Everything it shows
// lives in its controls; the handlers read and write them through ControlProperties.h.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    MainWindowHandlers handlers;

    // In the order the form creates them; the object names are these role names.
    QGroupBox* const pathGroup;
    QLineEdit* const pathEdit;
    QPushButton* const openButton;
    QGroupBox* const searchGroup;
    QGroupBox* const contentGroup;
    QLineEdit* const searchEdit;
    QLabel* const searchLabel;
    QPushButton* const searchButton;
    ResultList* const resultList;
    QProgressBar* const progressBar;
    QLineEdit* const statusEdit;
    QPushButton* const convertButton;
    QCheckBox* const aspCheck;
    QCheckBox* const jsCheck;
    QCheckBox* const cssCheck;
    QCheckBox* const htmCheck;
    QCheckBox* const htmlCheck;
    QCheckBox* const txtCheck;
    QLineEdit* const pasteEdit;
    QLineEdit* const convertedEdit;
    QPushButton* const directConvertButton;
    QCheckBox* const phpCheck;
    QCheckBox* const utf8Check;
    CodeView* const codeView;
    QCheckBox* const csCheck;
    QCheckBox* const pyCheck;
    // Added to the form in its free room: how the conversion and the clipboard tool convert,
    // and, under it, a note shown only for a choice that changes the text's length.
    QComboBox* const variantCombo;
    QLabel* const variantNote;

    // Beyond the form's 26, in its free room: 自动识别编码 beside utf8Check (ticked, it turns
    // utf8Check off), and 选项, which shows the dialog of the settings that change rarely.
    QCheckBox* const autoEncodingCheck;
    QPushButton* const optionsButton;
    OptionsDialog* const optionsDialog;

    // resultList's menu, in its order; undoAction is also Ctrl+Z in the list.
    QAction* const openFileAction;
    QAction* const openFolderAction;
    QAction* const copyPathAction;
    QAction* const undoAction;

    // Shows the run under way on the run buttons (none: no run): its own button reads 停止,
    // the other is off; an undo turns both off.
    void showRun(std::optional<RunKind> run);
    // Saves the folder, the boxes and the window's place when the window closes.
    void setRemembersSettings(bool remembers) { remembersSettings_ = remembers; }

    // What statusEdit shows: the selected line's path, or what the runs say.
    StatusLine& statusLine() { return statusLine_; }
    // On a screen too small for the form at the current scale, the window may be smaller
    // than the form, and the form scrolls in it.
    FormScroll& formScroll() { return *formScroll_; }
    // Before the window is shown: its minimum size no larger than the available area of the
    // screen it goes on, and the window itself, when it is larger than that area (a size
    // remembered from a larger screen), fitted into it.
    void fitToScreen();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpControls();
    void setUpVariantCombo();
    void setUpColours();
    void setUpAccessibleNames();
    void setUpFocusOrder();
    void setUpResultMenu();
    void connectEvents();
    void showResultMenu(const QPoint& at);
    // Ctrl+Tab and Ctrl+Shift+Tab: the focus order's next or previous control, from wherever
    // the focus is, the code view included.
    void moveFocusOut(bool forward);
    bool isForThisWindow(QObject* watched) const;
    bool isEscapeForThisWindow(QObject* watched, QEvent* event) const;
    bool handleDrag(QEvent* event);
    // The preview of whatever is selected once the event under way has been handled.
    void queuePreview();

    bool remembersSettings_ = false;
    // A selection change is waiting for its preview.
    bool previewQueued_ = false;
    StatusLine statusLine_{statusEdit, resultList};
    FormScroll* const formScroll_;
    QMetaObject::Connection focusWatch_;
};

// The window's icon, drawn from app/quarnel.svg.
QIcon quarnelIcon();

// The form's font: 9 points at the 96 dots per inch the form was drawn for, whatever size the
// desktop asks for, with Chinese in its Simplified forms whatever the locale.
QFont formFont();

// font, drawing Chinese in its Simplified forms whatever the locale's own preference.
QFont withSimplifiedChinese(QFont font);

} // namespace quarnel
