/*
 * Checks for a display before creating the application, because Qt ends the process itself when it
 * cannot reach one.
 */
#include "FileServices.h"
#include "StartUp.h"

#include <QApplication>
#include <memory>

using namespace quarnel;

int main(int argc, char** argv) {
    recordRunDirectory();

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

    // Declared after the application, so it is destroyed first, while Qt is still there.
    const std::unique_ptr<Quarnel> quarnel = startQuarnel(Remembering::On);
    return QApplication::exec();
}
