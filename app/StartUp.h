#pragma once

#include "AppState.h"
#include "MainWindow.h"

#include <QtGlobal>
#include <memory>
#include <string>

namespace quarnel {

// The handler of the window's created event: pathEdit := the run directory.
void onMainWindowCreated(MainWindow& window);

// The running program: its state and its one window. The window goes first, then the state.
struct Quarnel {
    AppState state;
    MainWindow window;
};

// Whether a start takes up what the last one remembered, and remembers for the next. The
// program does; the harness and most tests start from the form as designed.
enum class Remembering {
    Off,
    On,
};

// The start-up order that the program, the harness and the tests share, once the run directory
// is recorded and the application exists: the application's translations and fonts, the event
// pump, the state with its empty file list, the window with its handlers (and, remembering,
// its remembered size and place), shown, then its created event, the remembered folder and
// boxes, and its first layout.
std::unique_ptr<Quarnel> startQuarnel(Remembering remembering = Remembering::Off);

// Once per application: Qt's own texts (menus, dialogs, buttons) in Chinese whatever the
// locale, Chinese drawn in its Simplified forms, and the program's icon.
void setUpApplication();

// Why no window can be opened, or empty when one may be. Checked before Qt starts, so that a
// machine without a display gets one clear line instead of Qt's abort.
std::string missingDisplayReason();

// While it lives, a window system that fails to start ends the process with one clear line
// and status 1 instead of an abort; Qt's other messages meanwhile are held back and passed on
// when it ends.
class WindowSystemStartGuard {
public:
    WindowSystemStartGuard();
    ~WindowSystemStartGuard();
    WindowSystemStartGuard(const WindowSystemStartGuard&) = delete;
    WindowSystemStartGuard& operator=(const WindowSystemStartGuard&) = delete;

private:
    QtMessageHandler previous_;
};

// The one line printed when the window cannot be created.
void reportWindowFailure(const std::string& reason);

} // namespace quarnel
