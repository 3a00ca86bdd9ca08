#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace quarnel {

class CodeView;

// The handlers of the events that belong to the runs; an empty one does nothing.
struct MainWindowHandlers {
    std::function<void()> pickFolder;
    std::function<void()> runSearch;
    std::function<void()> runConvert;
    std::function<void()> directConvert;
    // Only for selection changes made by the user, never for the program's own.
    std::function<void()> previewSelection;
    // A key released while pasteEdit has the focus: virtual-key code and modifier sum.
    std::function<void(int32_t keyCode, int32_t modifiers)> pasteFromClipboard;
    // The window is closing or going away: a run under way must end at its next pump.
    std::function<void()> stopRun;
};

// The one window of the program: builds the form and routes its eight events. Everything it
// shows lives in its controls; the handlers read and write them through ControlProperties.h.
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
    QListWidget* const resultList;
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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpControls();
    void setUpFocusOrder();
    void connectEvents();
    bool isEscapeForThisWindow(QObject* watched, QEvent* event) const;
};

} // namespace quarnel
