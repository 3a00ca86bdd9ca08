#include "FileList.h"
#include "FileServices.h"
#include "Handlers.h"
#include "LayoutOnResize.h"
#include "MainWindow.h"
#include "QtEventPump.h"
#include "StartUp.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    recordRunDirectory();
    createFileList();
    std::atexit(releaseFileList);

    if (std::string reason = missingDisplayReason(); !reason.empty()) {
        reportWindowFailure(reason);
        return 1;
    }
    std::unique_ptr<QApplication> application;
    {
        WindowSystemStartGuard guard;
        application = std::make_unique<QApplication>(argc, argv);
    }
    QGuiApplication::setDesktopFileName(QStringLiteral("quarnel"));
    installQtEventPump();

    MainWindow mainWindow;
    installHandlers(mainWindow);
    mainWindow.show();
    onMainWindowCreated(mainWindow);
    layoutOnResize(mainWindow);
    return QApplication::exec();
}
