#pragma once

#include <QtGlobal>
#include <string>

class MainWindow;

// The handler of the window's created event: pathEdit := the run directory.
void onMainWindowCreated(MainWindow& window);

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
