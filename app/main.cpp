#include "FileList.h"
#include "FileServices.h"
#include "MainWindow.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    recordRunDirectory();
    createFileList();
    std::atexit(releaseFileList);
    QApplication application(argc, argv);
    MainWindow mainWindow;
    mainWindow.show();
    return application.exec();
}
