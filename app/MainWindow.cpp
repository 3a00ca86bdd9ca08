#include "MainWindow.h"

MainWindow::MainWindow() {
    setWindowTitle(QStringLiteral("Quarnel"));
}
