#include "ControlProperties.h"
#include "FileServices.h"
#include "StartUp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <filesystem>
#include <memory>
#include <string>

using namespace quarnel;

namespace {

// The folder to open in: the one named on the command line, made whole against the folder the
// program was started from, or none.
std::string givenFolder(int argc, char** argv, const std::filesystem::path& startedIn) {
    if (argc != 2 || *argv[1] == '\0') {
        return {};
    }
    return (startedIn / argv[1]).lexically_normal().native();
}

} // namespace

int main(int argc, char** argv) {
    std::error_code unknown;
    const std::filesystem::path startedIn = std::filesystem::current_path(unknown);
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

    const std::unique_ptr<Quarnel> quarnel = startQuarnel(Remembering::On);
    // Qt has taken its own options out of argv by now.
    QLineEdit* pathEdit = quarnel->window.pathEdit;
    if (const std::string folder = givenFolder(argc, argv, startedIn); !folder.empty()) {
        setEditPathText(pathEdit, Text(folder));
    } else if (editPathText(pathEdit) == runDirectory()) {
        // The program's own folder (…/libexec/quarnel once installed) holds nothing a user
        // searches: a start that remembers no other folder opens in the home folder.
        const QByteArray home = QFile::encodeName(QDir::homePath());
        setEditPathText(pathEdit,
                        Text(std::string_view(home.constData(), static_cast<size_t>(home.size()))));
    }
    return QApplication::exec();
}
